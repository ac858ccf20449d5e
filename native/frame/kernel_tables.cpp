// The two constant kernel rows. A slot whose kernels are not built yet points at a stub that aborts; no
// export reaches such a slot.
#include "frame.h"
#include "iv_kernels.h"
#include "kernel_table.h"

namespace tn {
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
    "neon2x2",
    4,
    iv_european_block_neon,
    not_built<1, AmArgs>,
    not_built<2, AmArgs>,
    not_built<3, AloArgs>,
    not_built<4, AloArgs>,
    not_built<5, AloArgs>,
};

const KernelTable kRowScalar = {
    "scalar",
    1,
    iv_european_block_scalar,
    not_built<1, AmArgs>,
    not_built<2, AmArgs>,
    not_built<3, AloArgs>,
    not_built<4, AloArgs>,
    not_built<5, AloArgs>,
};

}  // namespace tn
