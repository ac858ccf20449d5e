// The two constant kernel rows. A slot whose kernels are not built yet points at a stub that aborts; no
// export reaches such a slot.
#include "frame.h"
#include "kernel_table.h"

namespace tn {

// ALO kernels (native/american/alo).
namespace alo {
void alo_iv_block_neon(const AloArgs&, int64_t, int64_t);
void alo_greeks_block_neon(const AloArgs&, int64_t, int64_t);
void alo_price_block_neon(const AloArgs&, int64_t, int64_t);
void alo_iv_block_scalar(const AloArgs&, int64_t, int64_t);
void alo_greeks_block_scalar(const AloArgs&, int64_t, int64_t);
void alo_price_block_scalar(const AloArgs&, int64_t, int64_t);
}  // namespace alo

namespace {

[[noreturn]] void slot_not_built(int slot) noexcept {
  char line[] = "tarnwick: kernel slot ? is not built";
  line[22] = static_cast<char>('0' + slot);
  fatal(line);
}

template <int Slot, class Args>
void not_built(const Args&, int64_t, int64_t) {
  slot_not_built(Slot);
}

}  // namespace

const KernelTable kRowNeon2x2 = {
    "neon2x2",           4,
    not_built<0, EuIvArgs>, not_built<1, AmArgs>, not_built<2, AmArgs>,
    alo::alo_iv_block_neon, alo::alo_greeks_block_neon, alo::alo_price_block_neon,
};

const KernelTable kRowScalar = {
    "scalar",            1,
    not_built<0, EuIvArgs>, not_built<1, AmArgs>, not_built<2, AmArgs>,
    alo::alo_iv_block_scalar, alo::alo_greeks_block_scalar, alo::alo_price_block_scalar,
};

}  // namespace tn
