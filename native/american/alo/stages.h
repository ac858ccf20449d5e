// The stages of every ALO chain, written once over the number type (plain lane value, SigmaSeries,
// BoundaryJet, GreekJet) and the lane type (double or lane::V4). Each lane of a four-lane call performs
// exactly the one-lane operation sequence; per-lane paths are masks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "alo_tables.h"
#include "counters.h"
#include "group_params.h"
#include "series.h"

namespace tn::alo {

inline constexpr int kMaxNodes = 33;  // largest node set: 32 intervals

// The put-equivalent record of one option (or four lanes): a call enters with S and K exchanged and r and q
// exchanged. X = K·min(1, r/q) is the boundary at expiry, lnXK = ln(X/K).
template <class N>
struct PutRec {
  N S, K, r, q, sigma, T, sqrtT, X, lnXK;
};

template <class N>
TN_LANE_INLINE PutRec<LaneOf<N>> values(const PutRec<N>& p) noexcept {
  return {val(p.S), val(p.K),     val(p.r), val(p.q),   val(p.sigma),
          val(p.T), val(p.sqrtT), val(p.X), val(p.lnXK)};
}

// Fills sqrtT, X and lnXK from the six inputs of a record, on any number type.
template <class N>
TN_LANE_INLINE void put_setup(PutRec<N>& p) noexcept {
  using V = LaneOf<N>;
  p.sqrtT = nsqrt(p.T);
  const auto below = L::lt(val(p.r), val(p.q));  // r < q: the boundary at expiry lies below K
  if constexpr (kComponents<N> == 1) {
    const V ratio = p.r / p.q;
    p.X = L::select(below, p.K * ratio, p.K);
    p.lnXK = L::select(below, alo_log(ratio), p.r - p.r);
  } else {
    const N ratio = p.r * nrecip(p.q);
    p.X = nsel(below, p.K * ratio, p.K);
    p.lnXK = nsel(below, nlog(ratio), nzero_of(p.r));
  }
}

// ---- initial boundary (QD+) --------------------------------------------------------------------------

template <class V>
struct QdEuropean {
  V p, delta, theta, nu;
};

template <class V>
TN_LANE_INLINE QdEuropean<V> alo_qd_european(const PutRec<V>& rec, V B, V tau) noexcept {
  const V sq = L::sqrt(tau);
  const V a = rec.sigma * sq;
  const V d1 = a * bc<V>(0.5) + (alo_log(B / rec.K) + tau * (rec.r - rec.q)) / a;
  const V d2 = d1 - a;
  const V Er = alo_exp(-(rec.r * tau));
  const V Eq = alo_exp(-(rec.q * tau));
  V pdf1, unused;
  const V n1 = alo_norm_cdf_pdf(-d1, pdf1);  // N(-d1); φ(-d1) = φ(d1)
  const V n2 = alo_norm_cdf_pdf(-d2, unused);
  QdEuropean<V> o;
  o.p = rec.K * Er * n2 - B * Eq * n1;
  o.delta = -(Eq * n1);
  o.theta = rec.sigma * B * Eq * pdf1 / (bc<V>(2.0) * sq) - rec.r * rec.K * Er * n2 + rec.q * B * Eq * n1;
  o.nu = pdf1 * Eq / a;
  return o;
}

// The option's constants of the QD+ boundary: α = 2r/σ², ω = 2(r − q)/σ², the perpetual exponent and
// boundary, and X' = rK/q when r < q, else K.
template <class V>
struct QdOption {
  V alpha, omega, om1, b_inf, Xp;
};

template <class V>
TN_LANE_INLINE QdOption<V> alo_qd_option(const PutRec<V>& rec) noexcept {
  const V K = rec.K, r = rec.r, q = rec.q, sigma = rec.sigma;
  QdOption<V> o;
  const V ss = sigma * sigma;
  o.alpha = (bc<V>(2.0) * r) / ss;
  o.omega = (bc<V>(2.0) * (r - q)) / ss;
  o.om1 = o.omega - bc<V>(1.0);
  const V lam_inf = (-L::sqrt(bc<V>(4.0) * o.alpha + o.om1 * o.om1) - o.om1) * bc<V>(0.5);
  o.b_inf = (lam_inf * K) / (lam_inf - bc<V>(1.0));
  o.Xp = L::select(L::lt(r, q), (r * K) / q, K);
  return o;
}

// The state of one node of the QD+ iteration: the estimate Y and the constants of its correction steps.
template <class V>
struct QdNode {
  V tau, Y, h, lam, c1, c2;
};

template <class V>
TN_LANE_INLINE QdNode<V> alo_qd_seed(const PutRec<V>& rec, const QdOption<V>& o, V tau) noexcept {
  const V r = rec.r, q = rec.q, sigma = rec.sigma;
  QdNode<V> nd;
  nd.tau = tau;
  const V J = (((r - q) * tau - bc<V>(2.0) * sigma * L::sqrt(tau)) * o.Xp) / (o.Xp - o.b_inf);
  nd.Y = o.b_inf + (o.Xp - o.b_inf) * alo_exp(J);
  nd.h = bc<V>(1.0) - alo_exp(-(r * tau));
  const V root = L::sqrt(o.om1 * o.om1 + bc<V>(4.0) * o.alpha / nd.h);
  nd.lam = (-root - o.om1) * bc<V>(0.5);
  const V lam_d = o.alpha / (nd.h * nd.h * root);
  const V den0 = bc<V>(2.0) * nd.lam + o.omega - bc<V>(1.0);
  nd.c1 = o.alpha * (bc<V>(1.0) - nd.h) / den0;
  nd.c2 = lam_d / den0;
  return nd;
}

// One correction step of a node's estimate.
template <class V>
TN_LANE_INLINE void alo_qd_step(const PutRec<V>& rec, const QdOption<V>& o, QdNode<V>& nd) noexcept {
  const V K = rec.K, r = rec.r, Y = nd.Y, h = nd.h;
  const QdEuropean<V> e = alo_qd_european(rec, Y, nd.tau);
  const V prem = (Y - K) * bc<V>(-1.0) - e.p;
  const V lam_c = nd.lam - nd.c1 * (nd.c2 + (bc<V>(1.0) / h + e.theta / (prem * ((bc<V>(1.0) - h) * r))));
  const V md = bc<V>(-1.0) - e.delta;
  const V num = prem * lam_c - Y * md;
  const V den = (lam_c - bc<V>(1.0)) * md + Y * e.nu;
  V Yn = Y - num / den;
  const V half = Y * bc<V>(0.5);
  Yn = L::select(L::lt(Yn, half), (Y + half) * bc<V>(0.5), Yn);
  Yn = L::select(L::gt(Yn, o.Xp), (Y + o.Xp) * bc<V>(0.5), Yn);
  nd.Y = Yn;
}

template <class V>
TN_LANE_INLINE V alo_qd_boundary(const PutRec<V>& rec, V tau, int32_t steps) noexcept {
  const QdOption<V> o = alo_qd_option(rec);
  QdNode<V> nd = alo_qd_seed(rec, o, tau);
  for (int32_t s = 0; s < steps; ++s) alo_qd_step(rec, o, nd);
  return nd.Y;
}

// ---- the fixed-point map ---------------------------------------------------------------------------

// Largest |a - b| over lanes, skipping NaN (the maximum starts at 0).
template <class V>
TN_LANE_INLINE V max_change(V acc, V a, V b) noexcept {
  const V d = L::abs(a - b);
  return L::select(L::gt(d, acc), d, acc);
}

// The parts of the plain map that do not depend on the boundary, per (node i, point j): the discount factors
// e^(−r·u), e^(−q·u), (r − q)·u and v = σ·√τ_i·√s_j; per node the discount factors e^(−r·τ_i), e^(−q·τ_i).
// Built once per stage with the same expressions as the sweep, so a sweep gives the same bits with or
// without it.
template <class V>
struct SweepPlan {
  V ar[32 * 64], aq[32 * 64], rqu[32 * 64], v[32 * 64];
  V node_er[33], node_eq[33];  // e^(−r·τ_i), e^(−q·τ_i)
};

template <class V>
inline void alo_sweep_plan(const AloNodeView& ns, const PutRec<V>& p, SweepPlan<V>& plan) noexcept {
  const V rq = p.r - p.q;
  for (int i = 1; i <= ns.N; ++i) {
    const V tau = p.T * bc<V>(ns.x2[i]);
    const V st = p.sqrtT * bc<V>(ns.x[i]);
    for (int j = 0; j < ns.G1; ++j) {
      const size_t ij = static_cast<size_t>(i - 1) * ns.G1 + j;
      const V u = tau * bc<V>(ns.y2[j]);
      plan.v[ij] = p.sigma * (st * bc<V>(ns.y[j]));
      plan.rqu[ij] = rq * u;
      plan.ar[ij] = alo_exp(-(p.r * u));
      plan.aq[ij] = alo_exp(-(p.q * u));
    }
    plan.node_er[i] = alo_exp(-(p.r * tau));
    plan.node_eq[i] = alo_exp(-(p.q * tau));
  }
}

// The calling thread's scratch (alo_stage_scratch_reserve) when it holds at least `bytes` bytes, 64-byte
// aligned; else NULL. Never allocates. One stage uses it at a time.
void* alo_stage_scratch(std::size_t bytes) noexcept;

// The same boundary-independent parts on a jet, for the Newton sweeps of a jet chain (all of one stage's
// iterations read them): per (node i, point j) at (i − 1)·m + j the jets v, 1/v, (r − q)·u, e^(−r·u),
// e^(−q·u); per node i the jets τ_i, st_i, t_i, 1/t_i, (r − q)·τ_i, e^(−r·τ_i), e^(−q·τ_i) and st_i/σ.
// Built with the sweep's own expressions, so a sweep gives the same bits with or without it.
template <class N>
struct JetSweepPlan {
  N *v, *rv, *rqu, *ar, *aq;
  N *tau, *st, *t, *rt, *rqt, *er, *eq, *sts;

