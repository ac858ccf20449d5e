// VORTEX (the exact vortex movements over the true range, int128 sums) and WAD (Williams' accumulation
// from the true low and high, an int128 running total).
#include <algorithm>

#include "exact.h"
#include "rolling.h"
#include "ta_family.h"

namespace tn::ta {

namespace {

constexpr double kNaN = __builtin_nan("");

inline int64_t mag(int64_t v) noexcept { return v < 0 ? -v : v; }

// The three rings get one entry each per bar from the second bar on, so tr.full() speaks for all
// of them and the first values come on bar n + 1. Both outputs are ratios of tick sums, so no
// scale is kept.
struct VortexState {
  TaWideRing plus, minus, tr;
  int64_t ph, pl, pc, seen;

  bool init(const TaParams* p, int64_t) noexcept {
    int32_t n = ta_int_param(p, 0);
    ph = pl = pc = seen = 0;
    if (!plus.init(n)) return false;
    if (minus.init(n) && tr.init(n)) return true;
    release();
    return false;
  }
  void update(const TaRow* r, double* out) noexcept {
    out[0] = out[1] = kNaN;
    if (seen++ > 0) {
      // After a bar with high 10, low 8 and close 9, one with high 12 and low 9 that closes
      // anywhere adds 4 to plus, 1 to minus and 3 to tr.
      plus.push(mag(r->high - pl));
      minus.push(mag(r->low - ph));
      tr.push(std::max(r->high - r->low, std::max(mag(r->high - pc), mag(r->low - pc))));
      if (tr.full()) {
        out[0] = tr.sum == 0 ? 0.0 : exact_ratio_to_double(plus.sum, tr.sum);
        out[1] = tr.sum == 0 ? 0.0 : exact_ratio_to_double(minus.sum, tr.sum);
      }
    }
    ph = r->high, pl = r->low, pc = r->close;
  }
  void release() noexcept {
    plus.release();
    minus.release();
    tr.release();
  }
  int32_t copy_from(const VortexState& src) noexcept {
    if (plus.copy_from(src.plus) != 0 || minus.copy_from(src.minus) != 0 || tr.copy_from(src.tr) != 0) return -4;
    ph = src.ph, pl = src.pl, pc = src.pc, seen = src.seen;
    return 0;
  }
};

struct WadState {
  i128 total;
  int64_t pc, seen, scale;

  void init(const TaParams*, int64_t s) noexcept {
    total = 0;
    pc = seen = 0;
    scale = s;
  }
  void update(const TaRow* r, double* out) noexcept {
    if (seen++ > 0) {
      // From a previous close of 10, a close of 12 adds 3 with a low of 9 but 2 with a low of 11,
      // since a gap is measured from the old close. A close of 8 with a high of 11 takes off 3; an
      // equal close changes nothing.
      if (r->close > pc) total += r->close - std::min(r->low, pc);
      if (r->close < pc) total += r->close - std::max(r->high, pc);
    }
    pc = r->close;
    out[0] = exact_ratio_to_double(total, scale);
  }
};

constexpr TaSlotRow kRows[] = {
    {"VORTEX", ta_state_slots<VortexState>(nullptr), nullptr},
    {"WAD", TaFlatStateSlots<WadState>::slots(nullptr), nullptr},
};

}  // namespace

extern const TaSlotTable kTaSlotsVortexWad = {kRows, static_cast<int32_t>(sizeof(kRows) / sizeof(kRows[0]))};

}  // namespace tn::ta
