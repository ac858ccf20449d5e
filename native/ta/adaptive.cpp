// The adaptive averages: VWMA (the exact ratio of the window's volume-weighted sum to its volume sum), ALMA,
// FRAMA, MCGD and VIDYA.
#include <algorithm>
#include <cmath>

#include "exact.h"
#include "ma_state.h"
#include "rolling.h"
#include "ta_family.h"

namespace tn::ta {

namespace {

// The lookback is the second integer parameter alone; the first goes only to the core's init.
int32_t lookback_vidya(const TaParams* p) noexcept { return ta_int_param(p, 1); }

// Both rings take one push per bar, so their sums always cover the same bars. Everything stays an
// integer until the single division in update, so no rounding error builds up as the window
// slides.
struct VwmaState {
  TaWideRing products;  // volume × x0, exact
  TaIntRing volumes;
  int64_t scale;

  bool init(const TaParams* p, int64_t s) noexcept {
    scale = s;
    int32_t n = ta_int_param(p, 0);
    if (!products.init(n) || !volumes.init(n)) {
      release();
      return false;
    }
    return true;
  }
  void update(const TaRow* r, double* out) noexcept {
    // The cast comes before the product, so the multiplication runs in 128 bits. With ticks 100
    // and 103, volumes 1 and 2 and scale 10, the sums are 306 and 3, and the output is 306/(3·10)
    // = 10.2.
    products.push(i128{r->volume} * r->x0);
    volumes.push(r->volume);
    // No volume in the window: no average.
    out[0] = volumes.sum == 0 ? __builtin_nan("") : exact_ratio_to_double(products.sum, i128{volumes.sum} * scale);
  }
  void release() noexcept {
    products.release();
    volumes.release();
  }
  int32_t copy_from(const VwmaState& src) noexcept {
    // On failure scale keeps its old value, as it is copied only after both rings succeed.
    if (products.copy_from(src.products) != 0 || volumes.copy_from(src.volumes) != 0) return -4;
    scale = src.scale;
    return 0;
  }
};

// ALMA: Gaussian weights exp(-(i - m)² / D) with m = floor(offset·(n - 1)) read exactly from the decimal
// offset and D = 2n² / sigma².
struct AlmaState : TaScaleState {
  TaAlmaWindow w;

  bool init(const TaParams* p, int64_t s) noexcept {
    init_scale(s);
    int32_t n = ta_int_param(p, 0);
    DoubleDouble sigma{static_cast<double>(p->mantissa[1]), 0.0};
    // sigma is rebuilt from its exact decimal reading, mantissa over denominator, so its
    // double-double value carries no error from a nearest-double parameter.
    if (p->denominator[1] != 1) sigma = dd_div(sigma, {static_cast<double>(p->denominator[1]), 0.0});
    double dn = static_cast<double>(n);
    // For n = 9 and sigma = 6 this gives D = 162/36 = 4.5.
    DoubleDouble d = dd_div({2.0 * dn * dn, 0.0}, dd_mul(sigma, sigma));
    // Integer division gives the floor for an offset that is not negative. For offset 0.29 and n =
    // 101 it is 29·100/100 = 29, where the product in doubles falls just below 29 and would floor
    // to 28.
    i128 m = i128{p->mantissa[2]} * (n - 1) / p->denominator[2];
    return w.init(n, d, static_cast<int64_t>(m));
  }
  void update(const TaRow* r, double* out) noexcept {
    DoubleDouble v;
    bool ready = w.push({static_cast<double>(r->x0), 0.0}, &v);
    out[0] = ready ? dd_ticks_to_double(v, scale, inv_scale) : __builtin_nan("");
  }
  void release() noexcept { w.release(); }
  int32_t copy_from(const AlmaState& src) noexcept {
    if (w.copy_from(src.w) != 0) return -4;
    // Assigning through the base copies the scale fields alone; assigning the whole state would
    // also overwrite w, which has its own copy_from.
    static_cast<TaScaleState&>(*this) = src;
    return 0;
  }
};

// FRAMA: alpha = exp(c·ln(S/R)) from the two half-window ranges S and the whole range R, smoothing high + low.
struct FramaState : TaScaleState {
  TaIntRing highs, lows;
  // The running average of high + low in ticks, twice the price level; update halves it only on
  // output.
  DoubleDouble f;
  int32_t n, h;
  int64_t bars;

  // The exponent is negative, so a larger S/R means slower smoothing: S = R gives alpha = 1, and S
  // = 2R gives exp(-4.6), about 0.01.
  static constexpr DoubleDouble kC{-6.636397188089232, 1.7281926670175478e-16};

