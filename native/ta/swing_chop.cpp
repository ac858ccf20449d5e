// AO and AC (exact differences of median-price sums), SI and ASI (Wilder's swing index from exact
// products, 256 bits where a tiny limit move pushes them past 2^127), CG (Ehlers' centre of gravity),
// CHOP and CHOPTR (the choppiness logarithm) and CMOU. The window sums are int128.
#include <algorithm>
#include <climits>

#include "exact.h"
#include "rolling.h"
#include "ta_family.h"

namespace tn::ta {

namespace {

// Computes momentum, swing and choppiness values from integer ticks, keeping running window sums
// in 128-bit integers and bringing fractions to a common denominator so that rounding is put off
// to the end. Each state's update consumes one row, in bar order, and stores what the next row
// needs, such as the previous close. The swing index falls back to 256-bit products when 128 bits
// overflow, and the accumulating swing and choppiness forms finish in double-double arithmetic.
// The closing table connects the names to the states, with template flags selecting between paired
// variants.
constexpr double kNaN = __builtin_nan("");

template <int Ac>
struct AoState {
  TaWideRing fast, slow, signal;
  int32_t fp, sp, gp;
  int64_t scale;

  bool init(const TaParams* p, int64_t s) noexcept {
    fp = ta_int_param(p, 0);
    sp = ta_int_param(p, 1);
    // The plain form has no signal period; 1 keeps its unused signal ring minimal.
    gp = Ac ? ta_int_param(p, 2) : 1;
    scale = s;
    if (!fast.init(fp)) return false;
    if (slow.init(sp) && signal.init(gp)) return true;
    release();
    return false;
  }
  void update(const TaRow* r, double* out) noexcept {
    // High plus low is twice the median price; the 2 in d below cancels the doubling.
    i128 m = i128{r->high} + r->low;
    fast.push(m);
    slow.push(m);
    // Difference of the two averages over a common denominator, so nothing is rounded yet. With fp
    // 2, sp 4 and sums 44 and 80, n = 176 - 160 = 16 and d = 16, which is 11 - 10 = 1 before
    // scaling.
    i128 n = fast.sum * sp - slow.sum * fp, d = 2 * i128{fp} * sp;
    if (!Ac) {
      out[0] = exact_ratio_to_double(n, d * scale);
      return;
    }
    // Returning before the push keeps numerators from part-filled windows out of the signal ring.
    if (!fast.full() || !slow.full()) {
      out[0] = kNaN;
      return;
    }
    signal.push(n);
    // Subtracts the signal average, which already includes this bar's n, over the common
    // denominator d·gp.
    out[0] = exact_ratio_to_double(n * gp - signal.sum, d * gp * scale);
  }
  void release() noexcept {
    fast.release();
    slow.release();
    signal.release();
  }
  int32_t copy_from(const AoState& src) noexcept {
    if (fast.copy_from(src.fast) != 0 || slow.copy_from(src.slow) != 0 || signal.copy_from(src.signal) != 0) {
      return -4;
    }
    fp = src.fp, sp = src.sp, gp = src.gp;
    scale = src.scale;
    return 0;
  }
};

template <int Accumulate>
struct SwingState {
  int64_t pc, po, seen, p, q, scale;
  DoubleDouble total;