  static constexpr std::size_t bytes(int n, int m) noexcept {
    return sizeof(N) * (5 * static_cast<std::size_t>(n) * m + 8 * (static_cast<std::size_t>(n) + 1));
  }
  // Lays the plan out over `mem` (bytes(n, m) bytes, aligned for N).
  void place(void* mem, int n, int m) noexcept {
    N* at = static_cast<N*>(mem);
    const std::size_t nm = static_cast<std::size_t>(n) * m, nodes = static_cast<std::size_t>(n) + 1;
    for (N** f : {&v, &rv, &rqu, &ar, &aq}) *f = at, at += nm;
    for (N** f : {&tau, &st, &t, &rt, &rqt, &er, &eq, &sts}) *f = at, at += nodes;
  }
};

template <class N>
inline void alo_jet_sweep_plan(const AloNodeView& ns, const PutRec<N>& p, JetSweepPlan<N>& plan) noexcept {
  using V = LaneOf<N>;
  const N rq = p.r - p.q;
  for (int i = 1; i <= ns.N; ++i) {
    const N tau = p.T * bc<V>(ns.x2[i]);
    const N st = p.sqrtT * bc<V>(ns.x[i]);
    const N t = p.sigma * st;
    plan.tau[i] = tau;
    plan.st[i] = st;
    plan.t[i] = t;
    plan.rt[i] = nrecip(t);
    plan.rqt[i] = rq * tau;
    plan.er[i] = nexp(-(p.r * tau));
    plan.eq[i] = nexp(-(p.q * tau));
    plan.sts[i] = ndiv(st, p.sigma);
    for (int j = 0; j < ns.G1; ++j) {
      const size_t ij = static_cast<size_t>(i - 1) * ns.G1 + j;
      const N u = tau * bc<V>(ns.y2[j]);
      plan.v[ij] = p.sigma * (st * bc<V>(ns.y[j]));
      plan.rv[ij] = nrecip(plan.v[ij]);
      plan.rqu[ij] = rq * u;
      plan.ar[ij] = nexp(-(p.r * u));
      plan.aq[ij] = nexp(-(p.q * u));
    }
  }
}

// The interpolated jets out[q] = Σ_k H[k]·w[q·width + k] (k = 1..n, in increasing k, every component) of
// kJ points. All kJ·C sums stay in registers and each weight is broadcast once for all components.
template <class N>
constexpr int jet_points_at_once() noexcept {
  constexpr int C = kComponents<N>;
  return C >= 5 ? 1 : C >= 3 ? 2 : 4;
}

template <int kJ, class N>
TN_LANE_INLINE void jet_interpolate(const N* H, const double* w, size_t width, int n, N* out) noexcept {
  using V = LaneOf<N>;
  constexpr int C = kComponents<N>;
  V s[kJ][C];
#pragma GCC unroll 4
  for (int q = 0; q < kJ; ++q) {
    const V wq = bc<V>(w[q * width + 1]);
#pragma GCC unroll 8
    for (int c = 0; c < C; ++c) s[q][c] = comp(H[1], c) * wq;
  }
#pragma GCC unroll 2
  for (int k = 2; k <= n; ++k) {
#pragma GCC unroll 4
    for (int q = 0; q < kJ; ++q) {
      const V wq = bc<V>(w[q * width + k]);
#pragma GCC unroll 8
      for (int c = 0; c < C; ++c) s[q][c] = s[q][c] + comp(H[k], c) * wq;
    }
  }
#pragma GCC unroll 4
  for (int q = 0; q < kJ; ++q)
#pragma GCC unroll 8
    for (int c = 0; c < C; ++c) comp(out[q], c) = s[q][c];
}

// The same sums for plain numbers: out[q] = Σ_k H[k]·w[q·width + k] of kJ points.
template <int kJ, class V>
TN_LANE_INLINE void plain_interpolate(const V* H, const double* w, size_t width, int n, V* out) noexcept {
  V s[kJ];
#pragma GCC unroll 8
  for (int q = 0; q < kJ; ++q) s[q] = H[1] * bc<V>(w[q * width + 1]);
  for (int k = 2; k <= n; ++k) {
    const V hk = H[k];
#pragma GCC unroll 8
    for (int q = 0; q < kJ; ++q) s[q] = s[q] + hk * bc<V>(w[q * width + k]);
  }
#pragma GCC unroll 8
  for (int q = 0; q < kJ; ++q) out[q] = s[q];
}

// The Jacobian's column sums acc_t[k − 1] = Σ_j c_t[j]·W[j·width + k] (from 0, in increasing j) for
// k = 1..n, two columns at a time so that each point's terms are read once for both; the third sum only
// when kThird.
template <bool kThird, class V>
inline void alo_column_sums(const double* rows, size_t width, int n, int m, const V* c0, const V* c1,
                            const V* c2, V* acc0, V* acc1, V* acc2) noexcept {
  int k = 1;
  for (; k + 1 <= n; k += 2) {
    V a0 = bc<V>(0.0), a1 = bc<V>(0.0), a2 = bc<V>(0.0), b0 = bc<V>(0.0), b1 = bc<V>(0.0), b2 = bc<V>(0.0);
    for (int j = 0; j < m; ++j) {
      const double* w = rows + static_cast<size_t>(j) * width + k;
      const V wa = bc<V>(w[0]), wb = bc<V>(w[1]);
      const V x0 = c0[j], x1 = c1[j];
      a0 = a0 + x0 * wa;
      b0 = b0 + x0 * wb;
      a1 = a1 + x1 * wa;
      b1 = b1 + x1 * wb;
      if constexpr (kThird) {
        const V x2 = c2[j];
        a2 = a2 + x2 * wa;
        b2 = b2 + x2 * wb;
      }
    }
    acc0[k - 1] = a0, acc0[k] = b0;
    acc1[k - 1] = a1, acc1[k] = b1;
    if constexpr (kThird) acc2[k - 1] = a2, acc2[k] = b2;
  }
  for (; k <= n; ++k) {
    V a0 = bc<V>(0.0), a1 = bc<V>(0.0), a2 = bc<V>(0.0);
    for (int j = 0; j < m; ++j) {
      const V wk = bc<V>(rows[static_cast<size_t>(j) * width + k]);
      a0 = a0 + c0[j] * wk;
      a1 = a1 + c1[j] * wk;
      if constexpr (kThird) a2 = a2 + c2[j] * wk;
    }
    acc0[k - 1] = a0;
    acc1[k - 1] = a1;
    if constexpr (kThird) acc2[k - 1] = a2;
  }
}

// One Jacobi sweep of the map B = K·Num/Den over nodes 1..n: reads H[0..n], writes G[1..n]; with kJac the
// Jacobian of the value parts, jac[(i−1)·n + (k−1)] = ∂G_i/∂H_k. plan (plain numbers) or jplan (jets) hold
// the parts that do not depend on the boundary.
template <class N, bool kJac>
inline void alo_boundary_sweep(const AloNodeView& ns, const PutRec<N>& p, const N* H, N* G, int32_t form,
                               LaneOf<N>* jac, const SweepPlan<LaneOf<N>>* plan = nullptr,
                               const JetSweepPlan<N>* jplan = nullptr) noexcept {
  using V = LaneOf<N>;
  const int n = ns.N;
  const int m = ns.G1;
  const size_t width = static_cast<size_t>(n) + 1;
  const N zero = nzero_of(p.r);
  const N rq = p.r - p.q;
  const bool density = form == 0;

  for (int i = 1; i <= n; ++i) {
    const N Hi = H[i];
    const auto emask = L::gt(val(Hi), bc<V>(1e-24));
    const N e = nsel(emask, nsqrt(Hi), zero);
    const N tau = jplan != nullptr ? jplan->tau[i] : p.T * bc<V>(ns.x2[i]);
    const N st = jplan != nullptr ? jplan->st[i] : p.sqrtT * bc<V>(ns.x[i]);
    const N t = jplan != nullptr ? jplan->t[i] : p.sigma * st;
    const N rt = jplan != nullptr ? jplan->rt[i] : nrecip(t);
    const N rqt = jplan != nullptr ? jplan->rqt[i] : rq * tau;
    const N dp0 = rt * (rqt + (p.lnXK - e)) + t * bc<V>(0.5);
    const N dm0 = dp0 - t;

    N A0 = zero, A1 = zero, A2 = zero;
    V acc0[32], acc1[32], acc2[32];
    V se0 = bc<V>(0.0), se1 = bc<V>(0.0), se2 = bc<V>(0.0);
    if constexpr (kJac) {
      for (int k = 0; k < n; ++k) acc0[k] = acc1[k] = acc2[k] = bc<V>(0.0);
    }
    const double* rows = ns.M1 + static_cast<size_t>(i - 1) * m * width;
    // The interpolated boundary at every point, each sum in increasing k.
    N Hvs[64];
    if constexpr (kComponents<N> != 1) {
      // Jets: every component of a few points at once, so that each weight is read once per point and
      // enough independent sums are in flight.
      constexpr int kJ = jet_points_at_once<N>();
      for (int j = 0; j < m; j += kJ)
        jet_interpolate<kJ>(H, rows + static_cast<size_t>(j) * width, width, n, Hvs + j);
    } else {
      // Plain numbers: eight points at once, so that eight independent sums are in flight.
      int j = 0;
      for (; j + 8 <= m; j += 8)
        plain_interpolate<8>(H, rows + static_cast<size_t>(j) * width, width, n, Hvs + j);
      for (; j < m; j += 4) plain_interpolate<4>(H, rows + static_cast<size_t>(j) * width, width, n, Hvs + j);
    }
    // The Jacobian's sums over the points per column k (each still in increasing j), held in registers; both
    // point loops below end with them. The distribution form reads no third sum.
    [[maybe_unused]] const auto columnSums = [&](const V* c0, const V* c1, const V* c2) {
      if (density)
        alo_column_sums<true>(rows, width, n, m, c0, c1, c2, acc0, acc1, acc2);
      else
        alo_column_sums<false>(rows, width, n, m, c0, c1, c2, acc0, acc1, acc2);
    };
    if constexpr (kComponents<N> == 1) {
      // Plain numbers: the point loop split into phases over all m points, so that the long dependency
      // chains of neighbouring points (root, quotient, exponentials) overlap. Each value is formed by the
      // same operations as in the single loop below; the sums still run in increasing j.
      alignas(32) V gA[64], dmA[64], dpA[64], pmA[64], cpA[64], ppA[64];
      const V* pv = plan != nullptr ? plan->v + static_cast<size_t>(i - 1) * m : nullptr;
      const V* prqu = plan != nullptr ? plan->rqu + static_cast<size_t>(i - 1) * m : nullptr;
      const V* par = plan != nullptr ? plan->ar + static_cast<size_t>(i - 1) * m : nullptr;
      const V* paq = plan != nullptr ? plan->aq + static_cast<size_t>(i - 1) * m : nullptr;
      alignas(32) V vA[64], rquA[64], arA[64], aqA[64];
      if (plan == nullptr) {
        for (int j = 0; j < m; ++j) {
          const V u = tau * bc<V>(ns.y2[j]);
          vA[j] = p.sigma * (st * bc<V>(ns.y[j]));
          rquA[j] = rq * u;
          arA[j] = alo_exp(-(p.r * u));
          aqA[j] = alo_exp(-(p.q * u));
        }
        pv = vA;
        prqu = rquA;
        par = arA;
        paq = aqA;
      }
      for (int j = 0; j < m; ++j) {
        const V Hv = Hvs[j];
        const V g = L::select(L::gt(Hv, bc<V>(1e-24)), L::sqrt(Hv), zero);
        gA[j] = g;
        const V v = pv[j];
        const V dm = ((g - e) + prqu[j]) / v - v * bc<V>(0.5);
        dmA[j] = dm;
        dpA[j] = dm + v;
      }
      // Densities, Mills ratios and distribution values as separate passes (each a short chain per point).
      alo_norm_pdf_batch(dmA, pmA, m);
      alo_norm_pdf_batch(dpA, ppA, m);
      alignas(32) V CpA[64];
      alo_mills_batch(dpA, CpA, m);
      for (int j = 0; j < m; ++j) CpA[j] = alo_norm_cdf_from(dpA[j], CpA[j], ppA[j]);
      if (!density) {
        alo_mills_batch(dmA, cpA, m);
        for (int j = 0; j < m; ++j) cpA[j] = alo_norm_cdf_from(dmA[j], cpA[j], pmA[j]);
      }
      for (int j = 0; j < m; ++j) {
        const V ar = par[j], aq = paq[j];
        const V wj = bc<V>(ns.w[j]);
        const V swj = bc<V>(ns.y[j] * ns.w[j]);
        if (density) {
          A0 = A0 + (ar * pmA[j]) * wj;
          A1 = A1 + (aq * CpA[j]) * swj;
          A2 = A2 + (ppA[j] * aq) * wj;
        } else {
          A0 = A0 + (ar * cpA[j]) * swj;
          A1 = A1 + (aq * CpA[j]) * swj;
        }
      }
      if constexpr (kJac) {
        alignas(32) V c0A[64], c1A[64], c2A[64];
        for (int j = 0; j < m; ++j) {
          const V ar = par[j], aq = paq[j];
          const V wj = bc<V>(ns.w[j]);
          const V swj = bc<V>(ns.y[j] * ns.w[j]);
          V D0, D1, D2 = bc<V>(0.0);
          if (density) {
            D0 = ar * (-(dmA[j] * pmA[j])) * wj;
            D1 = aq * ppA[j] * swj;
            D2 = -(dpA[j] * ppA[j]) * aq * wj;
          } else {
            D0 = ar * pmA[j] * swj;
            D1 = aq * ppA[j] * swj;
          }
          // ∂d±/∂g = 1/v, ∂g/∂Hv = 1/(2g) above the floor, ∂Hv/∂H_k = W_k; ∂d±/∂e = −1/v.
          const V iv = bc<V>(1.0) / pv[j];
          const V dg = L::select(L::gt(Hvs[j], bc<V>(1e-24)), bc<V>(0.5) / gA[j], bc<V>(0.0));
          const V cg = iv * dg;
          c0A[j] = D0 * cg;
          c1A[j] = D1 * cg;
          c2A[j] = D2 * cg;
          se0 = se0 - D0 * iv;
          se1 = se1 - D1 * iv;
          se2 = se2 - D2 * iv;
        }
        columnSums(c0A, c1A, c2A);
      }
    } else {
      // Jets: the point loop in passes as for plain numbers. The d± jets of every point first, then the
      // densities and distribution values of their value parts in batches (each a short chain per point),
      // then the jets composed from them and the sums, in increasing j. Each value takes the operations of
      // npdf and ncdf_pdf on the jet.
      alignas(32) N dmJ[64], dpJ[64], arJ[64], aqJ[64];
      alignas(32) V xm[64], xp[64], pmA[64], ppA[64], CpA[64], CmA[64], ivA[64], dgA[64];
      const size_t i0 = static_cast<size_t>(i - 1) * m;
      const N* par = jplan != nullptr ? jplan->ar + i0 : arJ;
      const N* paq = jplan != nullptr ? jplan->aq + i0 : aqJ;
      if (jplan == nullptr) {
        alignas(32) V er[64], eq[64];
        for (int j = 0; j < m; ++j) {
          const N u = tau * bc<V>(ns.y2[j]);
          arJ[j] = -(p.r * u);
          aqJ[j] = -(p.q * u);
          er[j] = val(arJ[j]);
          eq[j] = val(aqJ[j]);
        }
        alo_exp_batch(er, m);
        alo_exp_batch(eq, m);
        for (int j = 0; j < m; ++j) {
          arJ[j] = nexp_from(arJ[j], er[j]);
          aqJ[j] = nexp_from(aqJ[j], eq[j]);
        }
      }
      for (int j = 0; j < m; ++j) {
        const N& Hv = Hvs[j];
        const auto gmask = L::gt(val(Hv), bc<V>(1e-24));
        // nsqrt(Hv) with its reciprocal root kept for ∂g/∂Hv: 0.5/√Hv is (1/√Hv)·0.5 exactly, a power of two
        // scaling a root that is neither tiny nor huge above the floor.
        const V root = L::sqrt(val(Hv));
        const V iroot = bc<V>(1.0) / root;
        const V iroot3 = iroot * iroot * iroot;
        const N g = nsel(gmask,
                         compose(Hv, root, iroot * bc<V>(0.5), iroot3 * bc<V>(-0.125),
                                 iroot3 * iroot * iroot * bc<V>(0.0625)),
                         zero);
        N v, rv, rqu;
        if (jplan != nullptr) {
          v = jplan->v[i0 + j];
          rv = jplan->rv[i0 + j];
          rqu = jplan->rqu[i0 + j];
        } else {
          const N u = tau * bc<V>(ns.y2[j]);
          v = p.sigma * (st * bc<V>(ns.y[j]));
          rv = nrecip(v);
          rqu = rq * u;
        }
        // ndiv(x, v) is x · nrecip(v), and 1/v the value part of nrecip(v).
        dmJ[j] = ((g - e) + rqu) * rv - v * bc<V>(0.5);
        dpJ[j] = dmJ[j] + v;
        xm[j] = val(dmJ[j]);
        xp[j] = val(dpJ[j]);
        ivA[j] = val(rv);
        dgA[j] = L::select(gmask, iroot * bc<V>(0.5), bc<V>(0.0));
      }
      alo_norm_pdf_batch(xm, pmA, m);
      alo_norm_pdf_batch(xp, ppA, m);
      alo_mills_batch(xp, CpA, m);
      for (int j = 0; j < m; ++j) CpA[j] = alo_norm_cdf_from(xp[j], CpA[j], ppA[j]);
      if (!density) {
        alo_mills_batch(xm, CmA, m);
        for (int j = 0; j < m; ++j) CmA[j] = alo_norm_cdf_from(xm[j], CmA[j], pmA[j]);
      }
      [[maybe_unused]] alignas(32) V jc0[64], jc1[64], jc2[64];
      for (int j = 0; j < m; ++j) {
        const N& dm = dmJ[j];
        const N& dpl = dpJ[j];
        const N& ar = par[j];
        const N& aq = paq[j];
        const V wj = bc<V>(ns.w[j]);
        const V swj = bc<V>(ns.y[j] * ns.w[j]);
        V D0, D1, D2 = bc<V>(0.0);
        if (density) {
          const N phm = npdf_from(dm, pmA[j]);
          N Php, php;
          ncdf_pdf_from(dpl, CpA[j], ppA[j], Php, php);
          A0 = A0 + (ar * phm) * wj;
          A1 = A1 + (aq * Php) * swj;
          A2 = A2 + (php * aq) * wj;
          if constexpr (kJac) {
            D0 = val(ar) * (-(val(dm) * val(phm))) * wj;
            D1 = val(aq) * val(php) * swj;
            D2 = -(val(dpl) * val(php)) * val(aq) * wj;
          }
        } else {
          N Phm, phm, Php, php;
          ncdf_pdf_from(dm, CmA[j], pmA[j], Phm, phm);
          ncdf_pdf_from(dpl, CpA[j], ppA[j], Php, php);
          A0 = A0 + (ar * Phm) * swj;
          A1 = A1 + (aq * Php) * swj;
          if constexpr (kJac) {
            D0 = val(ar) * val(phm) * swj;
            D1 = val(aq) * val(php) * swj;
          }
        }
        if constexpr (kJac) {
          // ∂d±/∂g = 1/v, ∂g/∂Hv = 1/(2g) above the floor, ∂Hv/∂H_k = W_k; ∂d±/∂e = −1/v.
          const V iv = ivA[j];
          const V cg = iv * dgA[j];
          jc0[j] = D0 * cg;
          jc1[j] = D1 * cg;
          jc2[j] = D2 * cg;
          se0 = se0 - D0 * iv;
          se1 = se1 - D1 * iv;
          se2 = se2 - D2 * iv;
        }
      }
      if constexpr (kJac) {
        columnSums(jc0, jc1, jc2);
      }
    }

    N Er, Eq;
    if constexpr (kComponents<N> == 1) {
      if (plan != nullptr) {
        Er = plan->node_er[i];
        Eq = plan->node_eq[i];
      }
    }
    if (jplan != nullptr) {
      Er = jplan->er[i];
      Eq = jplan->eq[i];
    } else if (kComponents<N> != 1 || plan == nullptr) {
      Er = nexp(-(p.r * tau));
      Eq = nexp(-(p.q * tau));
    }
    N Num, Den;
    V phm0v = bc<V>(0.0), php0v = bc<V>(0.0);
    N sts = zero;
    if (density) {
      sts = jplan != nullptr ? jplan->sts[i] : ndiv(st, p.sigma);
      N Php0, php0;
      ncdf_pdf(dp0, Php0, php0);
      const N phm0 = npdf(dm0);
      Num = rt * Er * phm0 + p.r * sts * A0;
      Den = Eq * (rt * php0 + Php0) + p.q * (tau * A1 + sts * A2);
      phm0v = val(phm0);
      php0v = val(php0);
    } else {
      N Phm0, phm0, Php0, php0;
      ncdf_pdf(dm0, Phm0, phm0);
      ncdf_pdf(dp0, Php0, php0);
      Num = Er * Phm0 + p.r * tau * A0;
      Den = Eq * Php0 + p.q * tau * A1;
      phm0v = val(phm0);
      php0v = val(php0);
    }
    const N B = ndiv(p.K * Num, Den);
    const N Lg = nlog(ndiv(B, p.X));
    const auto lmask = L::lt(val(Lg), bc<V>(0.0));
    G[i] = nsel(lmask, Lg * Lg, zero);

    if constexpr (kJac) {
      const V numv = val(Num), denv = val(Den), Bv = val(B), Lv = val(Lg);
      const V Kv = val(p.K), rv = val(p.r), qv = val(p.q), tauv = val(tau), stsv = val(sts), rtv = val(rt);
      const V factor = L::select(lmask, (bc<V>(2.0) * Lv / Bv) * (Kv / (denv * denv)), bc<V>(0.0));
      const V dedh = L::select(emask, bc<V>(0.5) / val(e), bc<V>(0.0));
      const V dd0 = -rtv * dedh;  // ∂d±0/∂H_i through e
      V dnum_e, dden_e;
      if (density) {
        const V Erv = val(Er), Eqv = val(Eq);
        dnum_e = rtv * Erv * (-(val(dm0) * phm0v)) * dd0 + rv * stsv * (se0 * dedh);
        dden_e = Eqv * (rtv * (-(val(dp0) * php0v)) + php0v) * dd0 +
                 qv * (tauv * (se1 * dedh) + stsv * (se2 * dedh));
      } else {
        dnum_e = val(Er) * phm0v * dd0 + rv * tauv * (se0 * dedh);
        dden_e = val(Eq) * php0v * dd0 + qv * tauv * (se1 * dedh);
      }
      V* jrow = jac + static_cast<size_t>(i - 1) * n;
      for (int k = 1; k <= n; ++k) {
        V dnum, dden;
        if (density) {
          dnum = rv * stsv * acc0[k - 1];
          dden = qv * (tauv * acc1[k - 1] + stsv * acc2[k - 1]);
        } else {
          dnum = rv * tauv * acc0[k - 1];
          dden = qv * tauv * acc1[k - 1];
        }
        if (k == i) {
          dnum = dnum + dnum_e;
          dden = dden + dden_e;
        }
        jrow[k - 1] = factor * (denv * dnum - numv * dden);
      }
    }
  }
}

// ---- Newton correction -------------------------------------------------------------------------------

// A = I − J factorised in place with partial pivoting per lane (the first strictly largest pivot wins);
// piv[c] is the pivot row of column c, stored as a double.
template <class V>
inline void alo_lu_factor(int n, V* A, V* piv) noexcept {
  constexpr int kL = L::lanes_of<V>;
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < n; ++k) {
      V& a = A[i * n + k];
      a = (i == k ? bc<V>(1.0) : bc<V>(0.0)) - a;
    }
  for (int c = 0; c < n; ++c) {
    V best = L::abs(A[c * n + c]);
    V prow = bc<V>(static_cast<double>(c));
    for (int row = c + 1; row < n; ++row) {
      const V mag = L::abs(A[row * n + c]);
      const auto better = L::gt(mag, best);
      best = L::select(better, mag, best);
      prow = L::select(better, bc<V>(static_cast<double>(row)), prow);
    }
    piv[c] = prow;
    for (int l = 0; l < kL; ++l) {
      const int pr = static_cast<int>(L::get(prow, l));
      if (pr != c) {
        for (int k = 0; k < n; ++k) {
          const double x = L::get(A[c * n + k], l);
          L::set(A[c * n + k], l, L::get(A[pr * n + k], l));
          L::set(A[pr * n + k], l, x);
        }
      }
    }
    const V pinv = bc<V>(1.0) / A[c * n + c];
    for (int row = c + 1; row < n; ++row) {
      const V f = pinv * A[row * n + c];
      A[row * n + c] = f;
      for (int k = c + 1; k < n; ++k) A[row * n + k] = A[row * n + k] - f * A[c * n + k];
    }
  }
}

