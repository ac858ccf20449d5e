// The functions that are nothing but rolling windows: SUM, MAX, MIN, MAXINDEX, MININDEX, MINMAX,
// MINMAXINDEX, MIDPOINT, MIDPRICE and the DONCHIAN channel. The states keep monotonic deques; the fast batches hold one extreme
// each and rescan only when it leaves the window, giving the deques' bits.
#include "exact.h"
#include "rolling.h"
#include "ta_family.h"

namespace tn::ta {

namespace {

// The window's sum is kept by the ring, and the scale is applied only when a value is written.
struct SumState {
  TaIntRing ring;
  int64_t scale;
  DoubleDouble inv_scale;

  bool init(const TaParams* p, int64_t s) noexcept {
    scale = s;
    inv_scale = dd_reciprocal(static_cast<double>(s));
    return ring.init(ta_int_param(p, 0));
  }
  void update(const TaRow* r, double* out) noexcept {
    ring.push(r->x0);
    // The sum is divided once per bar, so the rounding of single prices does not add up.
    out[0] = exact_ratio_to_double(ring.sum, scale);
  }
  void release() noexcept { ring.release(); }
  int32_t copy_from(const SumState& src) noexcept {
    if (ring.copy_from(src.ring) != 0) return -4;
    scale = src.scale;
    inv_scale = src.inv_scale;
    return 0;
  }
};

// Modes 0 MAX, 1 MIN, 2 MAXINDEX, 3 MININDEX, 4 MINMAX, 5 MINMAXINDEX, 6 MIDPOINT, 7 MIDPRICE, 8 DONCHIAN.
enum Mode : int32_t { kMax, kMin, kMaxIndex, kMinIndex, kMinMax, kMinMaxIndex, kMidpoint, kMidprice, kDonchian };

// Modes reading high and low instead of x0.
constexpr bool reads_hl(int32_t m) { return m == kMidprice || m == kDonchian; }

// One state serves nine functions. The mode is a template argument, so each row gets its own
// update with the switch settled at compile time.
template <int32_t M>
struct ExtremeState {
  TaRollingExtreme hi, lo;
  int64_t scale;
  DoubleDouble inv_scale;
  int32_t mode;

