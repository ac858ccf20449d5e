// Every lane operation equals the scalar operation bit for bit, for N = 1, 2 and 4.
#include "lane.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "nan.h"

namespace {

using tn::lane::Vec;
namespace L = tn::lane;

// Comparing the 64-bit patterns tells 0.0 from -0.0, which == takes as equal, and can match a NaN,
// which == never does.
uint64_t bits(double x) {
  return std::bit_cast<uint64_t>(x);
}

// NaN payloads are not fixed by C++ (the compiler may swap the operands of x + y), and every output is
// canonicalised anyway: any NaN matches any NaN; everything else must match bit for bit.
#define EXPECT_SAME(lane, scalar)            \
  do {                                       \
    const double l_ = (lane), s_ = (scalar); \
    if (std::isnan(s_)) {                    \
      EXPECT_TRUE(std::isnan(l_));           \
    } else {                                 \
      EXPECT_EQ(bits(l_), bits(s_));         \
    }                                        \
  } while (0)

// The 22 values aim at edges: both zeros, the smallest subnormals, overflow, and halves that round
// to even (0.5 to 0, 1.5 to 2, 2.5 to 2 in the default mode). 4503599627370497 is 2^52 + 1,
// already an integer, so rounding must leave it alone; adding 0.5 to it first would move it to
// 2^52 + 2.
std::vector<double> special_values() {
  const double inf = std::numeric_limits<double>::infinity();
  const double dmax = std::numeric_limits<double>::max();
  const double sub = std::numeric_limits<double>::denorm_min();
  std::vector<double> v = {0.0,  -0.0, sub, -sub, 1.0,  -1.0, dmax, -dmax,  inf,
                           -inf, 0.5,  1.5, 2.5,  -2.5, 3.7,  -3.2, 1e-300, 4503599627370497.0};
  v.push_back(std::bit_cast<double>(uint64_t{0x7ff8000000000000}));
  v.push_back(std::bit_cast<double>(uint64_t{0xfff8000000000000}));
  v.push_back(std::bit_cast<double>(uint64_t{0x7ff0000000000123}));  // signalling payload
  v.push_back(std::bit_cast<double>(uint64_t{0x7ff8dead0000beef}));  // quiet payload
  return v;
}

// The scalar definitions every lane must match.
double ref_min_num(double a, double b) {
  // One NaN gives the other operand; two give b, still a NaN. The strict < keeps a on ties, so
  // (0.0, -0.0) gives 0.0 and (-0.0, 0.0) gives -0.0. The bit comparison makes that order part of
  // the contract.
  return std::isnan(a) ? b : std::isnan(b) ? a : (b < a ? b : a);
}
double ref_max_num(double a, double b) {
  return std::isnan(a) ? b : std::isnan(b) ? a : (b > a ? b : a);
}

// Takes the pairs N at a time, runs each operation once on whole vectors, then checks every lane
// against the scalar result. A remainder shorter than N would go untested, which is why test_pairs
// pads its list to a multiple of 4.
template <int N>
void check_pairs(const std::vector<std::pair<double, double>>& pairs) {
  for (std::size_t i = 0; i + N <= pairs.size(); i += N) {
    double a[N], b[N], c[N];
    for (int k = 0; k < N; ++k) {
      a[k] = pairs[i + k].first;
      b[k] = pairs[i + k].second;
      // fma needs a third operand: the first member of the next pair. The modulo wraps the last
      // pair round to pairs[0].
      c[k] = pairs[(i + k + 1) % pairs.size()].first;
    }
    Vec<N> va = L::loadu<N>(a), vb = L::loadu<N>(b), vc = L::loadu<N>(c);
    Vec<N> add = va + vb, sub = va - vb, mul = va * vb, div = va / vb, sq = L::sqrt(va),
           f = L::fma(va, vb, vc);
    Vec<N> mn = L::min_num(va, vb), mx = L::max_num(va, vb), mxn = L::max_nan(va, vb);
    Vec<N> rn = L::nearbyint(va), fl = L::floor(va), ce = L::ceil(va), ab = L::abs(va),
           cs = L::copysign(va, vb);
    // A NaN on either side makes lt false, so select takes b, just as x < y ? x : y does.
    Vec<N> sel = L::select(L::lt(va, vb), va, vb);
    auto le = L::le(va, vb), eq = L::eq(va, vb), ne = L::ne(va, vb), ge = L::ge(va, vb), gt = L::gt(va, vb);
    Vec<N> canon = L::canon_nan(va);
    for (int k = 0; k < N; ++k) {
      const double x = a[k], y = b[k], z = c[k];
      SCOPED_TRACE(testing::Message() << "N " << N << " a " << x << " b " << y);
      EXPECT_SAME(L::get(add, k), x + y);
      EXPECT_SAME(L::get(sub, k), x - y);
      EXPECT_SAME(L::get(mul, k), x * y);
      EXPECT_SAME(L::get(div, k), x / y);
      EXPECT_SAME(L::get(sq, k), std::sqrt(x));
      EXPECT_SAME(L::get(f, k), std::fma(x, y, z));
      EXPECT_SAME(L::get(mn, k), ref_min_num(x, y));
      EXPECT_SAME(L::get(mx, k), ref_max_num(x, y));
      // Unlike max_num, max_nan lets a NaN in either operand through to the result.
      if (std::isnan(x) || std::isnan(y)) {
        EXPECT_TRUE(std::isnan(L::get(mxn, k)));
      } else {
        EXPECT_SAME(L::get(mxn, k), y > x ? y : x);
      }
      EXPECT_SAME(L::get(rn, k), std::nearbyint(x));
      EXPECT_SAME(L::get(fl, k), std::floor(x));
      EXPECT_SAME(L::get(ce, k), std::ceil(x));
      EXPECT_SAME(L::get(ab, k), std::fabs(x));
      EXPECT_SAME(L::get(cs, k), std::copysign(x, y));
      EXPECT_SAME(L::get(sel, k), x < y ? x : y);
      // A true lane is -1, all bits set, and a false one 0. With a NaN operand only ne is true.
      EXPECT_EQ(L::get(le, k), x <= y ? -1 : 0);
      EXPECT_EQ(L::get(eq, k), x == y ? -1 : 0);
      EXPECT_EQ(L::get(ne, k), x != y ? -1 : 0);
      EXPECT_EQ(L::get(ge, k), x >= y ? -1 : 0);
      EXPECT_EQ(L::get(gt, k), x > y ? -1 : 0);
      // EXPECT_SAME would accept any NaN here, so the bits are compared directly: each NaN must
      // become the one canonical pattern, and other values must pass unchanged.
      EXPECT_EQ(bits(L::get(canon, k)), std::isnan(x) ? tn::kQuietNaNBits : bits(x));
    }
  }
}

// Every ordered pair of the 22 special values gives 484, and the random part adds 10000. The
// total, 10484, is already a multiple of 4; the padding matters once either count changes.
std::vector<std::pair<double, double>> test_pairs() {
  std::vector<double> s = special_values();
  std::vector<std::pair<double, double>> pairs;
  for (double a : s)
    for (double b : s) pairs.emplace_back(a, b);
  std::mt19937_64 rng(42);
  for (int i = 0; i < 10000; ++i) {
    // Raw random bits reach every exponent, subnormals and NaNs, but two such numbers mostly
    // differ so much in size that a sum just returns the larger. The even rounds therefore draw
    // again from a common range, where rounding matters.
    double a = std::bit_cast<double>(rng()), b = std::bit_cast<double>(rng());
    if (i % 2 == 0) {  // values of ordinary size too
      std::uniform_real_distribution<double> u(-1e6, 1e6);
      a = u(rng);
      b = u(rng);
    }
    pairs.emplace_back(a, b);
  }
  while (pairs.size() % 4 != 0) pairs.emplace_back(1.0, 2.0);
  return pairs;
}

TEST(Lane, EveryOperationEqualsTheScalarOperation) {
  auto pairs = test_pairs();
  check_pairs<1>(pairs);
  check_pairs<2>(pairs);
  check_pairs<4>(pairs);
}

// These calls take plain doubles, and try the NaN on each side because a bare comparison would
// treat the two orders differently.
TEST(Lane, NumRulesForNaN) {
  const double nan = tn::quiet_nan();
  EXPECT_EQ(L::min_num(nan, 2.0), 2.0);
  EXPECT_EQ(L::min_num(2.0, nan), 2.0);
  EXPECT_EQ(L::max_num(nan, -3.0), -3.0);
  EXPECT_TRUE(std::isnan(L::max_nan(nan, 1.0)));
  EXPECT_TRUE(std::isnan(L::max_nan(1.0, nan)));
  EXPECT_EQ(L::max_nan(1.0, 2.0), 2.0);
}

// Up to 2^53 in magnitude every integer is a double, and 2^62 is a power of two, so each of these
// values must survive the round trip unchanged.
TEST(Lane, Int64ConversionsAreExact) {
  const int64_t values[] = {(int64_t{1} << 53) - 1,
                            int64_t{1} << 53,
                            -(int64_t{1} << 53) + 1,
                            -(int64_t{1} << 53),
                            int64_t{1} << 62,
                            -(int64_t{1} << 62),
                            0,
                            -1};
  for (int64_t v : values) {
    L::I64<4> m = {v, v, v, v};
    Vec<4> d = L::to_double(m);
    L::I64<4> back = L::to_int64(d);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(bits(d[k]), bits(static_cast<double>(v)));
      EXPECT_EQ(back[k], v);
    }
    EXPECT_EQ(L::to_int64(L::to_double(v)), v);
  }
  // 2^53 + 1 is not a double: the conversion rounds to nearest even, lane and scalar alike.
  const int64_t odd = (int64_t{1} << 53) + 1;
  // 9007199254740993 lies halfway between the doubles ending in 992 and 994, and goes to 992; the
  // negative value mirrors it.
  L::I64<2> m2 = {odd, -odd};
  Vec<2> d2 = L::to_double(m2);
  EXPECT_EQ(d2[0], static_cast<double>(odd));
  EXPECT_EQ(d2[1], static_cast<double>(-odd));
}

