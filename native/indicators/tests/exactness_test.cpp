// The promises of the header at the inputs that broke them: each case is a minimal input with its exact
// answer (rationals in GMP, roots and logarithms in MPFR), run on every kernel row and thread count and,
// where the kind streams, bar by bar.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "ind_test_util.h"
#include "kernel.h"
#include "tarnwick.h"

namespace tn::ind::testing {
namespace {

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

// ---- exact window statistics
// -------------------------------------------------------------------------------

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

// ---- fault: running sums that briefly hold one deviation too many
// ------------------------------------------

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
      // The first full window holds one low tick: z = 2A / sqrt(262140 A^2); afterwards the window is flat.
      const double zw = t == w - 1 ? 2.0 / std::sqrt(262140.0) : 0.0;
      EXPECT_NEAR(z[t], zw, 1e-16) << at;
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

}  // namespace
}  // namespace tn::ind::testing
