// The lattice pass. The order of operations in the jet products and in the Black–Scholes jets of the
// smoothing layer is fixed here once, for both kernel rows. Elementary functions are the inline ivk_*
// routines of the European core: no call into the platform's mathematical library.
#include "pass.h"

#include <utility>

#include "european/black_core.h"
#include "nan.h"

namespace tn::lattice {
namespace {

using namespace tn::lane;

template <int L>
TN_LANE_INLINE Vec<L> vexp(Vec<L> x) noexcept {
  return ::tn::ivk_exp(x);
}
template <int L>
TN_LANE_INLINE Vec<L> vlog(Vec<L> x) noexcept {
  return ::tn::ivk_log(x);
}
template <int L>
TN_LANE_INLINE Vec<L> verfcx(Vec<L> x) noexcept {
  return ::tn::ivk_erfcx(x);
}

template <int L>
TN_LANE_INLINE Vec<L> bc(double x) noexcept {
  return broadcast<L>(x);
}

// Jet of N(θ·d) for d = (d0, d1, d2, d3) (Taylor coefficients in σ), first W terms.
template <int L, int W>
TN_LANE_INLINE void norm_cdf_jet(Vec<L> theta, const Vec<L> (&d)[4], Vec<L> (&out)[4]) noexcept {
  // g is the tail N(−|x|), formed as ½·e^(−x²/2)·erfcx(|x|/√2), so the small side keeps its
  // relative accuracy instead of coming from 1 − (nearly 1). For x = −2: 0.5·0.1353·0.3362 =
  // 0.02275; for x = +2 the select returns 1 − 0.02275.
  const Vec<L> x = theta * d[0];
  const Vec<L> e = vexp<L>((x * x) * bc<L>(-0.5));
  const Vec<L> g = (bc<L>(0.5) * e) * verfcx<L>(abs(x) * bc<L>(0.7071067811865476));
  out[0] = select(lt(x, bc<L>(0.0)), g, bc<L>(1.0) - g);
  if constexpr (W > 1) {
    // p is the normal density at x. The terms below are the chain rule on Taylor coefficients, not
    // on derivatives, hence the factors 1/2 and 1/6.
    const Vec<L> p = bc<L>(0.3989422804014327) * e;
    const Vec<L> a1 = theta * d[1];
    out[1] = p * a1;
    if constexpr (W > 2) {
      const Vec<L> a2 = theta * d[2];
      const Vec<L> xp = x * p;
      out[2] = p * a2 - (xp * bc<L>(0.5)) * (a1 * a1);
      if constexpr (W > 3) {
        const Vec<L> a3 = theta * d[3];
        out[3] = (p * a3 - (xp * a1) * a2) + ((((x * x) - bc<L>(1.0)) * p) / bc<L>(6.0)) * ((a1 * a1) * a1);
      }
    }
  }
}

// σ-coefficients of one step: a weighs (up − down) and b weighs (up − 2·mid + down), so the
// probabilities are b + a, 1 − 2b and b − a. The drift ν is quadratic in σ, so a has no
// third-order term and three slots suffice. Slots of order W and above stay unset and must not be
// read.
template <int L, int W>
struct Step {
  Vec<L> a[3], b[4];
};

// One backward step over nodes [lo, hi] (node index b = j + M + 1). With Override, lanes whose own band is
// below |j| keep the previous value in every component, after the exercise test.
template <int L, int W, bool Override, bool Count>
[[gnu::noinline]] void step_nodes(const Step<L, W>& c, const double* src, double* dst, const double* payoff,
                                  int lo, int hi, int M, bool american, Vec<L> grow, Vec<L> band,
                                  int64_t* exercised) noexcept {
  // A node occupies W components of L doubles each, component first. Both neighbours are read, so
  // lo must be at least 1 and hi at most the last node − 1.
  constexpr int C = W * L;
  for (int b = lo; b <= hi; ++b) {
    const double* um = src + (b - 1) * C;
    const double* u0 = src + b * C;
    const double* up = src + (b + 1) * C;
    Vec<L> U[W], D1[W], D2[W], nv[W];
#pragma GCC unroll 4
    for (int v = 0; v < W; ++v) {
      const Vec<L> m1 = load<L>(um + v * L), c0 = load<L>(u0 + v * L), p1 = load<L>(up + v * L);
      U[v] = c0;
      D1[v] = p1 - m1;
      D2[v] = (p1 + m1) - bc<L>(2.0) * c0;
    }
#pragma GCC unroll 4
    // Truncated product of two Taylor series: component m gathers a[u]·D1[m − u] + b[u]·D2[m − u]
    // for u = 0..m. Written as the middle value plus differences, the step leaves a constant layer
    // unchanged.
    for (int m = 0; m < W; ++m) {
      Vec<L> acc = U[m] + (c.a[0] * D1[m] + c.b[0] * D2[m]);
#pragma GCC unroll 4
      for (int u = 1; u <= m; ++u) {
        // a[3] does not exist, so order 3 takes the b term alone.
        if (u < 3) {
          acc = acc + (c.a[u] * D1[m - u] + c.b[u] * D2[m - u]);
        } else {
          acc = acc + c.b[3] * D2[m - u];
        }
      }
      nv[m] = acc;
    }
    // Node values are grown to expiry, so the payoff is multiplied by the same growth before the
    // comparison. An exercised node's value does not depend on σ, so its higher components become
    // zero; on a tie the continuation and its derivatives stay.
    if (american) {
      const Vec<L> ex = grow * load<L>(payoff + b * L);
      const auto hit = gt(ex, nv[0]);
      nv[0] = select(hit, ex, nv[0]);
#pragma GCC unroll 4
      for (int m = 1; m < W; ++m) nv[m] = select(hit, bc<L>(0.0), nv[m]);
      if constexpr (Count) *exercised += any(hit) ? 1 : 0;
    }
    if constexpr (Override) {
      // j = b − M − 1, and its absolute value is taken on integers. With M = 30 and a lane band of
      // 22, node b = 54 has j = 23 and keeps its old value, just as the frozen edge would in a
      // pass of that lane alone.
      const auto outside = gt(bc<L>(static_cast<double>(b > M + 1 ? b - M - 1 : M + 1 - b)), band);
#pragma GCC unroll 4
      for (int m = 0; m < W; ++m) nv[m] = select(outside, U[m], nv[m]);
    }
    double* out = dst + b * C;
#pragma GCC unroll 4
    for (int m = 0; m < W; ++m) store<L>(out + m * L, nv[m]);
  }
}

template <int L, int W>
struct OnePass {
  Vec<L> root[W];
  Vec<L> delta, gamma;
};

// Sets the spacing, band and step coefficients, marks lanes that cannot be evaluated, fills the
// terminal layer, steps back to layer 0 and reads root, delta and gamma there. `exercised` is
// touched only with Count, so it may be null otherwise.
template <int L, int W, bool Count = false>
OnePass<L, W> one_pass(const PassIn<L>& in, int32_t n, bool smoothing, bool american, double* rows,
                       double* payoff, int64_t* exercised = nullptr) noexcept {
  constexpr int C = W * L;
  const Vec<L> zero = bc<L>(0.0), half = bc<L>(0.5);
  const Vec<L> dt = in.T * bc<L>(1.0 / static_cast<double>(n));
  const Vec<L> dt2 = dt * dt;
  // The spacing comes from sigma_grid while the probabilities below use sigma. This keeps the
  // nodes fixed under differentiation in σ.
  Vec<L> dx = in.sigma_grid * sqrt(bc<L>(3.0) * dt);
  Mask<L> wide;
  {
    // Where the middle probability at σ_g would be negative, the spacing at which it is zero.
    const Vec<L> sg = in.sigma_grid;
    const Vec<L> sg2 = sg * sg;
    const Vec<L> nug = (in.r - in.q) - sg2 * half;
    const Vec<L> moment = sg2 * dt + (nug * nug) * dt2;
    // moment / (2·dx²) is b at σ_g, and b > 1/2 means a negative middle probability. With σ_g =
    // 0.01, r − q = 0.5 and dt = 0.01, dx would be 0.0017 and is widened to about 0.0051.
    wide = mask_and(gt(sg, zero), gt(moment / (bc<L>(2.0) * (dx * dx)), half));
    if (any(wide)) dx = select(wide, sqrt(moment), dx);
  }
  const Vec<L> sig = in.sigma;
  const Vec<L> s2 = sig * sig;
  const Vec<L> nu = (in.r - in.q) - s2 * half;

  // Band per lane; the group takes the largest. A lane whose walk reaches its band's edge is not evaluable.
  const BandRule rule = band_rule(n);
  // Both are measured in grid spacings over the whole life: how far the mean of the walk moves,
  // and its standard deviation.
  const Vec<L> drift = (in.T * abs(nu)) / dx;
  const Vec<L> spread = (sig * sqrt(in.T)) / dx;
  Vec<L> band;
  Mask<L> bad = broadcast_mask<L>(false);
  double bmax = 0.0, bmin = 0.0;
  for (int l = 0; l < L; ++l) {
    const double h = band_half_width(rule, get(drift, l));
    set(band, l, h);
    if (band_reaches_edge(rule, n, h, get(drift, l), get(spread, l))) set(bad, l, int64_t{-1});
    bmax = l == 0 || h > bmax ? h : bmax;
    bmin = l == 0 || h < bmin ? h : bmin;
  }
  // All lanes share one node range sized by the largest band. The 2M + 3 nodes are the 2M + 1
  // updated ones plus a frozen node at each end: M = 22 gives b = 0..46, centre 23, updates on
  // 1..45.
  const int M = static_cast<int>(bmax);
  const int Mmin = static_cast<int>(bmin);
  const int nodes = 2 * M + 3;

  Step<L, W> c;
  {
    const Vec<L> den_a = bc<L>(2.0) * dx;
    const Vec<L> den_b = bc<L>(2.0) * (dx * dx);
    const Vec<L> two_sig = bc<L>(2.0) * sig;
    // a[0] = ν·dt/(2dx) and b[0] = (σ²·dt + ν²·dt²)/(2dx²) match the mean and second moment of the
    // log step. The higher entries are their derivatives in σ divided by m!, using dν/dσ = −σ.
    c.a[0] = (nu * dt) / den_a;
    c.b[0] = (s2 * dt + (nu * nu) * dt2) / den_b;
    if constexpr (W > 1) {
      c.a[1] = -(sig * dt) / den_a;
      c.b[1] = (two_sig * dt - (two_sig * nu) * dt2) / den_b;
    }
    if constexpr (W > 2) {
      c.a[2] = -dt / (bc<L>(4.0) * dx);
      c.b[2] = (dt + (s2 - nu) * dt2) / den_b;
    }
    if constexpr (W > 3) c.b[3] = (sig * dt2) / den_b;
  }
  // A step that amplifies its odd-even mode (|1 − 4b| > 1) more than twofold over the pass.
  bad = mask_or(bad, gt(c.b[0], bc<L>(0.5 + 0.17328679513998632 / static_cast<double>(n))));
  if (any(wide)) {
    // A widened spacing as wide as a huge σ·√dt demands: the step's mean of S_j no longer follows the
    // forward, and over the pass it would miss it by more than 1 %.
    const Vec<L> pu = c.b[0] + c.a[0], pd = c.b[0] - c.a[0], pm = bc<L>(1.0) - bc<L>(2.0) * c.b[0];
    // Mean factor of S over one step. Its logarithm less (r − q)·dt, times n, is the log error of
    // the forward over the pass.
    const Vec<L> growth = (pu * vexp<L>(dx) + pm) + pd * vexp<L>(-dx);
    const Vec<L> miss = abs(vlog<L>(growth) - (in.r - in.q) * dt) * bc<L>(static_cast<double>(n));
    // Written as not(miss ≤ 0.01) rather than miss > 0.01, so a NaN miss marks the lane as well.
    bad = mask_or(bad, mask_and(wide, mask_not(le(miss, bc<L>(0.01)))));
  }
  OnePass<L, W> out;
  // With no lane left to evaluate, the pass returns before writing to either buffer.
  if (all(bad)) {
    const Vec<L> nan = bc<L>(quiet_nan());
    for (int m = 0; m < W; ++m) out.root[m] = nan;
    out.delta = out.gamma = nan;
    return out;
  }

  // Payoff row and terminal layer, written to both rows of the pair.
  double* row0 = rows;
  double* row1 = rows + nodes * C;
  const Vec<L> eq = vexp<L>(-(in.q * dt));
  const Vec<L> kr = in.K * vexp<L>(-(in.r * dt));
  const Vec<L> er = vexp<L>(in.r * dt);
  const Vec<L> sdt = sqrt(dt);
  const Vec<L> uvol = sig * sdt;  // σ√dt
  // Denominators σ²√dt, σ³√dt and σ⁴√dt, from the Taylor coefficients of 1/σ in d1 and d2.
  const Vec<L> c1 = uvol * sig, c2 = c1 * sig, c3 = c2 * sig;
  const Vec<L> carry = (in.r - in.q) * dt;
  for (int b = 0; b < nodes; ++b) {
    const Vec<L> Sj = in.S * vexp<L>(bc<L>(static_cast<double>(b - M - 1)) * dx);
    const Vec<L> pay = max_nan(in.theta * (Sj - in.K), zero);
    store<L>(payoff + b * L, pay);
    Vec<L> x[W];
    // Without smoothing the rows start at expiry, where the payoff at fixed nodes has no
    // σ-dependence. With smoothing they start one layer earlier, at the Black–Scholes value over
    // the last dt.
    if (!smoothing) {
      x[0] = pay;
      for (int m = 1; m < W; ++m) x[m] = zero;
    } else {
      const Vec<L> Lj = vlog<L>(Sj / in.K) + carry;
      Vec<L> d1[4], d2[4];
      d1[0] = Lj / uvol + uvol * half;
      d2[0] = d1[0] - uvol;
      d1[1] = d2[1] = d1[2] = d2[2] = d1[3] = d2[3] = zero;
      if constexpr (W > 1) {
        // d1 and d2 differ by σ√dt, which is linear in σ, so only their orders 0 and 1 differ.
        d1[1] = sdt * half - Lj / c1;
        d2[1] = d1[1] - sdt;
      }
      if constexpr (W > 2) d1[2] = d2[2] = Lj / c2;
      if constexpr (W > 3) d1[3] = d2[3] = -(Lj / c3);
      Vec<L> n1[4], n2[4];
      norm_cdf_jet<L, W>(in.theta, d1, n1);
      norm_cdf_jet<L, W>(in.theta, d2, n2);
      const Vec<L> se = Sj * eq;
      for (int m = 0; m < W; ++m) x[m] = in.theta * (se * n1[m] - kr * n2[m]);
      // This test runs on values at layer n − 1, before the growth factor is applied, so the
      // payoff is compared unscaled here.
      if (american) {
        const auto hit = gt(pay, x[0]);
        x[0] = select(hit, pay, x[0]);
        for (int m = 1; m < W; ++m) x[m] = select(hit, zero, x[m]);
        if constexpr (Count) *exercised += any(hit) ? 1 : 0;
      }
      // Grows the layer to expiry, the scale that the backward steps and the final discount
      // expect.
      for (int m = 0; m < W; ++m) x[m] = er * x[m];
    }
    // Steps write only nodes 1..nodes − 2 and the rows swap roles, so the two edge nodes must
    // already hold their frozen values in both rows.
    for (int m = 0; m < W; ++m) {
      store<L>(row0 + b * C + m * L, x[m]);
      store<L>(row1 + b * C + m * L, x[m]);
    }
  }

  // Backward steps on forward values: layers n−1 (n−2 with smoothing) down to 0.
  const int top = smoothing ? n - 2 : n - 1;
  const Vec<L> rdt = in.r * dt;
  double* src = row0;
  double* dst = row1;
  for (int i = top; i >= 0; --i) {
    const Vec<L> grow = vexp<L>(rdt * bc<L>(static_cast<double>(n - i)));
    // Equal bands need no per-lane override. Otherwise the range splits in three: M = 30 and Mmin
    // = 22 give 1..8 and 54..61 with the override and 9..53 without.
    if (Mmin == M) {
      step_nodes<L, W, false, Count>(c, src, dst, payoff, 1, nodes - 2, M, american, grow, band, exercised);
    } else {
      // Nodes outside the smallest band: lanes with a smaller band keep their terminal values there.
      step_nodes<L, W, true, Count>(c, src, dst, payoff, 1, M - Mmin, M, american, grow, band, exercised);
      step_nodes<L, W, false, Count>(c, src, dst, payoff, M - Mmin + 1, M + Mmin + 1, M, american, grow, band,
                                     exercised);
      step_nodes<L, W, true, Count>(c, src, dst, payoff, M + Mmin + 2, nodes - 2, M, american, grow, band,
                                    exercised);
    }
    // After the swap src is the newest layer, so it holds layer 0 once the loop ends.
    std::swap(src, dst);
  }

  // The steps carry no discounting, so a single factor over T brings layer 0 to present values.
  const Vec<L> disc = vexp<L>(-(in.r * in.T));
  const int rb = M + 1;
  for (int m = 0; m < W; ++m) out.root[m] = disc * load<L>(src + rb * C + m * L);
  const Vec<L> vm = disc * load<L>(src + (rb - 1) * C), v0 = out.root[0],
               vp = disc * load<L>(src + (rb + 1) * C);
  const Vec<L> sm = in.S * vexp<L>(-dx), sp = in.S * vexp<L>(dx);
  // Nodes are even in log S but not in S, so gamma takes the two one-sided slopes over their own
  // distances and divides their difference by half the total width.
  out.delta = (vp - vm) / (sp - sm);
  out.gamma = bc<L>(2.0) * ((vp - v0) / (sp - in.S) - (v0 - vm) / (in.S - sm)) / (sp - sm);
  if (any(bad)) {
    const Vec<L> nan = bc<L>(quiet_nan());
    for (int m = 0; m < W; ++m) out.root[m] = select(bad, nan, out.root[m]);
    out.delta = select(bad, nan, out.delta);
    out.gamma = select(bad, nan, out.gamma);
  }
  return out;
}

}  // namespace

// √(n/3) is the walk's standard deviation in spacings when σ = σ_g on the unwidened grid, so base
// covers about ten of them. n = 300 gives base 102, cap 301 and widening above a drift of 40; a
// drift of 41.5 then yields 102 + 42 = 144.
BandRule band_rule(int32_t n) noexcept {
  const double nd = static_cast<double>(n);
  const double root = __builtin_sqrt(nd / 3.0);
  double base = __builtin_ceil(10.0 * root) + 2.0;
  base = base < nd + 1.0 ? base : nd + 1.0;
  double cap = 4.0 * base;
  cap = cap < nd + 1.0 ? cap : nd + 1.0;
  return BandRule{base, cap, 4.0 * root};
}

double band_half_width(const BandRule& rule, double drift) noexcept {
  // Doubles throughout: an infinite drift reaches the cap, a NaN one fails the test; nothing converts a
  // non-finite value to an integer.
  const double extra = drift > rule.widen_above ? __builtin_floor(drift) + 1.0 : 0.0;
  const double m = rule.base + extra;
  return m < rule.cap ? m : rule.cap;
}

// Recomputes the half-width without a cap to see whether the cap cut it. For n = 1200 (base 202,
// cap 808) and spread 20, a drift of 700 leaves 809 − 700 = 109 < 120 and returns true; a drift of
// 680 leaves 129 and returns false.
bool band_reaches_edge(const BandRule& rule, int32_t n, double m, double drift, double spread) noexcept {
  const double wanted = band_half_width(BandRule{rule.base, __builtin_inf(), rule.widen_above}, drift);
  return m < static_cast<double>(n) + 1.0 && m < wanted && (m + 1.0) - drift < 6.0 * spread;
}

// Callers size buffers from this: 300 steps give 301, hence 605 nodes per row. The cap does not
// shrink as steps grow, so the half-size Richardson pass fits too.
int32_t tree_max_band(int32_t steps) noexcept {
  const BandRule rule = band_rule(steps);
  return static_cast<int32_t>(rule.cap);
}

template <int L, int W>
PassOut<L, W> lattice_eval(const PassIn<L>& in, int32_t steps, bool richardson, bool smoothing, bool american,
                           double* rows, double* payoff) noexcept {
  PassOut<L, W> out;
  OnePass<L, W> fine = one_pass<L, W>(in, steps, smoothing, american, rows, payoff);
  if (!richardson) {
    for (int m = 0; m < W; ++m) out.root[m] = fine.root[m];
    out.delta = fine.delta;
    out.gamma = fine.gamma;
    return out;
  }
  // Reuses and overwrites both buffers, which is fine because `fine` holds its results by value.
  // An odd step count rounds down.
  OnePass<L, W> coarse = one_pass<L, W>(in, steps / 2, smoothing, american, rows, payoff);
  const Vec<L> two = bc<L>(2.0);
  // Cancels an error proportional to 1/n: fine 10.02 and coarse 10.04 give 10.00. A NaN from
  // either pass makes the lane NaN.
  for (int m = 0; m < W; ++m) out.root[m] = two * fine.root[m] - coarse.root[m];
  out.delta = two * fine.delta - coarse.delta;
  out.gamma = two * fine.gamma - coarse.gamma;
  return out;
}

// Always applies the exercise test. With Richardson the count is the sum over both passes, not
// that of the fine one alone.
template <int W>
PassOut<1, W> lattice_eval_counted(const PassIn<1>& in, int32_t steps, bool richardson, bool smoothing,
                                   double* rows, double* payoff, int64_t* exercised) noexcept {
  *exercised = 0;
  PassOut<1, W> out;
  OnePass<1, W> fine = one_pass<1, W, true>(in, steps, smoothing, true, rows, payoff, exercised);
  for (int m = 0; m < W; ++m) out.root[m] = fine.root[m];
  out.delta = fine.delta;
  out.gamma = fine.gamma;
  if (richardson) {
    OnePass<1, W> coarse = one_pass<1, W, true>(in, steps / 2, smoothing, true, rows, payoff, exercised);
    for (int m = 0; m < W; ++m) out.root[m] = 2.0 * fine.root[m] - coarse.root[m];
    out.delta = 2.0 * fine.delta - coarse.delta;
    out.gamma = 2.0 * fine.gamma - coarse.gamma;
  }
  return out;
}

// The template bodies live in this source file, so other files can link only the widths
// instantiated here.
template PassOut<1, 1> lattice_eval_counted<1>(const PassIn<1>&, int32_t, bool, bool, double*, double*,
                                               int64_t*) noexcept;
template PassOut<1, 2> lattice_eval_counted<2>(const PassIn<1>&, int32_t, bool, bool, double*, double*,
                                               int64_t*) noexcept;
template PassOut<1, 3> lattice_eval_counted<3>(const PassIn<1>&, int32_t, bool, bool, double*, double*,
                                               int64_t*) noexcept;
template PassOut<1, 4> lattice_eval_counted<4>(const PassIn<1>&, int32_t, bool, bool, double*, double*,
                                               int64_t*) noexcept;

// Keep this list in step with the extern template declarations in the header; a new lane count or
// width needs an entry in both.
template PassOut<1, 1> lattice_eval<1, 1>(const PassIn<1>&, int32_t, bool, bool, bool, double*,
                                          double*) noexcept;
template PassOut<1, 2> lattice_eval<1, 2>(const PassIn<1>&, int32_t, bool, bool, bool, double*,
                                          double*) noexcept;
template PassOut<1, 3> lattice_eval<1, 3>(const PassIn<1>&, int32_t, bool, bool, bool, double*,
                                          double*) noexcept;
template PassOut<1, 4> lattice_eval<1, 4>(const PassIn<1>&, int32_t, bool, bool, bool, double*,
                                          double*) noexcept;
template PassOut<4, 1> lattice_eval<4, 1>(const PassIn<4>&, int32_t, bool, bool, bool, double*,
                                          double*) noexcept;
template PassOut<4, 2> lattice_eval<4, 2>(const PassIn<4>&, int32_t, bool, bool, bool, double*,
                                          double*) noexcept;
template PassOut<4, 3> lattice_eval<4, 3>(const PassIn<4>&, int32_t, bool, bool, bool, double*,
                                          double*) noexcept;
template PassOut<4, 4> lattice_eval<4, 4>(const PassIn<4>&, int32_t, bool, bool, bool, double*,
                                          double*) noexcept;

}  // namespace tn::lattice
