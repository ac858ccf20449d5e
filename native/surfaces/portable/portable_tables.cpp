// The constant tables of the portable functions, from the frame's shared include files.
#include "portable.h"

namespace tn::surfaces {

const double portable_exp2_table[64] = {
#include "tables/exp2_table.inc"
};

alignas(32) const double portable_mills_rows[24][16] = {
#include "tables/mills_table.inc"
};

}  // namespace tn::surfaces
