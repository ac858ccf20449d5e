// Wilder's directional movement: ADX, DX, PLUS_DI and MINUS_DI on one state with an output mode, ADXR
// with a ring of past ADX values, PLUS_DM and MINUS_DM on integer movements in price units. The Wilder
// sums and the ADX chain are double-double, coefficient first as in the exact engine's kernels.
#include <algorithm>
#include <cmath>

#include "rolling.h"
#include "ta_family.h"

namespace tn::ta {

namespace {

// Turns each bar's high, low and close into directional-movement values, one bar per update, with
// NaN until the warm-up is over. AdxCore::step keeps the previous bar and the running sums;
// AdxState and AdxrState call it first and then look at its ready flags before they use its
// results. AdxrState also averages the newest a with an older one from its ring, while DmState
// stands alone and works on integer ticks. Bars have to come in order after init, because each
// step builds on the prices and sums left by the last.
constexpr double kNaN = __builtin_nan("");

// The directional step and the DX/ADX chain shared by ADX, DX, ±DI and ADXR.
struct AdxCore {
  // p and m are the smoothed up and down movements and t the smoothed true range; dx_sum gathers
  // the seed of a, the smoothed DX.
  DoubleDouble p, m, t, dx_sum, a, alpha, beta;
  double ph, pl, pc;
  int64_t bars;
  int32_t n;
  // Results of the last update.
  double plus_di, minus_di, dx;
  // Cleared at the start of each step. Counting bars from 0, di_ready holds from bar n and
  // adx_ready from bar 2n - 1.
  bool di_ready, adx_ready;

  void init_core(int32_t period) noexcept {
    *this = AdxCore{};
    n = period;
    DoubleDouble dn{static_cast<double>(n), 0.0};
    alpha = dd_div({1.0, 0.0}, dn);
    // For n = 14 alpha is 1/14 and beta 13/14; n = 1 makes beta 0, so nothing of the past is
    // carried.
    beta = dd_div({static_cast<double>(n) - 1.0, 0.0}, dn);
  }
  // Di and Dx: whether the caller reads ±DI and DX of this bar (ADX and ADXR read neither).
  template <bool Di = true, bool Dx = true>
  void step(const TaRow* r) noexcept {
    double h = static_cast<double>(r->high), l = static_cast<double>(r->low), c = static_cast<double>(r->close);
    di_ready = adx_ready = false;
    int64_t k = bars;
    if (k == 0) {
      ph = h;
      pl = l;
      pc = c;
      bars = 1;
      return;
    }
    double up = h - ph, down = pl - l;
    // Only the larger movement counts: up 3 and down 2 give plus 3 and minus 0, and a tie gives 0
    // for both.
    double plus = up > 0 && up > down ? up : 0.0;
    double minus = down > 0 && down > up ? down : 0.0;
    // The previous close brings a gap between bars into the range, so pc must be read before it is
    // replaced below.
    double tr = std::max(h - l, std::max(std::fabs(h - pc), std::fabs(l - pc)));
    ph = h;
    pl = l;
    pc = c;
    bars = k + 1;
    // Bars 1 to n - 1 are summed without decay; bar n is the first to be decayed and the first
    // with a DI.
    if (k < n) {
      p = dd_add_d(p, plus);
      m = dd_add_d(m, minus);
      t = dd_add_d(t, tr);
      return;
    }
    p = dd_add_d(dd_mul(beta, p), plus);
    m = dd_add_d(dd_mul(beta, m), minus);
    t = dd_add_d(dd_mul(beta, t), tr);
    di_ready = true;
    DoubleDouble sigma = dd_add(p, m);
    // A zero range or zero movement leaves no DX quotient. Such a bar adds nothing to the seed,
    // which is still divided by n, and after the seed it leaves a unchanged.
    bool skipped = t.hi == 0 || sigma.hi == 0;
    if (t.hi == 0) {
      plus_di = minus_di = dx = 0.0;
    } else {
      if (Di) {
        plus_di = dd_div_recip(dd_mul_d(p, 100.0), t).hi;
        minus_di = dd_div_recip(dd_mul_d(m, 100.0), t).hi;
      }
      dx = 0.0;
    }
    DoubleDouble d = dd_sub(m, p);
    if (d.hi < 0 || (d.hi == 0 && d.lo < 0)) d = dd_neg(d);
    DoubleDouble d100 = dd_mul_d(d, 100.0);
    if (Dx && !skipped) {
      DoubleDouble q = dd_div(d100, sigma);
      dx = q.hi + q.lo;
    }
    // The seed is the mean of the n DX values of bars n to 2n - 1: for n = 14, bars 14 to 27.
    int64_t first = 2 * int64_t{n} - 1;
    if (k < first) {
      if (!skipped) dx_sum = dd_add(dx_sum, dd_div_recip(d100, sigma));
      return;
    }
    if (k == first) {
      if (!skipped) dx_sum = dd_add(dx_sum, dd_div_recip(d100, sigma));
      a = dd_mul(dx_sum, alpha);
    } else if (!skipped) {
      a = dd_add(dd_mul(beta, a), dd_mul(alpha, dd_div_recip(d100, sigma)));
    }
    adx_ready = true;
  }
};

// Modes: 0 ADX, 1 PLUS_DI, 2 MINUS_DI, 3 DX.
template <int Mode>
struct AdxState : AdxCore {
  void init(const TaParams* p, int64_t) noexcept { init_core(ta_int_param(p, 0)); }
  void update(const TaRow* r, double* out) noexcept {
    step<Mode == 1 || Mode == 2, Mode == 3>(r);
    if (Mode == 0) {
      out[0] = adx_ready ? a.hi + a.lo : kNaN;
    } else if (!di_ready) {
      out[0] = kNaN;
    } else {
      out[0] = Mode == 1 ? plus_di : Mode == 2 ? minus_di : dx;
    }
  }
};

struct AdxrState : AdxCore {
  TaBuffer<DoubleDouble> ring;
  int32_t capacity, write;
  int64_t pushes;

