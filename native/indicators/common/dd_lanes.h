// The shared core's double-double operations over W lanes of tn::lane::Vec<W>. Each routine performs, lane
// by lane, exactly the IEEE sequence of its scalar twin in native/ta/core (same operations, same order,
// fused multiply-adds only where the twin has them), so a lane result equals the scalar result bit for bit.
// At W = 1 a Vec is a plain double.
#pragma once

#include <cstdint>

#include "exact_use.h"
#include "lane.h"

namespace tn::ind::ddv {

template <int W>
using V = lane::Vec<W>;

template <int W>
struct DDV {
  V<W> hi, lo;
};

template <int W>
TN_LANE_INLINE DDV<W> splat(DD v) noexcept {
  return {lane::broadcast<W>(v.hi), lane::broadcast<W>(v.lo)};
}
template <int W>
TN_LANE_INLINE DDV<W> of(V<W> x) noexcept {
  return {x, lane::broadcast<W>(0.0)};
}
// Lanes [c, c + W) of a per-lane array of high parts and one of low parts.
template <int W>
TN_LANE_INLINE DDV<W> load(const double* hi, const double* lo) noexcept {
  return {lane::loadu<W>(hi), lane::loadu<W>(lo)};
}

template <int W>
TN_LANE_INLINE void store(double* hi, double* lo, DDV<W> v) noexcept {
  lane::storeu<W>(hi, v.hi);
  lane::storeu<W>(lo, v.lo);
}

template <int W>
TN_LANE_INLINE DDV<W> two_sum(V<W> a, V<W> b) noexcept {
  const V<W> s = a + b;
  const V<W> bb = s - a;
  const V<W> e = (a - (s - bb)) + (b - bb);
  return {s, e};
}

template <int W>
TN_LANE_INLINE DDV<W> fast_two_sum(V<W> a, V<W> b) noexcept {
  const V<W> s = a + b;
  const V<W> e = b - (s - a);
  return {s, e};
}

template <int W>
TN_LANE_INLINE DDV<W> neg(DDV<W> x) noexcept {
  return {-x.hi, -x.lo};
}

template <int W>
TN_LANE_INLINE DDV<W> add(DDV<W> x, DDV<W> y) noexcept {
  DDV<W> s = two_sum<W>(x.hi, y.hi);
  const DDV<W> t = two_sum<W>(x.lo, y.lo);
  V<W> s2 = s.lo + t.hi;
  s = fast_two_sum<W>(s.hi, s2);
  s2 = s.lo + t.lo;
  return fast_two_sum<W>(s.hi, s2);
}

template <int W>
TN_LANE_INLINE DDV<W> add_d(DDV<W> x, V<W> b) noexcept {
  const DDV<W> s = two_sum<W>(x.hi, b);
  const V<W> s2 = x.lo + s.lo;
  return fast_two_sum<W>(s.hi, s2);
}

// x.hi * y.lo is added before x.lo * y.hi, as in the scalar dd_mul.
template <int W>
TN_LANE_INLINE DDV<W> mul(DDV<W> x, DDV<W> y) noexcept {
  const V<W> p = x.hi * y.hi;
  V<W> e = lane::fma(x.hi, y.hi, -p);
  e = lane::fma(x.hi, y.lo, e);
  e = lane::fma(x.lo, y.hi, e);
  return fast_two_sum<W>(p, e);
}

template <int W>
TN_LANE_INLINE DDV<W> mul_d(DDV<W> x, V<W> b) noexcept {
  const V<W> p = x.hi * b;
  V<W> e = lane::fma(x.hi, b, -p);
  e = lane::fma(x.lo, b, e);
  return fast_two_sum<W>(p, e);
}

template <int W>
TN_LANE_INLINE DDV<W> sub(DDV<W> x, DDV<W> y) noexcept {
  return add<W>(x, neg<W>(y));
}

// Three quotient digits (the scalar dd_div).
template <int W>
TN_LANE_INLINE DDV<W> div(DDV<W> x, DDV<W> y) noexcept {
  const V<W> q1 = x.hi / y.hi;
  DDV<W> r = add<W>(x, neg<W>(mul_d<W>(y, q1)));
  const V<W> q2 = r.hi / y.hi;
  r = add<W>(r, neg<W>(mul_d<W>(y, q2)));
  const V<W> q3 = r.hi / y.hi;
  const DDV<W> s = fast_two_sum<W>(q1, q2);
  return add_d<W>(s, q3);
}

// The reciprocal quotient (the scalar dd_div_recip).
template <int W>
TN_LANE_INLINE DDV<W> div_recip(DDV<W> n, DDV<W> t) noexcept {
  const V<W> r = lane::broadcast<W>(1.0) / t.hi;
  const V<W> q = n.hi * r;
  const DDV<W> rem = add<W>(n, neg<W>(mul_d<W>(t, q)));
  return fast_two_sum<W>(q, rem.hi * r);
}

template <int W>
TN_LANE_INLINE DDV<W> two_prod(V<W> a, V<W> b) noexcept {
  const V<W> p = a * b;
  return {p, lane::fma(a, b, -p)};
}

// The weights of dd_smooth in every lane.
template <int W>
struct Smoothing {
  V<W> keep, take, whole, inv;
};
template <int W>
TN_LANE_INLINE Smoothing<W> splat(DdSmoothing w) noexcept {
  return {lane::broadcast<W>(w.keep), lane::broadcast<W>(w.take), lane::broadcast<W>(w.whole),
          lane::broadcast<W>(w.inv)};
}

// The exponential smoothing step (the scalar dd_smooth): (keep e + take x) / whole in two quotient digits.
template <int W>
TN_LANE_INLINE DDV<W> smooth(DDV<W> e, DDV<W> x, const Smoothing<W>& w) noexcept {
  const DDV<W> s = add<W>(mul_d<W>(e, w.keep), mul_d<W>(x, w.take));
  const V<W> q1 = s.hi * w.inv;
  const DDV<W> p = two_prod<W>(q1, w.whole);
  const V<W> r = ((s.hi - p.hi) + s.lo) - p.lo;
  return fast_two_sum<W>(q1, r * w.inv);
}

// hi + lo of v x inv_scale (dd_price).
template <int W>
TN_LANE_INLINE V<W> price(DDV<W> v, DDV<W> inv_scale) noexcept {
  const DDV<W> p = mul<W>(v, inv_scale);
  return p.hi + p.lo;
}

template <int W>
TN_LANE_INLINE DDV<W> select(lane::Mask<W> m, DDV<W> a, DDV<W> b) noexcept {
  return {lane::select(m, a.hi, b.hi), lane::select(m, a.lo, b.lo)};
}

}  // namespace tn::ind::ddv
