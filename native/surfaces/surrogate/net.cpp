// Surrogate networks: forward pass, block driver, the volatility kinds and their exports.
//
// Blocks hold [point][feature][lane] with up to 64 lanes, so every weight is applied to all lanes of a
// block at once. Each sum runs from 0 in ascending input order with separate multiplications and additions,
// the bias is added to the value point only, and every lane takes the same steps: the one-lane and
// four-lane builds give the same bits.
#include "surrogate/net.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "calib/boundary.h"
#include "calib/portable_bridge.h"
#include "frame.h"
#include "json_text.h"
#include "lane.h"
#include "nan.h"
#include "recording.h"
#include "thread_pool.h"

namespace tn::surrogate {

namespace L = tn::lane;
using models::portable_exp_ss;
using models::portable_log;

// Row r of a kind-5 grid takes its Heston baseline at entry r, while grid_points_iv interpolates
// over the model's own grid_T. The two must therefore describe the same maturities in the same
// order.
const double kHestonDayGrid[12] = {7.0 / 365,   14.0 / 365,  30.0 / 365,  61.0 / 365,  91.0 / 365,  137.0 / 365,
                                   182.0 / 365, 273.0 / 365, 365.0 / 365, 456.0 / 365, 547.0 / 365, 730.0 / 365};

namespace {

// One layer's sums for G lanes starting at lane l0: z[p][o][lanes] = sum_i W[o][i] x[p][i][lanes] (+ b[o] at
// p 0). Two outputs share each load of x; every output's sum keeps its own order, so the bits do not change.
template <int W, int G>
TN_LANE_INLINE void layer_sums(int32_t B, int32_t P, int32_t din, int32_t dout, int32_t stride, const double* Wm,
                               const double* bias, const double* x, double* z, int32_t l0) noexcept {
  // kV is the number of vectors that cover G lanes: 16 lanes need 4 vectors at W = 4 and 16 at W =
  // 1. G must be a multiple of W, or the leftover lanes would never be computed.
  constexpr int kV = G / W;
  for (int32_t p = 0; p < P; ++p) {
    const double* xp = x + static_cast<int64_t>(p) * stride * B;
    double* zp = z + static_cast<int64_t>(p) * stride * B;
    int32_t o = 0;
    for (; o + 2 <= dout; o += 2) {
      // The accumulators stay in registers: every v loop is unrolled.
      L::Vec<W> a0[kV], a1[kV];
#pragma GCC unroll 16
      for (int v = 0; v < kV; ++v) a0[v] = a1[v] = L::broadcast<W>(0.0);
      // The weight matrix is stored by output row, so output o starts at o * din and the row of
      // output o + 1 follows directly.
      const double* w0 = Wm + static_cast<int64_t>(o) * din;
      const double* w1 = w0 + din;
      for (int32_t i = 0; i < din; ++i) {
        const L::Vec<W> c0 = L::broadcast<W>(w0[i]), c1 = L::broadcast<W>(w1[i]);
        const double* xi = xp + static_cast<int64_t>(i) * B + l0;
#pragma GCC unroll 16
        for (int v = 0; v < kV; ++v) {
          const L::Vec<W> xv = L::load<W>(xi + v * W);
          a0[v] = a0[v] + c0 * xv;
          a1[v] = a1[v] + c1 * xv;
        }
      }
      // The other points carry derivatives, and the derivative of a constant bias is zero, so
      // adding it there would corrupt the tangents.
      if (p == 0) {
        const L::Vec<W> b0 = L::broadcast<W>(bias[o]), b1 = L::broadcast<W>(bias[o + 1]);
#pragma GCC unroll 16
        for (int v = 0; v < kV; ++v) {
          a0[v] = a0[v] + b0;
          a1[v] = a1[v] + b1;
        }
      }
      double* z0 = zp + static_cast<int64_t>(o) * B + l0;
#pragma GCC unroll 16
      for (int v = 0; v < kV; ++v) {
        L::store<W>(z0 + v * W, a0[v]);
        L::store<W>(z0 + B + v * W, a1[v]);
      }
    }
    // Takes the last output when dout is odd. With dout = 5 the paired loop handles outputs 0 to 3
    // and this one handles output 4.
    for (; o < dout; ++o) {
      L::Vec<W> acc[kV];
#pragma GCC unroll 16
      for (int v = 0; v < kV; ++v) acc[v] = L::broadcast<W>(0.0);
      const double* wr = Wm + static_cast<int64_t>(o) * din;
      for (int32_t i = 0; i < din; ++i) {
        const L::Vec<W> w = L::broadcast<W>(wr[i]);
        const double* xi = xp + static_cast<int64_t>(i) * B + l0;
#pragma GCC unroll 16
        for (int v = 0; v < kV; ++v) acc[v] = acc[v] + w * L::load<W>(xi + v * W);
      }
      if (p == 0) {
        const L::Vec<W> bo = L::broadcast<W>(bias[o]);
#pragma GCC unroll 16
        for (int v = 0; v < kV; ++v) acc[v] = acc[v] + bo;
      }
      double* zo = zp + static_cast<int64_t>(o) * B + l0;
#pragma GCC unroll 16
      for (int v = 0; v < kV; ++v) L::store<W>(zo + v * W, acc[v]);
    }
  }
}

// a(z) = (z + sqrt(z² + 1))/2 on the value point, a'(z0)·z on tangents, a''(z0)·z1² + a'(z0)·z on the
// second-order point; the branch by the sign of z0 keeps both forms accurate.
template <int W>
TN_LANE_INLINE void activate(int32_t B, int32_t P, int32_t deriv, int32_t dout, int32_t stride, double* z) noexcept {
  const auto one = L::broadcast<W>(1.0), two = L::broadcast<W>(2.0), half = L::broadcast<W>(0.5),
             zero = L::broadcast<W>(0.0);
  // With deriv set and P = 6, first_last is 5: points 1 to 4 get the first-order rule and point 5
  // the second-order one. Without deriv, points 1 to P - 1 are all tangents.
  const int32_t first_last = deriv != 0 ? P - 1 : P;  // points 1 .. first_last-1 are first order
  const int64_t ps = static_cast<int64_t>(stride) * B;
  for (int32_t o = 0; o < dout; ++o)
    for (int32_t l = 0; l < B; l += W) {
      double* z0p = z + static_cast<int64_t>(o) * B + l;
      const auto z0 = L::load<W>(z0p);
      const auto s = L::sqrt(z0 * z0 + one);
      const auto pos = L::ge(z0, zero);
      // For negative z0 the sum z0 + s cancels. Since (s + z0)(s - z0) = 1, the other form gives
      // the same value without cancellation: at z0 = -1e9, s rounds to 1e9 and the first form
      // gives 0, the second 2.5e-10. Both forms are computed in each lane and select picks one.
      const auto a = L::select(pos, (z0 + s) * half, one / (two * (s - z0)));
      // This is a'(z0) = (1 + z0/s)/2, rewritten by the same identity for negative z0, where 1 +
      // z0/s would cancel.
      const auto d1 = L::select(pos, (one + z0 / s) * half, one / ((two * s) * (s - z0)));
      if (deriv != 0 && P >= 2) {
        // a''(z0) = 1/(2 s³). The second-order rule needs the tangent in point 1 as it came out of
        // the layer sums, so this block must run before the loop below scales point 1 by d1. Point
        // 1 must hold the direction that the last point differentiates twice.
        const auto d2 = one / (two * ((s * s) * s));
        const auto z1 = L::load<W>(z0p + ps);
        double* zl = z0p + static_cast<int64_t>(P - 1) * ps;
        L::store<W>(zl, d2 * (z1 * z1) + d1 * L::load<W>(zl));
      }
      for (int32_t p = 1; p < first_last; ++p) {
        double* zp = z0p + p * ps;
        L::store<W>(zp, d1 * L::load<W>(zp));
      }
      // The value point is overwritten last; z0, s and d1 were all taken from its old content.
      L::store<W>(z0p, a);
    }
}

// Runs the layers by swapping two buffers: x holds the current inputs and z receives the sums.
// Both a and b serve as scratch, so the inputs in a are lost once there are two layers or more.
// The result lies in b for an odd nl and in a for an even one, which is why the caller must use
// the returned pointer.
template <int W>
const double* net_forward_t(int32_t B, int32_t P, int32_t deriv, int32_t nl, const int32_t* d,
                            const double* const* weights, const double* const* biases, double* a,
                            double* b) noexcept {
  int32_t stride = 0;
  // The stride is the widest layer, inputs and outputs included, so all layers share one
  // [point][feature][lane] layout. run_net fills and reads its buffers with the same maximum, and
  // the two computations must stay equal.
  for (int l = 0; l <= nl; ++l) stride = d[l] > stride ? d[l] : stride;
  double* x = a;
  double* z = b;
  for (int32_t l = 0; l < nl; ++l) {
    int32_t l0 = 0;
    // Lanes go in groups of 16, then 8: B = 24 takes one of each. B must be a multiple of 8, since
    // a group of 8 started on fewer lanes would write into the next feature's cells.
    for (; l0 + 16 <= B; l0 += 16)
      layer_sums<W, 16>(B, P, d[l], d[l + 1], stride, weights[l], biases[l], x, z, l0);
    for (; l0 < B; l0 += 8) layer_sums<W, 8>(B, P, d[l], d[l + 1], stride, weights[l], biases[l], x, z, l0);
    // The last layer stays linear; its sums are the network outputs.
    if (l < nl - 1) activate<W>(B, P, deriv, d[l + 1], stride, z);
    double* t = x;
    x = z;
    z = t;
  }
  return x;
}

TN_LANE_MULTIVERSION const double* net_forward_lane(int32_t B, int32_t P, int32_t deriv, int32_t nl, const int32_t* d,
                                                    const double* const* weights, const double* const* biases,
                                                    double* a, double* b) noexcept {
  return net_forward_t<4>(B, P, deriv, nl, d, weights, biases, a, b);
}

const double* net_forward_scalar(int32_t B, int32_t P, int32_t deriv, int32_t nl, const int32_t* d,
                                 const double* const* weights, const double* const* biases, double* a,
                                 double* b) noexcept {
  return net_forward_t<1>(B, P, deriv, nl, d, weights, biases, a, b);
}

std::once_flag g_kernel_once;
NetKernel g_kernel = nullptr;
const char* g_kernel_name = "";

}  // namespace

NetKernel net_kernel_select() noexcept {
  // The environment is read on the first call and the choice then holds for the life of the
  // process, so later changes to TN_CPU_PATH have no effect. Only the exact text "scalar" picks
  // the one-lane build; an unset variable or other text gives the lane build.
  std::call_once(g_kernel_once, [] {
    const char* v = std::getenv("TN_CPU_PATH");
    const bool scalar = v != nullptr && std::strcmp(v, "scalar") == 0;
    g_kernel = scalar ? net_forward_scalar : net_forward_lane;
    g_kernel_name = scalar ? "scalar" : "lane";
  });
  return g_kernel;
}

const char* net_kernel_name() noexcept {
  // The name is set together with the kernel, so the selection has to run before the name is read;
  // otherwise an early caller would get the empty initial string.
  net_kernel_select();
  return g_kernel_name;
}

void run_net_plan(int64_t n, int32_t* lanes, int64_t* blocks) noexcept {
  // Small batches shrink the block to the next multiple of 8, as the kernel requires: n = 5 gives
  // one block of 8 lanes, n = 100 gives two blocks of 64. For n = 0 the lane count is 0 too, so
  // the block count must not be found by dividing by it.
  const int32_t B = n < 64 ? static_cast<int32_t>((n + 7) / 8 * 8) : 64;
  *lanes = B;
  *blocks = n == 0 ? 0 : (n + B - 1) / B;
}

// Cuts the rows into blocks, transposes each block into the lane layout, runs the kernel and
// transposes the results back. Blocks write disjoint rows of out, so they need no lock. On false
// some rows of out may be unwritten, and the caller must discard the whole buffer.
bool run_net(const tn_surrogate* m, int64_t n, int32_t P, int32_t deriv, const double* in, double* out) noexcept {
  int32_t B = 0;
  int64_t blocks = 0;
  run_net_plan(n, &B, &blocks);
  if (blocks == 0) return true;
  const NetKernel kernel = net_kernel_select();
  int32_t w = 0;
  // The widest layer, which is the stride that the kernel derives for itself from the same
  // dimensions.
  for (int l = 0; l <= m->nl; ++l) w = m->d[l] > w ? m->d[l] : w;
  const double* wp[kMaxDims];
  const double* bp[kMaxDims];
  for (int l = 0; l < m->nl; ++l) {
    wp[l] = m->weights.data() + m->w_off[l];
    bp[l] = m->biases.data() + m->b_off[l];
  }
  const int32_t d0 = m->d[0], dl = m->d[m->nl];
  const std::size_t cells = static_cast<std::size_t>(B) * static_cast<std::size_t>(P) * static_cast<std::size_t>(w);
  std::atomic<bool> failed{false};
  auto task = [&](int64_t blk) noexcept {
    // One allocation holds both kernel buffers, a in the first half and b in the second.
    double* a = static_cast<double*>(xaligned_alloc(64, 2 * cells * sizeof(double)));
    if (a == nullptr) {
      // The flag goes from false to true and never back, so failing blocks need no ordering among
      // themselves. Other blocks still run, and the result is read after parallel_for returns.
      failed.store(true, std::memory_order_relaxed);
      return;
    }
    // Zeroing gives the unused lanes of the last block defined inputs. With n = 100 the second
    // block has 36 rows, and its other 28 lanes are computed from zeros and not copied out.
    std::memset(a, 0, 2 * cells * sizeof(double));
    double* b = a + cells;
    const int64_t r0 = blk * B;
    const int64_t r1 = r0 + B < n ? r0 + B : n;
    for (int64_t r = r0; r < r1; ++r)
      for (int32_t p = 0; p < P; ++p)
        for (int32_t f = 0; f < d0; ++f)
          a[(static_cast<int64_t>(p) * w + f) * B + (r - r0)] = in[(r * P + p) * d0 + f];
    // res points into either half of the allocation, so the release below must use a, the start of
    // the block, and must come after the copy to out.
    const double* res = kernel(B, P, deriv, m->nl, m->d, wp, bp, a, b);
    for (int64_t r = r0; r < r1; ++r)
      for (int32_t p = 0; p < P; ++p)
        for (int32_t o = 0; o < dl; ++o)
          out[(r * P + p) * dl + o] = res[(static_cast<int64_t>(p) * w + o) * B + (r - r0)];
    xfree(a);
  };
  parallel_for(thread_pool(), blocks, 0, task);
  return !failed.load();
}

bool in_domain(const tn_surrogate* m, const double* x) noexcept {
  for (int32_t j = 0; j < m->ninputs; ++j)
    if (!(x[j] >= m->lo[j] && x[j] <= m->hi[j])) return false;
  return true;
}

// A is the mean of exp(-kappa t) over 0 to T, so the root is taken of the average expected
// variance. With v0 = theta = 0.04 the base is 0.2 for any usable kappa and T, and dkappa is 0. F
// must not be zero, because A divides by it; the evaluators call this after in_domain has accepted
// the row.
HestonBase heston_baseline(double v0, double kappa, double theta, double T) noexcept {
  const double F = kappa * T;
  // Past 745 the exponential is at the bottom of the double range and is taken as 0. At F = 1000,
  // A is then 0.001.
  const double E = F > 745.0 ? 0.0 : portable_exp_ss(-F);
  const double A = (1.0 - E) / F;
  const double base = std::sqrt(theta + (v0 - theta) * A);
  const double two_b = 2.0 * base;
  // Each derivative is that of the expression under the root divided by 2 * base. For kappa this
  // uses dA/dF = (F E - (1 - E))/F² and dF/dkappa = T; for theta the factor is 1 - A.
  return {base, A / two_b, ((((v0 - theta) * T) * (F * E - (1.0 - E))) / (F * F)) / two_b, (1.0 - A) / two_b};
}

namespace {

// Features and tangent points of one parameter set of kind 5 or 6 (or the first five inputs of kind 7).
void grid_points(const tn_surrogate* m, const double* x, int32_t P, double* pts) noexcept {
  const int32_t d0 = m->d[0];
  // The tangent points have one nonzero feature each, so everything else in them must start at
  // zero.
  std::memset(pts, 0, sizeof(double) * static_cast<std::size_t>(P) * static_cast<std::size_t>(d0));
  double g[6];
  // Kind 6 fills four features, kind 5 five and kind 7 six. d0 must not exceed that number, or the
  // scaling loop would read unset entries of g.
  if (m->kind == 6) {
    g[0] = x[0];
    g[1] = x[1];
    g[2] = x[2];
    g[3] = std::sqrt(x[3]);
  } else {
    g[0] = std::sqrt(x[0]);
    g[1] = portable_log(x[1]);
    g[2] = std::sqrt(x[2]);
    g[3] = x[3];
    g[4] = x[4];
    if (m->kind == 7) g[5] = portable_log(x[5]);
  }
  for (int32_t f = 0; f < d0; ++f) pts[f] = (g[f] - m->fc[f]) / m->fhw[f];
  // Point p is the tangent along transformed feature p - 1, not along the raw input. With fhw =
  // 0.5 the seed is 2. Evaluators must still apply the derivative of the square root or logarithm
  // themselves.
  for (int32_t p = 1; p < P; ++p) pts[p * d0 + (p - 1)] = 1.0 / m->fhw[p - 1];
}

}  // namespace

bool vol_grid_eval(const tn_surrogate* m, int64_t nsets, const double* params, double* iv, double* jac) noexcept {
  // Without a Jacobian only the value point is needed; the tangent points never change it.
  const int32_t np = m->nparams, P = jac != nullptr ? np + 1 : 1, d0 = m->d[0];
  if (nsets > (int64_t{1} << 36)) return false;  // no such buffer can exist
  const std::size_t npts = static_cast<std::size_t>(nsets) * static_cast<std::size_t>(P);
  double* pts = static_cast<double*>(xaligned_alloc(64, npts * d0 * sizeof(double)));
  double* out = static_cast<double*>(xaligned_alloc(64, npts * kGridSize * sizeof(double)));
  if (pts == nullptr || out == nullptr) {
    xfree(pts);
    xfree(out);
    return false;
  }
  // Parameter sets outside the domain pass through the network as well. Lanes do not mix, so they
  // cannot disturb other sets, and the loop below writes NaN for them.
  for (int64_t s = 0; s < nsets; ++s) grid_points(m, params + s * np, P, pts + s * P * d0);
  const bool ok = run_net(m, nsets, P, 0, pts, out);
  if (ok) {
    const double ys = m->ys;
    const double nan = quiet_nan();
    for (int64_t s = 0; s < nsets; ++s) {
      const double* x = params + s * np;
      // The outputs of one set are stored point after point: o[g] is the value at node g and o[p *
      // kGridSize + g] its derivative along feature p - 1.
      const double* o = out + s * P * kGridSize;
      double* ivs = iv + s * kGridSize;
      double* js = jac != nullptr ? jac + s * kGridSize * np : nullptr;
      if (!in_domain(m, x)) {
        for (int g = 0; g < kGridSize; ++g) ivs[g] = nan;
        if (js != nullptr)
          for (int g = 0; g < kGridSize * np; ++g) js[g] = nan;
        continue;
      }
      for (int r = 0; r < kGridRows; ++r) {
        HestonBase hb{};
        // The baseline depends on the maturity but not on the column, so one evaluation serves the
        // whole row.
        if (m->kind == 5) hb = heston_baseline(x[0], x[1], x[2], kHestonDayGrid[r]);
        for (int c = 0; c < kGridCols; ++c) {
          const int g = r * kGridCols + c;
          if (m->kind == 5) {
            ivs[g] = canon_nan(hb.base + ys * o[g]);
            if (js != nullptr) {
              double* j = js + g * np;
              // Chain rule back to raw v0: the network saw sqrt(v0), whose derivative is 1/(2
              // sqrt(v0)). At v0 = 0.04 the tangent is divided by 0.4. Theta is handled alike,
              // kappa was a logarithm and is divided by x[1], and the last two inputs were passed
              // on unchanged.
              j[0] = canon_nan(hb.dv0 + (ys * o[kGridSize + g]) / (2.0 * std::sqrt(x[0])));
              j[1] = canon_nan(hb.dkappa + (ys * o[2 * kGridSize + g]) / x[1]);
              j[2] = canon_nan(hb.dtheta + (ys * o[3 * kGridSize + g]) / (2.0 * std::sqrt(x[2])));
              j[3] = canon_nan(ys * o[4 * kGridSize + g]);
              j[4] = canon_nan(ys * o[5 * kGridSize + g]);
            }
          } else {
            // Kind 6 uses sqrt(x[3]) as a flat baseline for all nodes. Its derivative 1/(2 sx)
            // enters the fourth Jacobian column next to the network's term.
            const double sx = std::sqrt(x[3]);
            ivs[g] = canon_nan(sx + ys * o[g]);
            if (js != nullptr) {
              double* j = js + g * np;
              j[0] = canon_nan(ys * o[kGridSize + g]);
              j[1] = canon_nan(ys * o[2 * kGridSize + g]);
              j[2] = canon_nan(ys * o[3 * kGridSize + g]);
              j[3] = canon_nan((ys * o[4 * kGridSize + g]) / (2.0 * sx) + 1.0 / (2.0 * sx));
            }
          }
        }
      }
    }
  }
  xfree(pts);
  xfree(out);
  return ok;
}

bool curve_eval(const tn_surrogate* m, int64_t n, const double* x, double* iv, double* jac) noexcept {
  // One value point and five tangents, computed even when jac is null. The sixth input, the
  // maturity, has no tangent, so the Jacobian has five columns.
  constexpr int32_t P = 6;
  const int32_t d0 = m->d[0];
  if (n > (int64_t{1} << 36)) return false;
  double* pts = static_cast<double*>(xaligned_alloc(64, static_cast<std::size_t>(n) * P * d0 * sizeof(double)));
  double* out =
      static_cast<double*>(xaligned_alloc(64, static_cast<std::size_t>(n) * P * kCurveNodes * sizeof(double)));
  if (pts == nullptr || out == nullptr) {
    xfree(pts);
    xfree(out);
    return false;
  }
  for (int64_t r = 0; r < n; ++r) {
    const double* xr = x + 6 * r;
    double c[6];
    const double* use = xr;
    // A row outside the domain is replaced by the midpoint of the bounds, so that the square roots
    // and logarithms get ordinary arguments. The second pass tests the original row again and
    // overwrites its results with NaN.
    if (!in_domain(m, xr)) {
      for (int j = 0; j < 6; ++j) c[j] = (m->lo[j] + m->hi[j]) / 2.0;
      use = c;
    }
    grid_points(m, use, P, pts + r * P * d0);
  }
  const bool ok = run_net(m, n, P, 0, pts, out);
  if (ok) {
    const double ys = m->ys, nan = quiet_nan();
    for (int64_t r = 0; r < n; ++r) {
      const double* xr = x + 6 * r;
      const double* o = out + r * P * kCurveNodes;
      double* ivr = iv + r * kCurveNodes;
      double* jr = jac != nullptr ? jac + r * kCurveNodes * 5 : nullptr;
      if (!in_domain(m, xr)) {
        for (int j = 0; j < kCurveNodes; ++j) ivr[j] = nan;
        if (jr != nullptr)
          for (int j = 0; j < kCurveNodes * 5; ++j) jr[j] = nan;
        continue;
      }
      // Unlike the fixed grid, each row has its own maturity in x[5], and the baseline is taken
      // there once for all nodes of the curve.
      const HestonBase hb = heston_baseline(xr[0], xr[1], xr[2], xr[5]);
      for (int j = 0; j < kCurveNodes; ++j) {
        ivr[j] = canon_nan(hb.base + ys * o[j]);
        if (jr != nullptr) {
          double* q = jr + 5 * j;
          q[0] = canon_nan(hb.dv0 + (ys * o[kCurveNodes + j]) / (2.0 * std::sqrt(xr[0])));
          q[1] = canon_nan(hb.dkappa + (ys * o[2 * kCurveNodes + j]) / xr[1]);
          q[2] = canon_nan(hb.dtheta + (ys * o[3 * kCurveNodes + j]) / (2.0 * std::sqrt(xr[2])));
          q[3] = canon_nan(ys * o[4 * kCurveNodes + j]);
          q[4] = canon_nan(ys * o[5 * kCurveNodes + j]);
        }
      }
    }
  }
  xfree(pts);
  xfree(out);
  return ok;
}

// The spline is linear in the node values, so solving once per unit vector gives a table that
// serves any values on these nodes; the weights can then be applied alike to volatilities and to
// Jacobian columns. m must not exceed 33, the size of the arrays.
void spline_prepare(const double* nodes, int32_t m, SplineRow* row) noexcept {
  int32_t K = 0;
  // Keeps a node only if it lies strictly above the last one kept, so no interval has zero width.
  // Nodes 0, 1, 1, 2 keep the original indices 0, 1 and 3.
  for (int32_t i = 0; i < m; ++i)
    if (K == 0 || nodes[i] > row->x[K - 1]) {
      row->idx[K] = i;
      row->x[K] = nodes[i];
      ++K;
    }
  row->K = K;
  const double* x = row->x;
  for (int32_t k = 0; k < K; ++k) {
    double* M = row->M[k];
    for (int32_t i = 0; i < K; ++i) M[i] = 0.0;
    // With two kept nodes there is no interior unknown; the second derivatives stay zero and the
    // spline is the straight line.
    if (K < 3) continue;
    // Interior unknowns M_1 .. M_{K-2}: Thomas elimination of the tridiagonal system.
    double cp[33], dp[33];
    for (int32_t i = 1; i <= K - 2; ++i) {
      const double h0 = x[i] - x[i - 1], h1 = x[i + 1] - x[i];
      const double e0 = i - 1 == k ? 1.0 : 0.0, e1 = i == k ? 1.0 : 0.0, e2 = i + 1 == k ? 1.0 : 0.0;
      const double a = h0 / 6.0, b = (h0 + h1) / 3.0, c = h1 / 6.0;
      // The right side is the change of slope of the unit vector at node i. For nodes 0, 1, 2 and
      // k = 1 it is -1 - 1 = -2, with b = 2/3, so M[1] = -3.
      const double rhs = (e2 - e1) / h1 - (e1 - e0) / h0;
      // The first equation has no lower neighbour to eliminate, because the second derivative at
      // the end node is zero in a natural spline.
      if (i == 1) {
        cp[i] = c / b;
        dp[i] = rhs / b;
      } else {
        const double den = b - a * cp[i - 1];
        cp[i] = c / den;
        dp[i] = (rhs - a * dp[i - 1]) / den;
      }
    }
    // The second derivative at the last node is zero as well, so the back substitution starts
    // without an upper term. M[0] and M[K - 1] keep their zeros.
    M[K - 2] = dp[K - 2];
    for (int32_t i = K - 3; i >= 1; --i) M[i] = dp[i] - cp[i] * M[i + 1];
  }
}

// Returns weights whose dot product with the node values is the spline at xv. With nodes 0, 1, 2
// and xv = 0.5 they are 0.40625, 0.6875 and -0.09375, which add up to 1. The row must have at
// least two kept nodes, since an interval needs both ends.
void spline_weights(const SplineRow& row, int32_t m, double xv, double* w) noexcept {
  for (int32_t i = 0; i < m; ++i) w[i] = 0.0;
  const int32_t K = row.K;
  int32_t c = 0;
  // Counts interior nodes at or below xv, so c stays between 0 and K - 2. A value just outside the
  // nodes falls into the first or last interval and continues that cubic.
  for (int32_t i = 1; i <= K - 2; ++i)
    if (row.x[i] <= xv) ++c;
  const double h = row.x[c + 1] - row.x[c];
  const double A = (row.x[c + 1] - xv) / h, B = (xv - row.x[c]) / h;
  const double ca = ((A * A * A - A) * (h * h)) / 6.0, cb = ((B * B * B - B) * (h * h)) / 6.0;
  for (int32_t k = 0; k < K; ++k) {
    double v = ca * row.M[k][c] + cb * row.M[k][c + 1];
    if (k == c) v = A + v;
    if (k == c + 1) v = B + v;
    // Results go back to the original positions; nodes dropped by spline_prepare keep weight 0.
    w[row.idx[k]] = v;
  }
}

}  // namespace tn::surrogate

