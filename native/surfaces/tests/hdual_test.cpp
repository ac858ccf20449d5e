// Complex tangent arithmetic and the portable trigonometry: values against long double and MPFR, tangents
// against analytic derivatives, the edge values, and the same bits for every lane width.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <bit>
#include <cmath>
#include <complex>
#include <cstring>
#include <random>

#include "complex/hdual.h"
#include "complex/trig.h"

namespace {

using tn::models::hdual;
using tn::models::kHdLanes;
using cld = std::complex<long double>;

// At 200 bits the double argument is held exactly, and f overwrites its own operand, which MPFR
// allows. The result is returned as long double so that, where that type is wider than double,
// rounding the reference adds little to the measured error.
long double mp_fn(int (*f)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t), double x) {
  mpfr_t a;
  mpfr_init2(a, 200);
  mpfr_set_d(a, x, MPFR_RNDN);
  f(a, a, MPFR_RNDN);
  const long double r = mpfr_get_ld(a, MPFR_RNDN);
  mpfr_clear(a);
  return r;
}

long double mp_atan2(double y, double x) {
  mpfr_t a, b;
  mpfr_init2(a, 200);
  mpfr_init2(b, 200);
  mpfr_set_d(a, y, MPFR_RNDN);
  mpfr_set_d(b, x, MPFR_RNDN);
  mpfr_atan2(a, a, b, MPFR_RNDN);
  const long double r = mpfr_get_ld(a, MPFR_RNDN);
  mpfr_clear(a);
  mpfr_clear(b);
  return r;
}

TEST(PortableTrig, SinCosAgainstMpfr) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> dist(-2e4, 2e4);
  double worst = 0;
  for (int i = 0; i < 20000; ++i) {
    // The first half covers arguments up to 2e4 in size, which need many periods removed; the
    // second half shrinks them to within ±2.
    const double t = i < 10000 ? dist(rng) : dist(rng) * 1e-4;
    const tn::models::SinCos cs = tn::models::portable_sincos(t);
    // The error is absolute, since a relative one would grow without bound near the zeros of sine
    // and cosine.
    worst = std::max(worst, static_cast<double>(std::fabs(cs.c - mp_fn(mpfr_cos, t))));
    worst = std::max(worst, static_cast<double>(std::fabs(cs.s - mp_fn(mpfr_sin, t))));
  }
  // The reduction keeps no tail of r, so near |cos| = 1 the error reaches just over one ulp of 0.5.
  EXPECT_LT(worst, 1.25e-16);
}

TEST(PortableTrig, Atan2AgainstMpfr) {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  double worst = 0;
  for (int i = 0; i < 20000; ++i) {
    // The exponents cycle with periods 7 and 5, so all 35 pairs of scales occur, with y from 1e-3
    // to 1e3 and x from 1e-2 to 1e2. This drives the ratio far to both sides of 1 in all four
    // quadrants.
    const double y = dist(rng) * std::pow(10.0, (i % 7) - 3), x = dist(rng) * std::pow(10.0, (i % 5) - 2);
    const long double ref = mp_atan2(y, x);
    worst = std::max(worst, static_cast<double>(std::fabs((tn::models::portable_atan2(y, x) - ref) / ref)));
  }
  EXPECT_LT(worst, 4.5e-16);
}

TEST(PortableTrig, EdgeValues) {
  using tn::models::portable_atan2;
  using tn::models::portable_sincos;
  EXPECT_EQ(portable_sincos(0.0).c, 1.0);
  EXPECT_EQ(portable_sincos(0.0).s, 0.0);
  // The double M_PI / 2 lies about 6.12e-17 below the true value, so its cosine is that small
  // number and not 0.
  const tn::models::SinCos h = portable_sincos(M_PI / 2);
  EXPECT_EQ(h.s, 1.0);
  EXPECT_NEAR(h.c, 6.123233995736766e-17, 1e-30);
  EXPECT_EQ(portable_atan2(+0.0, -1.0), M_PI);
  EXPECT_EQ(portable_atan2(1.0, 0.0), M_PI / 2);
  // Compared by bits because == cannot tell +0 from -0. The standard library's atan2 returns π for
  // these arguments, so the two are not interchangeable here.
  EXPECT_EQ(std::bit_cast<uint64_t>(portable_atan2(+0.0, -0.0)), 0u);
  EXPECT_EQ(portable_atan2(-0.0, -1.0), -M_PI);
  for (double bad : {NAN, INFINITY, -INFINITY}) {
    EXPECT_TRUE(std::isnan(portable_sincos(bad).c));
    EXPECT_TRUE(std::isnan(portable_sincos(bad).s));
  }
  EXPECT_TRUE(std::isnan(portable_atan2(NAN, 1.0)));
  EXPECT_TRUE(std::isnan(portable_atan2(1.0, NAN)));
}

// Fills an hdual with per-lane values and tangents from a seed.
void fill(hdual& a, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> dist(-2.0, 2.0);
  for (int k = 0; k < 6; ++k)
    for (int l = 0; l < kHdLanes; ++l) {
      a.re[k][l] = dist(rng);
      a.im[k][l] = dist(rng);
    }
}

cld val(const hdual& a, int l, int k = 0) {
  return cld(a.re[k][l], a.im[k][l]);
}