// Solves (I − J)·δ = G − H per component with the LU factors; the candidates H + δ (value parts floored at
// 0, NaN kept) replace G[1..n] in the lanes of `accept` whose candidates are all finite.
template <class N>
inline void alo_newton_update(int n, const LaneOf<N>* A, const LaneOf<N>* piv, const N* H, N* G,
                              L::MaskOf<LaneOf<N>> accept) noexcept {
  using V = LaneOf<N>;
  constexpr int C = kComponents<N>;
  constexpr int kL = L::lanes_of<V>;
  N cand[kMaxNodes];
  auto finite = L::broadcast_mask<kL>(true);
  for (int c = 0; c < C; ++c) {
    V b[kMaxNodes];
    for (int k = 0; k < n; ++k) b[k] = comp(G[k + 1], c) - comp(H[k + 1], c);
    for (int col = 0; col + 1 < n; ++col) {
      for (int l = 0; l < kL; ++l) {
        const int pr = static_cast<int>(L::get(piv[col], l));
        if (pr != col) {
          const double x = L::get(b[col], l);
          L::set(b[col], l, L::get(b[pr], l));
          L::set(b[pr], l, x);
        }
      }
    }
    for (int i = 1; i < n; ++i) {
      V s = b[i];
      for (int k = 0; k < i; ++k) s = s - A[i * n + k] * b[k];
      b[i] = s;
    }
    for (int i = n - 1; i >= 0; --i) {
      V s = b[i];
      for (int k = i + 1; k < n; ++k) s = s - A[i * n + k] * b[k];
      b[i] = s / A[i * n + i];
    }
    for (int k = 0; k < n; ++k) {
      V x = comp(H[k + 1], c) + b[k];
      if (c == 0) x = L::select(L::lt(x, bc<V>(0.0)), bc<V>(0.0), x);
      comp(cand[k], c) = x;
      // finite: x − x is 0 exactly for finite x, NaN otherwise
      finite = L::mask_and(finite, L::eq(x - x, bc<V>(0.0)));
    }
  }
  const auto take = L::mask_and(accept, finite);
  for (int k = 0; k < n; ++k) G[k + 1] = nsel(take, cand[k], G[k + 1]);
}