namespace {

using tn::models::rec_f64;

std::string surrogate_params(const tn_surrogate* m) {
  return tn::param_text_json("weights_sha256", m->sha) + "," + tn::param_int_json("kind", m->kind);
}

// Point interpolation on a fixed grid (kinds 5 and 6).
bool grid_points_iv(const tn_surrogate* m, const double* params, int64_t n, const double* k, const double* T,
                    double* iv, double* jac) {
  using namespace tn::surrogate;
  const int32_t np = m->nparams;
  std::vector<double> giv(kGridSize), gj(static_cast<std::size_t>(kGridSize) * np);
  // The Jacobian is computed even if the caller passed none, because interp reads both arrays
  // without a test.
  if (!vol_grid_eval(m, 1, params, giv.data(), gj.data())) return false;
  std::vector<SplineRow> rows(kGridRows);
  double lo_k[kGridRows], hi_k[kGridRows];
  for (int r = 0; r < kGridRows; ++r) {
    const double* nodes = m->grid_k.data() + r * kGridCols;
    spline_prepare(nodes, kGridCols, &rows[r]);
    // The strike range comes from a scan of all nodes of the row, so it does not rely on their
    // order.
    lo_k[r] = nodes[0];
    hi_k[r] = nodes[0];
    for (int j = 1; j < kGridCols; ++j) {
      lo_k[r] = nodes[j] < lo_k[r] ? nodes[j] : lo_k[r];
      hi_k[r] = nodes[j] > hi_k[r] ? nodes[j] : hi_k[r];
    }
  }
  const double* gT = m->grid_T.data();
  const double nan = tn::quiet_nan();
  auto interp = [&](int r, double kv, double* val, double* jr) {
    double w[kGridCols];
    spline_weights(rows[r], kGridCols, kv, w);
    double v = 0;
    for (int j = 0; j < kGridCols; ++j) v = v + w[j] * giv[r * kGridCols + j];
    *val = v;
    for (int q = 0; q < np; ++q) {
      double s = 0;
      for (int j = 0; j < kGridCols; ++j) s = s + w[j] * gj[(r * kGridCols + j) * np + q];
      jr[q] = s;
    }
  };
  for (int64_t i = 0; i < n; ++i) {
    const double t = T[i], kv = k[i];
    double* ji = jac != nullptr ? jac + i * np : nullptr;
    // Written as a negated range test so that a NaN maturity fails too.
    bool fail = !(t >= gT[0] && t <= gT[kGridRows - 1]);
    int c = 0, G = 0;
    if (!fail) {
      // c is the last row at or below t, capped at 10 so that row c + 1 exists. With maturities of
      // 91 and 137 days in rows 4 and 5, t = 100/365 gives c = 4.
      for (int r = 0; r <= 10; ++r)
        if (t >= gT[r]) c = r;
      G = t >= gT[kGridRows - 1] ? kGridRows - 1 : c;
      // The range test allows 1e-12 of rounding at the edges. A NaN strike passes both comparisons
      // and needs its own test. vol_grid_eval fills the whole grid with NaN for parameters outside
      // the domain, so looking at giv[0] is enough to detect that.
      fail = kv < lo_k[G] - 1e-12 || kv > hi_k[G] + 1e-12 || !(kv == kv) || giv[0] != giv[0];
    }
    if (fail) {
      iv[i] = nan;
      if (ji != nullptr)
        for (int q = 0; q < np; ++q) ji[q] = nan;
      continue;
    }
    double h, jh[5];
    interp(G, kv, &h, jh);
    // At the last maturity there is no later row to blend with, and G already names the last row,
    // so its value is final.
    if (t >= gT[kGridRows - 1]) {
      iv[i] = tn::canon_nan(h);
      if (ji != nullptr)
        for (int q = 0; q < np; ++q) ji[q] = tn::canon_nan(jh[q]);
      continue;
    }
    double g, jg[5];
    interp(c + 1, kv, &g, jg);
    const double lam = (t - gT[c]) / (gT[c + 1] - gT[c]);
    // Interpolates total variance, volatility squared times maturity, linearly in time. With h =
    // 0.2 at 0.25, g = 0.3 at 0.5 and t = 0.375, lam is 0.5, tv is 0.005 + 0.0225 = 0.0275 and v
    // is about 0.2708.
    const double tv = (g * g) * gT[c + 1] * lam + (h * h) * gT[c] * (1.0 - lam);
    const double v = std::sqrt((tv > 0 ? tv : 0.0) / t);
    iv[i] = tn::canon_nan(v);
    if (ji != nullptr)
      for (int q = 0; q < np; ++q)
        ji[q] = tn::canon_nan(((2.0 * h) * gT[c] * (1.0 - lam) * jh[q] + (2.0 * g) * gT[c + 1] * lam * jg[q]) /
                              ((2.0 * t) * v));
  }
  return true;
}

// Point interpolation on curves (kind 7): one curve row per distinct maturity.
bool curve_points_iv(const tn_surrogate* m, const double* params, int64_t n, const double* k, const double* T,
                     double* iv, double* jac) {
  using namespace tn::surrogate;
  std::vector<double> distinct;
  std::vector<int32_t> which(static_cast<std::size_t>(n), -1);
  for (int64_t i = 0; i < n; ++i) {
    // A NaN maturity equals nothing, itself included, so it would never be found again. It keeps
    // index -1 and ends as a NaN result.
    if (!(T[i] == T[i])) continue;
    int32_t f = -1;
    // Searches from the newest entry back, so a run of points with equal maturity matches at the
    // first comparison.
    for (std::size_t d = distinct.size(); d-- > 0;)
      if (distinct[d] == T[i]) {
        f = static_cast<int32_t>(d);
        break;
      }
    if (f < 0) {
      f = static_cast<int32_t>(distinct.size());
      distinct.push_back(T[i]);
    }
    which[i] = f;
  }
  const std::size_t nd = distinct.size();
  std::vector<double> rows(6 * nd), civ(nd * kCurveNodes), cj(nd * kCurveNodes * 5);
  for (std::size_t d = 0; d < nd; ++d) {
    for (int j = 0; j < 5; ++j) rows[6 * d + j] = params[j];
    rows[6 * d + 5] = distinct[d];
  }
  if (!curve_eval(m, static_cast<int64_t>(nd), rows.data(), civ.data(), cj.data())) return false;
  std::vector<SplineRow> spl(nd);
  std::vector<double> klo(nd), khi(nd);
  for (std::size_t d = 0; d < nd; ++d) {
    const double sT = std::sqrt(distinct[d]);
    // The log-strike range widens with sqrt(T) up to fixed limits: T = 0.04 gives -0.3 to 0.16, T
    // = 1 gives -0.5 to 0.3. The 33 nodes are evenly spaced, 0.025 apart at T = 1. They must match
    // the positions the network outputs stand for.
    const double a = -1.5 * sT > -0.5 ? -1.5 * sT : -0.5;
    const double b = 0.8 * sT < 0.3 ? 0.8 * sT : 0.3;
    double nodes[kCurveNodes];
    for (int j = 0; j < kCurveNodes; ++j) nodes[j] = a + (static_cast<double>(j) / 32.0) * (b - a);
    spline_prepare(nodes, kCurveNodes, &spl[d]);
    klo[d] = a;
    khi[d] = b;
  }
  const double nan = tn::quiet_nan();
  for (int64_t i = 0; i < n; ++i) {
    double* ji = jac != nullptr ? jac + 5 * i : nullptr;
    const int32_t d = which[i];
    const double kv = k[i];
    // The order matters: d < 0 must be tested before d is used as an index. A NaN in the first
    // node marks a row that curve_eval rejected, and stopping here keeps its spline from being
    // used.
    if (d < 0 || civ[d * kCurveNodes] != civ[d * kCurveNodes] || !(kv >= klo[d] - 1e-12 && kv <= khi[d] + 1e-12)) {
      iv[i] = nan;
      if (ji != nullptr)
        for (int q = 0; q < 5; ++q) ji[q] = nan;
      continue;
    }
    double w[kCurveNodes];
    spline_weights(spl[d], kCurveNodes, kv, w);
    double v = 0;
    for (int j = 0; j < kCurveNodes; ++j) v = v + w[j] * civ[d * kCurveNodes + j];
    iv[i] = tn::canon_nan(v);
    if (ji != nullptr)
      for (int q = 0; q < 5; ++q) {
        double s = 0;
        for (int j = 0; j < kCurveNodes; ++j) s = s + w[j] * cj[(d * kCurveNodes + j) * 5 + q];
        ji[q] = tn::canon_nan(s);
      }
  }
  return true;
}

}  // namespace

