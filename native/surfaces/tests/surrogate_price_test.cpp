// Surrogate prices: zero-weight models equal the closed forms written here in long double (escrowed
// dividends, discrete geometric Asian), pattern-weight models equal the long-double forward pass, Greeks
// against differences of the export, and the row rules and errors.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "frame.h"
#include "nlohmann/json.hpp"
#include "recording.h"
#include "surrogate_ref.h"
#include "tarnwick.h"
#include "tnsur_writer.h"

namespace {

using tn::testing::ld;
using tn::testing::Phi_ld;

// Owns one loaded model of the given kind. The spec stays beside the handle because the
// pattern-weight test feeds the same weights to forward_ld. The destructor frees m, so keep a
// Model as a local and do not copy it.
struct Model {
  tn::tnsur::Spec spec;
  tn_surrogate* m = nullptr;
  Model(int kind, tn::tnsur::Weights w) {
    spec = tn::tnsur::default_spec(kind);
    tn::tnsur::fill(spec, w);
    const std::vector<uint8_t> b = tn::tnsur::write(spec);
    EXPECT_EQ(tn_surrogate_load_mem(b.data(), static_cast<int64_t>(b.size()), &m), 0) << tn_last_error();
  }
  ~Model() { tn_surrogate_free(m); }
};

// Turns test rows into the one-array-per-input layout that tn_surrogate_price takes. The list must
// not be empty, and each row needs the width of the first. ptrs points into the buffers of cols,
// so a Rows has to outlive the calls that use it, and a copy would still point at the original's
// data.
struct Rows {
  std::vector<std::vector<double>> cols;
  std::vector<const double*> ptrs;
  explicit Rows(const std::vector<std::vector<double>>& rows) {
    cols.assign(rows[0].size(), std::vector<double>(rows.size()));
    for (size_t r = 0; r < rows.size(); ++r)
      for (size_t j = 0; j < rows[r].size(); ++j) cols[j][r] = rows[r][j];
    for (auto& c : cols) ptrs.push_back(c.data());
  }
  int64_t n() const { return static_cast<int64_t>(cols[0].size()); }
};

// Dates t1 + j/4 strictly before T; the number and the time from the last one to expiry.
int schedule(ld T, ld t1, std::vector<ld>& dates) {
  dates.clear();
  // The loop stops at five dates even when more would fit: T = 2 and t1 = 0.3 give 0.3 to 1.3,
  // although 1.55 is also before expiry.
  for (int j = 0; j < 5; ++j)
    if (t1 + j / 4.0L < T) dates.push_back(t1 + j / 4.0L);
  return static_cast<int>(dates.size());
}

// Black-Scholes with strike 1 on the spot less its dividends, where kind 2 is the call and kind 1
// the put.
ld european_escrowed(int kind, const std::vector<double>& x) {
  const ld m = x[0], T = x[1], s = x[2], r = x[3], d = x[4], t1 = x[5];
  std::vector<ld> dates;
  schedule(T, t1, dates);
  ld G = m;
  // Each dividend is discounted from its own date. For m = 1, T = 1, r = 0.03, d = 0.01, t1 = 0.1
  // the dates are 0.1, 0.35, 0.6 and 0.85, so G is about 0.96056. With no date before T, G stays
  // m.
  for (ld t : dates) G -= d * std::exp(-r * t);
  const ld sd = s * std::sqrt(T);
  const ld d1 = (std::log(G) + (r + s * s / 2) * T) / sd, d2 = d1 - sd;
  const ld DT = std::exp(-r * T);
  return kind == 2 ? G * Phi_ld(d1) - DT * Phi_ld(d2) : DT * Phi_ld(-d2) - G * Phi_ld(-d1);
}

// Lognormal closed form with strike 1, where kind 3 is the call and kind 4 the put.
ld geometric_asian(int kind, const std::vector<double>& x) {
  const ld m = x[0], T = x[1], s = x[2], r = x[3], q = x[4];
  // Fixings at T k/64: ln G = mean of ln S_k; its variance time and mean time from integer sums.
  long long var_sum = 0, mean_sum = 0;
  for (int a = 1; a <= 64; ++a) {
    mean_sum += a;
    // The covariance of two Brownian fixings is the earlier of their times, hence min(a, b). The
    // double sum comes to 89440 and the single sum to 2080.
    for (int b = 1; b <= 64; ++b) var_sum += std::min(a, b);
  }
  // T is a long double and stands first, so none of these divisions is an integer division. 89440
  // / 64^3 equals 8385 / 24576, and 2080 / 64^2 equals 65 / 128, which the next two checks
  // confirm.
  const ld Svar = T / 64 * var_sum / 4096, H = T / 64 * mean_sum / 64;
  EXPECT_NEAR(static_cast<double>(Svar), static_cast<double>(T * 8385 / 24576), 1e-15);
  EXPECT_NEAR(static_cast<double>(H), static_cast<double>(T * 65 / 128), 1e-15);
  // L is the log of the expected geometric mean: the drift runs over the mean time H, while half
  // the variance runs over Svar.
  const ld L = s * s / 2 * Svar + (r - q - s * s / 2) * H + std::log(m);
  const ld b = std::exp(L), sd = s * std::sqrt(Svar);
  const ld d1 = (L + sd * sd / 2) / sd, d2 = d1 - sd, DT = std::exp(-r * T);
  return kind == 3 ? DT * (b * Phi_ld(d1) - Phi_ld(d2)) : DT * (Phi_ld(-d2) - b * Phi_ld(-d1));
}

// With zero weights the network adds nothing, so the export has to return the analytic baseline
// alone.
TEST(SurrogatePrice, ZeroWeightsGiveTheBaselines) {
  const std::vector<std::vector<double>> am = {
      {1.0, 1.0, 0.2, 0.03, 0.01, 0.1},  {0.8, 0.5, 0.3, 0.05, 0.02, 0.0},  {1.3, 2.0, 0.5, 0.08, 0.05, 0.3},
      {1.0, 0.6, 0.2, 0.03, 0.01, 0.1},  // T = t1 + 0.5: N = 2, gap 0.25
      {1.0, 0.5, 0.25, 0.02, 0.03, 1.5},  // t1 >= T: no dividend
  };
  std::vector<ld> dates;
  EXPECT_EQ(schedule(0.6L, 0.1L, dates), 2);
  EXPECT_EQ(schedule(0.5L, 1.5L, dates), 0);
  for (int kind : {1, 2}) {
    Model z(kind, tn::tnsur::Weights::Zero);
    Rows rows(am);
    std::vector<double> price(rows.n());
    ASSERT_EQ(tn_surrogate_price(z.m, rows.n(), rows.ptrs.data(), price.data(), nullptr), 0);
    for (size_t r = 0; r < am.size(); ++r) {
      const ld want = european_escrowed(kind, am[r]);
      // The tolerance is relative down to prices of 0.01, where 1e-13 times the price reaches the
      // absolute floor of 1e-15.
      EXPECT_LE(std::fabs(price[r] - want), std::max<ld>(1e-13L * std::fabs(want), 1e-15L)) << kind << " row " << r;
    }
  }
  // The last row puts d1 near -32, so the kind-3 call is practically zero and only the absolute
  // floor can judge it.
  const std::vector<std::vector<double>> as = {
      {1.0, 1.0, 0.2, 0.03, 0.01}, {0.7, 0.5, 0.4, 0.05, 0.0}, {1.4, 2.0, 0.6, 0.08, 0.1}, {0.55, 0.1, 0.1, 0.02, 0.0}};
  for (int kind : {3, 4}) {
    Model z(kind, tn::tnsur::Weights::Zero);
    Rows rows(as);
    std::vector<double> price(rows.n());
    ASSERT_EQ(tn_surrogate_price(z.m, rows.n(), rows.ptrs.data(), price.data(), nullptr), 0);
    for (size_t r = 0; r < as.size(); ++r) {
      const ld want = geometric_asian(kind, as[r]);
      // The kind-4 put's 1 - Phi(d) form loses relative accuracy far out of the money: absolute bound there.
      const ld tol = kind == 4 ? 1e-15L : std::max<ld>(1e-13L * std::fabs(want), 1e-15L);
      EXPECT_LE(std::fabs(price[r] - want), tol) << kind << " row " << r;
    }
  }
}

TEST(SurrogatePrice, PatternWeightsMatchTheForwardPass) {
  Model k1(1, tn::tnsur::Weights::Pattern);
  const std::vector<double> x = {1.05, 0.8, 0.3, 0.04, 0.01, 0.2};
  Rows rows({x});
  double price, greeks[5];
  ASSERT_EQ(tn_surrogate_price(k1.m, 1, rows.ptrs.data(), &price, greeks), 0);
  // Features: ln m, sqrt T, sigma, r, d, t1, N, gap; tangent points as the model defines them.
  std::vector<ld> dates;
  // The dates are 0.2, 0.45 and 0.7, so N is 3 and the gap to expiry is 0.1.
  const int N = schedule(0.8L, 0.2L, dates);
  const ld gap = 0.8L - (0.2L + (N - 1) / 4.0L);
  // Point 0 holds the features, and points 1 to 4 their derivatives by m, sigma, T and r. Point 5
  // holds the second derivative by m. forward_ld takes its curvature from point 1 and applies it
  // to the last point, so those two must keep their places.
  std::vector<std::vector<ld>> pts(6, std::vector<ld>(8, 0));
  const ld g[8] = {std::log(1.05L), std::sqrt(0.8L), 0.3L, 0.04L, 0.01L, 0.2L, static_cast<ld>(N), gap};
  for (int f = 0; f < 8; ++f) pts[0][f] = g[f];
  pts[1][0] = 1 / 1.05L;
  pts[2][2] = 1;
  pts[3][1] = 1 / (2 * std::sqrt(0.8L));
  // T moves two features: sqrt T, and the gap, which grows one for one while N stays fixed.
  pts[3][7] = 1;
  pts[4][3] = 1;
  pts[5][0] = -1 / (1.05L * 1.05L);
  const auto out = tn::testing::forward_ld(k1.spec, pts, true);
  const double base = static_cast<double>(european_escrowed(1, x));
  // The network output enters the price scaled by 0.01, on top of the baseline.
  EXPECT_NEAR(price, base + 0.01 * static_cast<double>(out[0][0]), 1e-13);
  // Gamma: the baseline's closed form plus the network's second-order point.
  ld G = 1.05L;
  for (ld t : dates) G -= 0.01L * std::exp(-0.04L * t);
  const ld sd = 0.3L * std::sqrt(0.8L);
  // 0.045 is half of sigma squared, 0.09 / 2.
  const ld d1 = (std::log(G) + (0.04L + 0.045L) * 0.8L) / sd;
  const ld phi = std::exp(-d1 * d1 / 2) / std::sqrt(2 * 3.14159265358979323846264338327950288L);
  // The dividends do not depend on m, so dG/dm is 1 and the baseline's gamma is phi(d1) / (G sd).
  EXPECT_NEAR(greeks[4], static_cast<double>(phi / (G * sd) + 0.01L * out[5][0]), 1e-13);
}

TEST(SurrogatePrice, GreeksAgainstDifferences) {
  for (int kind : {1, 2, 3, 4}) {
    Model mdl(kind, tn::tnsur::Weights::Pattern);
    std::vector<double> x = kind <= 2 ? std::vector<double>{1.05, 0.8, 0.3, 0.04, 0.01, 0.2}
                                      : std::vector<double>{1.05, 0.8, 0.3, 0.04, 0.01};
    // Kinds 1 and 2 write five Greeks per row, with gamma last; kinds 3 and 4 write only delta and
    // vega.
    const int ng = kind <= 2 ? 5 : 2;
    auto price_at = [&](const std::vector<double>& v) {
      Rows rows({v});
      double p;
      tn_surrogate_price(mdl.m, 1, rows.ptrs.data(), &p, nullptr);
      return p;
    };
    Rows rows({x});
    double p, g[5];
    ASSERT_EQ(tn_surrogate_price(mdl.m, 1, rows.ptrs.data(), &p, g), 0);
    // delta (m), vega (sigma), and for kinds 1-2 dT (T) and rho (r).
    const int idx[4] = {0, 2, 1, 3};
    for (int k = 0; k < (ng == 5 ? 4 : 2); ++k) {
      std::vector<double> up = x, dn = x;
      // Moving T by this step keeps it between the dates 0.7 and 0.95. Crossing a date would make
      // N and the gap jump, and the difference would no longer approximate a derivative.
      const double h = 1e-5;
      up[idx[k]] += h;
      dn[idx[k]] -= h;
      const double fd = (price_at(up) - price_at(dn)) / (2 * h);
      EXPECT_NEAR(g[k], fd, 1e-6) << "kind " << kind << " greek " << k;
    }
    if (ng == 5) {
      std::vector<double> up = x, dn = x;
      // The second difference divides rounding error by h squared: an error of 1e-16 grows to
      // about 1e-10 here, but to 1e-6 with the step used above.
      const double h = 1e-3;
      up[0] += h;
      dn[0] -= h;
      const double fd2 = (price_at(up) - 2 * p + price_at(dn)) / (h * h);
      EXPECT_NEAR(g[4], fd2, 1e-4) << "gamma kind " << kind;
    }
  }
}

TEST(SurrogatePrice, RowsAndErrors) {
  Model k1(1, tn::tnsur::Weights::Pattern), k3(3, tn::tnsur::Weights::Pattern), k7(7, tn::tnsur::Weights::Zero);
  // The middle row differs from its equal neighbours only in sigma, 0.9, and is the one expected
  // to come back as NaN while the call still succeeds.
  Rows rows({{1.0, 1.0, 0.2, 0.03, 0.01, 0.1}, {1.0, 1.0, 0.9, 0.03, 0.01, 0.1}, {1.0, 1.0, 0.2, 0.03, 0.01, 0.1}});
  std::vector<double> price(3), greeks(15);
  ASSERT_EQ(tn_surrogate_price(k1.m, 3, rows.ptrs.data(), price.data(), greeks.data()), 0);
  // NaN never compares equal to itself, so the exact quiet-NaN pattern is checked through its
  // bits.
  EXPECT_EQ(std::bit_cast<uint64_t>(price[1]), 0x7ff8000000000000ULL);
  // Greeks are stored row by row, five to a row, so row 1 fills entries 5 to 9.
  for (int g = 5; g < 10; ++g) EXPECT_TRUE(std::isnan(greeks[g]));
  EXPECT_EQ(price[0], price[2]);
  double alone;
  Rows one({{1.0, 1.0, 0.2, 0.03, 0.01, 0.1}});
  ASSERT_EQ(tn_surrogate_price(k1.m, 1, one.ptrs.data(), &alone, nullptr), 0);
  // Exact equality: a row's price must not depend on how many rows, or which ones, share its call.
  EXPECT_EQ(alone, price[0]);
  // A NULL sixth input fails for kind 1; kind 3 never reads a sixth pointer.
  const double* five[6] = {rows.ptrs[0], rows.ptrs[1], rows.ptrs[2], rows.ptrs[3], rows.ptrs[4], nullptr};
  EXPECT_EQ(tn_surrogate_price(k1.m, 3, five, price.data(), nullptr), -2);
  EXPECT_STREQ(tn_last_error(), "NULL input array");
  const double* only5[5] = {rows.ptrs[0], rows.ptrs[1], rows.ptrs[2], rows.ptrs[3], rows.ptrs[4]};
  EXPECT_EQ(tn_surrogate_price(k3.m, 3, only5, price.data(), nullptr), 0);
  EXPECT_EQ(tn_surrogate_price(k7.m, 3, rows.ptrs.data(), price.data(), nullptr), -2);
  EXPECT_STREQ(tn_last_error(), "vol-grid model: use tn_surrogate_vol_grid / tn_surrogate_iv");
  EXPECT_EQ(tn_surrogate_price(k1.m, -1, rows.ptrs.data(), price.data(), nullptr), -2);
  EXPECT_STREQ(tn_last_error(), "NULL argument or n < 0");
  // n = 0 records n 0; names, params and greeks flag.
  tn::recording_start();
  ASSERT_EQ(tn_surrogate_price(k1.m, 0, rows.ptrs.data(), price.data(), nullptr), 0);
  ASSERT_EQ(tn_surrogate_price(k1.m, 3, rows.ptrs.data(), price.data(), greeks.data()), 0);
  const tn::RecordingResult rec = tn::recording_take();
  // The recorder returns the calls as bare comma-separated objects, and the brackets make them one
  // JSON array.
  const nlohmann::json j = nlohmann::json::parse("[" + rec.calls + "]");
  ASSERT_EQ(j.size(), 2u);
  EXPECT_EQ(j[0]["n"], 0);
  EXPECT_EQ(j[0]["params"]["greeks"], 0);
  EXPECT_EQ(j[1]["params"]["greeks"], 1);
  EXPECT_EQ(j[1]["params"]["kind"], 1);
  EXPECT_EQ(j[1]["inputs"].size(), 6u);
  EXPECT_EQ(j[1]["inputs"][5]["name"], "t1");
  EXPECT_EQ(j[1]["outputs"][1]["name"], "greeks");
}

TEST(SurrogatePrice, AllocationFailures) {
  Model k1(1, tn::tnsur::Weights::Pattern);
  Rows rows({{1.0, 1.0, 0.2, 0.03, 0.01, 0.1}, {1.1, 0.5, 0.3, 0.03, 0.01, 0.1}});
  std::vector<double> price(2), greeks(10);
  // This first call runs with no failure armed, so any allocation made only once is not part of
  // the count below.
  tn_surrogate_price(k1.m, 2, rows.ptrs.data(), price.data(), greeks.data());
  // Each pass lets one more allocation through before the failure, so every allocation of the call
  // fails in turn until a pass succeeds.
  for (int64_t k = 0;; ++k) {
    tn::testing::fail_allocations_after(k);
    const int32_t rc = tn_surrogate_price(k1.m, 2, rows.ptrs.data(), price.data(), greeks.data());
    // Failure is switched off before the checks, because gtest may allocate when it reports.
    tn::testing::fail_allocations_after(-1);
    if (rc == 0) break;
    ASSERT_EQ(rc, -4);
    EXPECT_STREQ(tn_last_error(), "out of memory");
    // Stops the loop if the call never succeeds.
    ASSERT_LT(k, 50);
  }
}

}  // namespace