  void init(const TaParams* prm, int64_t s) noexcept {
    pc = po = seen = 0;
    // The parameter is kept as the fraction p/q. The result is divided by it, so p goes into the
    // denominator product and q into the numerator.
    p = prm->mantissa[0];
    q = prm->denominator[0];
    scale = s;
    total = {0.0, 0.0};
  }
  void update(const TaRow* r, double* out) noexcept {
    if (seen == 0) {
      // Without a previous bar there is no swing: the running total starts at 0, while the
      // single-bar form has no value.
      out[0] = Accumulate ? 0.0 : kNaN;
    } else {
      auto mag = [](int64_t v) { return v < 0 ? -v : v; };
      int64_t a = mag(r->high - pc), b = mag(r->low - pc), g = r->high - r->low, e = mag(pc - po);
      int64_t k = std::max(a, b);
      // Four times the range term, which avoids halves and quarters; n4 carries the same factor,
      // so it cancels. With a 6, b 2, g 4 and e 4 this is 24 - 4 + 4 = 24, four times 6 - 1 + 1. A
      // tie between a and b takes the first branch.
      i128 r4 = a >= b && a >= g ? 4 * i128{a} - 2 * i128{b} + e
                : b >= a && b >= g ? 4 * i128{b} - 2 * i128{a} + e
                                   : 4 * i128{g} + e;
      i128 n4 = 4 * (i128{r->close} - pc) + 2 * (i128{r->close} - r->open) + (i128{pc} - po);
      // U = 50·N4·K·Q and V = R4·P·scale, checked, else in 256 bits.
      i128 u, v, t;
      // The chain stops at the first overflow, so u and v may be unset when wide is true. From
      // here on only the pair that wide selects may be read.
      bool wide = __builtin_mul_overflow(50 * n4, i128{k}, &t) || __builtin_mul_overflow(t, i128{q}, &u) ||
                  __builtin_mul_overflow(r4, i128{p}, &t) || __builtin_mul_overflow(t, i128{scale}, &v);
      i256 uw, vw;
      if (wide) {
        uw = i256(50 * n4) * i256(k) * i256(q);
        vw = i256(r4) * i256(p) * i256(scale);
      }
      // A zero denominator adds nothing to the running total and gives 0 in the single-bar form.
      bool zero = wide ? vw.is_zero() : v == 0;
      if (Accumulate) {
        if (!zero) {
          DoubleDouble x = wide ? dd_div(dd_from_int256(uw), dd_from_int256(vw))
                                : dd_div(dd_from_int128(u), dd_from_int128(v));
          total = dd_add(total, x);
        }
        out[0] = total.hi + total.lo;
      } else {
        out[0] = zero ? 0.0 : wide ? exact_ratio_to_double(uw, vw) : exact_ratio_to_double(u, v);
      }
    }
    // Stored last, because the calculation above still needs the previous bar's close and open.
    pc = r->close;
    po = r->open;
    seen += 1;
  }
};

struct CgState {
  TaRing<int64_t> ring;
  i128 w, s;
  int32_t n;

  bool init(const TaParams* p, int64_t) noexcept {
    n = ta_int_param(p, 0);
    w = s = 0;
    return ring.init(n);
  }
  void update(const TaRow* r, double* out) noexcept {
    // The value about to drop out has to be read before push overwrites it.
    int64_t x = r->x0, c = ring.leaving();
    ring.push(x);
    s = s + x - c;
    // w weights the newest value 1 and the oldest n. Adding the new s ages every kept value by
    // one, and n·c removes the one that left. For n 3, going from 1, 2, 3 to 2, 3, 4 turns w from
    // 10 into 10 + 9 - 3 = 16, which is 3·2 + 2·3 + 4.
    w = w + s - i128{n} * c;
    if (ring.pushes < n) {
      out[0] = kNaN;
    } else {
      out[0] = s != 0 ? exact_ratio_to_double(-w, s) : 0.0;
    }
  }
  void release() noexcept { ring.release(); }
  int32_t copy_from(const CgState& src) noexcept {
    if (ring.copy_from(src.ring) != 0) return -4;
    w = src.w, s = src.s;
    n = src.n;
    return 0;
  }
};

template <int TrueBox>
struct ChopState {
  TaWideRing tr;
  TaRollingExtreme hi, lo;
  int32_t n;
  int64_t pc, seen;
  DoubleDouble ln_n;

