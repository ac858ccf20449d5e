// BigFloat arithmetic over the fixed-width integers of the exact core. Sums are formed exactly in a
// 640-bit window before truncation; products keep the top 256 of 512 bits; reciprocal and root are Newton
// iterations from a double estimate; the series stop once a term falls 280 bits below the sum.
#include "bigfloat.h"

#include <bit>
#include <algorithm>
#include <cmath>

#include "exact.h"

namespace tn::ta {

namespace {

#include "constants.inc"

// Computes with 256-bit floating-point numbers whose value is mantissa / 2^256 · 2^exponent, the
// top mantissa bit being set unless the number is zero. The basic operations build a wider integer
// and pass it to normalise, which restores that form and cuts surplus low bits towards zero; 1
// with e = 0 becomes 2^255 with exponent 1. Comparison, addition and the Newton seeds depend on
// the form. Division and root are built on multiplication and addition, and the elementary
// functions reduce their argument, sum a series and undo the reduction. Conversion to double is
// the step that rounds to nearest.
template <int W>
BigFloat normalise(int32_t sign, const UInt<W>& v, int64_t e) noexcept {
  BigFloat r{sign, 0, {0, 0, 0, 0}};
  int p = v.bit_width();
  if (p == 0) return r;
  UInt<W> t = p > 256 ? shr(v, p - 256) : shl(v, 256 - p);
  for (int i = 0; i < 4; ++i) r.m[i] = t.limb[i];
  r.exponent = e + p;
  return r;
}

// Widens the mantissa to W bits so that shifts and products have headroom. Only the low four limbs
// are written; the callers rely on the others being zero in a default-constructed UInt.
template <int W>
UInt<W> mantissa_of(const BigFloat& x) noexcept {
  UInt<W> r;
  for (int i = 0; i < 4; ++i) r.limb[i] = x.m[i];
  return r;
}

// Compares magnitudes.
int compare_abs(const BigFloat& a, const BigFloat& b) noexcept {
  bool za = bigfloat_is_zero(a), zb = bigfloat_is_zero(b);
  // Zero is settled before the exponents are looked at: it is stored with exponent 0 and would
  // otherwise rank above 1/4, whose exponent is -1.
  if (za || zb) return za == zb ? 0 : (za ? -1 : 1);
  // With the top mantissa bit set on both sides, a larger exponent alone means a larger magnitude.
  if (a.exponent != b.exponent) return a.exponent < b.exponent ? -1 : 1;
  for (int i = 3; i >= 0; --i) {
    if (a.m[i] != b.m[i]) return a.m[i] < b.m[i] ? -1 : 1;
  }
  return 0;
}

// 2^255 / 2^256 is 1/2, so the exponent has to be 1.
BigFloat one() noexcept { return BigFloat{0, 1, {0, 0, 0, uint64_t{1} << 63}}; }

// The double nearest sqrt(1/2), the threshold of the logarithm's reduction.
const BigFloat& sqrt_half() noexcept {
  // Built once, on first use. It only selects a branch in the logarithm, so double precision is
  // enough here.
  static const BigFloat v = bigfloat_from_double(0.7071067811865476);
  return v;
}

}  // namespace

// Copies the limbs without normalising, so the table entry must already have its top bit set.
BigFloat bigfloat_constant(const BigFloatConstant& c) noexcept {
  return BigFloat{0, c.exponent, {c.m[0], c.m[1], c.m[2], c.m[3]}};
}
BigFloat bigfloat_pi() noexcept { return bigfloat_constant(kPi); }
BigFloat bigfloat_pi_over_2() noexcept { return bigfloat_constant(kPiOver2); }
BigFloat bigfloat_ln2() noexcept { return bigfloat_constant(kLn2); }
BigFloat bigfloat_ln10() noexcept { return bigfloat_constant(kLn10); }
BigFloat bigfloat_180_over_pi() noexcept { return bigfloat_constant(k180OverPi); }
BigFloat bigfloat_pi_over_180() noexcept { return bigfloat_constant(kPiOver180); }
// Indices outside the 24 words read as 0. The largest finite double starts at word 15, so
// bigfloat_sincos reads no further than word 21.
uint64_t two_over_pi_word(int32_t i) noexcept { return i >= 0 && i < 24 ? kTwoOverPiBits[i] : 0; }

bool bigfloat_is_zero(const BigFloat& x) noexcept { return (x.m[0] | x.m[1] | x.m[2] | x.m[3]) == 0; }

BigFloat bigfloat_neg(BigFloat x) noexcept {
  x.sign ^= 1;
  return x;
}

BigFloat bigfloat_ldexp(BigFloat x, int64_t k) noexcept {
  // Zero keeps exponent 0 whatever k is.
  if (!bigfloat_is_zero(x)) x.exponent += k;
  return x;
}

// The limbs are an integer, least significant first, scaled by 2^e; limbs past the eighth are
// ignored.
BigFloat bigfloat_set(int32_t sign, const uint64_t* limbs, int32_t count, int64_t e) noexcept {
  UInt<512> v;
  for (int32_t i = 0; i < count && i < 8; ++i) v.limb[i] = limbs[i];
  return normalise(sign, v, e);
}

BigFloat bigfloat_from_double(double x) noexcept {
  uint64_t b = std::bit_cast<uint64_t>(x);
  int32_t sign = static_cast<int32_t>(b >> 63);
  int64_t biased = static_cast<int64_t>((b >> 52) & 0x7ff);
  uint64_t frac = b & ((uint64_t{1} << 52) - 1);
  uint64_t sig = biased == 0 ? frac : frac | (uint64_t{1} << 52);
  // The significand is taken as an integer, hence 1075 = 1023 + 52: for 1.0 the biased exponent is
  // 1023 and 2^52 · 2^-52 = 1. Subnormals have no implicit bit and share the fixed unit 2^-1074.
  int64_t e = biased == 0 ? -1074 : biased - 1075;
  return bigfloat_set(sign, &sig, 1, e);
}

// Rounds to nearest, ties to even, in one step for normal and subnormal results alike, so no
// double rounding occurs at the subnormal border.
double bigfloat_to_double(const BigFloat& x) noexcept {
  uint64_t sign = static_cast<uint64_t>(x.sign & 1) << 63;
  if (bigfloat_is_zero(x)) return std::bit_cast<double>(sign);
  if (x.exponent >= 1025) return std::bit_cast<double>(sign | 0x7ff0000000000000ULL);
  UInt<256> m = mantissa_of<256>(x);
  int64_t e = x.exponent - 1;  // value in [2^e, 2^(e+1))
  int64_t shift;               // bits dropped below the kept significand
  if (e >= -1022) {
    shift = 256 - 53;
  } else {
    // The value is m · 2^(exponent - 256); counted in units of 2^-1074 that is m · 2^(exponent +
    // 818), so -exponent - 818 bits drop. For exponent -1022 this is 204, one more than for a
    // normal number.
    shift = -x.exponent - 818;  // subnormal unit 2^-1074
    // Past 256 the value is below half the smallest subnormal and rounds to a signed zero. At
    // exactly 256 it can still round up to that subnormal, so the limit must not be tightened.
    if (shift > 256) return std::bit_cast<double>(sign);
  }
  UInt<256> kept = shr(m, static_cast<int>(shift));
  uint64_t sig = kept.limb[0];
  UInt<256> rest = m - shl(kept, static_cast<int>(shift));
  UInt<256> half = shl(UInt<256>::from_u128(1), static_cast<int>(shift - 1));
  int c = compare(rest, half);
  if (c > 0 || (c == 0 && (sig & 1))) ++sig;
  if (e >= -1022) {
    // Rounding up 53 one bits gives 2^53, which needs 54 bits; halving it is exact. The exponent
    // may then pass 1023, which is why overflow is tested again after rounding.
    if (sig == (uint64_t{1} << 53)) {
      sig >>= 1;
      ++e;
    }
    if (e > 1023) return std::bit_cast<double>(sign | 0x7ff0000000000000ULL);
    return std::bit_cast<double>(sign | (static_cast<uint64_t>(e + 1023) << 52) | (sig - (uint64_t{1} << 52)));
  }
  return std::bit_cast<double>(sign | sig);  // 2^52 carries into the smallest normal by itself
}

BigFloat bigfloat_add(const BigFloat& a, const BigFloat& b) noexcept {
  if (bigfloat_is_zero(a)) return b;
  if (bigfloat_is_zero(b)) return a;
  // Taking the larger magnitude first keeps the difference below from going negative and gives the
  // result its sign.
  bool a_first = compare_abs(a, b) >= 0;
  const BigFloat& l = a_first ? a : b;
  const BigFloat& s = a_first ? b : a;
  int64_t d = l.exponent - s.exponent;
  // Beyond this gap the smaller operand is under 2^-65 of the larger one's last place. The limit
  // also keeps the shift 383 - d at 63 or more, so no bit of the smaller operand is lost.
  if (d > 320) return l;
  // The shift by 383 puts the larger mantissa in bits 383 to 638 and leaves bit 639 for the carry.
  UInt<640> lv = shl(mantissa_of<640>(l), 383);
  UInt<640> sv = shl(mantissa_of<640>(s), static_cast<int>(383 - d));
  UInt<640> r = l.sign == s.sign ? lv + sv : lv - sv;
  BigFloat out = normalise(l.sign, r, l.exponent - 256 - 383);
  // Full cancellation gives a positive zero, whichever operand came first.
  if (bigfloat_is_zero(out)) out.sign = 0;
  return out;
}

BigFloat bigfloat_sub(const BigFloat& a, const BigFloat& b) noexcept { return bigfloat_add(a, bigfloat_neg(b)); }

BigFloat bigfloat_mul(const BigFloat& a, const BigFloat& b) noexcept {
  if (bigfloat_is_zero(a) || bigfloat_is_zero(b)) return BigFloat{0, 0, {0, 0, 0, 0}};
  // Two 256-bit mantissas fill at most 512 bits, so the product is exact until normalise cuts it.
  UInt<512> p = mantissa_of<512>(a) * mantissa_of<512>(b);
  return normalise(a.sign ^ b.sign, p, a.exponent + b.exponent - 512);
}

// The divisor must not be zero. The extra 64 zero bits below the mantissa keep the quotient at 256
// bits or more even for the largest d, since 2^319 / 2^64 = 2^255.
BigFloat bigfloat_div_u64(const BigFloat& a, uint64_t d) noexcept {
  if (bigfloat_is_zero(a)) return a;
  // (mantissa * 2^64) / d by long division over five limbs.
  uint64_t num[5] = {0, a.m[0], a.m[1], a.m[2], a.m[3]};
  UInt<320> q;
  u128 rem = 0;
  for (int i = 4; i >= 0; --i) {
    u128 cur = (rem << 64) | num[i];
    // The remainder is below d, so each quotient digit fits in 64 bits.
    q.limb[i] = static_cast<uint64_t>(cur / d);
    rem = cur % d;
  }
  return normalise(a.sign, q, a.exponent - 256 - 64);
}

// Newton's iteration for 1/m on the mantissa alone, the exponent being negated afterwards; x must
// not be zero. For x = 4 the mantissa is 1/2 and the exponent 3: y = 2 has exponent 2, and 2 - 3 =
// -1 encodes 1/4.
BigFloat bigfloat_recip(const BigFloat& x) noexcept {
  // m: the mantissa as a value in [1/2, 1).
  BigFloat m{0, 0, {x.m[0], x.m[1], x.m[2], x.m[3]}};
  double d = static_cast<double>(x.m[3]) * 0x1p-64;
  BigFloat y = bigfloat_from_double(1.0 / d);
  // Each pass squares the relative error, so an estimate good to about 50 bits passes 256 after
  // three; the fourth leaves only the truncation of the arithmetic itself.
  for (int i = 0; i < 4; ++i) {
    BigFloat e = bigfloat_sub(one(), bigfloat_mul(m, y));
    y = bigfloat_add(y, bigfloat_mul(y, e));
  }
  y.exponent -= x.exponent;
  y.sign = x.sign;
  return y;
}

BigFloat bigfloat_div(const BigFloat& a, const BigFloat& b) noexcept { return bigfloat_mul(a, bigfloat_recip(b)); }

BigFloat bigfloat_sqrt(const BigFloat& x) noexcept {
  if (bigfloat_is_zero(x)) return x;
  int64_t e = x.exponent;
  // The remainder of a negative odd exponent is -1 in C++, so it is folded to 1. For e = -3 the
  // parity is 1 and half is -2, and the exponent stays an exact sum: -3 = 1 + 2 · (-2).
  int64_t parity = ((e % 2) + 2) % 2;
  BigFloat m{0, parity, {x.m[0], x.m[1], x.m[2], x.m[3]}};  // m = mantissa * 2^parity, in [1/2, 2)
  int64_t half = (e - parity) / 2;
  double d = bigfloat_to_double(m);
  BigFloat y = bigfloat_from_double(1.0 / std::sqrt(d));
  BigFloat three = bigfloat_from_double(3.0);
  // Iterates y = y · (3 - m·y²) / 2 towards 1/sqrt(m), which needs no division; m · y then gives
  // the root.
  for (int i = 0; i < 4; ++i) {
    BigFloat t = bigfloat_sub(three, bigfloat_mul(m, bigfloat_mul(y, y)));
    y = bigfloat_ldexp(bigfloat_mul(y, t), -1);
  }
  BigFloat r = bigfloat_mul(m, y);
  r.exponent += half;
  return r;
}

BigFloat bigfloat_atan(const BigFloat& x) noexcept {
  if (bigfloat_is_zero(x)) return x;
  BigFloat a = x;
  a.sign = 0;
  bool inverted = compare_abs(a, one()) > 0;
  // atan(a) = pi/2 - atan(1/a) brings the argument to at most 1.
  if (inverted) a = bigfloat_recip(a);
  // Each step halves the angle through a / (1 + sqrt(1 + a²)). Five steps bring it to at most
  // pi/128, about 0.025, so the series converges fast; the later scaling by 2^5 must match this
  // count.
  for (int i = 0; i < 5; ++i) {
    BigFloat root = bigfloat_sqrt(bigfloat_add(one(), bigfloat_mul(a, a)));
    a = bigfloat_div(a, bigfloat_add(one(), root));
  }
  BigFloat a2 = bigfloat_mul(a, a);
  BigFloat power = a;
  BigFloat sum = a;
  for (uint64_t i = 1; i <= 59; ++i) {
    power = bigfloat_mul(power, a2);
    if (bigfloat_is_zero(power) || power.exponent < sum.exponent - 280) break;
    BigFloat term = bigfloat_div_u64(power, 2 * i + 1);
    sum = (i % 2) ? bigfloat_sub(sum, term) : bigfloat_add(sum, term);
  }
  BigFloat r = bigfloat_ldexp(sum, 5);
  // The complement is taken on the magnitude, so the sign of x goes on last.
  if (inverted) r = bigfloat_sub(bigfloat_pi_over_2(), r);
  r.sign = x.sign;
  return r;
}

BigFloat bigfloat_exp(const BigFloat& x) noexcept {
  BigFloat clamped = x;
  // The clamped copy serves only the double estimate of k; the remainder is formed from x itself.
  if (!bigfloat_is_zero(clamped)) clamped.exponent = std::max<int64_t>(-1000, std::min<int64_t>(1000, x.exponent));
  double d = bigfloat_to_double(clamped);
  // k is the integer nearest x / ln 2, which leaves a remainder of about 0.35 at most. For x = 1,
  // k = 1 and r is about 0.307; e^0.307 is about 1.359, and doubling it gives 2.718.
  double k = std::nearbyint(d / 0.6931471805599453);
  BigFloat r = bigfloat_sub(x, bigfloat_mul(bigfloat_from_double(k), bigfloat_ln2()));
  // Dividing by 4096 brings r under 2^-13, so 26 terms are ample. The twelve squarings after the
  // loop undo it and must stay equal in number; each roughly doubles the relative error, which
  // costs about 12 of the 256 bits.
  r = bigfloat_ldexp(r, -12);
  BigFloat sum = one();
  BigFloat term = one();
  for (uint64_t i = 1; i <= 26; ++i) {
    term = bigfloat_div_u64(bigfloat_mul(term, r), i);
    sum = bigfloat_add(sum, term);
  }
  for (int i = 0; i < 12; ++i) sum = bigfloat_mul(sum, sum);
  return bigfloat_ldexp(sum, static_cast<int64_t>(k));
}

// Needs x > 0: the sign is not read. Uses ln x = b · ln 2 + 2 · (z + z³/3 + z⁵/5 + ...) with z =
// (m - 1) / (m + 1).
BigFloat bigfloat_log(const BigFloat& x) noexcept {
  BigFloat m{0, 0, {x.m[0], x.m[1], x.m[2], x.m[3]}};
  int64_t b = x.exponent;
  // Moves m into about [0.707, 1.414), so |z| stays below 0.172. Arguments near 1 get b = 0 from
  // either side, so no multiple of ln 2 cancels against the series. For x = 1 the mantissa 1/2 is
  // doubled to 1, b drops to 0 and the result is exactly 0.
  if (compare_abs(m, sqrt_half()) < 0) {
    m.exponent = 1;
    --b;
  }
  BigFloat z = bigfloat_div(bigfloat_sub(m, one()), bigfloat_add(m, one()));
  BigFloat sum = z;
  if (!bigfloat_is_zero(z)) {
    BigFloat z2 = bigfloat_mul(z, z);
    BigFloat power = z;
    for (uint64_t den = 3; den <= 139; den += 2) {
      power = bigfloat_mul(power, z2);
      if (bigfloat_is_zero(power) || power.exponent < sum.exponent - 280) break;
      sum = bigfloat_add(sum, bigfloat_div_u64(power, den));
    }
  }
  sum = bigfloat_ldexp(sum, 1);
  if (b != 0) sum = bigfloat_add(sum, bigfloat_mul(bigfloat_from_double(static_cast<double>(b)), bigfloat_ln2()));
  return sum;
}

void bigfloat_sincos(double x, BigFloat* sine, BigFloat* cosine) noexcept {
  BigFloat r;
  int q = 0;
  if (std::fabs(x) <= 0.7853981633974483) {
    r = bigfloat_from_double(x);
  } else {
    uint64_t bits = std::bit_cast<uint64_t>(x);
    int64_t e = static_cast<int64_t>((bits >> 52) & 0x7ff);
    uint64_t mant = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
    // |x| is mant · 2^(e - 1075). Bits of 2/pi before start would add only multiples of 4
    // quadrants, that is whole turns, so they are skipped; small exponents start at bit 0.
    int64_t start = std::max<int64_t>(e, 1077) - 1077;
    // T: bits start .. start + 383 of 2/pi as an integer, six words from the top.
    UInt<448> t;
    int word = static_cast<int>(start / 64), sh = static_cast<int>(start % 64);
    for (int w = 0; w < 6; ++w) {
      uint64_t hi = two_over_pi_word(word + w), lo = two_over_pi_word(word + w + 1);
      // A shift by 64 is undefined, so an aligned start takes the word as it is.
      t.limb[5 - w] = sh ? (hi << sh) | (lo >> (64 - sh)) : hi;
    }
    UInt<448> mm;
    mm.limb[0] = mant;
    // 384 bits times 53 bits fit in 437, inside the 448. Cutting 2/pi after 384 bits changes the
    // product by less than 2^53 units, so the fraction is off by less than 2^-329.
    UInt<448> p = t * mm;
    int f = static_cast<int>(std::max<int64_t>(0, 1077 - e));
    // One quadrant is bit f + 382 of the product: the two bits from there up are the quadrant
    // number, those below are the fraction. f makes up for a start that could not go below 0.
    UInt<448> top = shr(p, f + 382);
    q = static_cast<int>(top.limb[0] & 3);
    UInt<448> frac = p - shl(top, f + 382);
    r = normalise(0, frac, -static_cast<int64_t>(f) - 382);
    UInt<448> half_bit = shl(UInt<448>::from_u128(1), f + 381);
    // Takes the nearest quadrant, so |r| is at most 1/2 and, after scaling, pi/4. For x = 0.8, x ·
    // 2/pi is about 0.509: r becomes -0.491 and q becomes 1.
    if (compare(frac, half_bit) >= 0) {
      r = bigfloat_sub(r, one());
      q = (q + 1) & 3;
    }
    r = bigfloat_mul(r, bigfloat_pi_over_2());
    // The reduction worked on |x|; negating x negates both the remainder and the quadrant, so q =
    // 1 turns into 3.
    if (x < 0) {
      r = bigfloat_neg(r);
      q = (4 - q) & 3;
    }
  }
  BigFloat r2 = bigfloat_mul(r, r);
  BigFloat s = r, c = one(), ts = r, tc = one();
  for (uint64_t k = 1; k <= 39; ++k) {
    ts = bigfloat_neg(bigfloat_div_u64(bigfloat_mul(ts, r2), (2 * k) * (2 * k + 1)));
    tc = bigfloat_neg(bigfloat_div_u64(bigfloat_mul(tc, r2), (2 * k - 1) * (2 * k)));
    // The tests compare with the sums before this term is added, and the loop ends only when both
    // series have converged, since sine and cosine share it.
    bool s_done = bigfloat_is_zero(ts) || ts.exponent < s.exponent - 280;
    bool c_done = bigfloat_is_zero(tc) || tc.exponent < c.exponent - 280;
    s = bigfloat_add(s, ts);
    c = bigfloat_add(c, tc);
    if (s_done && c_done) break;
  }
  // Rotates back by q quarter turns, using sin(r + pi/2) = cos r and cos(r + pi/2) = -sin r. In
  // the example of 0.8, q = 1 makes the sine the cosine of about -0.771, or 0.717.
  switch (q) {
    case 0: *sine = s; *cosine = c; break;
    case 1: *sine = c; *cosine = bigfloat_neg(s); break;
    case 2: *sine = bigfloat_neg(s); *cosine = bigfloat_neg(c); break;
    default: *sine = bigfloat_neg(c); *cosine = s; break;
  }
}

// The high part is c rounded to nearest and the low part is the rounded remainder, so the low part
// is at most half a unit in the last place of the high one. c must be small enough for a finite
// high part.
DoubleDouble bigfloat_dd_split(const BigFloat& c) noexcept {
  double hi = bigfloat_to_double(c);
  double lo = bigfloat_to_double(bigfloat_sub(c, bigfloat_from_double(hi)));
  return {hi, lo};
}

}  // namespace tn::ta