extern "C" TN_API int32_t tn_surrogate_grid(const tn_surrogate* model, double* grid_T, double* grid_k) {
  // Curve models are refused because their nodes depend on the maturity, so there is no fixed grid
  // to copy. Either output pointer may be null to skip that array.
  if (model == nullptr || (model->kind != 5 && model->kind != 6))
    return tn::set_last_error(TN_ERR_BAD_ARG, "not a fixed-grid model");
  if (grid_T != nullptr) std::memcpy(grid_T, model->grid_T.data(), sizeof(double) * tn::surrogate::kGridRows);
  if (grid_k != nullptr) std::memcpy(grid_k, model->grid_k.data(), sizeof(double) * tn::surrogate::kGridSize);
  return 0;
}

extern "C" TN_API int32_t tn_surrogate_vol_grid(const tn_surrogate* model, int64_t nsets, const double* params,
                                                double* iv, double* jac) {
  return tn::models::surrogate_guard("tn_surrogate_vol_grid", [&]() -> int32_t {
    if (nsets < 0 || model == nullptr || params == nullptr || iv == nullptr)
      return tn::set_last_error(TN_ERR_BAD_ARG, "NULL argument or nsets < 0");
    if (model->kind != 5 && model->kind != 6)
      return tn::set_last_error(TN_ERR_BAD_ARG, "not a fixed-grid model (kind 7: tn_surrogate_curve)");
    if (!tn::surrogate::vol_grid_eval(model, nsets, params, iv, jac))
      return tn::set_last_error(TN_ERR_NO_MEMORY, "out of memory");
    // Calls are recorded after the evaluation has succeeded, so failed calls leave no record here.
    // The span below drops the jac entry when the caller passed no Jacobian.
    if (tn::recording_active()) {
      const int64_t np = model->nparams;
      const tn::RecordedArray inputs[] = {rec_f64("params", params, nsets * np)};
      const tn::RecordedArray outputs[] = {rec_f64("iv", iv, nsets * tn::surrogate::kGridSize),
                                           rec_f64("jac", jac, nsets * tn::surrogate::kGridSize * np)};
      tn::record_call("surrogate_vol_grid", nsets, inputs, surrogate_params(model),
                      std::span(outputs, jac != nullptr ? 2 : 1), "cpu");
    }
    return 0;
  });
}