TEST(Lane, MasksAndBroadcast) {
  Vec<4> a = L::broadcast<4>(1.0);
  Vec<4> b = {0.0, 2.0, 1.0, tn::quiet_nan()};
  // 1.0 < {0, 2, 1, NaN} gives {0, -1, 0, 0}: one lane set, so any holds and all does not.
  auto m = L::lt(a, b);
  EXPECT_TRUE(L::any(m));
  EXPECT_FALSE(L::all(m));
  // mask_not flips the mask, not the comparison, so the NaN lane, false in m, is true in its
  // complement.
  EXPECT_TRUE(L::all(L::mask_or(m, L::mask_not(m))));
  EXPECT_FALSE(L::any(L::mask_and(m, L::mask_not(m))));
  EXPECT_EQ(L::lt(1.0, 2.0), -1);
  EXPECT_EQ(L::mask_not(L::lt(1.0, 2.0)), 0);
  EXPECT_TRUE(L::all(L::broadcast_mask<4>(true)));
  alignas(32) double out[4];
  L::store<4>(out, a);
  EXPECT_EQ(out[3], 1.0);
}

TEST(Nan, CanonicalPattern) {
  // volatile stops the compiler from folding 0/0, so the NaN comes from the processor at run time.
  volatile double zero = 0.0;
  double produced = zero / zero;  // x86 makes 0xfff8...
  EXPECT_EQ(bits(tn::canon_nan(produced)), tn::kQuietNaNBits);
  // Negating flips the sign bit, so the array holds NaNs of both signs around a number that must
  // stay as it is.
  double arr[3] = {produced, 1.0, -produced};
  tn::canon_nan_array(arr, 3);
  EXPECT_EQ(bits(arr[0]), tn::kQuietNaNBits);
  EXPECT_EQ(arr[1], 1.0);
  EXPECT_EQ(bits(arr[2]), tn::kQuietNaNBits);
}

}  // namespace
