// The correctly rounded kinds against exact rationals (GMP, rounded once by MPFR), on panels that straddle
// the kernels' path switches, and the worked values of the indicator definitions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "frame.h"
#include "ind_test_util.h"
#include "kernel.h"
#include "scalar/finish.h"
#include "tarnwick.h"

namespace tn::ind::testing {
namespace {

// One test case: level and step shape the random walk, w is the window, and scale is the divisor
// that turns integer ticks into the reported values.
struct Panel {
  int64_t nsym, nbar, w, scale, level, step;
};

// Window sums of x (plain or weighted) as exact rationals.
double window_mean(const int64_t* x, int64_t t, int64_t w, int64_t scale, bool weighted) {
  // x points at the start of one symbol's row and t must be at least w - 1, or the loop reads
  // before the row. With k = 0 the newest bar gets weight w and the oldest gets 1: ticks 1, 2, 3
  // with w = 3 give 1 + 4 + 9 = 14.
  Z sum, term, den;
  for (int64_t k = 0; k < w; ++k) {
    term.set(x[t - k]);
    if (weighted) mpz_mul_si(term.v, term.v, static_cast<long>(w - k));
    mpz_add(sum.v, sum.v, term.v);
  }
  // The weights 1 to w add up to w (w + 1) / 2, which is 6 for w = 3. Scale joins the denominator
  // before the division, so the result is rounded once and not a second time for the scale.
  den.set(weighted ? w * (w + 1) / 2 : w);
  mpz_mul_si(den.v, den.v, static_cast<long>(scale));
  return ratio(sum.v, den.v);
}

const Panel kPanels[] = {
    {5, 300, 20, 100, 1000000, 500},
    {3, 200, 1, 3, 50, 7},
    {2, 400, 8192, 1, int64_t{1} << 40, 1000},      // w x M around 2^53: SMA leaves its fast path
    {4, 500, 65, (int64_t{1} << 31), 1 << 20, 3000},  // scale 2^31
    {17, 60, 7, 100, -5000, 40},
    {2, 300, 200, 1, int64_t{1} << 45, int64_t{1} << 30},  // wide deviations: WMA and moments exact paths
};

TEST(CorrectlyRounded, SmaAndWmaEqualTheExactQuotient) {
  for (const Panel& p : kPanels) {
    SCOPED_TRACE(p.w);
    const std::vector<int64_t> x = walk(p.nsym, p.nbar, p.level, p.step, static_cast<uint64_t>(p.w));
    const IndShape s = shape(p.nsym, p.nbar, p.scale);
    std::vector<double> sma(x.size()), wma(x.size());
    ASSERT_EQ(tn_indicators_sma(&s, x.data(), static_cast<int32_t>(p.w), sma.data()), 0) << tn_last_error();
    ASSERT_EQ(tn_indicators_wma(&s, x.data(), static_cast<int32_t>(p.w), wma.data()), 0) << tn_last_error();
    // Starting from the canonical NaN makes the warm-up bars part of the comparison: the kernels
    // must write exactly that pattern there.
    std::vector<double> want_sma = nans(x.size()), want_wma = nans(x.size());
    for (int64_t sy = 0; sy < p.nsym; ++sy) {
      for (int64_t t = p.w - 1; t < p.nbar; t += (p.w > 1000 ? 37 : 1)) {
        const size_t i = static_cast<size_t>(sy * p.nbar + t);
        want_sma[i] = window_mean(&x[sy * p.nbar], t, p.w, p.scale, false);
        want_wma[i] = window_mean(&x[sy * p.nbar], t, p.w, p.scale, true);
      }
    }
    for (size_t i = 0; i < x.size(); ++i) {
      // A NaN in want_sma means either a warm-up bar, which has to match, or a bar the oracle loop
      // did not visit, which is left out of the comparison.
      if (!std::isnan(want_sma[i]) || (static_cast<int64_t>(i % p.nbar) < p.w - 1)) {
        ASSERT_TRUE(same_bits(sma[i], want_sma[i])) << "sma " << i << " " << sma[i] << " " << want_sma[i];
        ASSERT_TRUE(same_bits(wma[i], want_wma[i])) << "wma " << i << " " << wma[i] << " " << want_wma[i];
      }
    }
  }
}

struct Moments {
  double mean, var0, var1, sd0, sd1, z, up, lo;  // the band edges at 2 and -1.5 deviations
};

// Everything stays in integers until the final rounding. For ticks 1, 2, 3, 4 and w = 4: S1 = 10,
// S2 = 30, V = 4 * 30 - 100 = 20, so the variance is 20 / 16 = 1.25 with ddof 0 and 20 / 12 with
// ddof 1. As in window_mean, t must be at least w - 1.
Moments oracle_moments(const int64_t* x, int64_t t, int64_t w, int64_t scale) {
  Z s1, s2, term, v, den, u;
  for (int64_t k = t - w + 1; k <= t; ++k) {
    term.set(x[k]);
    mpz_add(s1.v, s1.v, term.v);
    mpz_addmul(s2.v, term.v, term.v);
  }
  Moments m{};
  den.set(w);
  mpz_mul_si(den.v, den.v, static_cast<long>(scale));
  m.mean = ratio(s1.v, den.v);
  mpz_mul_si(v.v, s2.v, static_cast<long>(w));
  mpz_submul(v.v, s1.v, s1.v);  // V = w S2 - S1^2
  Z sc2(scale);
  mpz_mul(sc2.v, sc2.v, sc2.v);
  for (int ddof = 0; ddof < 2; ++ddof) {
    // The denominator is w (w - ddof) scale^2: one w undoes the factor inside V, and scale is
    // squared because the variance is in squared units.
    Z d(w);
    mpz_mul_si(d.v, d.v, static_cast<long>(w - ddof));
    mpz_mul(d.v, d.v, sc2.v);
    // With w = 1 and ddof = 1 the denominator is 0, which ratio must not be given. The 0 stored
    // instead is never compared, since the caller checks var1 and sd1 only for w >= 2.
    const bool ok = w - ddof > 0;
    // The deviation is the root of the exact rational, not of the rounded variance, so it too is
    // rounded only once.
    const double var = ok ? ratio(v.v, d.v) : 0, sd = ok ? sqrt_ratio(v.v, d.v) : 0;
    (ddof == 0 ? m.var0 : m.var1) = var;
    (ddof == 0 ? m.sd0 : m.sd1) = sd;
  }
  term.set(x[t]);
  // u = w x[t] - S1 is the last value's distance from the mean, times w. Dividing by sqrt V, which
  // is w times the deviation in ticks, cancels both w and scale, so neither appears in the
  // z-score.
  mpz_mul_si(u.v, term.v, static_cast<long>(w));
  mpz_sub(u.v, u.v, s1.v);
  // V is 0 only when all values of the window are equal; then u = w x - w x = 0 as well and the
  // score is 0. The case is split off because ratio_over_root_exact needs q > 0.
  if (mpz_sgn(v.v) == 0) {
    m.z = mpz_sgn(u.v) == 0 ? 0.0 : std::nan("");
  } else {
    m.z = ratio_over_root_exact(u.v, v.v);
  }
  // Each band edge rounded once: (S1 + d sqrt V) / (w scale).
  m.up = band_edge_exact(s1.v, 2.0, v.v, den.v);
  // The oracle takes a signed multiplier, while the test hands tn_indicators_bbands the lower
  // width as a positive 1.5.
  m.lo = band_edge_exact(s1.v, -1.5, v.v, den.v);
  return m;
}

TEST(CorrectlyRounded, MomentsBandsAndZscore) {
  // Both TN_IND_FIN methods of the moments block (one division, or the checked reciprocal) against the
  // oracle.
  for (int32_t fin : {1, 0}) {
    // The switches outlive this call and apply to every kernel call below, so they are set again
    // for each method and put back after the loop.
    tn::ind::testing::set_switches(nullptr, 1024, fin, 0, 0);
    for (const Panel& p : kPanels) {
      if (p.w > 1000) continue;
      SCOPED_TRACE(std::to_string(p.w) + " fin " + std::to_string(fin));
      const std::vector<int64_t> x = walk(p.nsym, p.nbar, p.level, p.step, 11 + static_cast<uint64_t>(p.w));
      // The last argument asks for 3 threads where the SMA test keeps the helper's 0; the bits
      // must come out the same as the oracle's either way.
      const IndShape s = shape(p.nsym, p.nbar, p.scale, 3);
      const size_t n = x.size();
      std::vector<double> mean(n), var0(n), sd0(n), var1(n), sd1(n), up(n), mid(n), lo(n), z(n);
      ASSERT_EQ(tn_indicators_rolling_var(&s, x.data(), static_cast<int32_t>(p.w), 0, mean.data(),
                                          var0.data(), sd0.data()),
                0);
      // With w = 1 the divisor w - 1 would be 0, so the ddof 1 call is made only from w = 2 on. It
      // passes a null mean, as that output does not depend on ddof and was already taken above.
      if (p.w >= 2) {
        ASSERT_EQ(tn_indicators_rolling_var(&s, x.data(), static_cast<int32_t>(p.w), 1, nullptr, var1.data(),
                                            sd1.data()),
                  0);
      }
      ASSERT_EQ(tn_indicators_bbands(&s, x.data(), static_cast<int32_t>(p.w), 2.0, 1.5, up.data(), mid.data(),
                                     lo.data()),
                0);
      ASSERT_EQ(tn_indicators_zscore(&s, x.data(), static_cast<int32_t>(p.w), z.data()), 0);
      // This runs before the comparisons because the warm-up check below uses isnan, which would
      // accept any NaN pattern.
      for (const auto* v : {&mean, &var0, &sd0, &up, &mid, &lo, &z}) expect_canonical(*v, "moments");
      for (int64_t sy = 0; sy < p.nsym; ++sy) {
        for (int64_t t = 0; t < p.nbar; ++t) {
          const size_t i = static_cast<size_t>(sy * p.nbar + t);
          if (t < p.w - 1) {
            ASSERT_TRUE(std::isnan(mean[i]) && std::isnan(z[i]) && std::isnan(up[i]));
            continue;
          }
          const Moments m = oracle_moments(&x[sy * p.nbar], t, p.w, p.scale);
          // Comparing bits instead of values also tells +0 from -0 and allows no error in the last
          // place.
          ASSERT_TRUE(same_bits(mean[i], m.mean)) << i;
          ASSERT_TRUE(same_bits(var0[i], m.var0)) << i;
          ASSERT_TRUE(same_bits(sd0[i], m.sd0)) << i;
          if (p.w >= 2) {
            ASSERT_TRUE(same_bits(var1[i], m.var1)) << i;
            ASSERT_TRUE(same_bits(sd1[i], m.sd1)) << i;
          }
          ASSERT_TRUE(same_bits(mid[i], m.mean));
          ASSERT_TRUE(same_bits(up[i], m.up)) << i << " " << up[i] << " " << m.up;
          ASSERT_TRUE(same_bits(lo[i], m.lo)) << i << " " << lo[i] << " " << m.lo;
          ASSERT_TRUE(same_bits(z[i], m.z)) << i << " " << z[i] << " " << m.z;
        }
      }
    }
  }
  // Later tests in the same process would otherwise run with the settings of the last round.
  tn::ind::testing::reset_switches();
}

TEST(WorkedValues, MeansAndMoments) {
  std::vector<int64_t> x{1, 2};
  std::vector<double> out(2);
  IndShape s = shape(1, 2, 3);
  ASSERT_EQ(tn_indicators_sma(&s, x.data(), 2, out.data()), 0);
  // (1 + 2) / (2 * 3): the window sum over window times scale.
  EXPECT_EQ(out[1], 0.5);
  x = {1, 2, 3};
  out.resize(3);
  s = shape(1, 3, 1);
  ASSERT_EQ(tn_indicators_wma(&s, x.data(), 3, out.data()), 0);
  EXPECT_EQ(out[2], 14.0 / 6.0);
  EXPECT_TRUE(std::isnan(out[0]) && std::isnan(out[1]));
  x = {1, 2, 3, 4};
  s = shape(1, 4, 1);
  std::vector<double> m(4), v(4), d(4), z(4);
  ASSERT_EQ(tn_indicators_rolling_var(&s, x.data(), 4, 0, m.data(), v.data(), d.data()), 0);
  EXPECT_EQ(m[3], 2.5);
  EXPECT_EQ(v[3], 1.25);
  // 1.25 is exact in a double and sqrt rounds correctly, so the root taken here is the same double
  // as the once-rounded deviation.
  EXPECT_EQ(d[3], std::sqrt(1.25));
  ASSERT_EQ(tn_indicators_rolling_var(&s, x.data(), 4, 1, nullptr, v.data(), nullptr), 0);
  EXPECT_EQ(v[3], 5.0 / 3.0);
  ASSERT_EQ(tn_indicators_zscore(&s, x.data(), 4, z.data()), 0);
  // w x - S1 = 4 * 4 - 10 = 6 over the root of V = 20.
  EXPECT_EQ(z[3], 6.0 / std::sqrt(20.0));
  // A flat row: variance +0, bands equal to the mean, z-score 0.
  x = {7, 7, 7, 7};
  ASSERT_EQ(tn_indicators_rolling_var(&s, x.data(), 2, 0, m.data(), v.data(), d.data()), 0);
  EXPECT_EQ(v[3], 0.0);
  // -0.0 compares equal to 0.0, so the line above alone would let a negative zero through.
  EXPECT_FALSE(std::signbit(v[3]));
  ASSERT_EQ(tn_indicators_zscore(&s, x.data(), 2, z.data()), 0);
  EXPECT_EQ(z[3], 0.0);
}

TEST(WorkedValues, VolumeKinds) {
  std::vector<int64_t> c{10, 11, 11, 9}, vol{5, 3, 4, 2};
  std::vector<double> out(4);
  IndShape s = shape(1, 4, 1);
  ASSERT_EQ(tn_indicators_obv(&s, c.data(), vol.data(), out.data()), 0);
  // The first bar starts the total at its own volume 5; the rise to 11 adds 3, the unchanged close
  // adds nothing and the fall to 9 takes off 2.
  EXPECT_EQ(out, (std::vector<double>{5, 8, 8, 6}));
  std::vector<int64_t> h{12, 13}, l{9, 11}, cc{9, 12}, v2{1, 3};
  s = shape(1, 2, 1);
  // With a null price the high, low and close are averaged: (12 + 9 + 9) / 3 = 10 and (13 + 11 +
  // 12) / 3 = 12. With a null session row and window 0 the sums run on from the first bar, so bar
  // 1 is (10 * 1 + 12 * 3) / 4 = 11.5.
  ASSERT_EQ(tn_indicators_vwap(&s, nullptr, h.data(), l.data(), cc.data(), v2.data(), nullptr, 0, out.data()), 0);
  EXPECT_EQ(out[0], 10.0);
  EXPECT_EQ(out[1], 11.5);
  // Sessions 7, 7, 9, 9 and 7, 9, 7: each change of label starts a new session.
  std::vector<int64_t> p{10, 20, 30, 50}, v4{1, 1, 1, 3};
  std::vector<int32_t> sess{7, 7, 9, 9};
  s = shape(1, 4, 1);
  ASSERT_EQ(tn_indicators_vwap(&s, p.data(), nullptr, nullptr, nullptr, v4.data(), sess.data(), 0, out.data()), 0);
  // Bar 2 starts afresh at 30, and bar 3 gives (30 * 1 + 50 * 3) / 4 = 45.
  EXPECT_EQ(out, (std::vector<double>{10, 15, 30, 45}));
  std::vector<int32_t> sess3{7, 9, 7};
  std::vector<double> o3(3);
  s = shape(1, 3, 1);
  ASSERT_EQ(tn_indicators_twap(&s, p.data(), sess3.data(), o3.data()), 0);
  // Label 7 comes back after 9 but does not rejoin its earlier bars, so each bar stands alone. A
  // lookup by label would give (10 + 30) / 2 = 20 at the last bar.
  EXPECT_EQ(o3, (std::vector<double>{10, 20, 30}));
  ASSERT_EQ(tn_indicators_twap(&s, p.data(), nullptr, o3.data()), 0);
  EXPECT_EQ(o3, (std::vector<double>{10, 15, 20}));
  // Rolling VWAP with zero volume in the window is NaN.
  std::vector<int64_t> vz{0, 0, 0, 1};
  s = shape(1, 4, 1);
  // Window 2 selects the rolling form. Bar 0 has no full window, bars 1 and 2 have no volume, and
  // bar 3 divides 30 * 0 + 50 * 1 by 1.
  ASSERT_EQ(tn_indicators_vwap(&s, p.data(), nullptr, nullptr, nullptr, vz.data(), nullptr, 2, out.data()), 0);
  EXPECT_TRUE(std::isnan(out[0]) && std::isnan(out[1]) && std::isnan(out[2]));
  EXPECT_EQ(out[3], 50.0);
  expect_canonical(out, "vwap");
}

TEST(CorrectlyRounded, VwapAndTwapOnLongSessions) {
  const int64_t nbar = 700;
  // Prices near 2^44 times volumes near 2^39 give products near 2^83, so the sums cannot fit in 64
  // bits. The volume walk moves less than 2^30 in 700 bars and therefore stays positive, which
  // keeps the oracle's denominator above 0.
  const std::vector<int64_t> px = walk(3, nbar, int64_t{1} << 44, 1 << 20, 5);
  std::vector<int64_t> vol = walk(3, nbar, int64_t{1} << 39, 1 << 20, 6);
  std::vector<int32_t> sess(nbar);
  // Sessions of 300, 300 and 100 bars; this one row of labels serves all three symbols.
  for (int64_t t = 0; t < nbar; ++t) sess[t] = static_cast<int32_t>(t / 300);
  const IndShape s = shape(3, nbar, 7);
  std::vector<double> out(px.size()), tw(px.size());
  ASSERT_EQ(tn_indicators_vwap(&s, px.data(), nullptr, nullptr, nullptr, vol.data(), sess.data(), 0, out.data()), 0);
  ASSERT_EQ(tn_indicators_twap(&s, px.data(), sess.data(), tw.data()), 0);
  for (int64_t sy = 0; sy < 3; ++sy) {
    Z pv, v, term, sum, cnt;
    for (int64_t t = 0; t < nbar; ++t) {
      const size_t i = static_cast<size_t>(sy * nbar + t);
      // The oracle's running sums restart where the label changes. The test for t == 0 comes first
      // so that sess[t - 1] is not read before the row.
      if (t == 0 || sess[t] != sess[t - 1]) mpz_set_ui(pv.v, 0), mpz_set_ui(v.v, 0), mpz_set_ui(sum.v, 0), mpz_set_ui(cnt.v, 0);
      term.set(px[i]);
      Z vv(vol[i]);
      mpz_addmul(pv.v, term.v, vv.v);
      mpz_add(v.v, v.v, vv.v);
      mpz_add(sum.v, sum.v, term.v);
      mpz_add_ui(cnt.v, cnt.v, 1);
      Z den;
      // The 7 is the scale from the shape above; the denominator is volume times scale here and
      // bar count times scale for the TWAP.
      mpz_mul_si(den.v, v.v, 7);
      ASSERT_TRUE(same_bits(out[i], ratio(pv.v, den.v))) << i;
      mpz_mul_si(den.v, cnt.v, 7);
      ASSERT_TRUE(same_bits(tw[i], ratio(sum.v, den.v))) << i;
    }
  }
}

TEST(WorkedValues, DonchianAndCorrelation) {
  std::vector<int64_t> h{5, 7, 6, 4}, l{1, 2, 3, 3};
  std::vector<double> up(4), mid(4), lo(4);
  IndShape s = shape(1, 4, 1);
  ASSERT_EQ(tn_indicators_donchian(&s, h.data(), l.data(), 3, up.data(), mid.data(), lo.data()), 0);
  EXPECT_EQ(up[2], 7.0);
  EXPECT_EQ(lo[2], 1.0);
  EXPECT_EQ(mid[2], 4.0);
  // The window has moved to bars 1 to 3: the high 7 is still inside, the low 1 has dropped out,
  // and the middle is (7 + 2) / 2.
  EXPECT_EQ(up[3], 7.0);
  EXPECT_EQ(lo[3], 2.0);
  EXPECT_EQ(mid[3], 4.5);
  std::vector<int64_t> one{1}, zero{0};
  std::vector<double> m1(1);
  s = shape(1, 1, 3);
  ASSERT_EQ(tn_indicators_donchian(&s, one.data(), zero.data(), 1, nullptr, m1.data(), nullptr), 0);
  // (1 + 0) / (2 * 3): halving and scaling share one denominator. The null outputs show that the
  // middle can be asked for alone.
  EXPECT_EQ(m1[0], 1.0 / 6.0);
  // x = 3y + 5: correlation 1, slope 3; x = -y: -1 and -1.
  const std::vector<int64_t> y = walk(1, 50, 1000, 20, 9);
  std::vector<int64_t> x(50), xn(50);
  // An exact linear relation makes the covariance an exact multiple of y's variance, so the
  // expected values hold without tolerance. The shift by 5 must cancel out.
  for (int i = 0; i < 50; ++i) x[i] = 3 * y[i] + 5, xn[i] = -y[i];
  std::vector<double> cor(50), slope(50);
  s = shape(1, 50, 100);
  ASSERT_EQ(tn_indicators_correl(&s, x.data(), y.data(), 0, 10, cor.data(), slope.data()), 0);
  // Bar 9 is the first with a full window of 10; bar 8 is checked to be NaN at the end.
  for (int t = 9; t < 50; ++t) {
    EXPECT_EQ(cor[t], 1.0) << t;
    EXPECT_EQ(slope[t], 3.0) << t;
  }
  ASSERT_EQ(tn_indicators_correl(&s, xn.data(), y.data(), 1, 10, cor.data(), slope.data()), 0);
  for (int t = 9; t < 50; ++t) {
    EXPECT_EQ(cor[t], -1.0) << t;
    EXPECT_EQ(slope[t], -1.0) << t;
  }
  EXPECT_TRUE(std::isnan(cor[8]));
}

TEST(CorrectlyRounded, CorrelationSlopeAndIvPercentile) {
  const int64_t nbar = 300;
  const std::vector<int64_t> x = walk(4, nbar, int64_t{1} << 40, 1 << 25, 21);
  const std::vector<int64_t> y = walk(4, nbar, -(int64_t{1} << 38), 1 << 24, 22);
  const IndShape s = shape(4, nbar, 100);
  const int64_t w = 30;
  std::vector<double> cor(x.size()), slope(x.size());
  ASSERT_EQ(tn_indicators_correl(&s, x.data(), y.data(), 0, w, cor.data(), slope.data()), 0);
  for (int64_t sy = 0; sy < 4; ++sy) {
    for (int64_t t = w - 1; t < nbar; ++t) {
      // sy_ is the sum of y; the underscore keeps it apart from the symbol index sy.
      Z sx, sy_, sxy, syy, a, b, cov, vy;
      for (int64_t k = t - w + 1; k <= t; ++k) {
        a.set(x[sy * nbar + k]);
        b.set(y[sy * nbar + k]);
        mpz_add(sx.v, sx.v, a.v);
        mpz_add(sy_.v, sy_.v, b.v);
        mpz_addmul(sxy.v, a.v, b.v);
        mpz_addmul(syy.v, b.v, b.v);
      }
      mpz_mul_si(cov.v, sxy.v, w);
      mpz_submul(cov.v, sx.v, sy_.v);
      mpz_mul_si(vy.v, syy.v, w);
      mpz_submul(vy.v, sy_.v, sy_.v);
      // The slope is (w Sxy - Sx Sy) / (w Syy - Sy^2). Both columns carry the same scale, so it
      // cancels and does not enter the oracle. The denominator is 0 only for a window of equal y
      // values.
      ASSERT_TRUE(same_bits(slope[sy * nbar + t], ratio(cov.v, vy.v))) << t;
    }
  }
  std::vector<double> iv(3 * 100), rank(iv.size()), pct(iv.size());
  std::mt19937_64 rng(4);
  for (double& v : iv) v = 0.1 + static_cast<double>(rng() % 1000) * 1e-4;
  ASSERT_EQ(tn_indicators_iv_rank(3, 100, iv.data(), 10, rank.data(), pct.data()), 0);
  for (int64_t sy = 0; sy < 3; ++sy) {
    for (int64_t t = 0; t < 100; ++t) {
      const size_t i = static_cast<size_t>(sy * 100 + t);
      // The percentile looks at the 10 bars before t and not at t itself, so its first value is at
      // bar 10, one bar later than a window that includes the current bar.
      if (t < 10) {
        ASSERT_TRUE(std::isnan(pct[i]));
        continue;
      }
      int c = 0;
      // Strictly less: an earlier value equal to the current one does not count.
      for (int64_t j = t - 10; j < t; ++j) c += iv[sy * 100 + j] < iv[i];
      ASSERT_EQ(pct[i], 100.0 * c / 10.0);
    }
  }
  // The rank at the window maximum is 100, at its minimum 0; a flat window NaN.
  std::vector<double> r3{0.2, 0.1, 0.3, 0.1, 0.1, 0.1}, o3(6);
  ASSERT_EQ(tn_indicators_iv_rank(1, 6, r3.data(), 3, o3.data(), nullptr), 0);
  // Unlike the percentile, the rank's window includes the current bar: with w = 3, bar 2 already
  // has a value and is the top of 0.2, 0.1, 0.3. Bar 3 is the bottom of 0.1, 0.3, 0.1, and bar 5
  // sees only 0.1, where the range to divide by is 0.
  EXPECT_EQ(o3[2], 100.0);
  EXPECT_EQ(o3[3], 0.0);
  EXPECT_TRUE(std::isnan(o3[5]));
}

TEST(CorrectlyRounded, HarMeansOfTruncatedTerms) {
  const int64_t nbar = 60;
  std::vector<double> rv(2 * nbar);
  std::mt19937_64 rng(8);
  for (double& v : rv) v = std::ldexp(static_cast<double>(rng() % 100000 + 1), -static_cast<int>(rng() % 40));
  rv[7] = 66999999.0;  // above 2^25: exact terms in the 256-bit sums
  rv[8] = 0.0;
  std::vector<double> d(rv.size()), m5(rv.size()), m22(rv.size());
  ASSERT_EQ(tn_indicators_har(2, nbar, rv.data(), d.data(), m5.data(), m22.data()), 0);
  for (int64_t sy = 0; sy < 2; ++sy) {
    for (int64_t t = 0; t < nbar; ++t) {
      const size_t i = static_cast<size_t>(sy * nbar + t);
      // The first output is the input itself, bit for bit and without a warm-up.
      ASSERT_TRUE(same_bits(d[i], rv[i]));
      for (int win : {5, 22}) {
        const double got = win == 5 ? m5[i] : m22[i];
        if (t < win - 1) {
          ASSERT_TRUE(std::isnan(got));
          continue;
        }
        // floor(v 2^100) summed, divided by win, rounded, times 2^-100.
        Z sum, term, den(win);
        mpfr_t f;
        // 200 bits hold any double exactly and the scaling only moves the exponent, so the one
        // step that may drop anything is the rounding down to an integer.
        mpfr_init2(f, 200);
        for (int64_t k = t - win + 1; k <= t; ++k) {
          mpfr_set_d(f, rv[sy * nbar + k], MPFR_RNDN);
          mpfr_mul_2si(f, f, 100, MPFR_RNDN);
          mpfr_get_z(term.v, f, MPFR_RNDD);
          mpz_add(sum.v, sum.v, term.v);
        }
        mpfr_clear(f);
        // ratio does the only rounding that counts; the factor 2^-100 changes just the exponent at
        // these magnitudes.
        const double want = mpz_sgn(sum.v) == 0 ? 0.0 : ratio(sum.v, den.v) * 0x1p-100;
        ASSERT_TRUE(same_bits(got, want)) << i << " " << win;
      }
    }
  }
}

// The integer quotient behind the HAR and realized means: exact ties go to even, one unit above a tie goes
// up, below and above the 2^60 shift and up to 2^128 - 1, for every divisor the kernels use and the bound 64.
TEST(CorrectlyRounded, IntegerQuotientOfWideSums) {
  // Built from two 64-bit halves because Z::set128 takes a signed value and the list below goes up
  // to 2^128 - 1.
  auto to_z = [](u128 v, Z& z) {
    mpz_set_ui(z.v, static_cast<unsigned long>(v >> 64));
    mpz_mul_2exp(z.v, z.v, 64);
    mpz_add_ui(z.v, z.v, static_cast<unsigned long>(v & ~uint64_t{0}));
  };
  const u128 one = 1;
  std::vector<u128> ns = {0, 1, 2, 3, 7, (one << 53) + 1, (one << 60) - 1, one << 60, (one << 60) + 1,
                          (one << 100) + 12345, (one << 126) * 3, ~u128{0}};
  std::mt19937_64 rng(60);
  // A random shift of 0 to 127 spreads the values over all bit lengths instead of leaving nearly
  // all of them close to 2^128.
  for (int k = 0; k < 200; ++k) ns.push_back(((static_cast<u128>(rng()) << 64) | rng()) >> (rng() % 128));
  for (uint64_t d : {uint64_t{1}, uint64_t{2}, uint64_t{5}, uint64_t{22}, uint64_t{64}}) {
    // d (2^54 + 2) is a tie between 2^54 and 2^54 + 4; one more is just above it.
    for (u128 n : {d * ((one << 54) + 2), d * ((one << 54) + 2) + 1, d * ((one << 70) + (one << 17))}) {
      // The third value is a tie at a larger size: doubles just above 2^70 are 2^18 apart, so 2^70
      // + 2^17 lies halfway and goes to the even 2^70. The list keeps growing, so later divisors
      // also meet the values added for earlier ones.
      ns.push_back(n);
    }
    for (u128 n : ns) {
      Z num, den(static_cast<int64_t>(d));
      to_z(n, num);
      const double want = n == 0 ? 0.0 : ratio(num.v, den.v);
      ASSERT_TRUE(same_bits(quotient_u128(n, d), want))
          << static_cast<double>(n) << " / " << d << ": " << quotient_u128(n, d) << " want " << want;
    }
  }
}

TEST(Realized, MeasuresAgainstMpfr) {
  const int64_t nbar = 40;
  std::vector<int64_t> c = walk(2, nbar, 100000, 300, 31), o = walk(2, nbar, 100000, 300, 32);
  std::vector<int64_t> h(c.size()), l(c.size());
  // Lifting the high above and the low below both open and close keeps every bar consistent.
  for (size_t i = 0; i < c.size(); ++i) h[i] = std::max(c[i], o[i]) + 17, l[i] = std::min(c[i], o[i]) - 11;
  // Session i covers bars off[i] up to but not including off[i + 1]: one bar, none, 19 and 20
  // bars. Results are laid out as four sessions per symbol.
  std::vector<int64_t> off{0, 1, 1, 20, 40};
  const IndShape s = shape(2, nbar, 100);
  std::vector<double> rv(8), bv(8), pk(8), gk(8);
  ASSERT_EQ(tn_indicators_realized(&s, o.data(), h.data(), l.data(), c.data(), 4, off.data(), rv.data(), bv.data(),
                                   pk.data(), gk.data()), 0);
  expect_canonical(rv, "rv");
  for (int64_t sy = 0; sy < 2; ++sy) {
    // A single bar has no return, so the measures built on returns are NaN, while the third output
    // still gets a value from that one bar.
    EXPECT_TRUE(std::isnan(rv[sy * 4 + 0]) && std::isnan(bv[sy * 4 + 0]));  // one bar
    EXPECT_FALSE(std::isnan(pk[sy * 4 + 0]));
    EXPECT_TRUE(std::isnan(rv[sy * 4 + 1]) && std::isnan(pk[sy * 4 + 1]));  // empty
    for (int i = 2; i < 4; ++i) {
      double sum = 0, bsum = 0, prev = 0;
      // Starts at the session's second bar, so no return reaches across a session boundary.
      for (int64_t j = off[i] + 1; j < off[i + 1]; ++j) {
        const double r = std::log(static_cast<long double>(c[sy * nbar + j]) / c[sy * nbar + j - 1]);
        sum += r * r;
        // The session's first return has no partner inside it; products of neighbours begin with
        // the second.
        if (j > off[i] + 1) bsum += std::fabs(r * prev);
        prev = r;
      }
      // A relative tolerance, not equal bits, because this reference itself adds up rounded
      // doubles.
      EXPECT_NEAR(rv[sy * 4 + i], sum, sum * 1e-12);
      // The constant is pi / 2, the usual factor of bipower variation.
      EXPECT_NEAR(bv[sy * 4 + i], bsum * 1.5707963267948966, bsum * 1e-12);
    }
  }
  // A session whose bars are all equal: every measure 0.
  std::vector<int64_t> flat(10, 5000), off1{0, 10};
  const IndShape s1 = shape(1, 10, 100);
  std::vector<double> a(1), b(1), p(1), g(1);
  ASSERT_EQ(tn_indicators_realized(&s1, flat.data(), flat.data(), flat.data(), flat.data(), 1, off1.data(), a.data(),
                                   b.data(), p.data(), g.data()), 0);
  EXPECT_EQ(a[0], 0.0);
  EXPECT_EQ(b[0], 0.0);
  EXPECT_EQ(p[0], 0.0);
  EXPECT_EQ(g[0], 0.0);
}

TEST(Vrp, ErrorFreeDifferenceOfSquares) {
  std::vector<double> iv{0.3, 1e200, std::nan(""), 0.1}, rv{0.2, 1e200, 0.1, 0.1 + 1e-17};
  std::vector<double> vol(4), var(4);
  ASSERT_EQ(tn_indicators_vrp(4, iv.data(), rv.data(), vol.data(), var.data()), 0);
  EXPECT_EQ(vol[0], 0.3 - 0.2);
  // Squaring in double would round each square before the subtraction; a wider long double keeps
  // the low bits that the kernel's result must reflect.
  const long double exact = static_cast<long double>(0.3) * 0.3 - static_cast<long double>(0.2) * 0.2;
  EXPECT_EQ(var[0], static_cast<double>(exact));
  expect_canonical(var, "vrp");
  expect_canonical(vol, "vrp");
  // The square of 1e200 overflows to infinity on both sides, and the NaN of that difference must
  // also leave in the canonical pattern.
  EXPECT_TRUE(std::isnan(var[1]));  // inf - inf
}

}  // namespace
}  // namespace tn::ind::testing

