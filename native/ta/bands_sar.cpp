// BBANDS from exact window sums of deviations from the first value (the standard deviation never drifts),
// with a middle band from any MA type; SAR and SAREXT with the stop held as an exact fraction while it
// fits and in double-double otherwise.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numeric>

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

// The bands of one bar on the fast path: t (the window's tick sum) and nn = n·Q - S² both exact doubles, and
// n·scale too; recip the double-double 1/(n·scale); same_k when the band multipliers are equal (the usual 2
// and 2 share one product). Branch-free, so that the batch loop over these bars vectorizes lane by lane
// with the same IEEE operations.
inline void bbands_fast_bar(double td, double nn, double ns, DoubleDouble k_up, DoubleDouble k_dn,
                            bool same_k, DoubleDouble recip, double* upper, double* middle,
                            double* lower) noexcept {
  *middle = td / ns;
  const double rt = std::sqrt(nn);
  const double e = std::fma(-rt, rt, nn);
  const DoubleDouble r = fast_two_sum(rt, e / (2.0 * rt));
  // A zero spread has a zero root (r is 0/0 there); the mask keeps the select out of a branch.
  const uint64_t keep = nn > 0 ? ~uint64_t{0} : 0;
  const DoubleDouble root{std::bit_cast<double>(std::bit_cast<uint64_t>(r.hi) & keep),
                          std::bit_cast<double>(std::bit_cast<uint64_t>(r.lo) & keep)};
  const DoubleDouble up = dd_mul(k_up, root);
  const DoubleDouble dn = same_k ? up : dd_mul(k_dn, root);
  *upper = dd_round(dd_mul(dd_add(up, {td, 0.0}), recip));
  *lower = dd_round(dd_mul(dd_add({td, 0.0}, dd_neg(dn)), recip));
}