  bool init(const TaParams* p, int64_t) noexcept {
    n = ta_int_param(p, 0);
    pc = seen = 0;
    ln_n = dd_log({static_cast<double>(n), 0.0});
    if (!tr.init(n)) return false;
    if (rolling_extreme_init(&hi, n, true) && rolling_extreme_init(&lo, n, false)) return true;
    release();
    return false;
  }
  void update(const TaRow* r, double* out) noexcept {
    out[0] = kNaN;
    seen += 1;
    if (seen == 1) {
      pc = r->close;
      // The TrueBox form needs a previous close for its box, so its extremes start with the second
      // row.
      if (!TrueBox) {
        rolling_extreme_push(&hi, r->high);
        rolling_extreme_push(&lo, r->low);
      }
      return;
    }
    int64_t a = r->high - pc, b = r->low - pc;
    // True range: high 104, low 101 and previous close 98 give the largest of 3, 6 and 3, which is
    // 6.
    tr.push(std::max(r->high - r->low, std::max(a < 0 ? -a : a, b < 0 ? -b : b)));
    rolling_extreme_push(&hi, TrueBox ? std::max(r->high, pc) : r->high);
    rolling_extreme_push(&lo, TrueBox ? std::min(r->low, pc) : r->low);
    pc = r->close;
    if (!tr.full()) return;
    int64_t range = hi.front_value() - lo.front_value();
    i128 t = tr.sum;
    // Keeps a zero out of both the division and the logarithm.
    if (range < 1 || t < 1) {
      out[0] = 100.0;
      return;
    }
    // A true-range sum beyond int64 (ticks near 2^46 over the longest windows) takes the quotient first.
    DoubleDouble q = t <= INT64_MAX ? exact_log_ratio(static_cast<int64_t>(t), range)
                                    : dd_log(dd_div(dd_from_int128(t), {static_cast<double>(range), 0.0}));
    // With n 16, a true-range sum of 40 and a range of 10, ln 4 / ln 16 gives 50.
    DoubleDouble c = dd_div(dd_mul_d(q, 100.0), ln_n);
    double s = c.hi + c.lo;
    // s - c.hi is the part of c.lo that survived the rounding of s; the rest is added back once.
    out[0] = s + (c.lo - (s - c.hi));
  }
  void release() noexcept {
    tr.release();
    rolling_extreme_release(&hi);
    rolling_extreme_release(&lo);
  }
  int32_t copy_from(const ChopState& src) noexcept {
    if (tr.copy_from(src.tr) != 0 || rolling_extreme_copy(&hi, src.hi) != 0 || rolling_extreme_copy(&lo, src.lo) != 0) {
      return -4;
    }
    n = src.n, pc = src.pc, seen = src.seen;
    ln_n = src.ln_n;
    return 0;
  }
};

struct CmouState {
  TaWideRing up, down;
  int64_t seen, previous;

  bool init(const TaParams* p, int64_t) noexcept {
    seen = previous = 0;
    int32_t n = ta_int_param(p, 0);
    if (!up.init(n)) return false;
    if (down.init(n)) return true;
    up.release();
    return false;
  }
  void update(const TaRow* r, double* out) noexcept {
    out[0] = kNaN;
    // The first row only sets previous, so n changes need n + 1 rows.
    if (seen++ > 0) {
      int64_t d = r->x0 - previous;
      up.push(d > 0 ? d : 0);
      down.push(d < 0 ? -d : 0);
      // Both rings are pushed on the same rows, so testing one is enough. Sums of 6 up and 2 down
      // then give 400/8 = 50, and a window without changes gives 0.
      if (up.full()) {
        i128 t = up.sum + down.sum;
        out[0] = t == 0 ? 0.0 : exact_ratio_to_double(100 * (up.sum - down.sum), t);
      }
    }
    previous = r->x0;
  }
  void release() noexcept {
    up.release();
    down.release();
  }
  int32_t copy_from(const CmouState& src) noexcept {
    if (up.copy_from(src.up) != 0 || down.copy_from(src.down) != 0) return -4;
    seen = src.seen, previous = src.previous;
    return 0;
  }
};

// The flat slots serve SwingState, which owns no buffers; the other states own rings and need
// slots that call release and copy_from.
constexpr TaSlotRow kRows[] = {
    {"AC", ta_state_slots<AoState<1>>(nullptr), nullptr},
    {"AO", ta_state_slots<AoState<0>>(nullptr), nullptr},
    {"ASI", TaFlatStateSlots<SwingState<1>>::slots(nullptr), nullptr},
    {"CG", ta_state_slots<CgState>(nullptr), nullptr},
    {"CHOP", ta_state_slots<ChopState<0>>(nullptr), nullptr},
    {"CHOPTR", ta_state_slots<ChopState<1>>(nullptr), nullptr},
    {"CMOU", ta_state_slots<CmouState>(nullptr), nullptr},
    {"SI", TaFlatStateSlots<SwingState<0>>::slots(nullptr), nullptr},
};

}  // namespace

extern const TaSlotTable kTaSlotsSwingChop = {kRows, static_cast<int32_t>(sizeof(kRows) / sizeof(kRows[0]))};

}  // namespace tn::ta