#include "scalar/support.h"

namespace tn::ind::testing {
namespace {

TEST(Support, TrueRangeDirectionalMovementAndTheGroupCell) {
  // Two bars per symbol; symbol k has highs 10 + k, 15 + k and lows 5, 10 and closes 8, 12.
  const int64_t nbar = 3;
  std::vector<int64_t> h, l, c;
  for (int k = 0; k < 4; ++k) {
    h.insert(h.end(), {10 + k, 15 + k, 20 + k});
    l.insert(l.end(), {5, 10, 15});
    c.insert(c.end(), {8, 12, 16});
  }
  const int64_t sym[4] = {0, 1, 2, 3};
  // The two buffers are laid out differently. Doubles are interleaved, bar k of lane j at 4 k + j,
  // so tile[4] is bar 1 of lane 0; the integer rows keep each lane together, at j T + k, so the
  // same cell is rows[1].
  double* tile = ind_tile_buffer(3);
  int64_t* rows = ind_tile_buffer_i64(3);
  ASSERT_NE(tile, nullptr);
  ASSERT_NE(rows, nullptr);
  const int32_t T = tile_size();
  ind_tr_step(h.data(), l.data(), c.data(), nbar, sym, 0, 3, tile, rows);
  EXPECT_EQ(tile[0], 0.0);  // bar 0
  // Bar 1 of symbol 0: max(15 - 10, |15 - 8|, |10 - 8|) = 7, using the close of bar 0.
  EXPECT_EQ(tile[4], 7.0);
  EXPECT_EQ(rows[1], 7);
  // Each output needs its own block: 3 bars times 4 lanes = 12 doubles in the tile, and 4 lanes of
  // T integers in the rows.
  ind_adx_step(h.data(), l.data(), c.data(), nbar, sym, 0, 3, tile, tile + 12, tile + 24, rows, rows + 4 * T,
               rows + 8 * T);
  EXPECT_EQ(tile[4], 5.0);       // +DM of bar 1: up 5 against down -5
  EXPECT_EQ(tile[12 + 4], 0.0);  // -DM
  EXPECT_EQ(tile[24], 0.0);
  tn::xfree(tile);
  tn::xfree(rows);
  // Equal up and down moves give no movement either way.
  std::vector<int64_t> h2{10, 15}, l2{10, 5}, c2{10, 10};
  // A group has four lanes, so the single symbol fills all of them.
  const int64_t one[4] = {0, 0, 0, 0};
  double t2[3 * 8];
  int64_t* r2 = ind_tile_buffer_i64(3);
  ASSERT_NE(r2, nullptr);
  ind_adx_step(h2.data(), l2.data(), c2.data(), 2, one, 0, 2, t2, t2 + 8, t2 + 16, r2, r2 + 4 * T, r2 + 8 * T);
  // Up is 15 - 10 = 5 and down is 10 - 5 = 5; a move counts only when it is strictly the larger.
  EXPECT_EQ(t2[4], 0.0);
  EXPECT_EQ(t2[8 + 4], 0.0);
  tn::xfree(r2);
}

// The steps over tiles long enough for their four-bar vectors, against the definitions bar by bar, on rows
// that mix ordinary ticks with the extremes of int64 (whose differences wrap and whose magnitude 2^63 reads
// as INT64_MIN), from the row's first bar and from inside it.
TEST(Support, TrueRangeAndDirectionalMovementOverLongTiles) {
  const int64_t nbar = 61;
  const int64_t special[] = {INT64_MIN, INT64_MAX, int64_t{1} << 46, -(int64_t{1} << 46), 0, -1, 1, 7};
  std::mt19937_64 rng(17);
  std::vector<int64_t> h(4 * nbar), l(4 * nbar), c(4 * nbar);
  for (auto* v : {&h, &l, &c}) {
    for (int64_t& x : *v) x = rng() % 5 == 0 ? special[rng() % 8] : static_cast<int64_t>(rng() % 2001) - 1000;
  }
  // The subtraction is done unsigned because signed overflow is undefined: INT64_MIN - 1 gives
  // INT64_MAX here.
  auto wrap = [](int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
  };
  auto mag = [](int64_t v) {
    return v < 0 ? uint64_t{0} - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  };
  const int64_t sym[4] = {0, 1, 2, 3};
  double* tile = ind_tile_buffer(3);
  int64_t* rows = ind_tile_buffer_i64(3);
  ASSERT_NE(tile, nullptr);
  ASSERT_NE(rows, nullptr);
  const int32_t T = tile_size();
  for (int64_t first : {0, 5}) {
    // 61 bars leave one over after groups of four and 56 leave none. The count must not exceed T,
    // or one lane's row would run into the next.
    const int32_t count = static_cast<int32_t>(nbar - first);
    ind_adx_step(h.data(), l.data(), c.data(), nbar, sym, first, count, tile, tile + 4 * T, tile + 8 * T,
                 rows, rows + 4 * T, rows + 8 * T);
    for (int j = 0; j < 4; ++j) {
      for (int32_t k = 0; k < count; ++k) {
        const int64_t i = j * nbar + first + k;
        int64_t tr = 0, pdm = 0, mdm = 0;
        // Only the row's own first bar lacks a predecessor. A tile that starts at bar 5 must still
        // read bar 4 for its first cell.
        if (first + k > 0) {
          const int64_t d = wrap(h[i], l[i]);
          const int64_t a = static_cast<int64_t>(mag(wrap(h[i], c[i - 1])));
          const int64_t b = static_cast<int64_t>(mag(wrap(l[i], c[i - 1])));
          // The maximum is taken on signed values, so a magnitude of 2^63, read as INT64_MIN,
          // loses to any other candidate.
          tr = std::max(std::max(d, a), b);
          const int64_t up = wrap(h[i], h[i - 1]), dn = wrap(l[i - 1], l[i]);
          pdm = up > dn && up > 0 ? up : 0;
          mdm = dn > up && dn > 0 ? dn : 0;
        }
        ASSERT_EQ(rows[j * T + k], pdm) << "+DM lane " << j << " bar " << first + k;
        ASSERT_EQ(rows[4 * T + j * T + k], mdm) << "-DM lane " << j << " bar " << first + k;
        ASSERT_EQ(rows[8 * T + j * T + k], tr) << "true range lane " << j << " bar " << first + k;
      }
    }
  }
  tn::xfree(tile);
  tn::xfree(rows);
}

}  // namespace
}  // namespace tn::ind::testing

