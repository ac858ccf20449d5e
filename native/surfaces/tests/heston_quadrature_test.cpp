// The Heston quadrature at its edges: the grid 64 nodes must price to 1e-6 on S = 100 without a control
// variate, the cases one Gauss-Legendre rule over [0, U] got wrong, the Legendre moments behind the panel
// weights, and prices that leave their no-arbitrage bounds, which are not a success. References are Lewis'
// integral in long double (heston_reference.h).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <complex>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "calib/heston.h"
#include "calib/heston_rule.h"
#include "heston_reference.h"
#include "tarnwick.h"

namespace {

using tn::testing::heston_call_ld;
using tn::testing::heston_calls_ld;

struct Params {
  double v0, kappa, theta, xi, rho;
};

double wbar(const Params& p, double T) {
  const double F = p.kappa * T;
  return T * (p.theta + (p.v0 - p.theta) * (1 - std::exp(-F)) / F);
}

// Calls on one forward (F = 100, D = 1) for every (T, K) pair, from one export call; rc out.
std::vector<double> calls(const Params& p, const std::vector<double>& T, const std::vector<double>& K,
                          int nodes, bool cv, int32_t* rc) {
  std::vector<double> F(T.size(), 100.0), D(T.size(), 1.0), atm, Ks, price;
  std::vector<int32_t> mat, call;
  for (double t : T) atm.push_back(std::sqrt(wbar(p, t) / t));
  for (std::size_t m = 0; m < T.size(); ++m)
    for (double k : K) {
      Ks.push_back(k);
      mat.push_back(static_cast<int32_t>(m));
      call.push_back(1);
    }
  price.resize(Ks.size());
  const double pv[5] = {p.v0, p.kappa, p.theta, p.xi, p.rho};
  *rc = tn_calib_heston_price(static_cast<int32_t>(T.size()), T.data(), F.data(), D.data(),
                              cv ? atm.data() : nullptr, static_cast<int32_t>(Ks.size()), mat.data(),
                              Ks.data(), call.data(), pv, nodes, price.data(), nullptr);
  return price;
}

std::vector<long double> reference(const Params& p, double T, const std::vector<double>& K) {
  std::vector<long double> k(K.begin(), K.end());
  return heston_calls_ld(100, k, 1, T, p.v0, p.kappa, p.theta, p.xi, p.rho);
}

TEST(HestonQuadrature, SharedReferenceAgreesWithTheSingleStrikeOne) {
  // The published set and the slowest tail of the grid below.
  const std::vector<long double> pub =
      heston_calls_ld(100 * std::exp(-0.01L), {80, 100, 120}, std::exp(-0.01L), 1, 0.04L, 4, 0.25L, 1, -0.5L);
  EXPECT_NEAR(static_cast<double>(pub[0]), 26.774758743998854, 1e-12);
  EXPECT_NEAR(static_cast<double>(pub[1]), 16.070154917028834, 1e-12);
  EXPECT_NEAR(static_cast<double>(pub[2]), 9.024913483457836, 1e-12);
  const long double slow = heston_calls_ld(100, {160}, 1, 2, 0.01L, 0.5L, 0.01L, 1.5L, -0.9L)[0];
  EXPECT_NEAR(static_cast<double>(slow),
              static_cast<double>(heston_call_ld(100, 160, 1, 2, 0.01L, 0.5L, 0.01L, 1.5L, -0.9L)), 1e-12);
}

// T 0.1 .. 5, K/F 0.6 .. 1.6, kappa 0.5 .. 5, xi up to 1.5, rho -0.9 .. 0.5: 8 x 5 x 5 = 200 calls.
const Params kGrid[8] = {{0.04, 1.5, 0.04, 1.0, -0.7}, {0.01, 0.5, 0.01, 1.5, -0.9},
                         {0.09, 5.0, 0.06, 0.3, 0.5},  {0.02, 2.0, 0.09, 0.8, -0.3},
                         {0.16, 0.5, 0.04, 1.2, -0.9}, {0.04, 3.0, 0.16, 0.1, 0.0},
                         {0.06, 1.0, 0.03, 1.5, 0.5},  {0.25, 4.0, 0.25, 0.6, -0.5}};
const std::vector<double> kGridT = {0.1, 0.5, 1, 2, 5};
const std::vector<double> kGridK = {60, 80, 100, 125, 160};

TEST(HestonQuadrature, SixtyFourNodesPriceTheGridToOneMillionth) {
  std::vector<std::vector<long double>> refs;
  for (const Params& p : kGrid)
    for (double T : kGridT) refs.push_back(reference(p, T, kGridK));
  for (bool cv : {false, true}) {
    double worst = 0;
    for (std::size_t g = 0; g < std::size(kGrid); ++g) {
      const Params& p = kGrid[g];
      int32_t rc = -99;
      const std::vector<double> v = calls(p, kGridT, kGridK, 64, cv, &rc);
      ASSERT_EQ(rc, 0) << tn_last_error();
      for (std::size_t m = 0; m < kGridT.size(); ++m) {
        const std::vector<long double>& ref = refs[g * kGridT.size() + m];
        for (std::size_t i = 0; i < kGridK.size(); ++i) {
          const double err = std::fabs(v[m * kGridK.size() + i] - static_cast<double>(ref[i]));
          worst = std::max(worst, err);
          EXPECT_LE(err, 1e-6) << (cv ? "control variate " : "") << "v0 " << p.v0 << " kappa " << p.kappa
                               << " xi " << p.xi << " rho " << p.rho << " T " << kGridT[m] << " K "
                               << kGridK[i];
        }
      }
    }
    std::printf("64 nodes, %s the control variate: worst error %.3g on the 200-option grid\n",
                cv ? "with" : "without", worst);
  }
}

TEST(HestonQuadrature, CasesOneRuleOverTheWholeRangeGotWrong) {
  // A Lorentzian peak with one node (5.0873 for 5.76027) and a control-variate run that went negative
  // (-1.58 for 0.000347): both are prices to 1e-6 now, with and without the control variate.
  struct Case {
    Params p;
    double T, K;
    bool cv;
  } cases[] = {{{0.04, 1.5, 0.04, 1.0, -0.7}, 1, 100, false},
               {{0.04, 1.5, 0.04, 1.0, -0.7}, 1, 100, true},
               {{0.01, 0.5, 0.01, 1.5, -0.9}, 2, 160, true},
               {{0.01, 0.5, 0.01, 1.5, -0.9}, 2, 160, false}};
  for (const Case& c : cases) {
    int32_t rc = -99;
    const double v = calls(c.p, {c.T}, {c.K}, 64, c.cv, &rc)[0];
    ASSERT_EQ(rc, 0) << tn_last_error();
    const double ref = static_cast<double>(reference(c.p, c.T, {c.K})[0]);
    EXPECT_NEAR(v, ref, 1e-6) << "K " << c.K << (c.cv ? " with" : " without") << " the control variate";
  }
  EXPECT_NEAR(static_cast<double>(reference(cases[0].p, 1, {100})[0]), 5.76027, 5e-6);
  EXPECT_NEAR(static_cast<double>(reference(cases[2].p, 2, {160})[0]), 0.000347, 5e-7);
}

TEST(HestonQuadrature, LegendreExpMomentsMatchLongDoubleQuadrature) {
  // Every branch: the series (|z| <= 2), Miller's recurrence (2 < |z| <= K + 2, near zeros of mu_0 and
  // mu_1 too) and the upward recurrence (|z| > K + 2), on and off the imaginary axis.
  const std::complex<double> zs[] = {{0, 0},    {0.3, -1.1}, {-2, 0},   {0, 3.14159}, {1.5, 4.4934},
                                     {-6, 9.5}, {6, -20},    {0, 27.5}, {-3, 120},    {0.5, -700}};
  std::vector<long double> gx, gw;
  tn::testing::gauss_legendre_ld(48, gx, gw);
  const int K = tn::calib::kMomentMax;
  for (const auto& z : zs) {
    double mr[tn::calib::kMomentMax], mi[tn::calib::kMomentMax];
    tn::calib::hx_legendre_exp_moments(z.real(), z.imag(), K, mr, mi);
    std::vector<std::complex<long double>> ref(K, 0);
    const int panels = 64;
    for (int s = 0; s < panels; ++s)
      for (int q = 0; q < 48; ++q) {
        const long double t = -1 + (2 * s + 1 + gx[q]) / panels, w = gw[q] / panels;
        const std::complex<long double> e = std::exp(std::complex<long double>(z.real(), z.imag()) * t);
        long double p0 = 1, p1 = t;
        for (int k = 0; k < K; ++k) {
          const long double pk = k == 0 ? 1 : k == 1 ? t : ((2 * k - 1) * t * p1 - (k - 1) * p0) / k;
          if (k >= 2) {
            p0 = p1;
            p1 = pk;
          }
          ref[k] += w * pk * e;
        }
      }
    long double scale = 0;
    for (const auto& r : ref) scale = std::max(scale, std::abs(r));
    for (int k = 0; k < K; ++k) {
      const long double err = std::abs(std::complex<long double>(mr[k], mi[k]) - ref[k]);
      EXPECT_LE(static_cast<double>(err / scale), 1e-13) << "z " << z << " k " << k;
    }
  }
}

TEST(HestonQuadrature, PriceOutsideItsBoundsIsNotASuccess) {
  // Eight nodes on the slowest tail: the integral is not resolved and the price leaves [max(F - K, 0), F].
  const Params p{0.01, 0.5, 0.01, 1.5, -0.9};
  int32_t rc = 0;
  std::vector<double> v = calls(p, {0.1}, {60, 100, 160}, 8, false, &rc);
  EXPECT_EQ(rc, TN_ERR_BAD_ARG);
  const std::string msg = tn_last_error();
  EXPECT_EQ(msg.rfind("tn_calib_heston_price: option ", 0), 0u) << msg;
  EXPECT_NE(msg.find("outside its no-arbitrage bounds"), std::string::npos) << msg;
  EXPECT_NE(msg.find("8 nodes do not resolve these parameters, so price again with more nodes"),
            std::string::npos)
      << msg;
  for (double x : v) EXPECT_EQ(std::bit_cast<uint64_t>(x), 0x7ff8000000000000ULL);
  // With 64 nodes the same chain is priced, every price within its bounds.
  v = calls(p, {0.1}, {60, 100, 160}, 64, false, &rc);
  ASSERT_EQ(rc, 0) << tn_last_error();
  EXPECT_GE(v[0], 40.0);
  EXPECT_LE(v[0], 100.0);
  EXPECT_GE(v[2], 0.0);

  // The check itself: a put is bounded by [D·max(K - F, 0), D·K]; within 1e-8 of the upper bound outside is
  // rounding and lands on the bound, beyond it is a failure naming the option.
  const double T = 1, F = 100, D = 0.9, K[2] = {120, 80};
  const int32_t mat[2] = {0, 0}, put[2] = {0, 1};
  const double pv[5] = {0.04, 1.5, 0.04, 0.5, -0.5};
  double price[2] = {D * 20 - 5e-8, D * 20};
  double lo = 0, hi = 0;
  EXPECT_EQ(tn::calib::hx_check_bounds(&T, &F, &D, 2, mat, K, put, pv, price, &lo, &hi), -1);
  EXPECT_EQ(price[0], D * 20);
  price[0] = D * 20 - 2e-6;
  EXPECT_EQ(tn::calib::hx_check_bounds(&T, &F, &D, 2, mat, K, put, pv, price, &lo, &hi), 0);
  EXPECT_EQ(lo, D * 20);
  EXPECT_EQ(hi, D * 120);
  price[0] = D * 20;
  price[1] = D * 100 + 1e-3;  // a call above D·F
  EXPECT_EQ(tn::calib::hx_check_bounds(&T, &F, &D, 2, mat, K, put, pv, price, &lo, &hi), 1);
  // Inputs the model does not price (F <= 0) are left to their NaN.
  const double Fneg = -100;
  price[0] = std::nan("");
  EXPECT_EQ(tn::calib::hx_check_bounds(&T, &Fneg, &D, 1, mat, K, put, pv, price, &lo, &hi), -1);
}

}  // namespace