  bool init(const TaParams* p, int64_t) noexcept {
    init_core(ta_int_param(p, 0));
    capacity = n > 1 ? n : 1;
    write = 0;
    pushes = 0;
    return ring.allocate(capacity);
  }
  void update(const TaRow* r, double* out) noexcept {
    step<false, false>(r);
    out[0] = kNaN;
    if (!adx_ready) return;
    ring.data[write] = a;
    write = write + 1 == capacity ? 0 : write + 1;
    pushes += 1;
    // After the advance, write points at the oldest entry, n - 1 values back. For n = 14 the first
    // a comes at bar 27 and the first output at bar 40.
    if (pushes < n) return;
    DoubleDouble q = dd_div(dd_add(a, ring.data[write]), {2.0, 0.0});
    out[0] = q.hi + q.lo;
  }
  void release() noexcept { ring.release(); }
  int32_t copy_from(const AdxrState& src) noexcept {
    if (!ta_take_buffer(&ring, src.ring)) return -4;
    // Assigning src also replaces ring, so this state's own buffer is set aside and put back;
    // otherwise both states would hold the same one.
    TaBuffer<DoubleDouble> keep = ring;
    *this = src;
    ring = keep;
    return 0;
  }
};

template <int Plus>
struct DmState {
  DoubleDouble s, beta;
  int64_t ph, pl, bars;
  int32_t n;
  int64_t scale;
  DoubleDouble inv_scale;

  void init(const TaParams* p, int64_t sc) noexcept {
    *this = DmState{};
    n = ta_int_param(p, 0);
    beta = dd_div({static_cast<double>(n) - 1.0, 0.0}, {static_cast<double>(n), 0.0});
    scale = sc;
    inv_scale = dd_reciprocal(static_cast<double>(sc));
  }
  void update(const TaRow* r, double* out) noexcept {
    int64_t k = bars;
    bars = k + 1;
    out[0] = kNaN;
    if (k == 0) {
      ph = r->high;
      pl = r->low;
      return;
    }
    int64_t up = r->high - ph, down = pl - r->low;
    ph = r->high;
    pl = r->low;
    int64_t mv = Plus ? (up > down && up >= 1 ? up : 0) : (down > 0 && down > up ? down : 0);
    double move = static_cast<double>(mv);
    if (n == 1) {
      out[0] = dd_ticks_to_double({move, 0.0}, scale, inv_scale);
      return;
    }
    if (k < n) {
      s = dd_add_d(s, move);
      // For n = 14 the first output is the plain sum of 13 movements, at bar 13; decay starts with
      // the next bar.
      if (k == n - 1) out[0] = dd_ticks_to_double(s, scale, inv_scale);
      return;
    }
    s = dd_add_d(dd_mul(beta, s), move);
    out[0] = dd_ticks_to_double(s, scale, inv_scale);
  }
};

// The columns the directional functions read.
constexpr uint32_t kHlc = kInHigh | kInLow | kInClose;

constexpr TaSlotRow kRows[] = {
    {"ADX", TaFlatStateSlots<AdxState<0>, kHlc>::slots(nullptr), nullptr},
    {"ADXR", ta_state_slots<AdxrState, kHlc>(nullptr), nullptr},
    {"DX", TaFlatStateSlots<AdxState<3>, kHlc>::slots(nullptr), nullptr},
    {"MINUS_DI", TaFlatStateSlots<AdxState<2>, kHlc>::slots(nullptr), nullptr},
    {"MINUS_DM", TaFlatStateSlots<DmState<0>>::slots(nullptr), nullptr},
    {"PLUS_DI", TaFlatStateSlots<AdxState<1>, kHlc>::slots(nullptr), nullptr},
    {"PLUS_DM", TaFlatStateSlots<DmState<1>>::slots(nullptr), nullptr},
};

}  // namespace

extern const TaSlotTable kTaSlotsDirectional = {kRows, static_cast<int32_t>(sizeof(kRows) / sizeof(kRows[0]))};

}  // namespace tn::ta