  bool init(const TaParams* p, int64_t s) noexcept {
    init_scale(s);
    n = ta_int_param(p, 0);
    // The two halves cover the window equally only for an even n, which check_frama enforces.
    h = n / 2;
    f = {0.0, 0.0};
    bars = 0;
    if (!highs.init(n) || !lows.init(n)) {
      release();
      return false;
    }
    return true;
  }
  // The value k bars before the newest.
  static int64_t back(const TaIntRing& r, int32_t k) noexcept {
    // write is the slot after the newest value, so the index can fall below zero and must wrap:
    // with capacity 4, write = 1 and k = 2 it goes from -2 to slot 2.
    int32_t at = r.write - 1 - k;
    while (at < 0) at += r.capacity;
    return r.buf.data[at];
  }
  // S/R as a double-double; r must not be zero. Below 2^53 both integers convert exactly, so the
  // fma yields the exact remainder of the rounded quotient, and rem/dr becomes its low part.
  // Larger values take the general division.
  static DoubleDouble ratio(int64_t s, int64_t r) noexcept {
    constexpr int64_t kBig = int64_t{1} << 53;
    if (s < kBig && r < kBig) {
      double ds = static_cast<double>(s), dr = static_cast<double>(r);
      double q = ds / dr;
      double rem = std::fma(-q, dr, ds);
      return fast_two_sum(q, rem / dr);
    }
    return dd_div(dd_from_int128(s), dd_from_int128(r));
  }
  void update(const TaRow* r, double* out) noexcept {
    int64_t a = bars++;
    highs.push(r->high);
    lows.push(r->low);
    out[0] = __builtin_nan("");
    if (a < n - 1) return;
    DoubleDouble price = two_sum(static_cast<double>(r->high), static_cast<double>(r->low));
    // The first full window only seeds f and still outputs NaN, so the first value comes at bar
    // index n.
    if (a == n - 1) {
      f = price;
      return;
    }
    // Ages 0 to h - 1 form the newer half and h to n - 1 the older one. Each extreme starts from
    // the first bar of its half, so the loops begin one bar later.
    int64_t h1 = back(highs, 0), l1 = back(lows, 0), h2 = back(highs, h), l2 = back(lows, h);
    for (int32_t k = 1; k < h; ++k) {
      h1 = std::max(h1, back(highs, k));
      l1 = std::min(l1, back(lows, k));
    }
    for (int32_t k = h + 1; k < n; ++k) {
      h2 = std::max(h2, back(highs, k));
      l2 = std::min(l2, back(lows, k));
    }
    int64_t s = (h1 - l1) + (h2 - l2);
    int64_t range = std::max(h1, h2) - std::min(l1, l2);
    DoubleDouble alpha{1.0, 0.0};
    // The logarithm needs a positive ratio and the division a nonzero range. When either is zero,
    // as in a flat window, alpha stays 1 and f jumps to the current price.
    if (s >= 1 && range >= 1) {
      alpha = dd_exp(dd_mul(kC, dd_log(ratio(s, range))));
      // Halves separated by a price gap can have S below R, which puts alpha above 1; the cap
      // keeps f from overshooting the price.
      if (alpha.hi > 1 || (alpha.hi == 1 && alpha.lo > 0)) alpha = {1.0, 0.0};
    }
    f = dd_add(dd_mul(alpha, price), dd_mul(dd_sub({1.0, 0.0}, alpha), f));
    out[0] = dd_ticks_to_double(dd_mul_d(f, 0.5), scale, inv_scale);
  }
  void release() noexcept {
    highs.release();
    lows.release();
  }
  int32_t copy_from(const FramaState& src) noexcept {
    if (highs.copy_from(src.highs) != 0 || lows.copy_from(src.lows) != 0) return -4;
    static_cast<TaScaleState&>(*this) = src;
    f = src.f;
    n = src.n;
    h = src.h;
    bars = src.bars;
    return 0;
  }
};

const char* check_frama(const TaParams* p) noexcept {
  return ta_int_param(p, 0) % 2 != 0 ? "timeperiod must be even" : nullptr;
}

// McGinley's dynamic: G += (x - G) / (n·(x/G)⁴).
struct McgdState : TaScaleState {
  DoubleDouble g;
  int32_t n;
  int64_t bars;

  void init(const TaParams* p, int64_t s) noexcept {
    init_scale(s);
    n = ta_int_param(p, 0);
    g = {0.0, 0.0};
    bars = 0;
  }
  void update(const TaRow* r, double* out) noexcept {
    DoubleDouble x{static_cast<double>(r->x0), 0.0};
    // The first bar seeds g, since the recursion divides by the previous value.
    if (bars++ == 0) {
      g = x;
    } else {
      DoubleDouble q = dd_div(x, g);
      DoubleDouble q2 = dd_mul(q, q);
      DoubleDouble k = dd_mul({static_cast<double>(n), 0.0}, dd_mul(q2, q2));
      // With n = 10, G = 100 and x = 110, the ratio's fourth power is 1.4641, so G moves by
      // 10/14.641 to about 100.683.
      g = dd_add(g, dd_div(dd_sub(x, g), k));
    }
    out[0] = dd_ticks_to_double(g, scale, inv_scale);
  }
};

struct VidyaState : TaScaleState {
  TaVidyaCore core;

  bool init(const TaParams* p, int64_t s) noexcept {
    init_scale(s);
    return core.init(ta_int_param(p, 0), ta_int_param(p, 1));
  }
  void update(const TaRow* r, double* out) noexcept {
    DoubleDouble v;
    // The core works in ticks and reports whether v is ready; v is read only then.
    bool ready = core.update({static_cast<double>(r->x0), 0.0}, &v);
    out[0] = ready ? dd_ticks_to_double(v, scale, inv_scale) : __builtin_nan("");
  }
  void release() noexcept { core.release(); }
  int32_t copy_from(const VidyaState& src) noexcept {
    if (core.copy_from(src.core) != 0) return -4;
    static_cast<TaScaleState&>(*this) = src;
    return 0;
  }
};

constexpr TaSlotRow kRows[] = {
    {"ALMA", ta_state_slots<AlmaState>(ta_lookback_period<-1>), nullptr},
    {"FRAMA", ta_state_slots<FramaState>(ta_lookback_period<0>, check_frama), nullptr},
    {"MCGD", TaFlatStateSlots<McgdState>::slots(ta_lookback_period<-1>), nullptr},
    {"VIDYA", ta_state_slots<VidyaState>(lookback_vidya), nullptr},
    {"VWMA", ta_state_slots<VwmaState>(ta_lookback_period<-1>), nullptr},
};

}  // namespace

// A const at namespace scope has internal linkage by default; extern lets other units link to the
// table.
extern const TaSlotTable kTaSlotsAdaptive = {kRows, static_cast<int32_t>(sizeof(kRows) / sizeof(kRows[0]))};

}  // namespace tn::ta