inline bool dd_same(DoubleDouble a, DoubleDouble b) noexcept {
  return std::bit_cast<uint64_t>(a.hi) == std::bit_cast<uint64_t>(b.hi) &&
         std::bit_cast<uint64_t>(a.lo) == std::bit_cast<uint64_t>(b.lo);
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

  // N = n·Q - S² exactly: in 128 bits (*narrow, and true) when every step fits, else false.
  bool spread_narrow(i128* narrow) const noexcept {
    i128 nq, s2;
    return !__builtin_mul_overflow(i128{n}, squares, &nq) && !__builtin_mul_overflow(sum, sum, &s2) &&
           !__builtin_sub_overflow(nq, s2, narrow);
  }
  // The same N as a double-double, in 256 bits where 128 do not hold it.
  DoubleDouble spread() const noexcept {
    i128 d;
    if (spread_narrow(&d)) return dd_from_int128(d);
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
    if (has_middle) {
      DoubleDouble v;
      bool ready = ta_ma_update(&middle, &v, {static_cast<double>(x), 0.0});
      if (!ready || !ring.full()) return;
      out[1] = dd_ticks_to_double(v, scale, inv_scale);
      mean = v;
    } else {
      if (!ring.full()) return;
      i128 t = sum + i128{n} * anchor;
      i128 narrow = 0;
      const bool fits = spread_narrow(&narrow);
      constexpr i128 kExact = (i128{1} << 53) - 1;
      i128 ns = i128{n} * scale;
      if (fits && t <= kExact && -t <= kExact && narrow >= 0 && narrow <= kExact && ns <= kExact) {
        if (!recip_ready) {
          recip = dd_reciprocal(static_cast<double>(ns));
          recip_ready = true;
        }
        bbands_fast_bar(static_cast<double>(static_cast<int64_t>(t)),
                        static_cast<double>(static_cast<int64_t>(narrow)), static_cast<double>(ns), k_up,
                        k_dn, dd_same(k_up, k_dn), recip, &out[0], &out[1], &out[2]);
        return;
      }
      out[1] = exact_ratio_to_double(t, ns);
      mean = dd_div(dd_from_int128(t), {static_cast<double>(n), 0.0});
      bands(mean, spread(), out);
      return;
    }
    bands(mean, spread(), out);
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

// BBANDS with a simple-average middle over a row whose deviations from its first tick stay below 2^22: the
// window sums in 64 bits and N = n·Q - S² in 128 without an overflow test, every bar on the update's fast
// path (the same integers, the same operations). Blocks of bars take the integer sums first and then the
// bands in one loop without branches, which the compiler runs four bars to a vector. False when a deviation
// or a bar leaves that path; the generic batch then writes every output again.
bool bbands_fast_batch(const TaSeries* s, const TaParams* p, int64_t scale, int64_t nbar) noexcept {
  const int32_t n = ta_int_param(p, 0);
  const int32_t type = n == 1 ? 0 : ta_int_param(p, 3);
  if (type != 0 || s->x0 == nullptr || nbar < 1) return false;
  constexpr i128 kExact = (i128{1} << 53) - 1;
  const i128 ns_exact = i128{n} * scale;
  if (ns_exact > kExact) return false;
  const double ns = static_cast<double>(ns_exact);
  const DoubleDouble k_up = ta_param_dd(p, 1), k_dn = ta_param_dd(p, 2);
  const bool same_k = dd_same(k_up, k_dn);
  const DoubleDouble recip = dd_reciprocal(ns);
  const int64_t* x = s->x0;
  const int64_t anchor = x[0];
  constexpr int64_t kDev = int64_t{1} << 22;
  constexpr int64_t kBlock = 512;
  double td[kBlock], nn[kBlock], unused[3][kBlock];
  int64_t sum = 0, squares = 0;
  const int64_t first = std::min<int64_t>(n - 1, nbar);
  for (int64_t t = 0; t < first; ++t) {
    const int64_t d = x[t] - anchor;  // ticks below 2^46: no overflow
    if (d >= kDev || d <= -kDev) return false;
    sum += d;
    squares += d * d;
  }
  for (int k = 0; k < 3; ++k) {
    if (s->out[k]) std::fill(s->out[k], s->out[k] + first, __builtin_nan(""));
  }
  for (int64_t t0 = first; t0 < nbar; t0 += kBlock) {
    const int64_t m = std::min(kBlock, nbar - t0);
    for (int64_t i = 0; i < m; ++i) {
      const int64_t t = t0 + i;
      const int64_t d = x[t] - anchor;
      if (d >= kDev || d <= -kDev) return false;
      sum += d;
      squares += d * d;
      if (t >= n) {
        const int64_t old = x[t - n] - anchor;
        sum -= old;
        squares -= old * old;
      }
      const i128 total = i128{sum} + i128{n} * anchor;
      const i128 narrow = i128{n} * squares - i128{sum} * sum;
      if (total > kExact || -total > kExact || narrow < 0 || narrow > kExact) return false;
      td[i] = static_cast<double>(static_cast<int64_t>(total));
      nn[i] = static_cast<double>(static_cast<int64_t>(narrow));
    }
    double* up = s->out[0] ? s->out[0] + t0 : unused[0];
    double* mid = s->out[1] ? s->out[1] + t0 : unused[1];
    double* lo = s->out[2] ? s->out[2] + t0 : unused[2];
    if (same_k) {
      for (int64_t i = 0; i < m; ++i)
        bbands_fast_bar(td[i], nn[i], ns, k_up, k_dn, true, recip, up + i, mid + i, lo + i);
    } else {
      for (int64_t i = 0; i < m; ++i)
        bbands_fast_bar(td[i], nn[i], ns, k_up, k_dn, false, recip, up + i, mid + i, lo + i);
    }
  }
  return true;
}

int32_t lookback_bbands(const TaParams* p) noexcept {
  return ta_bbands_lookback(ta_int_param(p, 3), ta_int_param(p, 0));
}

// The parabolic stop and reverse. The accelerations share one denominator B (the lcm of their exact
// readings' denominators) so that the stop stays an exact fraction num/den of integers; a step whose
// products would leave 128 bits, or parameters whose B or numerators leave 64 bits, run in double-double
// instead. A clamp or reversal sets the stop to an integer (and back to the exact form when the
// accelerations are integers over B).
struct SarState : TaScaleState {
  bool extended;
  bool accel_exact;  // accelerations as int64 numerators over b
  bool exact;        // the stop as num/den (else as sar)
  int64_t b;
  int64_t af_init[2], af_step[2], af_max[2];  // [0] long, [1] short (exact accelerations)
  DoubleDouble dd_init[2], dd_step[2], dd_max[2];
  int64_t af;
  DoubleDouble af_dd;
  i128 num, den;
  DoubleDouble sar;
  int64_t ep, prev_low, prev_high, prev2_low, prev2_high, first_low, first_high;
  int32_t direction;  // 0 unknown, 1 long, -1 short
  int64_t seen;
  int64_t start_num, start_den, offset_num, offset_den;
  DoubleDouble offset_dd;

  void init_common(const TaParams* p, int64_t s, bool ext) noexcept {
    init_scale(s);
    extended = ext;
    seen = 0;
    direction = 0;
    af = 0;
    af_dd = sar = {0.0, 0.0};
    num = 0;
    den = 1;
    exact = true;
    ep = prev_low = prev_high = prev2_low = prev2_high = first_low = first_high = 0;
    // Parameter positions of (init, step, max) for long and short.
    int32_t pos[2][3];
    if (ext) {
      int32_t v[2][3] = {{2, 3, 4}, {5, 6, 7}};
      std::memcpy(pos, v, sizeof(pos));
      start_num = p->mantissa[0], start_den = p->denominator[0];
      offset_num = p->mantissa[1], offset_den = p->denominator[1];
      offset_dd = ta_param_dd(p, 1);
    } else {
      int32_t v[2][3] = {{0, 0, 1}, {0, 0, 1}};
      std::memcpy(pos, v, sizeof(pos));
      start_num = offset_num = 0;
      start_den = offset_den = 1;
      offset_dd = {0.0, 0.0};
    }
    accel_exact = true;
    b = 1;
    for (auto& side : pos) {
      for (int32_t i : side) {
        int64_t d = p->denominator[i];
        int64_t g = std::gcd(b, d);
        if (__builtin_mul_overflow(b / g, d, &b)) accel_exact = false;
        if (!accel_exact) break;
      }
    }
    for (int k = 0; k < 2; ++k) {
      int64_t* dst[3] = {&af_init[k], &af_step[k], &af_max[k]};
      DoubleDouble* ddst[3] = {&dd_init[k], &dd_step[k], &dd_max[k]};
      for (int j = 0; j < 3; ++j) {
        int32_t i = pos[k][j];
        *ddst[j] = ta_param_dd(p, i);
        if (accel_exact && __builtin_mul_overflow(p->mantissa[i], b / p->denominator[i], dst[j]))
          accel_exact = false;
      }
    }
    if (!accel_exact) exact = false;
  }

  // The stop is set to the integer v.
  void set_int(int64_t v) noexcept {
    if (accel_exact) {
      exact = true;
      num = v;
      den = 1;
    } else {
      sar = {static_cast<double>(v), 0.0};
    }
  }
  // The sign of stop - v.
  int compare(int64_t v) const noexcept {
    if (exact) return tn::ta::compare(i256(num), i256(v) * i256(den));
    DoubleDouble d = dd_sub(sar, {static_cast<double>(v), 0.0});
    double t = d.hi != 0 ? d.hi : d.lo;
    return t > 0 ? 1 : t < 0 ? -1 : 0;
  }
  void to_dd() noexcept {
    if (!exact) return;
    sar = dd_div(dd_from_int128(num), dd_from_int128(den));
    exact = false;
  }
  void advance() noexcept {
    if (exact) {
      i128 limit = (i128{1} << 100) / b;
      i128 anum = num < 0 ? -num : num;
      i128 t1, t2, t3, nd, nn;
      if (den < limit && anum < limit && !__builtin_mul_overflow(num, i128{b} - af, &t1) &&
          !__builtin_mul_overflow(den, i128{af}, &t2) && !__builtin_mul_overflow(t2, i128{ep}, &t3) &&
          !__builtin_add_overflow(t1, t3, &nn) && !__builtin_mul_overflow(den, i128{b}, &nd)) {
        num = nn;
        den = nd;
        if (b > 1) {
          while (num % b == 0 && den % b == 0) {
            num /= b;
            den /= b;
          }
        }
        return;
      }
      to_dd();
    }
    DoubleDouble f =
        accel_exact ? dd_div({static_cast<double>(af), 0.0}, {static_cast<double>(b), 0.0}) : af_dd;
    sar = dd_add(sar, dd_mul(f, dd_sub({static_cast<double>(ep), 0.0}, sar)));
  }
  // SAREXT's move away from the new trend by the offset m/d: stop·(1 ∓ m/d).
  void apply_offset(bool to_long) noexcept {
    if (offset_num == 0) return;
    if (exact) {
      i128 m = offset_num, d = offset_den, t, u;
      if (!__builtin_mul_overflow(num, to_long ? d - m : d + m, &t) && !__builtin_mul_overflow(den, d, &u)) {
        num = t;
        den = u;
        return;
      }
      to_dd();
    }
    DoubleDouble shift = dd_mul(sar, offset_dd);
    sar = to_long ? dd_sub(sar, shift) : dd_add(sar, shift);
  }
  double output() const noexcept {
    double v;
    if (exact) {
      v = exact_ratio_to_double(i256(num), i256(den) * i256(i128{scale}));
    } else {
      v = dd_ticks_to_double(sar, scale, inv_scale);
    }
    return extended && direction < 0 ? -v : v;
  }
  void start(int dir, int64_t h, int64_t l) noexcept {
    direction = dir;
    int k = dir > 0 ? 0 : 1;
    af = af_init[k];
    af_dd = dd_init[k];
    ep = dir > 0 ? h : l;
    set_int(dir > 0 ? first_low : first_high);
    if (extended && start_num != 0) {
      i128 mag = i128{start_num < 0 ? -start_num : start_num} * scale;
      if (accel_exact) {
        exact = true;
        num = mag;
        den = start_den;
        if (num % den == 0) num /= den, den = 1;
      } else {
        sar = dd_div(dd_from_int128(mag), {static_cast<double>(start_den), 0.0});
      }
    }
  }
  void grow(int k) noexcept {
    if (accel_exact) {
      i128 next = i128{af} + af_step[k];
      af = next > af_max[k] ? af_max[k] : static_cast<int64_t>(next);
    } else {
      DoubleDouble next = dd_add(af_dd, dd_step[k]);
      af_dd = dd_less(dd_max[k], next) ? dd_max[k] : next;
    }
  }
  void update(const TaRow* r, double* out) noexcept {
    int64_t h = r->high, l = r->low;
    int64_t bar = seen++;
    out[0] = __builtin_nan("");
    if (bar == 0) {
      first_high = prev_high = prev2_high = h;
      first_low = prev_low = prev2_low = l;
      return;
    }
    if (direction == 0) {
      int dir;
      if (extended && start_num != 0) {
        dir = start_num < 0 ? -1 : 1;
      } else {
        int64_t down = first_low - l, up = h - first_high;
        dir = down > 0 && down > up ? -1 : 1;
      }
      start(dir, h, l);
      prev_low = prev2_low = l;
      prev_high = prev2_high = h;
    } else {
      advance();
      if (direction < 0) {
        for (int64_t v : {prev_high, prev2_high}) {
          if (compare(v) < 0) set_int(v);
        }
      } else {
        for (int64_t v : {prev_low, prev2_low}) {
          if (compare(v) > 0) set_int(v);
        }
      }
    }
    if (direction < 0 && compare(h) <= 0) {
      set_int(ep);
      for (int64_t v : {prev_low, l}) {
        if (compare(v) > 0) set_int(v);
      }
      if (extended) apply_offset(true);
      direction = 1;
      out[0] = output();
      ep = h;
      af = af_init[0];
      af_dd = dd_init[0];
    } else if (direction > 0 && compare(l) >= 0) {
      set_int(ep);
      for (int64_t v : {prev_high, h}) {
        if (compare(v) < 0) set_int(v);
      }
      if (extended) apply_offset(false);
      direction = -1;
      out[0] = output();
      ep = l;
      af = af_init[1];
      af_dd = dd_init[1];
    } else {
      out[0] = output();
      if (direction < 0 && l < ep) {
        ep = l;
        grow(1);
      } else if (direction > 0 && h > ep) {
        ep = h;
        grow(0);
      }
    }
    prev2_low = prev_low;
    prev2_high = prev_high;
    prev_low = l;
    prev_high = h;
  }
};

struct SarFn : SarState {
  void init(const TaParams* p, int64_t s) noexcept { init_common(p, s, false); }
};
struct SarExtFn : SarState {
  void init(const TaParams* p, int64_t s) noexcept { init_common(p, s, true); }
};

constexpr TaSlotRow kRows[] = {
    {"SAR", TaFlatStateSlots<SarFn>::slots(ta_lookback_const<1>), nullptr},
    {"SAREXT", TaFlatStateSlots<SarExtFn>::slots(ta_lookback_const<1>), nullptr},
    {"BBANDS", ta_state_slots<BbandsState>(lookback_bbands, nullptr, bbands_fast_batch), nullptr},
};

}  // namespace

extern const TaSlotTable kTaSlotsBandsSar = {kRows, static_cast<int32_t>(sizeof(kRows) / sizeof(kRows[0]))};

}  // namespace tn::ta
