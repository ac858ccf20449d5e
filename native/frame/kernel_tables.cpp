// The two constant kernel rows: four lanes over the portable vector type ("neon2x2") and one lane ("scalar").
#include "frame.h"
#include "iv_kernels.h"
#include "kernel_table.h"

namespace tn {

// The American lattice kernels (native/american/lattice). Weak, so that executables built without the
// American code, such as the frame's own tests, still link; they never reach these slots.
namespace lattice {
[[gnu::weak]] void tree_iv_block_neon(const AmArgs&, int64_t, int64_t) noexcept;
[[gnu::weak]] void tree_price_block_neon(const AmArgs&, int64_t, int64_t) noexcept;
[[gnu::weak]] void tree_iv_block_scalar(const AmArgs&, int64_t, int64_t) noexcept;
[[gnu::weak]] void tree_price_block_scalar(const AmArgs&, int64_t, int64_t) noexcept;
}  // namespace lattice
// The ALO kernels (native/american/alo), weak for the same reason.
namespace alo {
[[gnu::weak]] void alo_iv_block_neon(const AloArgs&, int64_t, int64_t);
[[gnu::weak]] void alo_greeks_block_neon(const AloArgs&, int64_t, int64_t);
[[gnu::weak]] void alo_price_block_neon(const AloArgs&, int64_t, int64_t);
[[gnu::weak]] void alo_iv_block_scalar(const AloArgs&, int64_t, int64_t);
[[gnu::weak]] void alo_greeks_block_scalar(const AloArgs&, int64_t, int64_t);
[[gnu::weak]] void alo_price_block_scalar(const AloArgs&, int64_t, int64_t);
}  // namespace alo

const KernelTable kRowNeon2x2 = {
    "neon2x2",
    4,
    iv_european_block_neon,
    lattice::tree_iv_block_neon,
    lattice::tree_price_block_neon,
    alo::alo_iv_block_neon,
    alo::alo_greeks_block_neon,
    alo::alo_price_block_neon,
};

const KernelTable kRowScalar = {
    "scalar",
    1,
    iv_european_block_scalar,
    lattice::tree_iv_block_scalar,
    lattice::tree_price_block_scalar,
    alo::alo_iv_block_scalar,
    alo::alo_greeks_block_scalar,
    alo::alo_price_block_scalar,
};

}  // namespace tn
