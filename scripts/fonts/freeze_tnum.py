#!/usr/bin/python3
"""Bakes tabular figures into a static Inter file: every cmap entry whose glyph the 'tnum' lookup substitutes
points at the tabular glyph instead. Names are set so that any font database resolves the family by weight.

Usage: freeze_tnum.py INPUT.otf OUTPUT.otf STYLE   (STYLE: Regular, Medium or SemiBold)
The output is byte-stable: the head timestamps are kept as they are in the input.
"""
import sys

from fontTools.ttLib import TTFont


def tnum_mapping(font):
    gsub = font["GSUB"].table
    mapping = {}
    for record in gsub.FeatureList.FeatureRecord:
        if record.FeatureTag != "tnum":
            continue
        for index in record.Feature.LookupListIndex:
            lookup = gsub.LookupList.Lookup[index]
            if lookup.LookupType != 1:
                raise SystemExit(f"tnum lookup {index} is of type {lookup.LookupType}, expected single substitution")
            for sub in lookup.SubTable:
                mapping.update(sub.mapping)
    if not mapping:
        raise SystemExit("no tnum lookup in the input")
    return mapping


def main():
    src, dst, style = sys.argv[1:4]
    font = TTFont(src, recalcTimestamp=False)
    mapping = tnum_mapping(font)
    changed = 0
    for table in font["cmap"].tables:
        if not table.isUnicode():
            continue
        for code, glyph in list(table.cmap.items()):
            if glyph in mapping:
                table.cmap[code] = mapping[glyph]
                changed += 1
    if changed == 0:
        raise SystemExit("no cmap entry points at a substituted glyph")
    # A few tabular digits of the heavier weights are 2 or 3 units narrower than the rest (of 2816); give every
    # tabular digit the common advance so that columns of figures line up exactly.
    cmap = font.getBestCmap()
    hmtx = font["hmtx"]
    digits = [cmap[ord(c)] for c in "0123456789"]
    widths = [hmtx[g][0] for g in digits]
    common = max(set(widths), key=widths.count)
    for g in digits:
        hmtx[g] = (common, hmtx[g][1])
    name = font["name"]
    for record in list(name.names):
        if record.nameID in (16, 17):
            name.removeNames(nameID=record.nameID)
    name.setName("Inter", 1, 3, 1, 0x409)
    name.setName(style, 2, 3, 1, 0x409)
    name.setName("Inter", 1, 1, 0, 0)
    name.setName(style, 2, 1, 0, 0)
    font.save(dst, reorderTables=True)


if __name__ == "__main__":
    main()
