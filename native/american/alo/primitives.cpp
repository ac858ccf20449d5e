/*
 * Defines the constant tables alo_exp and alo_mills_ratio index.
 */
#include "primitives.h"

namespace tn::alo {

const double exp2_frac_table[64] = {
#include "tables/exp2_table.inc"
};

const double mills_table[24][13] = {
#include "tables/mills_table.inc"
};

// Columns 13 to 15 are zero-filled; paired loads read column 13.
alignas(32) const double mills_rows16[24][16] = {
#include "tables/mills_table.inc"
};

}  // namespace tn::alo
