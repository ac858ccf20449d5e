#!/usr/bin/env bash
# The console pages from the real executable against the world "console": the overview, the sample job's
# live detail and a created key, each in both themes, written and not uniform.
set -uo pipefail
repo=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
"$repo/scripts/shots" --out "$work" --only console-overview,console-jobs-detail,console-keys-created || fail "shots failed"
for name in console-overview console-jobs-detail console-keys-created; do
  for theme in dark light; do
    f="$work/$name-$theme.png"
    [[ -s "$f" ]] || fail "missing $f"
    sd=$(convert "$f" -format "%[fx:standard_deviation]" info:)
    awk -v s="$sd" 'BEGIN { exit !(s > 0) }' || fail "uniform $f"
  done
done
echo "console shots passed"