// The tolerance is relative when the expected magnitude exceeds 1 and absolute below that. A
// tolerance of 0 demands exact equality, as for the tangents of one_minus, which are plain
// negations.
void expect_close(cld got, cld want, long double tol, const char* what) {
  EXPECT_LE(std::abs(got - want), tol * std::max<long double>(1, std::abs(want))) << what;
}

// Runs each operation at lane width W into a fixed slot. The tests below pick results by slot
// number, so reordering these lines means changing them too. Slot 9 repeats the product of slot 2
// in place.
template <int W>
void run_ops(const hdual& a, const hdual& b, hdual* out) {
  using namespace tn::models;
  hd_add<W>(out[0], a, b);
  hd_sub<W>(out[1], a, b);
  hd_mul<W>(out[2], a, b);
  hd_div<W>(out[3], a, b);
  hd_sqrt<W>(out[4], a);
  hd_exp<W>(out[5], a);
  hd_log<W>(out[6], a);
  hd_scale<W>(out[7], a, -0.75);
  hd_one_minus<W>(out[8], a);
  out[9] = a;
  hd_mul<W>(out[9], out[9], b);  // destination = operand
}

TEST(Hdual, OperationsAgainstLongDouble) {
  alignas(64) hdual a, b, r[10];
  fill(a, 1);
  fill(b, 2);
  run_ops<4>(a, b, r);
  for (int l = 0; l < kHdLanes; ++l) {
    const cld x = val(a, l), y = val(b, l);
    expect_close(val(r[2], l), x * y, 1e-15L, "mul");
    expect_close(val(r[3], l), x / y, 1e-15L, "div");
    expect_close(val(r[4], l), std::sqrt(x), 1e-15L, "sqrt");
    expect_close(val(r[5], l), std::exp(x), 1e-15L, "exp");
    expect_close(val(r[6], l), std::log(x), 1e-15L, "log");
    // Index 0 along k is the value and 1 to 5 are the tangents, each checked against the analytic
    // derivative rule. The tangents' looser bound leaves room for their extra rounding steps.
    for (int k = 1; k < 6; ++k) {
      const cld dx = val(a, l, k), dy = val(b, l, k);
      expect_close(val(r[0], l, k), dx + dy, 1e-15L, "add'");
      expect_close(val(r[2], l, k), dx * y + x * dy, 1e-14L, "mul'");
      expect_close(val(r[3], l, k), (dx * y - x * dy) / (y * y), 1e-14L, "div'");
      expect_close(val(r[4], l, k), dx / (2.0L * std::sqrt(x)), 1e-14L, "sqrt'");
      expect_close(val(r[5], l, k), dx * std::exp(x), 1e-14L, "exp'");
      expect_close(val(r[6], l, k), dx / x, 1e-14L, "log'");
      expect_close(val(r[7], l, k), -0.75L * dx, 2e-16L, "scale'");
      expect_close(val(r[8], l, k), -dx, 0, "one_minus'");
    }
    EXPECT_EQ(std::memcmp(r[9].re, r[2].re, sizeof r[2].re), 0);
  }
}

TEST(Hdual, WidthsGiveTheSameBits) {
  alignas(64) hdual a, b, r1[10], r2[10], r4[10];
  fill(a, 3);
  fill(b, 4);
  run_ops<1>(a, b, r1);
  run_ops<2>(a, b, r2);
  run_ops<4>(a, b, r4);
  // Comparing whole arrays covers every lane, value and tangent of all ten results, including
  // signs of zero that == would miss.
  EXPECT_EQ(std::memcmp(r1, r4, sizeof r1), 0);
  EXPECT_EQ(std::memcmp(r2, r4, sizeof r2), 0);
}

TEST(Hdual, EdgeValues) {
  using namespace tn::models;
  alignas(64) hdual z, r;
  std::memset(&z, 0, sizeof z);
  z.re[0][0] = 0.0;                               // sqrt(0) = 0
  z.re[0][1] = -4.0, z.im[0][1] = +0.0;           // sqrt(-4 + 0i) = 2i
  z.re[0][2] = -4.0, z.im[0][2] = -0.0;           // sqrt(-4 - 0i) = -2i
  hd_sqrt<4>(r, z);
  EXPECT_EQ(r.re[0][0], 0.0);
  EXPECT_EQ(r.im[0][0], 0.0);
  EXPECT_EQ(r.re[0][1], 0.0);
  EXPECT_EQ(r.im[0][1], 2.0);
  EXPECT_EQ(r.im[0][2], -2.0);
  // On the negative real axis the sign of the zero imaginary part picks the side of the branch
  // cut, so the two lanes must give +π and -π.
  z.re[0][3] = -3.0, z.im[0][3] = 0.0;
  z.re[0][4] = -3.0, z.im[0][4] = -0.0;
  z.re[0][5] = 0.0, z.im[0][5] = 0.0;  // log(0): NaN
  hd_log<4>(r, z);
  EXPECT_EQ(r.im[0][3], M_PI);
  EXPECT_EQ(r.im[0][4], -M_PI);
  EXPECT_TRUE(std::isnan(r.re[0][5]));
  // exp(-746) is under half the smallest subnormal and rounds to 0, so both parts must vanish
  // whatever the angle.
  z.re[0][6] = -746.0, z.im[0][6] = 1.0;
  hd_exp<4>(r, z);
  EXPECT_EQ(r.re[0][6], 0.0);
  EXPECT_EQ(r.im[0][6], 0.0);
}

}  // namespace
