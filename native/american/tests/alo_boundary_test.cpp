// The exercise-boundary machinery: the initial boundary, the fixed-point map and its Jacobian, the Newton
// correction, the stages on every number type and their four-lane builds.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "chains.h"

namespace {

namespace A = tn::alo;
namespace L = tn::lane;
using A::BoundaryJet;
using A::PutRec;
using A::SigmaSeries;

uint64_t bits(double x) {
  return std::bit_cast<uint64_t>(x);
}

struct Put {
  double K, r, q, sigma, T;
};

PutRec<double> rec_of(const Put& p) {
  PutRec<double> r{};
  r.S = p.K;
  r.K = p.K;
  r.r = p.r;
  r.q = p.q;
  r.sigma = p.sigma;
  r.T = p.T;
  A::put_setup(r);
  return r;
}

// Converged plain boundary of the price chain.
std::vector<double> converged(const Put& p, int g) {
  std::vector<double> buf(A::kMaxNodes, 0.0);
  A::alo_boundary_stage(tn::alo_tables()->view[g], A::alo_group_params[g], rec_of(p), buf.data(), int64_t{0},
                        int64_t{-1});
  return buf;
}

TEST(AloBoundary, QdPlusWorkedValues) {
  struct Case {
    double K, r, q, sigma, tau;
    int steps;
    double want;
  } cases[] = {
      {100, 0.03, 0.05, 0.25, 1, 0, 41.00604774}, {100, 0.03, 0.05, 0.25, 1, 6, 49.89633637},
      {120, 0.05, 0.0, 0.2, 2, 0, 92.43254971},   {120, 0.05, 0.0, 0.2, 2, 6, 92.63960245},
      {100, 0.1, 0.0, 0.05, 2, 0, 240.7319409},   {100, 0.1, 0.0, 0.05, 2, 1, 170.3659704},
      {100, 0.1, 0.0, 0.05, 2, 6, 98.77037624},
  };
  // Half a unit of the tenth significant digit.
  for (const Case& c : cases) {
    const PutRec<double> r = rec_of({c.K, c.r, c.q, c.sigma, 1.0});
    const double got = A::alo_qd_boundary(r, c.tau, c.steps);
    const double unit = std::pow(10.0, std::floor(std::log10(c.want)) - 9);
    EXPECT_NEAR(got, c.want, 0.5 * unit) << c.K << " " << c.r << " " << c.steps;
  }
  // r = 0: h = 0 and the corrected estimate is NaN (the stage then starts at 1e-300).
  EXPECT_TRUE(std::isnan(A::alo_qd_boundary(rec_of({100, 0.0, 0.02, 0.2, 1}), 1.0, 6)));
}

TEST(AloBoundary, WorkedBoundaries) {
  // Values to the digits given: the tolerance is half a unit of the last digit.
  struct Case {
    Put p;
    int g;
    double H, H_tol, B, B_tol;
  } cases[] = {
      {{100, 0.05, 0.02, 0.3, 1}, 1, 0.1739474091, 5e-11, 65.8974771, 5e-8},
      {{100, 0.05, 0.02, 0.3, 1}, 0, 0.1739473960, 5e-11, 0, 0},
      {{100, 0.02, 0.06, 0.25, 2}, 1, 0.04024343522, 5e-12, 27.27444634, 5e-9},
      {{100, 0.02, 0.06, 0.25, 2}, 0, 0.04024343478, 5e-12, 0, 0},
  };
  for (const Case& c : cases) {
    const std::vector<double> b = converged(c.p, c.g);
    const int n = tn::alo_tables()->view[c.g].N;
    EXPECT_NEAR(b[n], c.H, c.H_tol) << c.g;
    EXPECT_EQ(b[0], 0.0);
    if (c.B > 0) {
      EXPECT_NEAR(rec_of(c.p).X * std::exp(-std::sqrt(b[n])), c.B, c.B_tol);
    }
  }
}

// The Jacobian of both forms against central differences of the plain sweep.
TEST(AloBoundary, JacobianMatchesDifferences) {
  for (int g : {0, 3}) {  // density form, distribution-function form
    for (const Put& p :
         {Put{100, 0.05, 0.02, 0.3, 1}, Put{100, 0.02, 0.06, 0.25, 2}, Put{100, 0.08, 0.0, 0.15, 3}}) {
      const tn::AloNodeView& ns = tn::alo_tables()->view[g];
      const int n = ns.N;
      const PutRec<double> r = rec_of(p);
      // A boundary off the fixed point whose interpolant is linear in √(τ/T) (exactly reproduced, never
      // clipped at 0), so that the map is smooth around it.
      std::vector<double> H = converged(p, g), G(A::kMaxNodes), Gp(A::kMaxNodes), Gm(A::kMaxNodes);
      const double top = H[n];
      for (int k = 1; k <= n; ++k) H[k] = top * ns.x[k];
      std::vector<double> J(32 * 32);
      A::alo_boundary_sweep<double, true>(ns, r, H.data(), G.data(), A::alo_group_params[g].fp_form,
                                          J.data());
      for (int k = 1; k <= n; ++k) {
        // Richardson-extrapolated central differences with a step relative to the node's own value (H_1
        // is tiny, and √ bends sharply there).
        const double h = 3e-4 * H[k];
        auto diff = [&](double step, std::vector<double>& out) {
          std::vector<double> Hp = H, Hm = H;
          Hp[k] += step;
          Hm[k] -= step;
          A::alo_boundary_sweep<double, false>(ns, r, Hp.data(), Gp.data(), A::alo_group_params[g].fp_form,
                                               nullptr);
          A::alo_boundary_sweep<double, false>(ns, r, Hm.data(), Gm.data(), A::alo_group_params[g].fp_form,
                                               nullptr);
          for (int i = 1; i <= n; ++i) out[i] = (Gp[i] - Gm[i]) / (2 * step);
        };
        std::vector<double> d1(A::kMaxNodes), d2(A::kMaxNodes);
        // Rounding in the differences: a few ulps of the largest output over the step.
        double gmax = 0.0;
        for (int i = 1; i <= n; ++i) gmax = std::max(gmax, std::fabs(G[i]));
        const double noise = 40 * 2.2e-16 * gmax / (h / 2);
        diff(h, d1);
        diff(h / 2, d2);
        for (int i = 1; i <= n; ++i) {
          const double fd = d2[i] + (d2[i] - d1[i]) / 3;
          const double jac = J[(i - 1) * n + (k - 1)];
          EXPECT_NEAR(jac, fd, 1e-6 * std::fabs(fd) + noise) << "g " << g << " i " << i << " k " << k;
        }
      }
    }
  }
}

// A sweep gives the same bits with and without its precomputed plan.
TEST(AloBoundary, PlanDoesNotChangeTheSweep) {
  const Put p{100, 0.05, 0.02, 0.3, 1};
  for (int g : {0, 3}) {
    const tn::AloNodeView& ns = tn::alo_tables()->view[g];
    const PutRec<double> r = rec_of(p);
    std::vector<double> H = converged(p, g), G1(A::kMaxNodes), G2(A::kMaxNodes);
    auto* plan = new A::SweepPlan<double>;
    A::alo_sweep_plan(ns, r, *plan);
    A::alo_boundary_sweep<double, false>(ns, r, H.data(), G1.data(), A::alo_group_params[g].fp_form, nullptr);
    A::alo_boundary_sweep<double, false>(ns, r, H.data(), G2.data(), A::alo_group_params[g].fp_form, nullptr,
                                         plan);
    for (int i = 1; i <= ns.N; ++i) EXPECT_EQ(bits(G1[i]), bits(G2[i]));
    delete plan;
  }
}

// Starting from converged values with zero derivative parts, each Newton sweep settles one more order:
// the order-1 parts after the first sweep, σ² after the second, σ³ after the third.
TEST(AloBoundary, DerivativePartsSettleOrderByOrder) {
  const Put p{100, 0.05, 0.02, 0.3, 1};
  for (int g : {0, 3}) {
    const tn::AloNodeView& ns = tn::alo_tables()->view[g];
    const A::AloGroupParams& row = A::alo_group_params[g];
    const int n = ns.N;
    PutRec<BoundaryJet<double>> jr;
    using BJ = BoundaryJet<double>;
    auto seed = [](double v, int c) {
      BJ j = A::constant<BJ>(v);
      if (c > 0) j.c[c] = 1.0;
      return j;
    };
    jr.S = seed(p.K, 0);
    jr.K = seed(p.K, 0);
    jr.r = seed(p.r, 5);
    jr.q = seed(p.q, 6);
    jr.sigma = seed(p.sigma, 1);
    jr.T = seed(p.T, 4);
    A::put_setup(jr);
    const std::vector<double> base = converged(p, g);
    BJ buf[A::kMaxNodes], out[A::kMaxNodes];
    for (int i = 0; i <= n; ++i) buf[i] = A::constant<BJ>(base[i]);
    out[0] = buf[0];
    // Central differences of the converged boundary in σ (orders 1..3), T, r, q.
    const double hs = 1e-3 * p.sigma;
    auto at = [&](Put q) { return converged(q, g); };
    std::vector<double> s1 = at({p.K, p.r, p.q, p.sigma + hs, p.T}),
                        s_1 = at({p.K, p.r, p.q, p.sigma - hs, p.T});
    std::vector<double> s2 = at({p.K, p.r, p.q, p.sigma + 2 * hs, p.T}),
                        s_2 = at({p.K, p.r, p.q, p.sigma - 2 * hs, p.T});
    std::vector<double> t1 = at({p.K, p.r, p.q, p.sigma, p.T * 1.001}),
                        t_1 = at({p.K, p.r, p.q, p.sigma, p.T * 0.999});
    std::vector<double> r1 = at({p.K, p.r + 1e-5, p.q, p.sigma, p.T}),
                        r_1 = at({p.K, p.r - 1e-5, p.q, p.sigma, p.T});
    std::vector<double> q1 = at({p.K, p.r, p.q + 1e-5, p.sigma, p.T}),
                        q_1 = at({p.K, p.r, p.q - 1e-5, p.sigma, p.T});
    double prev[A::kMaxNodes][7] = {};
    double J[32 * 32], piv[32];
    for (int sweep = 1; sweep <= 5; ++sweep) {
      A::alo_boundary_sweep<BJ, true>(ns, jr, buf, out, row.fp_form, J);
      A::alo_lu_factor(n, J, piv);
      A::alo_newton_update(n, J, piv, buf, out, int64_t{-1});
      for (int i = 1; i <= n; ++i) buf[i] = out[i];
      for (int i = n / 2; i <= n; ++i) {
        const double sc = std::max(1e-6, std::fabs(base[i]));
        if (sweep >= 1) {
          EXPECT_NEAR(buf[i].c[1], (s1[i] - s_1[i]) / (2 * hs), 1e-5 * sc / p.sigma) << "σ1 sweep " << sweep;
          EXPECT_NEAR(buf[i].c[4], (t1[i] - t_1[i]) / (0.002 * p.T), 1e-5 * sc) << "T sweep " << sweep;
          EXPECT_NEAR(buf[i].c[5], (r1[i] - r_1[i]) / 2e-5, 1e-4 * sc / 0.01) << "r sweep " << sweep;
          EXPECT_NEAR(buf[i].c[6], (q1[i] - q_1[i]) / 2e-5, 1e-4 * sc / 0.01) << "q sweep " << sweep;
        }
        const double d2 = (s1[i] - 2 * base[i] + s_1[i]) / (hs * hs) / 2;
        const double d3 = (s2[i] - 2 * s1[i] + 2 * s_1[i] - s_2[i]) / (2 * hs * hs * hs) / 6;
        if (sweep >= 2) {
          EXPECT_NEAR(buf[i].c[2], d2, 1e-3 * std::fabs(d2) + 1e-4 * sc) << "σ2 sweep " << sweep;
        }
        if (sweep == 1) {
          EXPECT_GT(std::fabs(buf[i].c[2] - d2), 1e-3 * std::fabs(d2)) << "σ2 not yet settled";
        }
        if (sweep >= 3) {
          EXPECT_NEAR(buf[i].c[3], d3, 2e-2 * std::fabs(d3) + 1e-3 * sc) << "σ3 sweep " << sweep;
        }
        if (sweep >= 4) {
          for (int c = 0; c < 7; ++c)
            EXPECT_NEAR(buf[i].c[c], prev[i][c], 1e-9 * std::max(1.0, std::fabs(prev[i][c]))) << "c " << c;
        }
        for (int c = 0; c < 7; ++c) prev[i][c] = buf[i].c[c];
      }
    }
  }
}

TEST(AloBoundary, NewtonUpdateGuards) {
  const int n = 4;
  double H[5] = {0, 0.1, 0.2, 0.3, 0.4}, G[5] = {0, 0.15, -0.5, 0.25, 0.45};
  // J = I makes I − J singular: the correction is not finite and the sweep's values stay.
  double J[16] = {}, piv[4];
  for (int i = 0; i < n; ++i) J[i * n + i] = 1.0;
  double G1[5];
  std::copy(G, G + 5, G1);
  A::alo_lu_factor(n, J, piv);
  A::alo_newton_update(n, J, piv, H, G1, int64_t{-1});
  for (int i = 0; i < 5; ++i) EXPECT_EQ(G1[i], G[i]);
  // J = 0: the candidate is G itself, and a negative value becomes 0.
  double Z[16] = {};
  std::copy(G, G + 5, G1);
  A::alo_lu_factor(n, Z, piv);
  A::alo_newton_update(n, Z, piv, H, G1, int64_t{-1});
  EXPECT_EQ(G1[2], 0.0);
  EXPECT_EQ(G1[1], G[1]);
  // A lane outside the accept mask keeps the sweep output.
  std::copy(G, G + 5, G1);
  A::alo_newton_update(n, Z, piv, H, G1, int64_t{0});
  EXPECT_EQ(G1[2], G[2]);
  // The pivot search takes the strictly largest row, the first one on a tie. J = I − A.
  double J1[4] = {0, 0, -3, 0};  // A = [[1, 0], [3, 1]]: pivot row 1
  double pv[2];
  A::alo_lu_factor(2, J1, pv);
  EXPECT_EQ(pv[0], 1.0);
  double J2[4] = {-1, 0, 2, 0};  // A = [[2, 0], [−2, 1]]: a tie, row 0
  A::alo_lu_factor(2, J2, pv);
  EXPECT_EQ(pv[0], 0.0);
}

TEST(AloBoundary, StageValuesAreNeverNegative) {
  for (int g = 0; g < 7; ++g)
    for (const Put& p : {Put{100, 0.05, 0.0, 0.2, 1}, Put{100, 0.1, 0.0, 0.05, 2},
                         Put{100, 0.02, 0.08, 0.6, 0.1}, Put{100, 0.03, 0.03, 0.3, 5}})
      for (double h : converged(p, g)) EXPECT_GE(h, 0.0) << g;
}

// Four different options in the lanes of a four-lane stage give the one-lane results bit for bit, on all
// three boundary number types.
TEST(AloBoundary, FourLaneStagesEqualOneLane) {
  const Put ps[4] = {{100, 0.06, 0.02, 0.25, 1.5},
                     {100, 0.02, 0.07, 0.35, 0.5},
                     {100, 0.05, 0.0, 0.2, 2},
                     {100, 0.04, 0.04, 0.4, 0.01}};
  for (int g = 0; g < 7; ++g) {
    const tn::AloNodeView& ns = tn::alo_tables()->view[g];
    const int n = ns.N;
    PutRec<L::V4> r4;
    PutRec<SigmaSeries<L::V4>> s4;
    for (int l = 0; l < 4; ++l) {
      const PutRec<double> r = rec_of(ps[l]);
      const double* src = &r.S;
      double* dst = &r4.S[0];
      for (int f = 0; f < 9; ++f) dst[f * 4 + l] = src[f];
    }
    // Plain price stage.
    L::V4 b4[A::kMaxNodes] = {};
    A::alo_boundary_stage(ns, A::alo_group_params[g], r4, b4, L::broadcast_mask<4>(false),
                          L::broadcast_mask<4>(true));
    for (int l = 0; l < 4; ++l) {
      const std::vector<double> one = converged(ps[l], g);
      for (int i = 0; i <= n; ++i) EXPECT_EQ(bits(b4[i][l]), bits(one[i])) << "g " << g << " lane " << l;
    }
    // σ-series stage of the implied-volatility chain, cold.
    auto seed_series = [](auto v, auto one) {
      using SS = decltype(A::constant<SigmaSeries<decltype(v)>>(v));
      SS s = A::constant<SS>(v);
      s.c[1] = one;
      return s;
    };
    s4.S = A::constant<SigmaSeries<L::V4>>(r4.S);
    s4.K = A::constant<SigmaSeries<L::V4>>(r4.K);
    s4.r = A::constant<SigmaSeries<L::V4>>(r4.r);
    s4.q = A::constant<SigmaSeries<L::V4>>(r4.q);
    s4.T = A::constant<SigmaSeries<L::V4>>(r4.T);
    s4.sigma = seed_series(r4.sigma, A::bc<L::V4>(1.0));
    A::put_setup(s4);
    SigmaSeries<L::V4> w4[A::kMaxNodes] = {};
    const A::AloGroupParams row = A::alo_iv_row(g);
    A::alo_boundary_stage(ns, row, s4, w4, L::broadcast_mask<4>(false), L::broadcast_mask<4>(true));
    for (int l = 0; l < 4; ++l) {
      PutRec<SigmaSeries<double>> s1;
      const PutRec<double> r = rec_of(ps[l]);
      s1.S = A::constant<SigmaSeries<double>>(r.S);
      s1.K = A::constant<SigmaSeries<double>>(r.K);
      s1.r = A::constant<SigmaSeries<double>>(r.r);
      s1.q = A::constant<SigmaSeries<double>>(r.q);
      s1.T = A::constant<SigmaSeries<double>>(r.T);
      s1.sigma = seed_series(r.sigma, 1.0);
      A::put_setup(s1);
      SigmaSeries<double> w1[A::kMaxNodes] = {};
      A::alo_boundary_stage(ns, row, s1, w1, int64_t{0}, int64_t{-1});
      for (int i = 0; i <= n; ++i)
        for (int c = 0; c < 4; ++c)
          EXPECT_EQ(bits(w4[i].c[c][l]), bits(w1[i].c[c])) << g << " " << l << " " << c;
    }
  }
}

}  // namespace
