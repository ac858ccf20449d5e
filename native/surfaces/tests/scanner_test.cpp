// The smile scanner: a clean smile gives no flags, a bumped quote gets the smile and neighbour bits and the
// leave-one-out bit only when asked, the Black-76 price against MPFR, the edge cases and bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "black_reference.h"
#include "market/scanner.h"
#include "tarnwick.h"
#include "test_util.h"

namespace {

using namespace tn::surfaces;
using namespace tn::surfaces::testing;
namespace R = tn::testing;

struct Scan {
  std::vector<int64_t> off{0};
  std::vector<double> K, iv, ivs, mid, hs, F, D, T;
  std::vector<int32_t> call, loo;
  int32_t nslices() const { return static_cast<int32_t>(F.size()); }
  // n quotes from raw SVI parameters p at forward f, mids at the Black-76 price of the smile.
  void slice(const double p[5], double f, double t, int n, double k_lo, double k_hi) {
    for (int i = 0; i < n; ++i) {
      const double k = k_lo + (k_hi - k_lo) * i / (n - 1);
      const double u = k - p[3];
      const double w = p[0] + p[1] * (p[2] * u + std::sqrt(u * u + p[4] * p[4]));
      const double v = std::sqrt(w / t);
      const double strike = f * std::exp(k);
      const bool c = strike >= f;
      K.push_back(strike);
      iv.push_back(v);
      ivs.push_back(0.01);
      call.push_back(c);
      mid.push_back(0.99 * black76_undiscounted(c, f, strike, t, v));
      hs.push_back(0.002 * f);
      loo.push_back(0);
    }
    F.push_back(f);
    D.push_back(0.99);
    T.push_back(t);
    off.push_back(static_cast<int64_t>(K.size()));
  }
  struct Out {
    std::vector<double> params, out;
    std::vector<int32_t> status, flags;
  };
  int32_t run(Out& o, int32_t irls, bool with_loo) const {
    o.params.assign(6 * F.size(), 0.0);
    o.status.assign(F.size(), 9);
    o.out.assign(7 * K.size(), 0.0);
    o.flags.assign(K.size(), 9);
    return tn_scanner_slices(nslices(), off.data(), K.data(), iv.data(), ivs.data(), mid.data(), hs.data(),
                             call.data(), with_loo ? loo.data() : nullptr, F.data(), D.data(), T.data(), irls,
                             o.params.data(), o.status.data(), o.out.data(), o.flags.data());
  }
};

const double kSmile1[5] = {0.01, 0.08, -0.4, 0.02, 0.15};
const double kSmile2[5] = {0.03, 0.1, -0.3, 0.05, 0.25};

Scan clean() {
  Scan s;
  s.slice(kSmile1, 100.0, 0.25, 15, -0.3, 0.2);
  s.slice(kSmile2, 101.0, 1.0, 15, -0.5, 0.4);
  return s;
}

TEST(Scanner, CleanSmileHasNoFlags) {
  const Scan s = clean();
  Scan::Out o;
  ASSERT_EQ(s.run(o, 3, true), 0);
  for (int e = 0; e < 2; ++e) {
    EXPECT_EQ(o.status[e], 1);
    EXPECT_LT(o.params[6 * e + 5], 1e-3);
  }
  for (size_t i = 0; i < s.K.size(); ++i) {
    EXPECT_EQ(o.flags[i], 0) << i;
    EXPECT_NEAR(o.out[7 * i], std::log(s.K[i] / s.F[i / 15]), 1e-15);
    EXPECT_TRUE(std::isnan(o.out[7 * i + 5]));  // no quote asked for the refit
  }
  // The first and last quote of a slice have no neighbour interpolation.
  EXPECT_TRUE(std::isnan(o.out[3]) && std::isnan(o.out[7 * 14 + 3]));
}

TEST(Scanner, BumpedQuoteIsFlagged) {
  Scan s = clean();
  const int q = 7;  // interior quote of slice 0
  s.mid[q] += 5 * s.hs[q];
  s.mid[0] += 5 * s.hs[0];  // the first quote: never bit 1
  Scan::Out o;
  ASSERT_EQ(s.run(o, 3, true), 0);
  EXPECT_EQ(o.flags[q], 1 | 2);
  EXPECT_EQ(o.flags[0] & 2, 0);
  EXPECT_NE(o.flags[0] & 1, 0);
  s.loo[q] = 1;
  ASSERT_EQ(s.run(o, 3, true), 0);
  EXPECT_EQ(o.flags[q], 1 | 2 | 4);
  EXPECT_FALSE(std::isnan(o.out[7 * q + 6]));
  for (size_t i = 0; i < s.K.size(); ++i)
    if (static_cast<int>(i) != q) {
      EXPECT_TRUE(std::isnan(o.out[7 * i + 5])) << i;  // only requested quotes
    }
  ASSERT_EQ(s.run(o, 3, false), 0);  // loo NULL: no refits
  EXPECT_EQ(o.flags[q], 1 | 2);
}

TEST(Scanner, BlackPriceAgainstMpfr) {
  // The call and put terms cancel for options far out of the money, so the relative error grows as the
  // price falls: 1e-13 above 1e-6 of the forward, 1e-11 down to 1e-8 of it.
  Lcg g(71);
  double worst = 0, worst_small = 0;
  for (int i = 0; i < 2000; ++i) {
    const double F = g.in(50, 150), K = g.in(40, 160), T = g.in(0.01, 3), sigma = g.in(0.05, 1.0);
    const bool call = i % 2 == 0;
    const double ref = R::black_mp(F, K, T, sigma, call).to_double();
    if (ref < 1e-8 * F) continue;
    const double e = std::fabs(black76_undiscounted(call, F, K, T, sigma) / ref - 1);
    (ref >= 1e-6 * F ? worst : worst_small) = std::max(ref >= 1e-6 * F ? worst : worst_small, e);
  }
  std::printf("worst relative Black-76 error %.3g (prices >= 1e-6 F), %.3g (1e-8 F to 1e-6 F)\n", worst,
              worst_small);
  EXPECT_LT(worst, 1e-13);
  EXPECT_LT(worst_small, 1e-11);
  EXPECT_EQ(black76_undiscounted(true, 110, 100, 1, 0.0), 10.0);
  EXPECT_EQ(black76_undiscounted(false, 90, 100, -1, 0.2), 10.0);
  EXPECT_EQ(black76_undiscounted(false, 110, 100, 0, 0.2), 0.0);
  EXPECT_TRUE(std::isnan(black76_undiscounted(true, 100, 100, 1, kNaN)));
  // Far in the money the rounded price never falls below intrinsic.
  EXPECT_GE(black76_undiscounted(true, 200, 1, 0.01, 0.1), 199.0);
  // Rows of tn_scanner_price with F/K not a positive number are NaN.
  const double F[3] = {100, -100, 0}, D[3] = {1, 1, 1}, Ks[3] = {100, 100, 100}, T[3] = {1, 1, 1}, s[3] = {0.2, 0.2, 0.2};
  const int32_t c[3] = {1, 1, 0};
  double p[3];
  ASSERT_EQ(tn_scanner_price(3, F, D, Ks, T, s, c, p), 0);
  EXPECT_NEAR(p[0], R::black_mp(100.0, 100.0, 1.0, 0.2, true).to_double(), 1e-12);
  EXPECT_EQ(bits(p[1]), 0x7ff8000000000000ULL);
  EXPECT_EQ(bits(p[2]), 0x7ff8000000000000ULL);
  EXPECT_EQ(tn_scanner_price(0, F, D, Ks, T, s, c, p), 0);
  EXPECT_EQ(tn_scanner_price(1, F, D, Ks, nullptr, s, c, p), -2);
  EXPECT_STREQ(tn_last_error(), "tn_scanner_price: NULL argument");
}

TEST(Scanner, EdgeCases) {
  Scan s;
  s.slice(kSmile1, 100.0, 0.25, 5, -0.3, 0.2);   // 5 quotes: not attempted
  s.slice(kSmile1, 100.0, 0.25, 12, -0.3, 0.2);  // T = 0 below
  s.slice(kSmile1, 100.0, 0.25, 12, -0.3, 0.2);  // iv_spread 0 in one quote: the fit fails
  s.slice(kSmile1, 100.0, 0.25, 12, 0.05, 0.4);  // data at k > 0 only: still fitted
  s.slice(kSmile1, 100.0, 0.25, 12, -0.3, 0.2);  // F <= 0 below: not attempted
  s.T[1] = 0.0;
  s.ivs[5 + 12 + 4] = 0.0;
  s.F[4] = -100.0;
  Scan::Out o;
  ASSERT_EQ(s.run(o, 2, true), 0);
  const std::vector<int32_t> want = {-1, -1, 0, 1, -1};
  EXPECT_EQ(o.status, want);
  for (int j = 0; j < 5; ++j) {
    EXPECT_FALSE(std::isnan(o.out[7 * j]));
    for (int c = 1; c < 7; ++c) EXPECT_TRUE(std::isnan(o.out[7 * j + c]));
    EXPECT_EQ(o.flags[j], 0);
  }
  for (int j = 0; j < 6; ++j) EXPECT_TRUE(std::isnan(o.params[j]));
  // Offsets 0, 6, 6, 12: an empty middle slice; equal strikes across slices are fine.
  Scan e;
  e.slice(kSmile1, 100.0, 0.25, 6, -0.3, 0.2);
  e.slice(kSmile1, 100.0, 0.25, 6, -0.3, 0.2);
  e.off = {0, 6, 6, 12};
  e.F.insert(e.F.begin() + 1, 100.0);
  e.D.insert(e.D.begin() + 1, 1.0);
  e.T.insert(e.T.begin() + 1, 0.25);
  ASSERT_EQ(e.run(o, 0, false), 0);
  EXPECT_EQ(o.status[1], -1);
}

TEST(Scanner, BadArguments) {
  Scan s = clean();
  Scan::Out o;
  EXPECT_EQ(s.run(o, 21, false), -2);
  EXPECT_STREQ(tn_last_error(), "tn_scanner_slices: offsets[0] must be 0, irls 0..20");
  EXPECT_EQ(s.run(o, -1, false), -2);
  Scan dec = s;
  dec.off[1] = 40;
  EXPECT_EQ(dec.run(o, 0, false), -2);
  EXPECT_STREQ(tn_last_error(), "tn_scanner_slices: offsets must be non-decreasing");
  Scan eq = s;
  eq.K[3] = eq.K[2];
  EXPECT_EQ(eq.run(o, 0, false), -2);
  EXPECT_STREQ(tn_last_error(), "tn_scanner_slices: strikes must be strictly ascending per slice");
  Scan nan = s;
  nan.K[3] = kNaN;
  EXPECT_EQ(nan.run(o, 0, false), -2);
  EXPECT_EQ(o.status[0], 9);  // nothing written
  EXPECT_EQ(tn_scanner_slices(-1, s.off.data(), s.K.data(), s.iv.data(), s.ivs.data(), s.mid.data(), s.hs.data(),
                              s.call.data(), nullptr, s.F.data(), s.D.data(), s.T.data(), 0, o.params.data(),
                              o.status.data(), o.out.data(), o.flags.data()),
            -2);
  EXPECT_STREQ(tn_last_error(), "tn_scanner_slices: NULL argument");
}

}  // namespace