// ---- the boundary stage ------------------------------------------------------------------------------

// Boundary of every chain: initial boundary (QD+) or the warm values of buf, plain sweeps in doubles, then
// Newton iterations on the chain's number type with the exact Jacobian of the value parts. buf[0..n] holds
// the result; node 0 is 0. Lanes outside `active` take part in the arithmetic but decide nothing.
template <class N>
inline void alo_boundary_stage(const AloNodeView& ns, const AloGroupParams& row, const PutRec<N>& rec, N* buf,
                               L::MaskOf<LaneOf<N>> warm, L::MaskOf<LaneOf<N>> active_in) noexcept {
  using V = LaneOf<N>;
  using M = L::MaskOf<V>;
  constexpr int C = kComponents<N>;
  constexpr int kL = L::lanes_of<V>;
  const int n = ns.N;
  const PutRec<V> pv = values(rec);

  V H[kMaxNodes], Gp[kMaxNodes];
  H[0] = bc<V>(0.0);
  Gp[0] = bc<V>(0.0);
  const bool any_cold = L::any(L::mask_andnot(active_in, warm)) || !L::any(active_in);
  if (any_cold) {
    // QD+ at every node, the correction steps taken node after node so that the nodes' chains overlap.
    const QdOption<V> qo = alo_qd_option(pv);
    QdNode<V> qn[kMaxNodes];
    for (int i = 1; i <= n; ++i) qn[i] = alo_qd_seed(pv, qo, pv.T * bc<V>(ns.x2[i]));
    for (int32_t s = 0; s < row.qd_steps; ++s)
      for (int i = 1; i <= n; ++i) alo_qd_step(pv, qo, qn[i]);
    for (int i = 1; i <= n; ++i) {
      const V lg = alo_log(qn[i].Y / pv.X);
      H[i] = L::select(warm, val(buf[i]), L::select(L::lt(lg, bc<V>(0.0)), lg * lg, bc<V>(1e-300)));
    }
  } else {
    for (int i = 1; i <= n; ++i) H[i] = L::select(warm, val(buf[i]), bc<V>(1e-300));
  }

  // The plan serves the plain sweeps and a plain chain's Newton sweeps; a jet chain that takes no plain sweep
  // (a warm single step) does without it.
  SweepPlan<V> plan;
  if (C == 1 || (row.fp_max_iter > 0 && L::any(active_in))) alo_sweep_plan(ns, pv, plan);
  const double tol1 = row.fp_tol > 0.0 ? row.fp_tol : row.tol;
  M active = active_in;
  int plain_count[kL] = {};
  for (int it = 0; it < row.fp_max_iter && L::any(active); ++it) {
    alo_boundary_sweep<V, false>(ns, pv, H, Gp, row.fp_form, nullptr, &plan);
    V d = bc<V>(0.0);
    for (int k = 1; k <= n; ++k) d = max_change(d, Gp[k], H[k]);
    for (int k = 1; k <= n; ++k) H[k] = L::select(active, Gp[k], H[k]);
    if constexpr (kAloCounters)
      for (int l = 0; l < kL; ++l) plain_count[l] += L::get(active, l) != 0;
    if (tol1 > 0.0) active = L::mask_andnot(active, L::lt(d, bc<V>(tol1)));
  }

  // Hand-over: values from the plain phase; derivative parts kept when warm, zero when cold.
  for (int i = 0; i <= n; ++i) {
    comp(buf[i], 0) = H[i];
    for (int c = 1; c < C; ++c) comp(buf[i], c) = L::select(warm, comp(buf[i], c), bc<V>(0.0));
  }

  N out[kMaxNodes];
  out[0] = buf[0];
  V jac[32 * 32];
  V piv[32];
  active = active_in;
  int newton_count[kL] = {};
  JetSweepPlan<N> jplan_mem{};
  const JetSweepPlan<N>* jplan = nullptr;
  for (int k = 0; k < row.newton_max_iter && L::any(active); ++k) {
    if constexpr (C == 1) {
      alo_boundary_sweep<N, true>(ns, rec, buf, out, row.fp_form, jac, &plan);
    } else {
      // A single step reads the boundary-free parts once: computing them in the sweep costs less than
      // storing them first.
      if (k == 0 && row.newton_max_iter > 1) {
        void* mem = alo_stage_scratch(JetSweepPlan<N>::bytes(n, ns.G1));
        if (mem != nullptr) {
          jplan_mem.place(mem, n, ns.G1);
          alo_jet_sweep_plan(ns, rec, jplan_mem);
          jplan = &jplan_mem;
        }
      }
      alo_boundary_sweep<N, true>(ns, rec, buf, out, row.fp_form, jac, nullptr, jplan);
    }
    alo_lu_factor(n, jac, piv);
    alo_newton_update(n, jac, piv, buf, out, active);
    V dv = bc<V>(0.0), dall = bc<V>(0.0);
    for (int i = 1; i <= n; ++i) {
      dv = max_change(dv, comp(out[i], 0), comp(buf[i], 0));
      for (int c = 0; c < C; ++c) dall = max_change(dall, comp(out[i], c), comp(buf[i], c));
    }
    for (int i = 1; i <= n; ++i) buf[i] = nsel(active, out[i], buf[i]);
    if constexpr (kAloCounters)
      for (int l = 0; l < kL; ++l) newton_count[l] += L::get(active, l) != 0;
    V e = dall;
    if (row.value_test != 0) e = L::select(L::lt(dall, bc<V>(row.coef_tol)), dv, bc<V>(__builtin_inf()));
    if (row.tol > 0.0 && k >= row.min_newton_iter - 1)
      active = L::mask_andnot(active, L::lt(e, bc<V>(row.tol)));
  }

  if constexpr (kAloCounters) {
    AloCounters& ct = alo_counters();
    for (int l = 0; l < kL; ++l) {
      if (L::get(active_in, l) == 0) continue;
      ct.stage_lanes += 1;
      ct.plain_sweeps += plain_count[l];
      ct.newton_iters += newton_count[l];
      ct.plain_hist[plain_count[l] < 127 ? plain_count[l] : 127] += 1;
      ct.newton_hist[newton_count[l] < 31 ? newton_count[l] : 31] += 1;
    }
  }
}

