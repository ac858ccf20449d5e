// Kinds 4-6: rolling mean, variance and deviation, Bollinger bands and the z-score. Every window moment is
// an exact integer (deviations from the row's first tick); every output is the correctly rounded ratio or
// root of those integers, or one IEEE operation on such values.
#include <bit>

#include "lane.h"
#include "scalar/common.h"
#include "scalar/root_rounding.h"

namespace tn::ind {

namespace {

constexpr int64_t k53 = (int64_t{1} << 53) - 1;

// The spacing of doubles at max(|v|, 1e-300); the roots here are at least 2^-27, far from subnormal.
double ulp_at(double v) noexcept {
  const double a = std::fabs(v) > 1e-300 ? std::fabs(v) : 1e-300;
  const int e = static_cast<int>((std::bit_cast<uint64_t>(a) >> 52) & 0x7ff);
  return std::bit_cast<double>(static_cast<uint64_t>(e - 52) << 52);  // 2^(e - 1075), e >= 53 here
}

bool pow2(double v) noexcept {
  return (std::bit_cast<uint64_t>(v) & ((uint64_t{1} << 52) - 1)) == 0;
}

// The root s of q corrected by the residual e (an estimate of q_exact - s^2): the neighbour toward e when
// |e| passes half a spacing; false when |e| lies within a relative 2^-30 of that boundary (undecided).
bool correct_root(double& s, double e) noexcept {
  const double u = ulp_at(s);
  const double h = (e < 0 && pow2(s)) ? u / 4 : u / 2;
  const double T = (s + s) * h;
  const double ae = std::fabs(e);
  if (ae > T - T * 0x1p-30 && ae < T + T * 0x1p-30) return false;
  if (ae >= T) s = e > 0 ? s + u : (pow2(s) ? s - u / 2 : s - u);
  return true;
}

// The correctly rounded sqrt(v / d) for 0 <= v, 0 < d, both exact doubles below 2^53.
// correct_root in F lanes: per lane the same steps; the mask marks the lanes whose rounding is undecided
// (their s is left unspecified).
template <int F>
lane::Mask<F> correct_root_lanes(lane::Vec<F>& sr, lane::Vec<F> e) noexcept {
  using V = lane::Vec<F>;
  using U = lane::U64<F>;
  const V zero = lane::broadcast<F>(0.0);
  const V as = lane::abs(sr);
  const V a = lane::select(lane::gt(as, lane::broadcast<F>(1e-300)), as, lane::broadcast<F>(1e-300));
  const U eb = (lane::to_bits(a) >> 52) & uint64_t{0x7ff};
  const V u = lane::from_bits(U((eb - uint64_t{52}) << 52));
  const lane::Mask<F> pw2 = lane::Mask<F>((lane::to_bits(sr) << 12) == uint64_t{0});
  const V h = lane::select(lane::mask_and(lane::lt(e, zero), pw2), u / 4.0, u / 2.0);
  const V T = (sr + sr) * h;
  const V ae = lane::abs(e);
  const lane::Mask<F> undecided = lane::mask_and(lane::gt(ae, T - T * 0x1p-30), lane::lt(ae, T + T * 0x1p-30));
  const V down = lane::select(pw2, sr - u / 2.0, sr - u);
  sr = lane::select(lane::ge(ae, T), lane::select(lane::gt(e, zero), sr + u, down), sr);
  return undecided;
}

double sqrt_fast(int64_t v, int64_t d) noexcept {
  if (v == 0) return 0.0;
  const double vd = static_cast<double>(v), dd = static_cast<double>(d);
  const double q = vd / dd;
  const double r = std::fma(-q, dd, vd);
  double s = std::sqrt(q);
  const double p = s * s;
  const double pe = std::fma(s, s, -p);
  const double e = r * (1.0 / dd) + ((q - p) - pe);
  if (!correct_root(s, e)) return exact_sqrt_ratio(static_cast<i128>(v), static_cast<i128>(d));
  return s;
}

double ratio64(int64_t n, int64_t d) noexcept {
  if (n <= k53 && -n <= k53) return static_cast<double>(n) / static_cast<double>(d);
  return exact_ratio_to_double(static_cast<i128>(n), static_cast<i128>(d));
}

double sqrt64(int64_t v, int64_t d) noexcept {
  if (v <= k53) return sqrt_fast(v, d);
  return exact_sqrt_ratio(static_cast<i128>(v), static_cast<i128>(d));
}

// N / Q for an integer |N| < 2^53 and an exact double Q by the reciprocal rQ = 1/Q (TN_IND_FIN = 0): two
// correction steps, accepted unless the residual lies within a relative 2^-30 of half a spacing. *r
// receives the residual |N| - q Q. False when undecided.
bool recip_quot(int64_t n, double Q, double rQ, double* out, double* r) noexcept {
  if (n == 0) {
    *out = 0.0;
    if (r != nullptr) *r = 0.0;
    return true;
  }
  const double a = static_cast<double>(n < 0 ? -n : n);
  const double q1 = a * rQ;
  const double r1 = std::fma(-q1, Q, a);
  const double q2 = std::fma(r1, rQ, q1);
  const double r2 = std::fma(-q2, Q, a);
  const double u = ulp_at(q2);
  const double h = (r2 < 0 && pow2(q2)) ? u / 4 : u / 2;
  const double T = Q * h;
  if (std::fabs(r2) > T - T * 0x1p-30) return false;
  *out = n < 0 ? -q2 : q2;
  if (r != nullptr) *r = r2;
  return true;
}

// The moments of one tile in the six planes of the scratch area: M, V, U as doubles, then as int64.
struct Planes {
  double* m;
  double* v;
  double* u;
  int64_t* im;
  int64_t* iv;
  int64_t* iu;
  explicit Planes(void* scratch) noexcept {
    auto* d = static_cast<double*>(scratch);
    m = d, v = d + kMomentsTile, u = d + 2 * kMomentsTile;
    auto* i = reinterpret_cast<int64_t*>(d + 3 * kMomentsTile);
    im = i, iv = i + kMomentsTile, iu = i + 2 * kMomentsTile;
  }
};

}  // namespace

// One symbol's row of kinds 4 to 6 in 64-bit integers: 1 when handled (outputs written, or the flag raised
// and the row NaN), 0 when the row's magnitudes need the general path (nothing written). Every output is
// the value of its definition, so the fast path (either TN_IND_FIN method) and the exact path give the
// same bits.
int32_t ind_moments_block(int32_t kind, const int64_t* x, int64_t nbar, int32_t w, int32_t p1, int64_t scale,
                          double* out0, double* out1, double d0, double d1, double* out2, void* scratch,
                          int32_t* overflow) noexcept {
  if (nbar == 0) return 1;
  const uint64_t m = row_maxabs(x, nbar);
  if (m >= kTick46) {
    raise_flag(overflow);
    fill_nan(out0, nbar);
    fill_nan(out1, nbar);
    fill_nan(out2, nbar);
    return 1;
  }
  const int64_t x0 = x[0];
  uint64_t dmax = 0;
  for (int64_t t = 0; t < nbar; ++t) {
    const uint64_t a = mag(x[t] - x0);
    dmax = a > dmax ? a : dmax;
  }
  const int64_t ddof = kind == kRollingVar ? p1 : 0;
  const double wd = static_cast<double>(w), sd = static_cast<double>(scale);
  if (wd * static_cast<double>(dmax) >= 2147483648.0) return 0;
  if (!(wd * sd < k2p53 && wd * static_cast<double>(m) < k2p53 &&
        ((wd * static_cast<double>(w - ddof)) * sd) * sd < k2p53)) {
    return 0;
  }
  // |S1| < 2^31, V < 2^62, M, W and D below 2^53: every integer below is exact in 64 bits.
  const int64_t W = int64_t{w} * scale;
  const int64_t D = int64_t{w} * (w - ddof) * scale * scale;
  const double Wd = static_cast<double>(W), Dd = static_cast<double>(D);
  const double rW = 1.0 / Wd, rD = 1.0 / Dd;
  const int32_t fin = fin_setting();
  const int64_t warm = w - 1 < nbar ? w - 1 : nbar;
  int64_t s1 = 0, s2 = 0;
  for (int64_t t = 0; t < warm; ++t) {
    const int64_t d = x[t] - x0;
    s1 += d;
    s2 += d * d;
    if (out0) out0[t] = quiet_nan();
    if (out1) out1[t] = quiet_nan();
    if (out2) out2[t] = quiet_nan();
  }
  if (nbar <= w - 1) return 1;
  const Planes pl(scratch);
  const bool bands = kind == kBbands;
  const bool want_sd = !bands && out2 != nullptr;
  // The band edges fall back to the mean where the multiplier is 0 or the window flat.
  const bool want_mean = bands || out0 != nullptr;
  // Multipliers the quick band form takes; any other (not finite, or beyond 2^+-500) goes exact.
  auto quick_multiplier = [](double d) {
    return d == 0 || (std::fabs(d) >= 0x1p-500 && std::fabs(d) <= 0x1p500);
  };
  const bool quick_bands = quick_multiplier(d0) && quick_multiplier(d1);
  // Every output of bar t from the exact integers M, V, U of tile entry i.
  auto exact = [&](int64_t t, int64_t i) noexcept {
    const int64_t M = pl.im[i], V = pl.iv[i], U = pl.iu[i];
    if (kind == kZscore) {
      out0[t] = V == 0 ? (U == 0 ? 0.0 : quiet_nan()) : ratio_over_root(U, V);
      return;
    }
    const double mean = static_cast<double>(M) / Wd;
    if (kind == kRollingVar) {
      if (out0) out0[t] = mean;
      if (out1) out1[t] = ratio64(V, D);
      if (out2) out2[t] = sqrt64(V, D);
    } else {
      if (out0) out0[t] = band_edge(M, V, W, d0);
      if (out1) out1[t] = mean;
      if (out2) out2[t] = band_edge(M, V, W, -d1);
    }
  };
  // The band edges of F bars from their sums M, squares V and means: the mean where the multiplier is 0 or
  // the window flat, else the quick form; the mask marks the lanes it decided.
  auto edges = [&]<class Vf>(Vf M, Vf V, Vf mean, Vf* up, Vf* lo) noexcept {
    constexpr int F = lane::lanes_of<Vf>;
    const auto flat = lane::eq(V, lane::broadcast<F>(0.0));
    const Vf r = lane::sqrt(V);
    const Vf delta = rounding::root_delta(V, r);  // garbage where flat, which takes the mean
    auto one = [&](double d, Vf* out) noexcept {
      if (d == 0) {
        *out = mean;
        return lane::broadcast_mask<F>(true);
      }
      const auto ok = band_edge_quick(M, r, delta, lane::broadcast<F>(Wd), lane::broadcast<F>(rW),
                                      lane::broadcast<F>(d), out);
      *out = lane::select(flat, mean, *out);
      return lane::mask_or(ok, flat);
    };
    const auto a = one(d0, up);
    return lane::mask_and(a, one(-d1, lo));
  };
  // The fast path of bar t; false (nothing stored) when a rounding is undecided.
  auto fast = [&](int64_t t, int64_t i) noexcept {
    if (kind == kZscore) {
      const double V = pl.v[i], U = pl.u[i];
      if (V == 0 || U == 0) {
        out0[t] = U == 0 ? 0.0 : quiet_nan();
        return true;
      }
      return ratio_over_root_quick(U, V, &out0[t]) != 0;
    }
    const double M = pl.m[i], V = pl.v[i];
    double mean = 0.0;
    if (fin != 0) {
      if (want_mean) mean = M / Wd;
    } else if (want_mean && !recip_quot(pl.im[i], Wd, rW, &mean, nullptr)) {
      return false;
    }
    if (bands) {
      double up = 0.0, lo = 0.0;
      if (!quick_bands || edges(M, V, mean, &up, &lo) == 0) return false;
      if (out0) out0[t] = up;
      if (out1) out1[t] = mean;
      if (out2) out2[t] = lo;
      return true;
    }
    double q = 0.0, r = 0.0;
    if (fin != 0) {
      q = V / Dd;
      r = std::fma(-q, Dd, V);
    } else if (!recip_quot(pl.iv[i], Dd, rD, &q, &r)) {
      return false;
    }
    double dev = 0.0;
    if (want_sd && q != 0) {
      double s = std::sqrt(q);
      const double p = s * s;
      const double pe = std::fma(s, s, -p);
      if (!correct_root(s, r * rD + ((q - p) - pe))) return false;
      dev = s;
    }
    if (out0) out0[t] = mean;
    if (out1) out1[t] = q;
    if (out2) out2[t] = dev;
    return true;
  };
  // The fast path of bars t .. t + F - 1 in F lanes (kinds 4 and 5, TN_IND_FIN = 1): per lane the IEEE
  // sequence of `fast`; a lane whose rounding is undecided takes the exact path alone.
  auto fast_lanes = [&]<int F>(int64_t t, int64_t i) noexcept {
    using V = lane::Vec<F>;
    const V zero = lane::broadcast<F>(0.0);
    const V M = lane::loadu<F>(pl.m + i), Vv = lane::loadu<F>(pl.v + i);
    const V mean = want_mean ? M / lane::broadcast<F>(Wd) : zero;
    if (bands) {
      V up = zero, lo = zero;
      const auto done = quick_bands ? edges(M, Vv, mean, &up, &lo) : lane::broadcast_mask<F>(false);
      for (int j = 0; j < F; ++j) {
        if (lane::get(done, j) == 0) {
          exact(t + j, i + j);
          continue;
        }
        if (out0) out0[t + j] = lane::get(up, j);
        if (out1) out1[t + j] = lane::get(mean, j);
        if (out2) out2[t + j] = lane::get(lo, j);
      }
      return;
    }
    const V DdV = lane::broadcast<F>(Dd);
    const V q = Vv / DdV;
    const V r = lane::fma(-q, DdV, Vv);
    V dev = zero;
    lane::Mask<F> undecided = lane::broadcast_mask<F>(false);
    if (want_sd) {
      V sr = lane::sqrt(q);
      const V p = sr * sr;
      const V pe = lane::fma(sr, sr, -p);
      const V e = r * lane::broadcast<F>(rD) + ((q - p) - pe);
      undecided = correct_root_lanes<F>(sr, e);
      const lane::Mask<F> nonzero = lane::mask_not(lane::eq(q, zero));
      undecided = lane::mask_and(undecided, nonzero);
      dev = lane::select(nonzero, sr, zero);
    }
    for (int j = 0; j < F; ++j) {
      if (lane::get(undecided, j) != 0) {
        exact(t + j, i + j);
        continue;
      }
      if (out0) out0[t + j] = lane::get(mean, j);
      if (out1) out1[t + j] = lane::get(q, j);
      if (out2) out2[t + j] = lane::get(dev, j);
    }
  };
  // The z-score's fast path of bars t .. t + F - 1 in F lanes: per lane the IEEE sequence of `fast`.
  auto zscore_lanes = [&]<int F>(int64_t t, int64_t i) noexcept {
    using V = lane::Vec<F>;
    const V zero = lane::broadcast<F>(0.0);
    const V Vv = lane::loadu<F>(pl.v + i), Uu = lane::loadu<F>(pl.u + i);
    const lane::Mask<F> flat = lane::eq(Vv, zero), centred = lane::eq(Uu, zero);
    V z = zero;
    const lane::Mask<F> done = lane::mask_or(lane::mask_or(flat, centred), ratio_over_root_quick(Uu, Vv, &z));
    z = lane::select(centred, zero, lane::select(flat, lane::broadcast<F>(quiet_nan()), z));
    for (int j = 0; j < F; ++j) {
      if (lane::get(done, j) == 0) {
        exact(t + j, i + j);
      } else {
        out0[t + j] = lane::get(z, j);
      }
    }
  };
  // The z-score's fast path does not read TN_IND_FIN; the other kinds finish in lanes only with it set.
  const int32_t width = kind == kZscore ? finishing_width() : fin == 0 ? 1 : finishing_width();
  for (int64_t t0 = w - 1; t0 < nbar; t0 += kMomentsTile) {
    const int64_t len = nbar - t0 < kMomentsTile ? nbar - t0 : kMomentsTile;
    bool wide = false;
    for (int64_t i = 0; i < len; ++i) {
      const int64_t t = t0 + i;
      const int64_t d = x[t] - x0;
      s1 += d;
      s2 += d * d;
      if (t >= w) {
        const int64_t e = x[t - w] - x0;
        s1 -= e;
        s2 -= e * e;
      }
      const int64_t M = s1 + int64_t{w} * x0;
      const int64_t V = int64_t{w} * s2 - s1 * s1;
      const int64_t U = int64_t{w} * d - s1;
      pl.im[i] = M, pl.iv[i] = V, pl.iu[i] = U;
      pl.m[i] = static_cast<double>(M), pl.v[i] = static_cast<double>(V), pl.u[i] = static_cast<double>(U);
      wide = wide || V > k53 || U > k53 || -U > k53;
    }
    int64_t i = 0;
    if (!wide && kind == kZscore && width == 4) {
      for (; i + 4 <= len; i += 4) zscore_lanes.template operator()<4>(t0 + i, i);
    } else if (!wide && kind == kZscore && width == 2) {
      for (; i + 2 <= len; i += 2) zscore_lanes.template operator()<2>(t0 + i, i);
    } else if (!wide && width == 4) {
      for (; i + 4 <= len; i += 4) fast_lanes.template operator()<4>(t0 + i, i);
    } else if (!wide && width == 2) {
      for (; i + 2 <= len; i += 2) fast_lanes.template operator()<2>(t0 + i, i);
    }
    for (; i < len; ++i) {
      if (wide || !fast(t0 + i, i)) exact(t0 + i, i);
    }
  }
  return 1;
}

void moments_kernel(const Job& job, int64_t first, int64_t end) noexcept {
  const int64_t nbar = job.nbar;
  const int64_t w = job.w;
  const int64_t ddof = job.kind == kRollingVar ? job.p1 : 0;
  const int32_t fin = fin_setting();
  const i128 scale = job.scale;
  const i128 wden = static_cast<i128>(w) * scale;               // mean divisor
  const i128 vden = static_cast<i128>(w) * (w - ddof) * scale * scale;  // variance divisor
  const double recip = 1.0 / static_cast<double>(wden);
  void* scratch = xaligned_alloc(64, kMomentsScratchBytes);
  if (scratch == nullptr) {
    raise_flag(job.oom);
    return;
  }
  for (int64_t s = first; s < end; ++s) {
    if (nbar < 1) continue;
    const int64_t* x = job.x + s * nbar;
    double* o0 = row_of(job.out0, s, nbar);
    double* o1 = job.kind == kZscore ? nullptr : row_of(job.out1, s, nbar);
    double* o2 = job.kind == kZscore ? nullptr : row_of(job.out2, s, nbar);
    if (ind_moments_block(job.kind, x, nbar, job.w, job.p1, job.scale, o0, o1, job.d0, job.d1, o2, scratch,
                          job.overflow)) {
      continue;
    }
    // The general path: 128-bit sums for rows whose magnitudes leave the block's bounds.
    if (row_maxabs(x, nbar) >= kTick46) {
      raise_flag(job.overflow);
      fill_nan(o0, nbar);
      fill_nan(o1, nbar);
      fill_nan(o2, nbar);
      continue;
    }
    const int64_t x0 = x[0];
    int64_t s1 = 0;
    i128 s2 = 0;
    for (int64_t t = 0; t < nbar; ++t) {
      const int64_t d = x[t] - x0;
      // The leaving deviation goes with the new one: w + 1 deviations of 2^47 would pass 2^63.
      const int64_t e = t >= w ? x[t - w] - x0 : 0;
      s1 += d - e;
      s2 += static_cast<i128>(d) * d - static_cast<i128>(e) * e;
      if (t < w - 1) {
        if (o0) o0[t] = quiet_nan();
        if (o1) o1[t] = quiet_nan();
        if (o2) o2[t] = quiet_nan();
        continue;
      }
      const i128 m = static_cast<i128>(s1) + static_cast<i128>(w) * x0;
      const i128 v = static_cast<i128>(w) * s2 - static_cast<i128>(s1) * s1;
      if (job.kind == kRollingVar) {
        if (o0) o0[t] = ratio(m, wden, recip, fin);
        if (o1) o1[t] = exact_ratio_to_double(v, vden);
        if (o2) o2[t] = exact_sqrt_ratio(v, vden);
      } else if (job.kind == kBbands) {
        if (o0) o0[t] = band_edge(m, v, wden, job.d0);
        if (o1) o1[t] = ratio(m, wden, recip, fin);
        if (o2) o2[t] = band_edge(m, v, wden, -job.d1);
      } else {
        const i128 u = static_cast<i128>(w) * d - s1;
        if (v == 0) {
          o0[t] = u == 0 ? 0.0 : quiet_nan();
        } else {
          o0[t] = ratio_over_root(u, v);
        }
      }
    }
  }
  xfree(scratch);
}

}  // namespace tn::ind
