// Correctly rounded ratio and root, the exact logarithm of a ratio, and the conversions of wide integers.
// The ratio and the root take a double-double candidate; only when that candidate lies within 2^-98 of a
// rounding midpoint is the rounding decided exactly, by comparing the operands with the midpoint in
// fixed-width integers wide enough for every operand (there is no width at which the test is skipped).
#include "exact.h"

#include <algorithm>
#include <limits>

#include "nan.h"
#include "series_coefficients.h"

namespace tn::ta {

namespace {

constexpr uint64_t kSignificandBit = uint64_t{1} << 52;
// Integers up to this bound convert to double exactly, which the short paths for small operands
// depend on.
constexpr uint64_t kMax53 = (uint64_t{1} << 53) - 1;

inline int32_t biased_exponent(double x) noexcept {
  return static_cast<int32_t>((std::bit_cast<uint64_t>(x) >> 52) & 0x7ff);
}
// Integer significand of a positive normal double, hidden bit included.
inline uint64_t significand(double x) noexcept {
  // Gives k in x = k * 2^(e - 1075), e being the biased exponent: 1.0 gives 2^52 and 1.5 gives 3 *
  // 2^51.
  return (std::bit_cast<uint64_t>(x) & (kSignificandBit - 1)) | kSignificandBit;
}
// For a positive finite double, adjacent bit patterns are adjacent values. A carry out of the
// fraction moves into the exponent, so crossing a power of two needs no special case.
inline double next_up(double x) noexcept { return std::bit_cast<double>(std::bit_cast<uint64_t>(x) + 1); }
inline double next_down(double x) noexcept { return std::bit_cast<double>(std::bit_cast<uint64_t>(x) - 1); }
inline double with_sign(double v, bool negative) noexcept { return negative ? -v : v; }

// Which neighbour the candidate may have to move to: +1 upwards, -1 downwards, 0 none.
// q is the positive candidate, l the low part of the double-double it came from.
inline int suspect_direction(double q, double l) noexcept {
  if (q == 0 || l == 0) return 0;
  // u is the spacing of doubles at q. The biased exponent of q must exceed 52 for dd_pow2;
  // quotients and roots of the integers used here stay far above that.
  double u = dd_pow2(biased_exponent(q) - 1075);
  double h = u * 0.5;
  bool pow2 = significand(q) == kSignificandBit;
  double slack = q * 0x1p-98;
  if (l > 0 && l > h - slack) return 1;
  // Below a power of two the spacing halves, so the lower midpoint is only u / 4 away. For q = 1
  // the midpoints are 1 + 2^-53 and 1 - 2^-54.
  if (l < 0 && -l > (pow2 ? u * 0.25 : h) - slack) return -1;
  return 0;
}

// The midpoint between q and its neighbour in direction dir, as m * 2^e.
inline void midpoint(double q, int dir, uint64_t* m, int* e) noexcept {
  // q is k * 2^(eb - 1075), so half a step up is (2k + 1) * 2^(eb - 1076), and a quarter step down
  // from a power of two is (4k - 1) * 2^(eb - 1077). In each case m stays below 2^54.
  uint64_t k = significand(q);
  int32_t eb = biased_exponent(q);
  if (dir > 0) {
    *m = 2 * k + 1;
    *e = eb - 1076;
  } else if (k == kSignificandBit) {
    *m = 4 * k - 1;
    *e = eb - 1077;
  } else {
    *m = 2 * k - 1;
    *e = eb - 1076;
  }
}

// Moves q by the exact comparison c (sign of value - midpoint) with ties to the even significand.
inline double settle(double q, int dir, int c) noexcept {
  bool even = (significand(q) & 1) == 0;
  if (dir > 0) {
    // On a tie an even q stays and an odd q moves, since its neighbour is then even. The value 1 +
    // 2^-53 therefore settles at 1.
    if (c > 0 || (c == 0 && !even)) return next_up(q);
    return q;
  }
  if (c < 0 || (c == 0 && !even)) return next_down(q);
  return q;
}

// Writes only the lowest limb, so it relies on a default UInt starting at zero.
template <int WC>
UInt<WC> small(uint64_t v) noexcept {
  UInt<WC> r;
  r.limb[0] = v;
  return r;
}

// num/den for positive magnitudes, exact midpoint test in WC bits.
template <int WC>
double ratio_general(const UInt<256>& n, const UInt<256>& d, DoubleDouble nx, DoubleDouble dx) noexcept {
  DoubleDouble quotient = dd_div(nx, dx);
  double q = quotient.hi;
  int dir = suspect_direction(q, quotient.lo);
  // Away from a midpoint the high part is already the nearest double, and the wide arithmetic is
  // skipped.
  if (dir == 0) return q;
  uint64_t m;
  int e;
  midpoint(q, dir, &m, &e);
  UInt<WC> lhs = widen<WC>(n);
  // Compares n/d with m * 2^e by cross-multiplying, so nothing is divided or rounded. Just above q
  // = 1 it compares n * 2^53 with d * (2^53 + 1).
  UInt<WC> rhs = widen<WC>(d) * small<WC>(m);
  if (e >= 0) {
    rhs = shl(rhs, e);
  } else {
    // A negative e shifts the other side instead, which keeps both integers whole. The two sides
    // are nearly equal this close to a midpoint, so the shifted n needs about the width of d * m,
    // at most 310 bits for 256-bit operands.
    lhs = shl(lhs, -e);
  }
  return settle(q, dir, compare(lhs, rhs));
}

// sqrt(num/den) for positive magnitudes, exact midpoint test in WC bits.
template <int WC>
double sqrt_general(const UInt<256>& n, const UInt<256>& d, DoubleDouble nx, DoubleDouble dx) noexcept {
  DoubleDouble g = dd_div(nx, dx);
  if (!(g.hi > 0)) return g.hi == 0 ? 0.0 : quiet_nan();
  double h = std::sqrt(g.hi);
  // h * h is held exactly as a pair, so rest / (2h) is the Newton correction to the rounded root
  // h.
  DoubleDouble rest = dd_add(g, dd_neg(two_prod(h, h)));
  DoubleDouble b = dd_div(rest, {h + h, 0.0});
  DoubleDouble r = fast_two_sum(h, b.hi);
  // The low word of the correction is kept because the midpoint test needs more than r.lo alone.
  double low = r.lo + b.lo;
  int dir = suspect_direction(r.hi, low);
  if (dir == 0) return r.hi;
  uint64_t m;
  int e;
  midpoint(r.hi, dir, &m, &e);
  // Both sides are positive, so comparing n/d with the square of the midpoint orders them as the
  // roots would be ordered. That is why m is squared and e doubled.
  UInt<WC> mm = small<WC>(m) * small<WC>(m);
  UInt<WC> lhs = widen<WC>(n);
  UInt<WC> rhs = widen<WC>(d) * mm;
  if (e >= 0) {
    rhs = shl(rhs, 2 * e);
  } else {
    lhs = shl(lhs, -2 * e);
  }
  return settle(r.hi, dir, compare(lhs, rhs));
}

inline DoubleDouble dd_from_mag256(const UInt<256>& mag) noexcept {
  // Keeps the top 128 bits and drops the rest, far below double-double precision. A 200-bit
  // magnitude gives s = 72, and multiplying back by 2^72 is exact.
  int s = std::max(0, mag.bit_width() - 128);
  DoubleDouble top = dd_from_uint128(shr(mag, s).low128());
  if (s == 0) return top;
  double f = dd_pow2(s);
  return {top.hi * f, top.lo * f};
}

bool fits_i128(const i256& v) noexcept {
  // The value fits when the two upper limbs merely repeat the sign bit of limb 1. -1 fits; 2^127
  // does not, as its sign bit asks for ones above and finds zeros.
  uint64_t fill = (v.bits.limb[1] >> 63) ? ~uint64_t{0} : 0;
  return v.bits.limb[2] == fill && v.bits.limb[3] == fill;
}
// Keeps the low 128 bits unchecked, so fits_i128 must have returned true first.
i128 to_i128(const i256& v) noexcept { return static_cast<i128>(v.bits.low128()); }

}  // namespace

std::string to_string(u128 v) {
  if (v == 0) return "0";
  // Filled from the end, since digits come out lowest first; the largest u128 has 39 digits, so 48
  // places are enough.
  char buf[48];
  int i = 48;
  while (v) {
    buf[--i] = static_cast<char>('0' + static_cast<int>(v % 10));
    v /= 10;
  }
  return std::string(buf + i, buf + 48);
}

std::string to_string(i128 v) {
  if (v >= 0) return to_string(static_cast<u128>(v));
  std::string out = "-";
  out += to_string(abs_u(v));
  return out;
}

std::string to_string(const i256& v) {
  UInt<256> m = abs_u(v);
  if (m.is_zero()) return "0";
  std::string digits;
  while (!m.is_zero()) {
    // Divide by 10 limb by limb from the top.
    u128 rem = 0;
    for (int i = UInt<256>::kLimbs - 1; i >= 0; --i) {
      // rem is at most 9, so cur is below 10 * 2^64 and the quotient fits back into one limb.
      u128 cur = (rem << 64) | m.limb[i];
      m.limb[i] = static_cast<uint64_t>(cur / 10);
      rem = cur % 10;
    }
    digits.push_back(static_cast<char>('0' + static_cast<int>(rem)));
  }
  // The digits are in reverse order here, so the sign goes last and the reversal puts it in front.
  if (v.is_negative()) digits.push_back('-');
  std::reverse(digits.begin(), digits.end());
  return digits;
}

DoubleDouble dd_from_uint128(u128 v) noexcept {
  constexpr u128 kMask43 = (u128{1} << 43) - 1;
  // Splits v into 43, 43 and 42 bits, each exact as a double; the factors 2^43 and 2^86 keep them
  // exact. Rounding is left to the sum of the low parts.
  double p0 = static_cast<double>(static_cast<uint64_t>(v & kMask43));
  double p1 = static_cast<double>(static_cast<uint64_t>((v >> 43) & kMask43)) * 8796093022208.0;
  double p2 = static_cast<double>(static_cast<uint64_t>(v >> 86)) * 7.737125245533627e25;
  DoubleDouble a = two_sum(p2, p1);
  DoubleDouble b = two_sum(a.hi, p0);
  return fast_two_sum(b.hi, a.lo + b.lo);
}

DoubleDouble dd_from_int128(i128 v) noexcept {
  // Converting the magnitude and negating afterwards makes v and -v give the same bits apart from
  // the signs.
  DoubleDouble r = dd_from_uint128(abs_u(v));
  return v < 0 ? dd_neg(r) : r;
}

DoubleDouble dd_from_int256(const i256& v) noexcept {
  DoubleDouble r = dd_from_mag256(abs_u(v));
  return v.is_negative() ? dd_neg(r) : r;
}

double exact_ratio_to_double(i128 num, i128 den) noexcept {
  // Tested before the numerator, so 0/0 is NaN and not 0.
  if (den == 0) return quiet_nan();
  if (num == 0) return 0.0;
  bool negative = (num < 0) != (den < 0);
  u128 n = abs_u(num), d = abs_u(den);
  // With both operands exact, a single IEEE division is already correctly rounded and needs no
  // midpoint test.
  if (n <= kMax53 && d <= kMax53) {
    double q = static_cast<double>(static_cast<uint64_t>(n)) / static_cast<double>(static_cast<uint64_t>(d));
    return with_sign(q, negative);
  }
  double q = ratio_general<384>(UInt<256>::from_u128(n), UInt<256>::from_u128(d), dd_from_uint128(n),
                                dd_from_uint128(d));
  return with_sign(q, negative);
}

double exact_ratio_to_double(const i256& num, const i256& den) noexcept {
  // Takes the narrower path whenever both values fit, so a ratio gives the same result whichever
  // overload is called.
  if (fits_i128(num) && fits_i128(den)) return exact_ratio_to_double(to_i128(num), to_i128(den));
  if (den.is_zero()) return quiet_nan();
  if (num.is_zero()) return 0.0;
  bool negative = num.is_negative() != den.is_negative();
  UInt<256> n = abs_u(num), d = abs_u(den);
  return with_sign(ratio_general<640>(n, d, dd_from_mag256(n), dd_from_mag256(d)), negative);
}

double exact_sqrt_ratio(i128 num, i128 den) noexcept {
  if (num < 0 || den <= 0) return quiet_nan();
  if (num == 0) return 0.0;
  u128 n = static_cast<u128>(num), d = static_cast<u128>(den);
  if (n <= kMax53 && d <= kMax53) {
    double nd = static_cast<double>(static_cast<uint64_t>(n));
    double dd = static_cast<double>(static_cast<uint64_t>(d));
    double q = nd / dd;
    // q + r is the ratio to nearly twice double precision, and delta is the correction (q + r -
    // s^2) / (2s) to the rounded root s.
    double r = std::fma(-q, dd, nd) / dd;
    double s = std::sqrt(q);
    double delta = (r + std::fma(-s, s, q)) / (s + s);
    double u = dd_pow2(biased_exponent(s) - 1075);
    bool pow2 = significand(s) == kSignificandBit;
    double h = (delta < 0 && pow2) ? u * 0.25 : u * 0.5;
    double ad = std::fabs(delta);
    // Decides here only if delta is clear of the midpoint by one part in 2^30; closer cases fall
    // through to the exact test. For 2/1, delta is about -9.67e-17 against h of about 1.11e-16, so
    // s stands.
    if (ad <= h * (1 - 0x1p-30) || ad >= h * (1 + 0x1p-30)) {
      if (ad < h) return s;
      return delta > 0 ? next_up(s) : next_down(s);
    }
  }
  return sqrt_general<384>(UInt<256>::from_u128(n), UInt<256>::from_u128(d), dd_from_uint128(n),
                           dd_from_uint128(d));
}

double exact_sqrt_ratio(const i256& num, const i256& den) noexcept {
  if (fits_i128(num) && fits_i128(den)) return exact_sqrt_ratio(to_i128(num), to_i128(den));
  // Once both are known not to be negative, their raw bits serve as magnitudes below.
  if (num.is_negative() || den.is_negative() || den.is_zero()) return quiet_nan();
  if (num.is_zero()) return 0.0;
  return sqrt_general<640>(num.bits, den.bits, dd_from_mag256(num.bits), dd_from_mag256(den.bits));
}

uint64_t isqrt_u128(u128 v) noexcept {
  if (v == 0) return 0;
  double approx = std::sqrt(dd_from_uint128(v).hi);
  // For v near 2^128 the rounded root can be 2^64, which does not fit in uint64_t, so it is capped
  // before the conversion.
  u128 g = approx >= 0x1p64 ? ~uint64_t{0} : static_cast<uint64_t>(approx);
  if (g == 0) g = 1;
  g = (g + v / g) / 2;  // one integer Newton step brings g within one of the root
  // The cap keeps g * g within 128 bits. The loops then step to the exact floor: v = 10 ends at 3,
  // since 9 <= 10 < 16.
  if (g > ~uint64_t{0}) g = ~uint64_t{0};
  while (g * g > v) --g;
  while (g < ~uint64_t{0} && (g + 1) * (g + 1) <= v) ++g;
  return static_cast<uint64_t>(g);
}

DoubleDouble exact_log_ratio(int64_t a, int64_t b) noexcept {
  if (a <= 0 || b <= 0) return {quiet_nan(), 0.0};
  if (a == b) return {0.0, 0.0};
  int64_t lo = std::min(a, b), hi = std::max(a, b);
  // Splits a wide ratio near its geometric mean, as ln(a/b) = ln(a/g) + ln(g/b), until each part
  // is below 4. 100/1 splits at 10, and 10/1 then at 3. The 128-bit product keeps 4 * lo from
  // overflowing.
  if (static_cast<i128>(hi) >= 4 * static_cast<i128>(lo)) {
    u128 product = static_cast<u128>(a) * static_cast<u128>(b);
    int64_t g = static_cast<int64_t>(isqrt_u128(product));
    if (g != a && g != b) return dd_add(exact_log_ratio(a, g), exact_log_ratio(g, b));
  }
  // ln(a/b) = 2 atanh((a - b) / (a + b)). Forming the difference and sum as integers loses nothing
  // to cancellation when a and b are close.
  DoubleDouble diff = dd_from_int128(static_cast<i128>(a) - b);
  DoubleDouble sum = dd_from_int128(static_cast<i128>(a) + b);
  DoubleDouble t = dd_div(diff, sum);
  DoubleDouble z = dd_sqr(t);
  double at = std::fabs(t.hi);
  // k is the last series index, chosen by the size of t. 101/100 gives t of about 0.005 and k = 9;
  // 3/1 gives 0.5 and k = 75, so dd_odd_reciprocal must reach 1/151.
  int k = at < 0.01 ? 9 : at < 0.1 ? 17 : at < 0.3 ? 34 : 75;
  DoubleDouble p = dd_odd_reciprocal(2 * k + 1);
  for (int j = k - 1; j >= 0; --j) p = dd_add(dd_mul(p, z), dd_odd_reciprocal(2 * j + 1));
  DoubleDouble r = dd_mul(t, p);
  return {r.hi * 2.0, r.lo * 2.0};
}

}  // namespace tn::ta
