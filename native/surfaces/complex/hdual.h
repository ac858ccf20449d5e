// Complex numbers with five real tangents (forward-mode derivatives), 16 lanes at a time, for the Heston
// characteristic function. Each operation walks the lanes W at a time over tn::lane::Vec<W>; every lane
// performs the same separately rounded steps, so widths 1, 2 and 4 give the same bits. The destination
// may be one of the operands. Nothing allocates.
#pragma once

#include <cstdint>

#include "calib/portable_bridge.h"
#include "complex/trig.h"
#include "lane.h"

namespace tn::models {

// Carries complex values and their derivatives in five real parameters through arithmetic, sixteen
// independent lanes per call. The arithmetic functions apply the sum, product and quotient rules
// to the rows directly, while the square root, exponential and logarithm first fill per-lane
// arrays with f and f' and leave the chain rule to hd_apply. No state is shared: a caller chains
// calls by feeding one hdual result into the next. W must divide 16, since the loops step by W and
// have no remainder pass.
inline constexpr int kHdLanes = 16;
inline constexpr int kHdRows = 6;  // value, then the tangents in parameter order

// Real and imaginary parts lie in separate arrays, so one load takes the same part of W
// neighbouring lanes. A row is 128 bytes, so with this alignment every row starts on a 64-byte
// boundary.
struct alignas(64) hdual {
  double re[kHdRows][kHdLanes];
  double im[kHdRows][kHdLanes];
};

#define TN_HD_INLINE [[gnu::always_inline]] inline

namespace hd_detail {
// l is the first of W lanes, so l + W must not exceed 16.
template <int W>
TN_HD_INLINE lane::Vec<W> ld(const double* row, int l) noexcept {
  return lane::load<W>(row + l);
}
template <int W>
TN_HD_INLINE void st(double* row, int l, lane::Vec<W> v) noexcept {
  lane::store<W>(row + l, v);
}
}  // namespace hd_detail

template <int W>
TN_HD_INLINE void hd_add(hdual& d, const hdual& a, const hdual& b) noexcept {
  using namespace hd_detail;
  for (int k = 0; k < kHdRows; ++k)
    for (int l = 0; l < kHdLanes; l += W) {
      st<W>(d.re[k], l, ld<W>(a.re[k], l) + ld<W>(b.re[k], l));
      st<W>(d.im[k], l, ld<W>(a.im[k], l) + ld<W>(b.im[k], l));
    }
}

template <int W>
TN_HD_INLINE void hd_sub(hdual& d, const hdual& a, const hdual& b) noexcept {
  using namespace hd_detail;
  for (int k = 0; k < kHdRows; ++k)
    for (int l = 0; l < kHdLanes; l += W) {
      st<W>(d.re[k], l, ld<W>(a.re[k], l) - ld<W>(b.re[k], l));
      st<W>(d.im[k], l, ld<W>(a.im[k], l) - ld<W>(b.im[k], l));
    }
}

// x·a with a real x (the same for every lane).
template <int W>
TN_HD_INLINE void hd_scale(hdual& d, const hdual& a, double x) noexcept {
  using namespace hd_detail;
  // x brings no tangent of its own. A factor that depends on a parameter has to go through hd_mul,
  // or its derivative is lost.
  const auto xv = lane::broadcast<W>(x);
  for (int k = 0; k < kHdRows; ++k)
    for (int l = 0; l < kHdLanes; l += W) {
      st<W>(d.re[k], l, xv * ld<W>(a.re[k], l));
      st<W>(d.im[k], l, xv * ld<W>(a.im[k], l));
    }
}

template <int W>
TN_HD_INLINE void hd_one_minus(hdual& d, const hdual& a) noexcept {
  using namespace hd_detail;
  const auto one = lane::broadcast<W>(1.0);
  // Row 0 is handled apart because the constant 1 enters only the real value; its derivative is
  // zero, so the tangents are just negated.
  for (int l = 0; l < kHdLanes; l += W) {
    st<W>(d.re[0], l, one - ld<W>(a.re[0], l));
    st<W>(d.im[0], l, -ld<W>(a.im[0], l));
  }
  for (int k = 1; k < kHdRows; ++k)
    for (int l = 0; l < kHdLanes; l += W) {
      st<W>(d.re[k], l, -ld<W>(a.re[k], l));
      st<W>(d.im[k], l, -ld<W>(a.im[k], l));
    }
}

template <int W>
TN_HD_INLINE void hd_mul(hdual& d, const hdual& a, const hdual& b) noexcept {
  using namespace hd_detail;
  for (int l = 0; l < kHdLanes; l += W) {
    // Both values are held in locals before the first store, so they survive when d is a or b.
    const auto ar = ld<W>(a.re[0], l), ai = ld<W>(a.im[0], l);
    const auto br = ld<W>(b.re[0], l), bi = ld<W>(b.im[0], l);
    for (int k = 1; k < kHdRows; ++k) {
      const auto atr = ld<W>(a.re[k], l), ati = ld<W>(a.im[k], l);
      const auto btr = ld<W>(b.re[k], l), bti = ld<W>(b.im[k], l);
      // Product rule a·b' + a'·b. With a = 2+i, b = 3+4i, a' = 1 and b' = 0 this gives 3+4i, which
      // is b. The grouping fixes the rounding, so regrouping the terms can change the last bits.
      st<W>(d.re[k], l, ((ar * btr - ai * bti) + atr * br) - ati * bi);
      st<W>(d.im[k], l, br * ati + ((btr * ai + ar * bti) + atr * bi));
    }
    st<W>(d.re[0], l, ar * br - ai * bi);
    st<W>(d.im[0], l, br * ai + ar * bi);
  }
}

template <int W>
TN_HD_INLINE void hd_div(hdual& d, const hdual& a, const hdual& b) noexcept {
  using namespace hd_detail;
  const auto one = lane::broadcast<W>(1.0);
  for (int l = 0; l < kHdLanes; l += W) {
    const auto ar = ld<W>(a.re[0], l), ai = ld<W>(a.im[0], l);
    const auto br = ld<W>(b.re[0], l), bi = ld<W>(b.im[0], l);
    // The reciprocal of b is conj(b)/|b|², so |b|² must be finite and nonzero for a usable
    // quotient.
    const auto t = one / (br * br + bi * bi);
    const auto rr = br * t, ri = t * -bi;
    const auto qr = ar * rr - ai * ri, qi = rr * ai + ar * ri;
    for (int k = 1; k < kHdRows; ++k) {
      const auto btr = ld<W>(b.re[k], l), bti = ld<W>(b.im[k], l);
      // The quotient rule is used as (a' - q·b')/b, which reuses q and the reciprocal. For a = 1,
      // b = 2, a' = 0, b' = 1: q = 0.5, then -0.5 · 0.5 = -0.25, which is -a/b².
      const auto ur = qr * btr - qi * bti, ui = btr * qi + qr * bti;
      const auto vr = ld<W>(a.re[k], l) - ur, vi = ld<W>(a.im[k], l) - ui;
      st<W>(d.re[k], l, vr * rr - vi * ri);
      st<W>(d.im[k], l, rr * vi + vr * ri);
    }
    st<W>(d.re[0], l, qr);
    st<W>(d.im[0], l, qi);
  }
}

// d = f(z) with per-lane values f (fr, fi) and derivatives f' (gr, gi): tangents f'·z'.
template <int W>
TN_HD_INLINE void hd_apply(hdual& d, const hdual& z, const double* fr, const double* fi, const double* gr,
                           const double* gi) noexcept {
  using namespace hd_detail;
  for (int l = 0; l < kHdLanes; l += W) {
    // Only the tangent rows of z are read here; the caller has already used row 0 to compute f and
    // f'.
    const auto pr = ld<W>(gr, l), pi = ld<W>(gi, l);
    for (int k = 1; k < kHdRows; ++k) {
      const auto zr = ld<W>(z.re[k], l), zi = ld<W>(z.im[k], l);
      st<W>(d.re[k], l, pr * zr - pi * zi);
      st<W>(d.im[k], l, zr * pi + pr * zi);
    }
    st<W>(d.re[0], l, ld<W>(fr, l));
    st<W>(d.im[0], l, ld<W>(fi, l));
  }
}

// Principal square root (real part >= 0).
template <int W>
TN_HD_INLINE void hd_sqrt(hdual& d, const hdual& z) noexcept {
  using namespace hd_detail;
  alignas(64) double fr[kHdLanes], fi[kHdLanes], gr[kHdLanes], gi[kHdLanes];
  const auto zero = lane::broadcast<W>(0.0), half = lane::broadcast<W>(0.5), two = lane::broadcast<W>(2.0);
  for (int l = 0; l < kHdLanes; l += W) {
    const auto x = ld<W>(z.re[0], l), y = ld<W>(z.im[0], l);
    const auto m = lane::sqrt(x * x + y * y);
    // Adding |x| rather than x avoids cancellation when x is negative. For z = -3+4i: m = 5, c =
    // 4, t = 2, so the root is 4/4 + 2i = 1+2i.
    const auto c = (lane::abs(x) + m) * half;
    const auto t = lane::sqrt(c);
    const auto c0 = lane::eq(c, zero);
    // c is zero when z is zero; the divisor 2 then stands in for 2t and keeps the value at zero
    // instead of 0/0.
    const auto e = lane::select(c0, two, t + t);
    const auto nonneg = lane::ge(x, zero);
    const auto re = lane::select(nonneg, t, lane::abs(y) / e);
    const auto im = lane::select(nonneg, lane::select(c0, y, y / e), lane::copysign(t, y));
    // f' = 1/(2w) = conj(w)/(2|w|²) for the root w. At w = 0 this s is infinite and the tangents
    // become NaN, although the value is 0.
    const auto s = half / (re * re + im * im);
    st<W>(fr, l, re);
    st<W>(fi, l, im);
    st<W>(gr, l, re * s);
    st<W>(gi, l, s * -im);
  }
  hd_apply<W>(d, z, fr, fi, gr, gi);
}

// exp(z); 0 in both parts when the real part is below -745.
template <int W>
TN_HD_INLINE void hd_exp(hdual& d, const hdual& z) noexcept {
  alignas(64) double fr[kHdLanes], fi[kHdLanes];
  for (int l = 0; l < kHdLanes; ++l) {
    const double e = portable_exp(z.re[0][l]);
    const SinCos cs = portable_sincos(z.im[0][l]);
    fr[l] = e * cs.c;
    fi[l] = e * cs.s;
  }
  // The exponential is its own derivative, so the same arrays serve as f and f'.
  hd_apply<W>(d, z, fr, fi, fr, fi);
}

// Principal logarithm: (0.5·ln|z|², atan2(y, x)); NaN when |z|² is 0, subnormal or +inf.
template <int W>
TN_HD_INLINE void hd_log(hdual& d, const hdual& z) noexcept {
  alignas(64) double fr[kHdLanes], fi[kHdLanes], gr[kHdLanes], gi[kHdLanes];
  for (int l = 0; l < kHdLanes; ++l) {
    const double x = z.re[0][l], y = z.im[0][l];
    const double n = x * x + y * y;
    fr[l] = 0.5 * portable_log(n);
    fi[l] = portable_atan2(y, x);
    // f' = 1/z = conj(z)/|z|²; z = 3+4i gives 0.12 - 0.16i.
    gr[l] = x / n;
    gi[l] = (-y) / n;
  }
  hd_apply<W>(d, z, fr, fi, gr, gi);
}

}  // namespace tn::models