// ---- the price stage --------------------------------------------------------------------------------

template <class N>
TN_LANE_INLINE N alo_european_put(const PutRec<N>& p) noexcept {
  using V = LaneOf<N>;
  const N a = p.sigma * p.sqrtT;
  const N d1 = ndiv(nlog(ndiv(p.S, p.K)) + (p.r - p.q) * p.T, a) + a * bc<V>(0.5);
  const N d2 = d1 - a;
  return (p.K * nexp(-(p.r * p.T))) * ncdf(-d2) - (p.S * nexp(-(p.q * p.T))) * ncdf(-d1);
}

// One chunk of the premium integral's points, value parts only: the caller fills the arguments (xm, xp of
// the distribution, er, eq of the exponentials), then run() takes the exponentials, densities (pm, pp) and
// Mills ratios (Rm, Rp) in batches.
template <class V>
struct AloPremiumChunk {
  alignas(32) V xm[64], xp[64], er[64], eq[64], pm[64], pp[64], Rm[64], Rp[64];
  void run(int cnt) noexcept {
    alo_exp_batch(er, cnt);
    alo_exp_batch(eq, cnt);
    alo_norm_pdf_batch(xm, pm, cnt);
    alo_norm_pdf_batch(xp, pp, cnt);
    alo_mills_batch(xm, Rm, cnt);
    alo_mills_batch(xp, Rp, cnt);
  }
};

