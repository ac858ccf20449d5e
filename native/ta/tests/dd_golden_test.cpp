// Double-double routines bit for bit against an in-test replica that performs the documented operation
// sequence with every IEEE operation done by MPFR at 53 bits, round to nearest (fma by mpfr_fma). Any
// reordering or contraction in the library changes some of these bits.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <bit>
#include <cmath>
#include <random>
#include <vector>

#include "dd.h"
#include "series_coefficients.h"
#include "oracle.h"

namespace {

using tn::ta::DoubleDouble;
using tn::ta::testing::bits_of;

// One IEEE double whose every operation is rounded by MPFR (53 bits, double exponent range, subnormals).
struct E {
  double v;
  // The ternary value t tells which way the 53-bit rounding went. Range checking comes first, then
  // mpfr_subnormalize uses t to round again to the shorter subnormal precision without a double
  // rounding error.
  static double round(mpfr_t r, int t) {
    t = mpfr_check_range(r, t, MPFR_RNDN);
    mpfr_subnormalize(r, t, MPFR_RNDN);
    return mpfr_get_d(r, MPFR_RNDN);
  }
  template <class F>
  static E op2(F f, E a, E b) {
    mpfr_t x, y, r;
    mpfr_inits2(53, x, y, r, nullptr);
    mpfr_set_d(x, a.v, MPFR_RNDN);
    mpfr_set_d(y, b.v, MPFR_RNDN);
    int t = f(r, x, y, MPFR_RNDN);
    E out{round(r, t)};
    mpfr_clears(x, y, r, nullptr);
    return out;
  }
  friend E operator+(E a, E b) { return op2(mpfr_add, a, b); }
  friend E operator-(E a, E b) { return op2(mpfr_sub, a, b); }
  friend E operator*(E a, E b) { return op2(mpfr_mul, a, b); }
  friend E operator/(E a, E b) { return op2(mpfr_div, a, b); }
  E operator-() const { return E{-v}; }
};

// Gives MPFR the exponent range of a double while the object lives, and puts the previous range
// back on destruction. MPFR significands lie in [1/2, 1), so the smallest subnormal 2^-1074 has
// exponent -1073 and the largest double has exponent 1024. Arithmetic on E needs a live Env.
struct Env {
  // These initialisers run before the constructor body, so they capture the caller's range before
  // it is replaced.
  mpfr_exp_t emin = mpfr_get_emin(), emax = mpfr_get_emax();
  Env() {
    mpfr_set_emin(-1073);
    mpfr_set_emax(1024);
  }
  ~Env() {
    mpfr_set_emin(emin);
    mpfr_set_emax(emax);
  }
};

// The product and sum share a single rounding, which is what lets two_prod recover a product's
// rounding error exactly.
E fma(E a, E b, E c) {
  mpfr_t x, y, z, r;
  mpfr_inits2(53, x, y, z, r, nullptr);
  mpfr_set_d(x, a.v, MPFR_RNDN);
  mpfr_set_d(y, b.v, MPFR_RNDN);
  mpfr_set_d(z, c.v, MPFR_RNDN);
  int t = mpfr_fma(r, x, y, z, MPFR_RNDN);
  E out{E::round(r, t)};
  mpfr_clears(x, y, z, r, nullptr);
  return out;
}

struct P {
  E hi, lo;
};
// Works for operands in either order of magnitude, at the cost of six operations.
P two_sum(E a, E b) {
  E s = a + b, bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}
// Needs |a| >= |b| or a = 0 for the low part to be the exact error. With a = 1 and b = 2^-60, s is
// 1 and the low part is 2^-60.
P fast_two_sum(E a, E b) {
  E s = a + b;
  return {s, b - (s - a)};
}
P two_prod(E a, E b) {
  E p = a * b;
  return {p, fma(a, b, -p)};
}
P neg(P x) { return {-x.hi, -x.lo}; }
P add(P x, P y) {
  P s = two_sum(x.hi, y.hi), t = two_sum(x.lo, y.lo);
  E s2 = s.lo + t.hi;
  s = fast_two_sum(s.hi, s2);
  s2 = s.lo + t.lo;
  return fast_two_sum(s.hi, s2);
}
P add_d(P x, E b) {
  P s = two_sum(x.hi, b);
  return fast_two_sum(s.hi, x.lo + s.lo);
}
// The product of the two low parts is left out. The cross terms are folded in one after the other,
// x.hi * y.lo first, so swapping the operands can change the last bits.
P mul(P x, P y) {
  E p = x.hi * y.hi;
  E e = fma(x.hi, y.hi, -p);
  e = fma(x.hi, y.lo, e);
  e = fma(x.lo, y.hi, e);
  return fast_two_sum(p, e);
}
P mul_d(P x, E b) {
  E p = x.hi * b;
  E e = fma(x.hi, b, -p);
  e = fma(x.lo, b, e);
  return fast_two_sum(p, e);
}
// Long division with three quotient digits: each comes from the high parts alone, and the
// remainder is updated in double-double before the next. The third only adjusts the tail.
P div(P x, P y) {
  E q1 = x.hi / y.hi;
  P r = add(x, neg(mul_d(y, q1)));
  E q2 = r.hi / y.hi;
  r = add(r, neg(mul_d(y, q2)));
  E q3 = r.hi / y.hi;
  return add_d(fast_two_sum(q1, q2), q3);
}
// Two Newton corrections follow the double root c. The first divides x - c^2, with c^2 held
// exactly as p + err, by 2c; the second does the same with y in double-double. A zero x.hi would
// divide by zero, so the argument must be positive.
P sqrt_(P x) {
  E c{std::sqrt(x.hi.v)};  // the correctly rounded square root is IEEE in both
  E p = c * c;
  E err = fma(c, c, -p);
  E d = (x.lo + ((x.hi - p) - err)) / (c + c);
  P y = fast_two_sum(c, d);
  P res = add(x, neg(mul(y, y)));
  P corr = div(res, mul_d(y, E{2}));
  return add(y, corr);
}
// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
E round_away(E k) { return k.v >= 0 ? E{std::floor((k + E{0.5}).v)} : -E{std::floor((E{0.5} - k).v)}; }
// Removes k * ln 2, shrinks the remainder by 2^10 so a short series is enough, then undoes the
// shrinking by ten squarings. For x = 1, k is 1 and r is about 0.307, or 0.0003 after scaling.
P exp_(P x) {
  E k = round_away(x.hi / E{tn::ta::LN2_1});
  P r = add(x, neg(two_prod(k, E{tn::ta::LN2_1})));
  r = add(r, neg(two_prod(k, E{tn::ta::LN2_2})));
  r = add_d(r, -(k * E{tn::ta::LN2_3}));
  r = mul_d(r, E{0x1p-10});
  P acc{E{2.505210838544172e-8}, E{-1.448814070935912e-24}};
  E v{39916800.0};
  // Horner steps from 1/11! downwards: v becomes 10! at n = 11 and reaches 1! at n = 2. The
  // constant term 1 is added after the loop.
  for (int n = 11; n >= 2; --n) {
    v = v / E{static_cast<double>(n)};
    acc = add(mul(acc, r), div({E{1}, E{0}}, {v, E{0}}));
  }
  P y = add_d(mul(acc, r), E{1});
  for (int i = 0; i < 10; ++i) y = mul(y, y);
  // |x| < 700 here: the plain scaling case.
  E f{std::ldexp(1.0, static_cast<int>(k.v))};
  // Near x = -700 the factor is about 2^-1010, so the low part can become subnormal and is rounded
  // here.
  return {y.hi * f, y.lo * f};
}
// Writes x as m * 2^k with m between about 0.707 and 1.414. For x = 8, e is 1026 and m starts as
// 0.5, is doubled to 1, and k = 3; for x = 3, m stays 0.75 and k = 2.
P log_(P x) {  // normal x in [2^-1000, 2^1000]
  int e = static_cast<int>((std::bit_cast<uint64_t>(x.hi.v) >> 52) & 0x7ff);
  E f{std::ldexp(1.0, 1022 - e)};
  P m{x.hi * f, x.lo * f};
  int k;
  if (m.hi.v < 0.7071067811865476) {
    m = mul_d(m, E{2});
    k = e - 1023;
  } else {
    k = e - 1022;
  }
  // Uses log m = 2 * atanh(s). The range of m keeps |s| below 0.172 and z below 0.03, so the odd
  // series starting from 1/47 converges quickly.
  P s = div(add_d(m, E{-1}), add_d(m, E{1}));
  P z = mul(s, s);
  P acc{E{0.02127659574468085}, E{5.167261417803255e-19}};
  for (int n = 45; n >= 1; n -= 2) acc = add(div({E{1}, E{0}}, {E{static_cast<double>(n)}, E{0}}), mul(acc, z));
  P t = mul_d(mul(s, acc), E{2});
  if (k == 0) return t;
  E kd{static_cast<double>(k)};
  P l = add(two_prod(kd, E{tn::ta::LN2_1}), two_prod(kd, E{tn::ta::LN2_2}));
  l = add_d(l, kd * E{tn::ta::LN2_3});
  return add(l, t);
}
// Works on |x|, replaces values above 1 by their reciprocal, and halves the angle until the
// argument is at most 0.1 or four halvings are done. From 1 it passes 0.414 and 0.199 to 0.0985,
// so f = 3 and the series result is multiplied by 8.
P atan_(P x) {
  P a = x.hi.v < 0 ? neg(x) : x;
  bool big = a.hi.v > 1;
  if (big) a = div({E{1}, E{0}}, a);
  int f = 0;
  while (a.hi.v > 0.1 && f < 4) {
    a = div(a, add_d(sqrt_(add_d(mul(a, a), E{1})), E{1}));
    ++f;
  }
  P z = mul(a, a);
  P acc{E{0.02857142857142857}, E{8.921435019309293e-19}};
  for (int n = 33; n >= 1; n -= 2) acc = add(div({E{1}, E{0}}, {E{static_cast<double>(n)}, E{0}}), neg(mul(acc, z)));
  E p = a.hi * acc.hi;
  E e = fma(a.hi, acc.hi, -p);
  e = fma(a.hi, acc.lo, e);
  e = fma(a.lo, acc.hi, e);
  E sc{static_cast<double>(1 << f)};
  E sum = p + e;
  P t{sum * sc, (e - (sum - p)) * sc};
  if (big) t = add_d(add({E{tn::ta::PIO2_1}, E{tn::ta::PIO2_2}}, neg(t)), E{tn::ta::PIO2_3});
  return x.hi.v < 0 ? neg(t) : t;
}
void sincos_series(P r, P* s, P* c) {
  // The factorials up to 22! are exact doubles; from 23! on they are the nearest double, and the
  // division uses that rounded value.
  static const double even[15] = {1.0, 2.0, 24.0, 720.0, 40320.0, 3628800.0, 479001600.0, 87178291200.0,
                                  20922789888000.0, 6402373705728000.0, 2.43290200817664e+18, 1.1240007277776077e+21,
                                  6.204484017332394e+23, 4.0329146112660565e+26, 3.0488834461171387e+29};
  static const double odd[15] = {1.0, 6.0, 120.0, 5040.0, 362880.0, 39916800.0, 6227020800.0, 1307674368000.0,
                                 355687428096000.0, 1.21645100408832e+17, 5.109094217170944e+19, 2.585201673888498e+22,
                                 1.5511210043330986e+25, 1.0888869450418352e+28, 8.841761993739702e+30};
  P z = mul(r, r), cs{E{0}, E{0}}, sn{E{0}, E{0}};
  for (int i = 14; i >= 0; --i) {
    E g{i % 2 == 0 ? 1.0 : -1.0};
    cs = add(mul(cs, z), div({g, E{0}}, {E{even[i]}, E{0}}));
    sn = add(mul(sn, z), div({g, E{0}}, {E{odd[i]}, E{0}}));
  }
  *s = mul(r, sn);
  *c = cs;
}
P tanh_(P x) {
  bool negative = x.hi.v < 0;
  P a = negative ? neg(x) : x;
  P e = exp_(mul_d(a, E{2}));
  P t = div(add_d(e, E{-1}), add_d(e, E{1}));
  return negative ? neg(t) : t;
}
P div_recip(P n, P t) {
  E r = E{1} / t.hi;
  E q = n.hi * r;
  P rem = add(n, neg(mul_d(t, q)));
  return fast_two_sum(q, rem.hi * r);
}

P in(DoubleDouble x) { return {E{x.hi}, E{x.lo}}; }
// Compares bits, so a zero of the wrong sign counts as a mismatch.
bool same(DoubleDouble got, P want) { return bits_of(got.hi) == bits_of(want.hi.v) && bits_of(got.lo) == bits_of(want.lo.v); }

#ifdef TN_SANITIZED
constexpr int kCount = 30;
#else
constexpr int kCount = 300;
#endif

TEST(DoubleDoubleGoldenBits, BuildingBlocksAndComposites) {
  Env env;
  std::mt19937_64 rng(81);
  int wrong = 0;
  for (int i = 0; i < kCount; ++i) {
    DoubleDouble a = tn::ta::testing::random_dd(rng, -40, 40), b = tn::ta::testing::random_dd(rng, -40, 40);
    // Here a - b loses about 40 leading bits, so the low parts decide much of the result.
    if (i % 10 == 0) b = {a.hi * (1 + 0x1p-40), 0};  // near cancellation
    wrong += !same(tn::ta::two_sum(a.hi, b.hi), two_sum(E{a.hi}, E{b.hi}));
    wrong += !same(tn::ta::two_prod(a.hi, b.hi), two_prod(E{a.hi}, E{b.hi}));
    wrong += !same(tn::ta::dd_add(a, b), add(in(a), in(b)));
    wrong += !same(tn::ta::dd_sub(a, b), add(in(a), neg(in(b))));
    wrong += !same(tn::ta::dd_add_d(a, b.hi), add_d(in(a), E{b.hi}));
    wrong += !same(tn::ta::dd_mul(a, b), mul(in(a), in(b)));
    wrong += !same(tn::ta::dd_mul_d(a, b.hi), mul_d(in(a), E{b.hi}));
    wrong += !same(tn::ta::dd_div(a, b), div(in(a), in(b)));
    wrong += !same(tn::ta::dd_div_recip(a, b), div_recip(in(a), in(b)));
    DoubleDouble pa = a.hi < 0 ? tn::ta::dd_neg(a) : a;
    wrong += !same(tn::ta::dd_sqrt(pa), sqrt_(in(pa)));
  }
  EXPECT_EQ(wrong, 0);
  // The product is not commutative bit for bit.
  bool differs = false;
  for (int i = 0; i < 2000 && !differs; ++i) {
    DoubleDouble a = tn::ta::testing::random_dd(rng, -5, 5), b = tn::ta::testing::random_dd(rng, -5, 5);
    DoubleDouble p = tn::ta::dd_mul(a, b), q = tn::ta::dd_mul(b, a);
    differs = bits_of(p.hi) != bits_of(q.hi) || bits_of(p.lo) != bits_of(q.lo);
  }
  EXPECT_TRUE(differs);
}

TEST(DoubleDoubleGoldenBits, OutOfLineRoutines) {
  Env env;
  std::mt19937_64 rng(82);
  int wrong = 0;
  for (int i = 0; i < kCount; ++i) {
    DoubleDouble x = tn::ta::testing::random_dd(rng, -8, 9);
    // exp_ has just the plain scaling case, hence the limit of 700 on the next line.
    DoubleDouble ex = {x.hi * 0.9, 0};
    if (std::fabs(ex.hi) < 700) wrong += !same(tn::ta::dd_exp(ex), exp_(in(ex)));
    DoubleDouble lx = tn::ta::testing::random_dd(rng, -900, 900, false);
    wrong += !same(tn::ta::dd_log(lx), log_(in(lx)));
    wrong += !same(tn::ta::dd_atan(x), atan_(in(x)));
    // 0.78 stays under pi/4, about 0.785, the range of the series.
    DoubleDouble r = {std::fmod(x.hi, 0.78), 0};
    DoubleDouble s, c;
    P rs, rc;
    tn::ta::dd_sincos_series(r, &s, &c);
    sincos_series(in(r), &rs, &rc);
    wrong += !same(s, rs) + !same(c, rc);
    // Staying below 30 avoids the constant result beyond 40, which tanh_ has no branch for.
    DoubleDouble t = {std::fmod(x.hi, 30.0), 0};
    wrong += !same(tn::ta::dd_tanh(t), tanh_(in(t)));
  }
  EXPECT_EQ(wrong, 0);
}

// The series coefficients kept as literals are the quotients dd_div forms, bit for bit.
TEST(DoubleDoubleGoldenBits, SeriesCoefficientsAreTheLongDivisionQuotients) {
  for (int n = 1; n <= 151; n += 2) {
    tn::ta::DoubleDouble want = tn::ta::dd_div({1.0, 0.0}, {static_cast<double>(n), 0.0});
    tn::ta::DoubleDouble got = tn::ta::dd_odd_reciprocal(n);
    EXPECT_EQ(std::bit_cast<uint64_t>(got.hi), std::bit_cast<uint64_t>(want.hi)) << n;
    EXPECT_EQ(std::bit_cast<uint64_t>(got.lo), std::bit_cast<uint64_t>(want.lo)) << n;
  }
  double v = 39916800.0;  // 11!
  for (int n = 11; n >= 2; --n) {
    // Each division is exact and leaves (n - 1)!, so table entry 0 is 1/10! and entry 9 is 1/1!.
    v = v / n;
    tn::ta::DoubleDouble want = tn::ta::dd_div({1.0, 0.0}, {v, 0.0}), got = tn::ta::kInverseFactorials[11 - n];
    EXPECT_EQ(std::bit_cast<uint64_t>(got.hi), std::bit_cast<uint64_t>(want.hi)) << n;
    EXPECT_EQ(std::bit_cast<uint64_t>(got.lo), std::bit_cast<uint64_t>(want.lo)) << n;
  }
  // The sine and cosine series: (-1)^i over the double nearest k! (exact by MPFR), k = 2i and 2i + 1.
  mpfr_t f;
  // 29! needs about 103 bits, so 256 hold each factorial exactly and the conversion to double is
  // the single rounding.
  mpfr_init2(f, 256);
  for (int i = 0; i < 15; ++i) {
    const double g = i % 2 == 0 ? 1.0 : -1.0;
    for (int odd = 0; odd < 2; ++odd) {
      mpfr_fac_ui(f, static_cast<unsigned long>(2 * i + odd), MPFR_RNDN);
      const double k = mpfr_get_d(f, MPFR_RNDN);
      tn::ta::DoubleDouble want = tn::ta::dd_div({g, 0.0}, {k, 0.0});
      tn::ta::DoubleDouble got = odd != 0 ? tn::ta::kSineSeries[i] : tn::ta::kCosineSeries[i];
      EXPECT_EQ(std::bit_cast<uint64_t>(got.hi), std::bit_cast<uint64_t>(want.hi)) << 2 * i + odd;
      EXPECT_EQ(std::bit_cast<uint64_t>(got.lo), std::bit_cast<uint64_t>(want.lo)) << 2 * i + odd;
    }
  }
  mpfr_clear(f);
}

}  // namespace