#include "scalar/common.h"

namespace tn::ind::testing {
namespace {

TEST(MomentsBlock, DeclinesRowsBeyondItsBoundsAndWritesNothing) {
  // A NaN pattern different from the canonical one, so a cell still holding it was not written.
  const double sentinel = std::bit_cast<double>(0x7ff4000000000001ULL);
  std::vector<int64_t> x(50);
  // The jump is 2^29 + 1, and four times that is 2^31 + 4, just over the bound.
  for (int i = 0; i < 50; ++i) x[i] = 1000 + (i % 2) * ((int64_t{1} << 31) / 4 + 1);  // w x |x - x0| >= 2^31
  std::vector<double> o(50, sentinel);
  std::vector<double> scratch(kMomentsScratchBytes / 8);
  int32_t flag = 0;
  // Return 0 means the block declined the row, and 1 means it handled it.
  EXPECT_EQ(ind_moments_block(kRollingVar, x.data(), 50, 4, 0, 1, o.data(), nullptr, 0, 0, nullptr, scratch.data(),
                              &flag), 0);
  EXPECT_EQ(std::bit_cast<uint64_t>(o[10]), 0x7ff4000000000001ULL);
  std::vector<int64_t> small(50, 7);
  // 2^2 * 2^62 = 2^64 is over the bound although the ticks themselves are tiny.
  EXPECT_EQ(ind_moments_block(kBbands, small.data(), 50, 2, 0, int64_t{1} << 31, o.data(), nullptr, 2, 2, nullptr,
                              scratch.data(), &flag), 0);  // w^2 scale^2 >= 2^53
  EXPECT_EQ(ind_moments_block(kBbands, small.data(), 50, 1, 0, int64_t{1} << 26, o.data(), nullptr, 2, 2, nullptr,
                              scratch.data(), &flag), 1);  // w^2 scale^2 = 2^52
  // Window 1 has no deviation, so the band edge is the value itself: 7 / 2^26.
  EXPECT_EQ(o[0], 7.0 / 67108864.0);
  // A tick this large is reported through flag and not declined. Bar 20's window no longer
  // contains bar 9 and would otherwise be flat with score 0, yet it is NaN, so the effect reaches
  // beyond the windows that hold the tick.
  small[9] = int64_t{1} << 46;
  EXPECT_EQ(ind_moments_block(kZscore, small.data(), 50, 3, 0, 1, o.data(), nullptr, 0, 0, nullptr, scratch.data(),
                              &flag), 1);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(std::bit_cast<uint64_t>(o[20]), kNaNBits);
  // A row without bars counts as handled.
  EXPECT_EQ(ind_moments_block(kZscore, small.data(), 0, 3, 0, 1, o.data(), nullptr, 0, 0, nullptr, scratch.data(),
                              &flag), 1);
}

}  // namespace
}  // namespace tn::ind::testing
