// BBANDS from exact window sums of deviations from the first value (the standard deviation never drifts),
// with a middle band from any MA type; SAR and SAREXT with the stop held as an exact fraction while it
// fits and in double-double otherwise.
#include <cmath>

#include "exact.h"
#include "ma.h"
#include "ma_state.h"
#include "rolling.h"
#include "ta_family.h"

namespace tn::ta {

namespace {

// hi + lo rounded once, the low part absorbing the rounding error of the sum.
inline double dd_round(DoubleDouble v) noexcept {
  double s = v.hi + v.lo;
  return s + (v.lo - (s - v.hi));
}

struct BbandsState : TaScaleState {
  TaIntRing ring;  // deviations from the anchor
  int64_t anchor;
  bool anchored;
  i128 sum, squares;  // S and Q over the ring
  int32_t n, type;
  TaMaState middle;
  bool has_middle;
  DoubleDouble k_up, k_dn, recip;
  bool recip_ready;

  bool init(const TaParams* p, int64_t s) noexcept {
    init_scale(s);
    n = ta_int_param(p, 0);
    type = n == 1 ? 0 : ta_int_param(p, 3);
    k_up = ta_param_dd(p, 1);
    k_dn = ta_param_dd(p, 2);
    anchor = 0;
    anchored = false;
    sum = squares = 0;
    recip_ready = false;
    has_middle = false;
    if (!ring.init(n)) return false;
    if (type != 0) {
      if (!ta_ma_state_init(&middle, type, n)) {
        ring.release();
        return false;
      }
      has_middle = true;
    }
    return true;
  }

  // N = n·Q - S² exactly: in 128 bits when every step fits, else in 256 bits.
  DoubleDouble spread(i128* narrow, bool* fits) const noexcept {
    i128 nq, s2, d;
    if (!__builtin_mul_overflow(i128{n}, squares, &nq) && !__builtin_mul_overflow(sum, sum, &s2) &&
        !__builtin_sub_overflow(nq, s2, &d)) {
      *narrow = d;
      *fits = true;
      return dd_from_int128(d);
    }
    *fits = false;
    i256 wide = i256(i128{n}) * i256(squares) - i256(sum) * i256(sum);
    return dd_from_int256(wide);
  }

  void update(const TaRow* r, double* out) noexcept {
    int64_t x = r->x0;
    if (!anchored) {
      anchor = x;
      anchored = true;
    }
    int64_t d = static_cast<int64_t>(static_cast<uint64_t>(x) - static_cast<uint64_t>(anchor));
    int64_t old = ring.leaving();
    bool was_full = ring.full();
    ring.push(d);
    sum += d;
    squares += i128{d} * d;
    if (was_full) {
      sum -= old;
      squares -= i128{old} * old;
    }
    double nan = __builtin_nan("");
    out[0] = out[1] = out[2] = nan;
    DoubleDouble mean;
    i128 narrow = 0;
    bool fits = false;
    if (has_middle) {
      DoubleDouble v;
      bool ready = ta_ma_update(&middle, &v, {static_cast<double>(x), 0.0});
      if (!ready || !ring.full()) return;
      out[1] = dd_ticks_to_double(v, scale, inv_scale);
      mean = v;
    } else {
      if (!ring.full()) return;
      i128 t = sum + i128{n} * anchor;
      DoubleDouble nd = spread(&narrow, &fits);
      constexpr i128 kExact = (i128{1} << 53) - 1;
      i128 ns = i128{n} * scale;
      if (fits && t <= kExact && -t <= kExact && narrow >= 0 && narrow <= kExact && ns <= kExact) {
        double td = static_cast<double>(static_cast<int64_t>(t));
        out[1] = td / static_cast<double>(ns);
        if (!recip_ready) {
          recip = dd_reciprocal(static_cast<double>(ns));
          recip_ready = true;
        }
        double nn = static_cast<double>(static_cast<int64_t>(narrow));
        DoubleDouble root{0.0, 0.0};
        if (nn > 0) {
          double rt = std::sqrt(nn);
          double e = std::fma(-rt, rt, nn);
          root = fast_two_sum(rt, e / (2.0 * rt));
        }
        out[0] = dd_round(dd_mul(dd_add(dd_mul(k_up, root), {td, 0.0}), recip));
        out[2] = dd_round(dd_mul(dd_add({td, 0.0}, dd_neg(dd_mul(k_dn, root))), recip));
        return;
      }
      out[1] = exact_ratio_to_double(t, ns);
      mean = dd_div(dd_from_int128(t), {static_cast<double>(n), 0.0});
      bands(mean, nd, out);
      return;
    }
    bands(mean, spread(&narrow, &fits), out);
  }

  void bands(DoubleDouble mean, DoubleDouble nd, double* out) const noexcept {
    DoubleDouble sigma = dd_div(dd_sqrt(nd), {static_cast<double>(n), 0.0});
    if (scale != 1) {
      mean = dd_mul(mean, inv_scale);
      sigma = dd_mul(sigma, inv_scale);
    }
    out[0] = dd_round(dd_add(mean, dd_mul(k_up, sigma)));
    out[2] = dd_round(dd_sub(mean, dd_mul(k_dn, sigma)));
  }

  void release() noexcept {
    ring.release();
    if (has_middle) ta_ma_state_free(&middle);
    has_middle = false;
  }
  int32_t copy_from(const BbandsState& src) noexcept {
    if (ring.copy_from(src.ring) != 0) return -4;
    if (src.has_middle) {
      if (has_middle) {
        if (ta_ma_state_copy(&middle, src.middle) != 0) return -4;
      } else {
        if (!ta_ma_state_clone(&middle, src.middle)) return -4;
        has_middle = true;
      }
    }
    static_cast<TaScaleState&>(*this) = src;
    anchor = src.anchor;
    anchored = src.anchored;
    sum = src.sum;
    squares = src.squares;
    n = src.n;
    type = src.type;
    k_up = src.k_up;
    k_dn = src.k_dn;
    recip = src.recip;
    recip_ready = src.recip_ready;
    return 0;
  }
};

int32_t lookback_bbands(const TaParams* p) noexcept {
  return ta_bbands_lookback(ta_int_param(p, 3), ta_int_param(p, 0));
}

constexpr TaSlotRow kRows[] = {
    {"BBANDS", ta_state_slots<BbandsState>(lookback_bbands), nullptr},
};

}  // namespace

extern const TaSlotTable kTaSlotsBandsSar = {kRows, static_cast<int32_t>(sizeof(kRows) / sizeof(kRows[0]))};

}  // namespace tn::ta
