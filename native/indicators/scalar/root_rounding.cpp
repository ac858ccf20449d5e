// The exact decisions behind root_rounding.h. A double-double estimate (with the conjugate form where the
// sum cancels) lands within a unit or two of the result; each rounding midpoint next to it is then compared
// with the exact value by squaring, in integers wide enough for every double exponent.
#include "scalar/root_rounding.h"

#include <cmath>

#include "nan.h"

namespace tn::ind {
namespace {

// 2^2560: the square of a value below 2^1280, and every operand the comparisons shift to meet it.
using Wide = UInt<2560>;

// sign x mag x 2^exp.
struct Dyadic {
  int sign;
  Wide mag;
  int64_t exp;
};

Wide wide_of(u128 v) noexcept {
  return widen<2560>(UInt<128>::from_u128(v));
}

// A finite double (inf as 2^1024) as sign x integer x 2^exp.
Dyadic dyadic_of(double x) noexcept {
  const uint64_t bits = std::bit_cast<uint64_t>(x);
  const int ex = static_cast<int>((bits >> 52) & 0x7ff);
  uint64_t m = bits & ((uint64_t{1} << 52) - 1);
  int64_t e = -1074;
  if (ex == 0x7ff) {
    m = uint64_t{1} << 52, e = 972;
  } else if (ex != 0) {
    m |= uint64_t{1} << 52, e = ex - 1075;
  }
  return {m == 0 ? 0 : ((bits >> 63) != 0 ? -1 : 1), wide_of(m), e};
}

// a 2^ea against b 2^eb for a, b >= 0: bit lengths first, then the one with the larger exponent shifted to
// the other's (never past the other's length).
int compare_scaled(const Wide& a, int64_t ea, const Wide& b, int64_t eb) noexcept {
  const bool za = a.is_zero(), zb = b.is_zero();
  if (za || zb) return za && zb ? 0 : (za ? -1 : 1);
  const int64_t la = a.bit_width() + ea, lb = b.bit_width() + eb;
  if (la != lb) return la < lb ? -1 : 1;
  if (ea >= eb) return compare(shl(a, static_cast<int>(ea - eb)), b);
  return compare(a, shl(b, static_cast<int>(eb - ea)));
}

// x + y for signed dyadics, at the smaller exponent (callers keep the shifted magnitudes below 2^1280).
Dyadic add(const Dyadic& x, const Dyadic& y) noexcept {
  if (x.sign == 0) return y;
  if (y.sign == 0) return x;
  const int64_t e = x.exp < y.exp ? x.exp : y.exp;
  const Wide a = shl(x.mag, static_cast<int>(x.exp - e)), b = shl(y.mag, static_cast<int>(y.exp - e));
  if (x.sign == y.sign) return {x.sign, a + b, e};
  const int c = compare(a, b);
  if (c == 0) return {0, Wide{}, 0};
  return c > 0 ? Dyadic{x.sign, a - b, e} : Dyadic{y.sign, b - a, e};
}

// The sign of a + b sqrt(q), q >= 0: by signs where they agree, else |a|^2 against b^2 q.
int sign_with_root(const Dyadic& a, const Dyadic& b, u128 q) noexcept {
  if (q == 0 || b.sign == 0) return a.sign;
  if (a.sign == 0) return b.sign;
  if (a.sign == b.sign) return a.sign;
  const Wide a2 = a.mag * a.mag;
  const Wide b2q = (b.mag * b.mag) * wide_of(q);
  const int c = compare_scaled(a2, 2 * a.exp, b2q, 2 * b.exp);
  return c == 0 ? 0 : (c > 0 ? a.sign : b.sign);
}

// The midpoint of two neighbouring doubles lo < hi, exactly.
Dyadic midpoint(double lo, double hi) noexcept {
  Dyadic m = add(dyadic_of(lo), dyadic_of(hi));
  m.exp -= 1;
  return m;
}

// The double nearest the exact value v, given a start c within a few units of it and sign_at(m) = the sign
// of v - m for a dyadic m. Ties go to the even neighbour; an exact zero is +0.
template <class SignAt>
double round_by_midpoints(double c, SignAt sign_at) noexcept {
  for (int step = 0; step < 64; ++step) {
    if (c != INFINITY) {
      const double up = std::nextafter(c, INFINITY);
      const int s = sign_at(midpoint(c, up));
      if (s > 0) {
        c = up;
        continue;
      }
      if (s == 0) return (std::bit_cast<uint64_t>(c) & 1) == 0 ? c : up;
    }
    if (c != -INFINITY) {
      const double down = std::nextafter(c, -INFINITY);
      const int s = sign_at(midpoint(down, c));
      if (s < 0) {
        c = down;
        continue;
      }
      if (s == 0) return (std::bit_cast<uint64_t>(c) & 1) == 0 ? c : down;
    }
    break;
  }
  return c == 0 ? 0.0 : c;
}

Dyadic dyadic_of(i128 v) noexcept {
  return {v == 0 ? 0 : (v < 0 ? -1 : 1), wide_of(abs_u(v)), 0};
}

// The double-double nearest a dyadic, from its top 128 bits (inf or 0 beyond the double range).
DD dd_of(const Dyadic& v) noexcept {
  const int64_t width = v.mag.bit_width();
  const int64_t drop = width > 128 ? width - 128 : 0;
  const DD top = dd_from_uint128(shr(v.mag, static_cast<int>(drop)).low128());
  const int64_t k = v.exp + drop;
  const int e = static_cast<int>(k < -3000 ? -3000 : (k > 3000 ? 3000 : k));
  const DD r{std::ldexp(top.hi, e), std::ldexp(top.lo, e)};
  return v.sign < 0 ? dd_neg(r) : r;
}

// (s + d sqrt q) / w to about 2^-100 relative, for q >= 1 and d != 0 finite: where s and d sqrt q have
// opposite signs and may cancel, as (s^2 - d^2 q) / ((s - d sqrt q) w) with the numerator exact.
double band_estimate(i128 s, i128 q, i128 w, double d) noexcept {
  const DD ds = dd_from_int128(s), dw = dd_from_int128(w), root = dd_sqrt(dd_from_int128(q));
  double v = 0.0;
  if (s != 0 && (s < 0) != (d < 0) && std::fabs(d) <= 0x1p64) {
    const Dyadic dd = dyadic_of(d);
    Dyadic d2q{-1, (dd.mag * dd.mag) * wide_of(static_cast<u128>(q)), 2 * dd.exp};
    const Dyadic diff = add(Dyadic{1, wide_of(abs_u(s)) * wide_of(abs_u(s)), 0}, d2q);
    if (diff.sign == 0) return 0.0;
    const DD den = dd_mul(dd_sub(ds, dd_mul_d(root, d)), dw);
    v = dd_to_double(dd_div(dd_of(diff), den));
  } else {
    // s / w + d (sqrt q / w): no cancellation, and no overflow short of the result's own.
    v = dd_to_double(dd_add(dd_div(ds, dw), dd_mul_d(dd_div(root, dw), d)));
  }
  return v != v ? std::copysign(INFINITY, d) : v;
}

}  // namespace

double band_edge(i128 s, i128 q, i128 w, double d) noexcept {
  if (!std::isfinite(d))
    return canon_nan(std::fma(d, exact_sqrt_ratio(q, w * w), exact_ratio_to_double(s, w)));
  if (q == 0 || d == 0) return exact_ratio_to_double(s, w);
  constexpr i128 k53 = i128{1} << 53;
  const double ad = std::fabs(d);
  double out = 0.0;
  if (s < k53 && -s < k53 && q < k53 && w <= (i128{1} << 50) && ad >= 0x1p-500 && ad <= 0x1p500 &&
      band_edge_quick(static_cast<double>(s), static_cast<double>(q), static_cast<double>(w), d, &out)) {
    return out;
  }
  // v - m = (s - m w + d sqrt q) / w for a midpoint m.
  const Dyadic ds = dyadic_of(s), dw = dyadic_of(w), dd = dyadic_of(d);
  auto sign_at = [&](const Dyadic& m) noexcept {
    Dyadic mw{m.sign, m.mag * dw.mag, m.exp};
    mw.sign = -mw.sign;
    return sign_with_root(add(ds, mw), dd, static_cast<u128>(q));
  };
  return round_by_midpoints(band_estimate(s, q, w, d), sign_at);
}

double ratio_over_root(i128 u, i128 q) noexcept {
  if (u == 0) return 0.0;
  constexpr i128 k53 = i128{1} << 53;
  double out = 0.0;
  if (u < k53 && -u < k53 && q < k53 &&
      ratio_over_root_quick(static_cast<double>(u), static_cast<double>(q), &out) != 0) {
    return out;
  }
  const DD est = dd_div(dd_from_int128(u), dd_sqrt(dd_from_int128(q)));
  // v - m has the sign of u - m sqrt q.
  const Dyadic du = dyadic_of(u);
  auto sign_at = [&](Dyadic m) noexcept {
    m.sign = -m.sign;
    return sign_with_root(du, m, static_cast<u128>(q));
  };
  return round_by_midpoints(est.hi + est.lo, sign_at);
}

}  // namespace tn::ind