extern "C" TN_API int32_t tn_surrogate_curve(const tn_surrogate* model, int64_t n, const double* x, double* iv,
                                             double* jac) {
  return tn::models::surrogate_guard("tn_surrogate_curve", [&]() -> int32_t {
    if (n < 0 || model == nullptr || x == nullptr || iv == nullptr)
      return tn::set_last_error(TN_ERR_BAD_ARG, "NULL argument or n < 0");
    // The row layout of six inputs and five Jacobian columns holds for kind 7 alone, so the kind
    // is checked before x is read.
    if (model->kind != 7) return tn::set_last_error(TN_ERR_BAD_ARG, "not a curve model (kind 7)");
    if (!tn::surrogate::curve_eval(model, n, x, iv, jac)) return tn::set_last_error(TN_ERR_NO_MEMORY, "out of memory");
    if (tn::recording_active()) {
      const tn::RecordedArray inputs[] = {rec_f64("x", x, 6 * n)};
      const tn::RecordedArray outputs[] = {rec_f64("iv", iv, n * tn::surrogate::kCurveNodes),
                                           rec_f64("jac", jac, n * tn::surrogate::kCurveNodes * 5)};
      tn::record_call("surrogate_curve", n, inputs, surrogate_params(model),
                      std::span(outputs, jac != nullptr ? 2 : 1), "cpu");
    }
    return 0;
  });
}

