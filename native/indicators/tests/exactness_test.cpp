// The promises of the header at the inputs that broke them: each case is a minimal input with its exact
// answer (rationals in GMP, roots and logarithms in MPFR), run on every kernel row and thread count and,
// where the kind streams, bar by bar.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "ind_test_util.h"
#include "kernel.h"
#include "mpfr_real.h"
#include "scalar/root_rounding.h"
#include "tarnwick.h"

namespace tn::ind::testing {
namespace {

using tn::testing::Real;

constexpr int64_t kTickMax = (int64_t{1} << 46) - 1;

const IndKernel* const kRows[3] = {ind_get_scalar(), ind_get_neon1x4(), ind_get_neon2x2()};
constexpr int32_t kThreads[3] = {1, 3, 0};

// Runs body(row, threads) for every kernel row and thread count, the row forced for every kind.
void on_every_row(const std::function<void(const std::string&, int32_t)>& body) {
  for (const IndKernel* row : kRows) {
    for (int32_t threads : kThreads) {
      force_row(row);
      body(std::string(row->name) + " threads " + std::to_string(threads), threads);
      force_row(nullptr);
    }
  }
}

// ---- exact window statistics ------------------------------------------------------------------------------

// The window moments of bars t - w + 1 .. t of x, as GMP integers.
struct Moments {
  Z sx, sxx, q;  // q = w Sxx - Sx^2
  Moments(const std::vector<int64_t>& x, int64_t t, int64_t w) {
    Z v;
    for (int64_t j = t - w + 1; j <= t; ++j) {
      v.set(x[static_cast<size_t>(j)]);
      mpz_add(sx.v, sx.v, v.v);
      mpz_addmul(sxx.v, v.v, v.v);
    }
    mpz_mul_si(q.v, sxx.v, static_cast<long>(w));
    mpz_submul(q.v, sx.v, sx.v);
  }
};

double mean_of(const Moments& m, int64_t w, int64_t scale) {
  Z den(w * scale);
  return ratio(m.sx.v, den.v);
}
double var_of(const Moments& m, int64_t w, int64_t scale) {
  Z den(w * scale);
  mpz_mul(den.v, den.v, den.v);
  return ratio(m.q.v, den.v);
}
double dev_of(const Moments& m, int64_t w, int64_t scale) {
  Z den(w * scale);
  mpz_mul(den.v, den.v, den.v);
  return sqrt_ratio(m.q.v, den.v);
}

// The band edge at multiplier d, (Sx + d sqrt Q) / (w scale), correctly rounded.
double edge_of(const Moments& m, int64_t w, int64_t scale, double d) {
  const Z ws(w * scale);
  return band_edge_exact(m.sx.v, d, m.q.v, ws.v);
}

// The z-score of bar t, (w x[t] - Sx) / sqrt Q correctly rounded; 0 or NaN for a flat window.
double z_of(const Moments& m, int64_t w, int64_t xt) {
  Z u(w);
  mpz_mul_si(u.v, u.v, static_cast<long>(xt));
  mpz_sub(u.v, u.v, m.sx.v);
  if (mpz_sgn(m.q.v) == 0) return mpz_sgn(u.v) == 0 ? 0.0 : std::nan("");
  return ratio_over_root_exact(u.v, m.q.v);
}

// ---- fault: exponential averages that cancel --------------------------------------------------------------

// The rounded weights 2/(n + 1) and (n - 1)/(n + 1) left an error relative to the inputs: EMA 4 on
// [200, 200, 200, 200, -300] at scale 100 gave 6.16e-33 at bar 4 for 0, MACD (12, 26, 9) on a constant
// series 3.79e-31, 3.37e-31 and 4.2e-32 for 0. With exact weights a value that is 0 is 0; a table of
// windows takes each seed of 2 to exactly 0 with one tick of -(w - 1), then holds it with ticks of 0.
TEST(Exactness, ExponentialAveragesThatCancelAreZero) {
  const std::vector<int64_t> ema4 = {200, 200, 200, 200, -300};
  std::vector<int64_t> flat(10000, 123457);
  on_every_row([&](const std::string& where, int32_t threads) {
    const IndShape s5 = shape(1, 5, 100, threads);
    std::vector<double> e(5);
    ASSERT_EQ(tn_indicators_ema(&s5, ema4.data(), 4, e.data()), 0);
    EXPECT_TRUE(same_bits(e[3], 2.0) && same_bits(e[4], 0.0)) << where << ": " << e[4];
    const IndShape sf = shape(1, 10000, 100, threads);
    std::vector<double> m(flat.size()), g(flat.size()), h(flat.size());
    ASSERT_EQ(tn_indicators_macd(&sf, flat.data(), 12, 26, 9, m.data(), g.data(), h.data()), 0);
    for (size_t t = 33; t < flat.size(); ++t) {
      ASSERT_TRUE(same_bits(m[t], 0.0) && same_bits(g[t], 0.0) && same_bits(h[t], 0.0))
          << where << " bar " << t;
    }
    // Keltner of a bar that never moves: the middle is the price, the band has no width.
    std::vector<double> up(flat.size()), mid(flat.size()), lo(flat.size());
    ASSERT_EQ(tn_indicators_keltner(&sf, flat.data(), flat.data(), flat.data(), 20, 10, 2.0, up.data(),
                                    mid.data(), lo.data()),
              0);
    for (size_t t = 19; t < flat.size(); ++t) {
      ASSERT_TRUE(same_bits(mid[t], 1234.57) && same_bits(up[t], 1234.57) && same_bits(lo[t], 1234.57))
          << where << " bar " << t;
    }
    for (int32_t w : {2, 3, 4, 5, 12, 26, 100, 65536}) {
      std::vector<int64_t> x(static_cast<size_t>(w) + 6, 0);
      for (int32_t t = 0; t < w; ++t) x[static_cast<size_t>(t)] = 2;
      x[static_cast<size_t>(w)] = -(w - 1);
      const IndShape sx = shape(1, static_cast<int64_t>(x.size()), 1, threads);
      std::vector<double> o(x.size());
      ASSERT_EQ(tn_indicators_ema(&sx, x.data(), w, o.data()), 0);
      EXPECT_TRUE(same_bits(o[static_cast<size_t>(w) - 1], 2.0)) << where << " w " << w;
      for (size_t t = static_cast<size_t>(w); t < x.size(); ++t) {
        EXPECT_TRUE(same_bits(o[t], 0.0)) << where << " w " << w << " bar " << t << ": " << o[t];
      }
    }
  });
  // The streams, on every row.
  for (const IndKernel* row : kRows) {
    force_row(row);
    IndStream* ema = nullptr;
    IndStream* macd = nullptr;
    const int32_t w4[1] = {4}, m[3] = {12, 26, 9};
    ASSERT_EQ(tn_indicators_stream_create(2, 1, 100, w4, 1, nullptr, 0, &ema), 0);
    ASSERT_EQ(tn_indicators_stream_create(8, 1, 100, m, 3, nullptr, 0, &macd), 0);
    force_row(nullptr);
    double o1 = 1, o3[3];
    for (int64_t v : ema4)
      ASSERT_EQ(tn_indicators_stream_update(ema, nullptr, nullptr, nullptr, &v, nullptr, nullptr, 0, &o1), 0);
    EXPECT_TRUE(same_bits(o1, 0.0)) << row->name;
    for (size_t t = 0; t < 200; ++t) {
      ASSERT_EQ(
          tn_indicators_stream_update(macd, nullptr, nullptr, nullptr, &flat[t], nullptr, nullptr, 0, o3), 0);
      if (t >= 33) {
        ASSERT_TRUE(same_bits(o3[0], 0.0) && same_bits(o3[1], 0.0) && same_bits(o3[2], 0.0)) << t;
      }
    }
    tn_indicators_stream_free(ema);
    tn_indicators_stream_free(macd);
  }
}

// ---- fault: running sums that briefly hold one deviation too many -----------------------------------------

// Ticks -(2^46 - 1), then 65,539 times +(2^46 - 1): with w = 65536 the first full window is bar 65535, and a
// sum that adds the newest deviation before it drops the oldest holds 65,537 deviations of 2^47 - 2.
std::vector<int64_t> swing_series() {
  std::vector<int64_t> x(65540, kTickMax);
  x[0] = -kTickMax;
  return x;
}

TEST(Exactness, WindowSumsStayInRangeAtTheLargestWindowAndTicks) {
  const std::vector<int64_t> x = swing_series();
  const int64_t nbar = static_cast<int64_t>(x.size()), w = 65536, scale = 1;
  std::vector<int64_t> y(x.size());
  for (size_t i = 0; i < x.size(); ++i) y[i] = -x[i];
  on_every_row([&](const std::string& where, int32_t threads) {
    const IndShape s = shape(1, nbar, scale, threads);
    std::vector<double> sma(x.size()), mean(x.size()), var(x.size()), dev(x.size()), z(x.size());
    std::vector<double> up(x.size()), mid(x.size()), lo(x.size()), corr(x.size()), slope(x.size());
    ASSERT_EQ(tn_indicators_sma(&s, x.data(), w, sma.data()), 0) << tn_last_error();
    ASSERT_EQ(tn_indicators_rolling_var(&s, x.data(), w, 0, mean.data(), var.data(), dev.data()), 0);
    ASSERT_EQ(tn_indicators_zscore(&s, x.data(), w, z.data()), 0);
    ASSERT_EQ(tn_indicators_bbands(&s, x.data(), w, 2.0, 2.0, up.data(), mid.data(), lo.data()), 0);
    ASSERT_EQ(tn_indicators_correl(&s, x.data(), y.data(), 0, w, corr.data(), slope.data()), 0);
    for (int64_t t = w - 1; t < nbar; ++t) {
      const Moments m(x, t, w);
      const std::string at = where + " bar " + std::to_string(t);
      EXPECT_TRUE(same_bits(sma[t], mean_of(m, w, scale))) << at;
      EXPECT_TRUE(same_bits(mean[t], mean_of(m, w, scale))) << at;
      EXPECT_TRUE(same_bits(var[t], var_of(m, w, scale))) << at;
      EXPECT_TRUE(same_bits(dev[t], dev_of(m, w, scale))) << at;
      EXPECT_TRUE(same_bits(mid[t], mean_of(m, w, scale))) << at;
      EXPECT_TRUE(same_bits(z[t], z_of(m, w, x[t]))) << at;
      EXPECT_TRUE(same_bits(up[t], edge_of(m, w, scale, 2.0))) << at;
      EXPECT_TRUE(same_bits(lo[t], edge_of(m, w, scale, -2.0))) << at;
      EXPECT_TRUE(same_bits(corr[t], t == w - 1 ? -1.0 : std::nan(""))) << at;
      EXPECT_TRUE(same_bits(slope[t], t == w - 1 ? -1.0 : std::nan(""))) << at;
    }
  });
}

TEST(Exactness, StreamWindowSumsStayInRangeAtTheLargestWindowAndTicks) {
  const std::vector<int64_t> x = swing_series();
  const int64_t w = 65536, scale = 1;
  for (const IndKernel* row : kRows) {
    force_row(row);
    IndStream* sma = nullptr;
    IndStream* var = nullptr;
    IndStream* cor = nullptr;
    const int32_t ip[2] = {static_cast<int32_t>(w), 0};
    ASSERT_EQ(tn_indicators_stream_create(1, 1, scale, ip, 1, nullptr, 0, &sma), 0) << tn_last_error();
    ASSERT_EQ(tn_indicators_stream_create(4, 1, scale, ip, 2, nullptr, 0, &var), 0) << tn_last_error();
    ASSERT_EQ(tn_indicators_stream_create(16, 1, scale, ip, 1, nullptr, 0, &cor), 0) << tn_last_error();
    force_row(nullptr);
    for (size_t t = 0; t < x.size(); ++t) {
      const int64_t neg = -x[t];
      double o1[1], o3[3], o2[2];
      ASSERT_EQ(tn_indicators_stream_update(sma, nullptr, nullptr, nullptr, &x[t], nullptr, nullptr, 0, o1),
                0);
      ASSERT_EQ(tn_indicators_stream_update(var, nullptr, nullptr, nullptr, &x[t], nullptr, nullptr, 0, o3),
                0);
      ASSERT_EQ(tn_indicators_stream_update(cor, nullptr, nullptr, nullptr, &x[t], nullptr, &neg, 0, o2), 0);
      if (static_cast<int64_t>(t) < w - 1) continue;
      const Moments m(x, static_cast<int64_t>(t), w);
      const std::string at = std::string(row->name) + " bar " + std::to_string(t);
      EXPECT_TRUE(same_bits(o1[0], mean_of(m, w, scale))) << at;
      EXPECT_TRUE(same_bits(o3[0], mean_of(m, w, scale))) << at;
      EXPECT_TRUE(same_bits(o3[1], var_of(m, w, scale))) << at;
      EXPECT_TRUE(same_bits(o3[2], dev_of(m, w, scale))) << at;
      EXPECT_TRUE(same_bits(o2[1], static_cast<int64_t>(t) == w - 1 ? -1.0 : std::nan(""))) << at;
    }
    tn_indicators_stream_free(sma);
    tn_indicators_stream_free(var);
    tn_indicators_stream_free(cor);
  }
}

// ---- fault: a band or z-score rounded twice ---------------------------------------------------------------

// The rounded root entered a second operation: the upper band of [100, 110] (w 2, d 2, scale 100) came out
// as 1.1500000000000001 and the z-score of [1, 1, 2] (w 3) as 1.414213562373095.
TEST(Exactness, BandsAndZScoresAreRoundedOnce) {
  const std::vector<int64_t> x = {100, 110}, z3 = {1, 1, 2};
  on_every_row([&](const std::string& where, int32_t threads) {
    const IndShape s = shape(1, 2, 100, threads);
    std::vector<double> up(2), mid(2), lo(2);
    ASSERT_EQ(tn_indicators_bbands(&s, x.data(), 2, 2.0, 2.0, up.data(), mid.data(), lo.data()), 0);
    EXPECT_TRUE(same_bits(up[1], 1.15)) << where << ": " << up[1];
    EXPECT_TRUE(same_bits(mid[1], 1.05)) << where;
    EXPECT_TRUE(same_bits(lo[1], 0.95)) << where << ": " << lo[1];
    const IndShape s3 = shape(1, 3, 100, threads);
    std::vector<double> z(3);
    ASSERT_EQ(tn_indicators_zscore(&s3, z3.data(), 3, z.data()), 0);
    EXPECT_TRUE(same_bits(z[2], 1.4142135623730951)) << where << ": " << z[2];
  });
  double o3[3], o1[1];
  const int32_t w2[1] = {2}, w3[1] = {3};
  const double d[2] = {2.0, 2.0};
  IndStream* bb = nullptr;
  IndStream* zs = nullptr;
  ASSERT_EQ(tn_indicators_stream_create(5, 1, 100, w2, 1, d, 2, &bb), 0);
  ASSERT_EQ(tn_indicators_stream_create(6, 1, 100, w3, 1, nullptr, 0, &zs), 0);
  for (int64_t v : x)
    ASSERT_EQ(tn_indicators_stream_update(bb, nullptr, nullptr, nullptr, &v, nullptr, nullptr, 0, o3), 0);
  for (int64_t v : z3)
    ASSERT_EQ(tn_indicators_stream_update(zs, nullptr, nullptr, nullptr, &v, nullptr, nullptr, 0, o1), 0);
  EXPECT_TRUE(same_bits(o3[0], 1.15));
  EXPECT_TRUE(same_bits(o3[2], 0.95));
  EXPECT_TRUE(same_bits(o1[0], 1.4142135623730951));
  tn_indicators_stream_free(bb);
  tn_indicators_stream_free(zs);
}

// Every band edge and z-score of random walks against the exact value, on every row: the quick window path
// (small deviations, both TN_IND_FIN methods), the 128-bit path (deviations x w from 2^31), with multipliers
// that are and are not dyadic.
TEST(Exactness, EveryBandAndZScoreOfRandomWalksIsCorrectlyRounded) {
  struct Walk {
    int64_t level, step, scale;
    int32_t w;
  };
  const Walk walks[] = {
      {100000, 40, 100, 20}, {5000, 3, 1, 5}, {-70000, 900, 1000, 64}, {1 << 30, 1 << 22, 7, 40}};
  const double mults[3][2] = {{2.0, 2.0}, {0.1, 3.7}, {1e-7, 12345.678}};
  int64_t checked = 0;
  for (const Walk& k : walks) {
    const int64_t nsym = 3, nbar = 1200;
    const std::vector<int64_t> x = walk(nsym, nbar, k.level, k.step, 900 + static_cast<uint64_t>(k.step));
    const IndShape s = shape(nsym, nbar, k.scale, 2);
    // outs[row][fin]: the z-scores, then the upper and lower edge of each multiplier pair.
    std::vector<std::vector<double>> outs[3][2];
    for (int r = 0; r < 3; ++r) {
      for (int32_t fin = 0; fin < 2; ++fin) {
        set_switches(nullptr, 1024, fin, 0, 0);
        force_row(kRows[r]);
        std::vector<std::vector<double>>& o = outs[r][fin];
        o.assign(7, std::vector<double>(x.size()));
        ASSERT_EQ(tn_indicators_zscore(&s, x.data(), k.w, o[0].data()), 0);
        for (int m = 0; m < 3; ++m) {
          ASSERT_EQ(tn_indicators_bbands(&s, x.data(), k.w, mults[m][0], mults[m][1], o[1 + 2 * m].data(),
                                         nullptr, o[2 + 2 * m].data()),
                    0);
        }
        force_row(nullptr);
      }
    }
    reset_switches();
    for (int64_t sy = 0; sy < nsym; ++sy) {
      const std::vector<int64_t> row(x.begin() + sy * nbar, x.begin() + (sy + 1) * nbar);
      for (int64_t t = k.w - 1; t < nbar; ++t) {
        const Moments m(row, t, k.w);
        double want[7] = {z_of(m, k.w, row[static_cast<size_t>(t)])};
        for (int e = 0; e < 3; ++e) {
          want[1 + 2 * e] = edge_of(m, k.w, k.scale, mults[e][0]);
          want[2 + 2 * e] = edge_of(m, k.w, k.scale, -mults[e][1]);
        }
        const size_t i = static_cast<size_t>(sy * nbar + t);
        for (int r = 0; r < 3; ++r) {
          for (int fin = 0; fin < 2; ++fin) {
            for (int o = 0; o < 7; ++o) {
              ASSERT_TRUE(same_bits(outs[r][fin][o][i], want[o]))
                  << kRows[r]->name << " fin " << fin << " level " << k.level << " bar " << t << " output "
                  << o << ": " << outs[r][fin][o][i] << " want " << want[o];
            }
          }
        }
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 12000);
}

// The same for 128-bit operands.
double edge_exact(i128 s, i128 q, i128 w, double d) {
  Z zs, zq, zw;
  zs.set128(s), zq.set128(q), zw.set128(w);
  return band_edge_exact(zs.v, d, zq.v, zw.v);
}
double ratio_exact(i128 u, i128 q) {
  Z zu, zq;
  zu.set128(u), zq.set128(q);
  return ratio_over_root_exact(zu.v, zq.v);
}

// The rounding itself, past what windows reach: exact ties, cancellation to zero and near it, multipliers
// from subnormal to 1e308 (results that underflow or overflow), not finite multipliers, wide operands.
TEST(Exactness, BandEdgeAndRootQuotientAtTheirLimits) {
  struct Case {
    i128 s, q, w;
    double d;
  };
  const i128 big = (i128{1} << 100) + 12345;
  const Case cases[] = {
      {2, 4, 2, 0x1p-53},                                          // 1 + 2^-53: a tie, to even 1
      {2, 4, 2, 3 * 0x1p-53},                                      // 1 + 3 2^-53: a tie, to even 1 + 2^-51
      {2, 4, 2, -0x1p-54},                                         // 1 - 2^-54: a tie, to even 1
      {2, 4, 2, 0x1p-53 + 0x1p-105},                               // just past the tie
      {-6, 9, 5, 2.0},                                             // cancels to 0 exactly
      {-141421356237, i128{20000} * 1000000000000000000, 1, 1.0},  // sqrt(2e22) - 141421356237: 0.3095...
      {0, 1000000, 3, 1e-310},                                     // a subnormal result
      {5, 7, 11, 1e-300},                                          // beyond the quick multipliers
      {0, 100000000000000000, 7, 1e300},                           // large, finite
      {1, 100000000000000000, 1, 1e308},                           // overflows to infinity
      {-1, 100000000000000000, 1, -1e308},                         // and to minus infinity
      {big, big, 3, 0.5},                                          // operands beyond 2^53
      {-big, big * 3, 1 << 20, 7.25},
      {123456789, 0, 10, 2.0},  // a flat window: s / w
  };
  for (const Case& c : cases) {
    const double want = edge_exact(c.s, c.q, c.w, c.d);
    const double got = band_edge(c.s, c.q, c.w, c.d);
    EXPECT_TRUE(same_bits(got, want)) << static_cast<double>(c.s) << " " << static_cast<double>(c.q) << " "
                                      << c.d << ": got " << got << " want " << want;
  }
  EXPECT_TRUE(same_bits(band_edge(3, 4, 2, std::nan("")), std::nan("")));
  EXPECT_EQ(band_edge(3, 4, 2, INFINITY), INFINITY);
  EXPECT_TRUE(same_bits(band_edge(3, 0, 2, INFINITY), std::nan("")));
  // Random operands of every size, random multipliers: the quick form and the exact decisions agree with
  // MPFR everywhere; ratio_over_root likewise against u / sqrt q.
  std::mt19937_64 rng(77);
  auto wide = [&](int bits) {
    i128 v = static_cast<i128>(rng() >> 1);
    v = (v << 63) | static_cast<i128>(rng() >> 1);
    return bits >= 126 ? v : v >> (126 - bits);
  };
  for (int n = 0; n < 20000; ++n) {
    const int sb = static_cast<int>(rng() % 64), qb = static_cast<int>(rng() % 127),
              wb = static_cast<int>(rng() % 48);
    const i128 s = (rng() & 1) != 0 ? -wide(sb) : wide(sb);
    const i128 q = wide(qb) + 1, w = wide(wb) + 1;
    const double d =
        std::ldexp(static_cast<double>(rng() >> 11) * 0x1p-53, static_cast<int>(rng() % 200) - 100) *
        ((rng() & 1) != 0 ? -1.0 : 1.0);
    ASSERT_TRUE(same_bits(band_edge(s, q, w, d), edge_exact(s, q, w, d))) << n;
    if (s != 0) {
      ASSERT_TRUE(same_bits(ratio_over_root(s, q), ratio_exact(s, q))) << n;
    }
  }
  // Exact quotients, in and beyond the quick range.
  EXPECT_TRUE(same_bits(ratio_over_root(3, 9), 1.0));
  EXPECT_TRUE(same_bits(ratio_over_root(-(i128{1} << 60), i128{1} << 118), -2.0));
}

// ---- fault: squared log returns kept to 100 fractional bits -----------------------------------------------

// ln(c[j] / c[j - 1]) at 1024 bits.
Real log_return(const std::vector<int64_t>& c, int64_t j) {
  return (Real(static_cast<double>(c[static_cast<size_t>(j)]), 1024) /
          Real(static_cast<double>(c[static_cast<size_t>(j - 1)]), 1024))
      .apply(mpfr_log);
}

// sqrt(annual / w x the sum of the squared log returns of bars t - w + 1 .. t).
double rv_close_exact(const std::vector<int64_t>& c, int64_t t, int64_t w, double annual) {
  Real sum(0.0, 1024);
  for (int64_t j = t - w + 1; j <= t; ++j) sum = sum + log_return(c, j) * log_return(c, j);
  return (sum * Real(annual, 1024) / Real(static_cast<double>(w), 1024)).apply(mpfr_sqrt).to_double();
}

// The realized variance and the bipower variation (pi/2 sum |r_j r_j-1|) of bars a .. b - 1.
struct Session {
  double rv, bv;
};
Session session_exact(const std::vector<int64_t>& c, int64_t a, int64_t b) {
  Real rv(0.0, 1024), bv(0.0, 1024), pi(0.0, 1024);
  for (int64_t j = a + 1; j < b; ++j) {
    const Real r = log_return(c, j);
    rv = rv + r * r;
    if (j >= a + 2) bv = bv + (r * log_return(c, j - 1)).apply(mpfr_abs);
  }
  mpfr_const_pi(pi.get(), MPFR_RNDN);
  return {rv.to_double(), (bv * pi / Real(2.0, 1024)).to_double()};
}

// At scale 1e8 a one-tick move of a 60,000 price is a log return near 1.7e-13, whose square (near 2^-85)
// kept 15 bits: 2.6457319004483147e-12 came out for 2.64575131106437e-12.
TEST(Exactness, RealizedVolatilityKeepsSmallReturns) {
  const std::vector<int64_t> c = {6000000000000, 6000000000001, 6000000000000};
  const double want = rv_close_exact(c, 2, 2, 252.0);
  EXPECT_NEAR(want, 2.64575131106437e-12, 1e-26);
  on_every_row([&](const std::string& where, int32_t threads) {
    const IndShape s = shape(1, 3, 100000000, threads);
    std::vector<double> out(3);
    ASSERT_EQ(tn_indicators_rv_close(&s, c.data(), 2, 252.0, out.data()), 0);
    EXPECT_TRUE(same_bits(out[2], want)) << where << ": " << out[2] << " want " << want;
    // One session of the three bars: the realized variance and the bipower variation of its two returns.
    const int64_t off[2] = {0, 3};
    double rv = 0, bv = 0;
    ASSERT_EQ(
        tn_indicators_realized(&s, nullptr, nullptr, nullptr, c.data(), 1, off, &rv, &bv, nullptr, nullptr),
        0);
    const Session want_s = session_exact(c, 0, 3);
    EXPECT_TRUE(same_bits(rv, want_s.rv)) << where << ": " << rv << " want " << want_s.rv;
    EXPECT_TRUE(same_bits(bv, want_s.bv)) << where << ": " << bv << " want " << want_s.bv;
  });
  IndStream* st = nullptr;
  const int32_t w[1] = {2};
  const double annual[1] = {252.0};
  ASSERT_EQ(tn_indicators_stream_create(17, 1, 100000000, w, 1, annual, 1, &st), 0);
  double o = 0;
  for (int64_t v : c)
    ASSERT_EQ(tn_indicators_stream_update(st, nullptr, nullptr, nullptr, &v, nullptr, nullptr, 0, &o), 0);
  EXPECT_TRUE(same_bits(o, want)) << o;
  tn_indicators_stream_free(st);
}

// Random walks, coarse and fine ticks, against the exact logarithms: rv_close and the realized measures are
// exact in double-double, so every value lies within 2^-96 of the exact one (and, off rounding midpoints,
// is its correct rounding: the count of those that are not is reported).
TEST(Exactness, RealizedMeasuresOfRandomWalksAreExactInDoubleDouble) {
  struct Walk {
    int64_t level, step;
  };
  const Walk walks[] = {{6000000000000, 3}, {100000, 40}, {1000, 300}, {50000000000, 2000000}};
  int64_t off_by_rounding = 0, checked = 0;
  auto close_to = [&](double got, double want, const std::string& at) {
    ++checked;
    if (same_bits(got, want)) return;
    ++off_by_rounding;
    EXPECT_LE(std::fabs(got - want), std::fabs(want) * 0x1p-52) << at << ": " << got << " want " << want;
  };
  for (const Walk& k : walks) {
    const int64_t nbar = 1500, w = 20;
    std::vector<int64_t> c = walk(1, nbar, k.level, k.step, 31 + static_cast<uint64_t>(k.step));
    for (int64_t& v : c) v = v < 1 ? 1 : v;
    // The squared log returns once, at 320 bits; each window sums 20 of them.
    std::vector<Real> sq(c.size(), Real(0.0, 320));
    for (size_t t = 1; t < c.size(); ++t) {
      const Real r =
          (Real(static_cast<double>(c[t]), 320) / Real(static_cast<double>(c[t - 1]), 320)).apply(mpfr_log);
      sq[t] = r * r;
    }
    auto rv_exact = [&](int64_t t) {
      Real sum(0.0, 320);
      for (int64_t j = t - w + 1; j <= t; ++j) sum = sum + sq[static_cast<size_t>(j)];
      return (sum * Real(98280.0, 320) / Real(static_cast<double>(w), 320)).apply(mpfr_sqrt).to_double();
    };
    const IndShape s = shape(1, nbar, 100000000, 2);
    std::vector<double> out(c.size());
    ASSERT_EQ(tn_indicators_rv_close(&s, c.data(), static_cast<int32_t>(w), 98280.0, out.data()), 0);
    std::vector<int64_t> off;
    for (int64_t b = 0; b <= nbar; b += 30) off.push_back(b);
    const int64_t ns = static_cast<int64_t>(off.size()) - 1;
    std::vector<double> rv(static_cast<size_t>(ns)), bv(static_cast<size_t>(ns));
    ASSERT_EQ(tn_indicators_realized(&s, nullptr, nullptr, nullptr, c.data(), ns, off.data(), rv.data(),
                                     bv.data(), nullptr, nullptr),
              0);
    for (int64_t t = w; t < nbar; ++t) {
      close_to(out[static_cast<size_t>(t)], rv_exact(t), "rv_close bar " + std::to_string(t));
    }
    for (int64_t i = 0; i < ns; ++i) {
      const Session e = session_exact(c, off[static_cast<size_t>(i)], off[static_cast<size_t>(i) + 1]);
      close_to(rv[static_cast<size_t>(i)], e.rv, "rv session " + std::to_string(i));
      close_to(bv[static_cast<size_t>(i)], e.bv, "bv session " + std::to_string(i));
    }
  }
  RecordProperty("not_correctly_rounded", std::to_string(off_by_rounding) + " of " + std::to_string(checked));
  EXPECT_EQ(off_by_rounding, 0) << "of " << checked;
}

}  // namespace
}  // namespace tn::ind::testing