// The American put: European value plus the premium integral over the boundary, or K − S when the spot is
// at or below the boundary at the valuation date.
template <class N>
inline N alo_american_put(const AloNodeView& ns, const PutRec<N>& p, const N* H, const N& pe) noexcept {
  using V = LaneOf<N>;
  const int n = ns.N;
  const size_t width = static_cast<size_t>(n) + 1;
  const N zero = nzero_of(p.r);
  const N L0 = nlog(ndiv(p.S, p.X));
  const N rK = p.r * p.K;
  const N qS = p.q * p.S;
  const N rq = p.r - p.q;
  N value = pe;
  if constexpr (kComponents<N> == 1) {
    // Plain numbers: the points in chunks of 64, each chunk in passes as in the sweep.
    for (int i0 = 0; i0 < ns.M; i0 += 64) {
      const int cnt = ns.M - i0 < 64 ? ns.M - i0 : 64;
      AloPremiumChunk<V> b;
      for (int c = 0; c < cnt; ++c) {
        const int i = i0 + c;
        const double* w_row = ns.M2 + static_cast<size_t>(i) * width;
        V Hi = H[1] * bc<V>(w_row[1]);
        for (int k = 2; k <= n; ++k) Hi = Hi + H[k] * bc<V>(w_row[k]);
        const V g = L::select(L::gt(Hi, bc<V>(1e-24)), L::sqrt(Hi), zero);
        const V tau = p.T * bc<V>(ns.c[i]);
        const V v = p.sigma * (p.sqrtT * bc<V>(ns.sqrtc[i]));
        const V dm = (L0 + g + rq * tau) / v - v * bc<V>(0.5);
        b.xm[c] = -dm;
        b.xp[c] = -(dm + v);
        b.er[c] = -(p.r * tau);
        b.eq[c] = -(p.q * tau);
      }
      b.run(cnt);
      for (int c = 0; c < cnt; ++c) {
        const V f = (rK * b.er[c]) * alo_norm_cdf_from(b.xm[c], b.Rm[c], b.pm[c]) -
                    (qS * b.eq[c]) * alo_norm_cdf_from(b.xp[c], b.Rp[c], b.pp[c]);
        value = value + (p.T * bc<V>(ns.w2[i0 + c])) * f;
      }
    }
  } else {
    // Jets: the same chunks and passes; the exponentials, densities and Mills ratios of the value parts in
    // batches, then the jets composed from them (the operations of nexp and ncdf on the jet).
    for (int i0 = 0; i0 < ns.M; i0 += 64) {
      const int cnt = ns.M - i0 < 64 ? ns.M - i0 : 64;
      alignas(32) N am[64], ap[64], ar[64], aq[64];
      AloPremiumChunk<V> b;
      for (int c = 0; c < cnt; ++c) {
        const int i = i0 + c;
        const double* w_row = ns.M2 + static_cast<size_t>(i) * width;
        N Hi = H[1] * bc<V>(w_row[1]);
        for (int k = 2; k <= n; ++k) Hi = Hi + H[k] * bc<V>(w_row[k]);
        const N g = nsel(L::gt(val(Hi), bc<V>(1e-24)), nsqrt(Hi), zero);
        const N tau = p.T * bc<V>(ns.c[i]);
        const N v = p.sigma * (p.sqrtT * bc<V>(ns.sqrtc[i]));
        const N dm = ndiv(L0 + g + rq * tau, v) - v * bc<V>(0.5);
        am[c] = -dm;
        ap[c] = -(dm + v);
        ar[c] = -(p.r * tau);
        aq[c] = -(p.q * tau);
        b.xm[c] = val(am[c]);
        b.xp[c] = val(ap[c]);
        b.er[c] = val(ar[c]);
        b.eq[c] = val(aq[c]);
      }
      b.run(cnt);
      for (int c = 0; c < cnt; ++c) {
        const N Nm = ncdf_from(am[c], alo_norm_cdf_from(b.xm[c], b.Rm[c], b.pm[c]), b.pm[c]);
        const N Np = ncdf_from(ap[c], alo_norm_cdf_from(b.xp[c], b.Rp[c], b.pp[c]), b.pp[c]);
        const N f = (rK * nexp_from(ar[c], b.er[c])) * Nm - (qS * nexp_from(aq[c], b.eq[c])) * Np;
        value = value + (p.T * bc<V>(ns.w2[i0 + c])) * f;
      }
    }
  }
  const V hn = val(H[n]);
  const V gn = L::select(L::gt(hn, bc<V>(1e-24)), L::sqrt(hn), bc<V>(0.0));
  const V bt = val(p.X) * alo_exp(-gn);
  return nsel(L::gt(val(p.S), bt), value, p.K - p.S);
}

// American value when the put-equivalent rate is positive, else the European value.
template <class N>
inline N alo_price_stage(const AloNodeView& ns, const PutRec<N>& p, const N* H) noexcept {
  using V = LaneOf<N>;
  const N pe = alo_european_put(p);
  const N am = alo_american_put(ns, p, H, pe);
  return nsel(L::gt(val(p.r), bc<V>(0.0)), am, pe);
}

// ---- warm starts --------------------------------------------------------------------------------------

// Cubic Taylor step of a stored σ-series by d; a negative value becomes 0.
template <class V>
TN_LANE_INLINE SigmaSeries<V> taylor_shift(const SigmaSeries<V>& s, V d) noexcept {
  SigmaSeries<V> r;
  const V c0 = s.c[0] + d * (s.c[1] + d * (s.c[2] + d * s.c[3]));
  r.c[0] = L::select(L::lt(c0, bc<V>(0.0)), bc<V>(0.0), c0);
  r.c[1] = s.c[1] + d * (bc<V>(2.0) * s.c[2] + bc<V>(3.0) * s.c[3] * d);
  r.c[2] = s.c[2] + bc<V>(3.0) * s.c[3] * d;
  r.c[3] = s.c[3];
  return r;
}

}  // namespace tn::alo