  bool init(const TaParams* p, int64_t s) noexcept {
    scale = s;
    inv_scale = dd_reciprocal(static_cast<double>(s));
    mode = M;
    int32_t n = ta_int_param(p, 0);
    // The flag selects the maximum for hi and the minimum for lo. If either fails, both are
    // released.
    if (!rolling_extreme_init(&hi, n, true) || !rolling_extreme_init(&lo, n, false)) {
      release();
      return false;
    }
    return true;
  }
  void update(const TaRow* r, double* out) noexcept {
    // Both deques are fed in every mode, even where only one is read, so copying and releasing
    // need no mode checks.
    rolling_extreme_push(&hi, reads_hl(M) ? r->high : r->x0);
    rolling_extreme_push(&lo, reads_hl(M) ? r->low : r->x0);
    int64_t mx = hi.front_value(), mn = lo.front_value();
    switch (M) {
      case kMax: out[0] = exact_ratio_to_double(mx, scale); break;
      case kMin: out[0] = exact_ratio_to_double(mn, scale); break;
      // Index modes report the bar held at the front of the deque, as a double, with no scale
      // applied.
      case kMaxIndex: out[0] = static_cast<double>(hi.front_bar()); break;
      case kMinIndex: out[0] = static_cast<double>(lo.front_bar()); break;
      case kMinMax:
        out[0] = exact_ratio_to_double(mn, scale);
        out[1] = exact_ratio_to_double(mx, scale);
        break;
      case kMinMaxIndex:
        out[0] = static_cast<double>(lo.front_bar());
        out[1] = static_cast<double>(hi.front_bar());
        break;
      case kDonchian:
        out[0] = exact_ratio_to_double(mx, scale);
        // The middle is formed as one ratio over twice the scale, in 128 bits so that the sum of
        // two large prices cannot overflow. Prices 7 and 4 at scale 10 give 11 / 20 = 0.55.
        out[1] = exact_ratio_to_double(i128{mx} + mn, i128{2} * scale);
        out[2] = exact_ratio_to_double(mn, scale);
        break;
      // MIDPOINT and MIDPRICE share this branch; they differ only in the columns pushed above.
      default: out[0] = exact_ratio_to_double(i128{mx} + mn, i128{2} * scale); break;
    }
  }
  void release() noexcept {
    rolling_extreme_release(&hi);
    rolling_extreme_release(&lo);
  }
  int32_t copy_from(const ExtremeState& src) noexcept {
    if (rolling_extreme_copy(&hi, src.hi) != 0 || rolling_extreme_copy(&lo, src.lo) != 0) return -4;
    scale = src.scale;
    inv_scale = src.inv_scale;
    mode = src.mode;
    return 0;
  }
};

// The held extreme of the fast batch: value and bar, replaced when a new value reaches it, rescanned
// (newest of equals wins) when it leaves the window of the last n bars.
template <bool Maximum>
struct Held {
  // A bar of -1 marks an empty holder, so the first push always takes the new value.
  int64_t value = 0, bar = -1;
  void push(const int64_t* col, int64_t i, int64_t n) noexcept {
    int64_t v = col[i];
    // Ties go to the newer bar, which stays in the window longer and puts off the next rescan. No
    // expiry check is needed here, since a value that reaches the held extreme beats or equals
    // everything the window contains.
    if (bar < 0 || (Maximum ? v >= value : v <= value)) {
      value = v;
      // The window is bars i - n + 1 to i. With n = 3 at bar 5 it covers 3 to 5, so an extreme
      // held at bar 2 has left and bars 3 to 5 are searched again.
      bar = i;
    } else if (bar <= i - n) {
      value = col[i - n + 1];
      bar = i - n + 1;
      for (int64_t j = i - n + 2; j <= i; ++j) {
        // The same tie rule as above must hold here, or the index modes would depend on whether a
        // rescan took place.
        if (Maximum ? col[j] >= value : col[j] <= value) {
          value = col[j];
          bar = j;
        }
      }
    }
  }
};

template <int32_t M>
bool extreme_fast(const TaSeries* s, const TaParams* p, int64_t scale, int64_t nbar) noexcept {
  const int64_t* hcol = reads_hl(M) ? s->high : s->x0;
  const int64_t* lcol = reads_hl(M) ? s->low : s->x0;
  // MINMAX, MINMAXINDEX and DONCHIAN write whichever of their outputs are present.
  int used = M == kMinMax || M == kMinMaxIndex ? 2 : M == kDonchian ? 3 : 1;
  // Each refusal returns false before any output is written, so the columns are untouched in that
  // case.
  if (hcol == nullptr || lcol == nullptr) return false;
  if (used == 1 && s->out[0] == nullptr) return false;
  // The limit is 2 to the power 53. Below it, the scale and its double are exact as doubles, so
  // the divisors used in the loop carry no rounding.
  if (2.0 * static_cast<double>(scale) >= 9007199254740992.0) return false;
  // A mode that reads one extreme skips the work for the other, unlike the state version.
  constexpr bool need_hi = M != kMin && M != kMinIndex;
  constexpr bool need_lo = M != kMax && M != kMaxIndex;
  int32_t w = ta_int_param(p, 0);
  int64_t n = w > 1 ? w : 1;
  double ds = static_cast<double>(scale), d2 = 2.0 * ds;
  // A scale of 1 needs no division.
  auto price = [&](int64_t v) { return scale == 1 ? static_cast<double>(v) : static_cast<double>(v) / ds; };
  Held<true> hi;
  Held<false> lo;
  double* o0 = s->out[0];
  double* o1 = s->out[1];
  double* o2 = s->out[2];
  // Values are written from bar 0 on over the bars present so far: with n = 3, bar 1 covers bars 0
  // and 1.
  for (int64_t i = 0; i < nbar; ++i) {
    if (need_hi) hi.push(hcol, i, n);
    if (need_lo) lo.push(lcol, i, n);
    switch (M) {
      case kMax: o0[i] = price(hi.value); break;
      case kMin: o0[i] = price(lo.value); break;
      case kMaxIndex: o0[i] = static_cast<double>(hi.bar); break;
      case kMinIndex: o0[i] = static_cast<double>(lo.bar); break;
      case kMinMax:
        // Multi-output modes test each column for null on its own, while a single-output mode has
        // been checked before the loop.
        if (o0) o0[i] = price(lo.value);
        if (o1) o1[i] = price(hi.value);
        break;
      case kMinMaxIndex:
        if (o0) o0[i] = static_cast<double>(lo.bar);
        if (o1) o1[i] = static_cast<double>(hi.bar);
        break;
      case kDonchian:
        if (o0) o0[i] = price(hi.value);
        // Adding first and dividing once by twice the scale gives one rounded division, as in the
        // state's formula.
        if (o1) o1[i] = static_cast<double>(hi.value + lo.value) / d2;
        if (o2) o2[i] = price(lo.value);
        break;
      default: o0[i] = static_cast<double>(hi.value + lo.value) / d2; break;
    }
  }
  // Unused output columns receive 0, as the generic batch writes them.
  for (int k = used; k < kTaMaxOutputs; ++k) {
    if (s->out[k]) {
      for (int64_t i = 0; i < nbar; ++i) s->out[k][i] = 0.0;
    }
  }
  return true;
}

template <int32_t M>
constexpr TaSlotRow extreme_row(const char* name) {
  // The state and the fast batch are registered with the same M, so the two paths of a name cannot
  // end up with different modes.
  return TaSlotRow{name, ta_state_slots<ExtremeState<M>>(ta_lookback_period<-1>, nullptr, extreme_fast<M>), nullptr};
}

// The rows are in name order, not in the order of the enum. SUM is written out by hand because it
// has its own state and no fast batch.
constexpr TaSlotRow kRows[] = {
    extreme_row<kDonchian>("DONCHIAN"),
    extreme_row<kMax>("MAX"),
    extreme_row<kMaxIndex>("MAXINDEX"),
    extreme_row<kMidpoint>("MIDPOINT"),
    extreme_row<kMidprice>("MIDPRICE"),
    extreme_row<kMin>("MIN"),
    extreme_row<kMinIndex>("MININDEX"),
    extreme_row<kMinMax>("MINMAX"),
    extreme_row<kMinMaxIndex>("MINMAXINDEX"),
    {"SUM", ta_state_slots<SumState>(ta_lookback_period<-1>), nullptr},
};

}  // namespace

// The table points at kRows without copying it, which works because the array has static storage.
extern const TaSlotTable kTaSlotsRolling = {kRows, static_cast<int32_t>(sizeof(kRows) / sizeof(kRows[0]))};

}  // namespace tn::ta