extern "C" TN_API int32_t tn_surrogate_iv(const tn_surrogate* model, const double* params, int64_t n,
                                          const double* k, const double* T, double* iv, double* jac) {
  return tn::models::surrogate_guard("tn_surrogate_iv", [&]() -> int32_t {
    if (n < 0 || model == nullptr || params == nullptr || k == nullptr || T == nullptr || iv == nullptr)
      return tn::set_last_error(TN_ERR_BAD_ARG, "NULL argument or n < 0");
    if (model->kind < 5) return tn::set_last_error(TN_ERR_BAD_ARG, "not a vol-grid model");
    // params is one parameter set shared by all n points. For kind 7 it holds five values, and the
    // maturity that completes each curve row comes from T.
    const bool ok = model->kind == 7 ? curve_points_iv(model, params, n, k, T, iv, jac)
                                     : grid_points_iv(model, params, n, k, T, iv, jac);
    if (!ok) return tn::set_last_error(TN_ERR_NO_MEMORY, "out of memory");
    if (tn::recording_active()) {
      // For a curve model the recorded parameters are the five that params holds, since the
      // maturity is recorded separately as T.
      const int64_t np = model->kind == 7 ? 5 : model->nparams;
      const tn::RecordedArray inputs[] = {rec_f64("params", params, np), rec_f64("k", k, n), rec_f64("T", T, n)};
      const tn::RecordedArray outputs[] = {rec_f64("iv", iv, n), rec_f64("jac", jac, n * np)};
      tn::record_call("surrogate_iv", n, inputs, surrogate_params(model), std::span(outputs, jac != nullptr ? 2 : 1),
                      "cpu");
    }
    return 0;
  });
}
