// The desk's two zero-gamma levels and what each one is: the strike plot's flip (a spot level) and the
// dealer exposure's zero-gamma strike (a strike). They differ by definition, often by a lot for one book, so
// each screen names its own and points at the other.
#pragma once

namespace tn::desk {

inline constexpr const char* kFlipDefinition = "Spot where the book's net gamma changes sign";
inline constexpr const char* kFlipDefinitionLong =
    "The zero-gamma flip is the spot level at which the whole book's net dealer gamma, recomputed at each "
    "spot "
    "from 90% to 110% of today's, changes sign. The dealer exposure view's zero-gamma strike is another "
    "measure: the strike where the running sum of today's gamma exposure by strike changes sign.";
inline constexpr const char* kZeroGammaStrikeDefinition =
    "the strike where the running sum of this exposure, from the lowest strike up, changes sign; the strike "
    "plot's zero-gamma flip is another measure, the spot at which the whole book's gamma recomputed at that "
    "spot changes sign";

}  // namespace tn::desk
