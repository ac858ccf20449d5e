// A small owning wrapper of an MPFR number for reference computations in tests.
#pragma once

#include <mpfr.h>

#include <utility>

namespace tn::testing {

// Owns one initialised mpfr_t for its whole life. Copies are deep, and no move operations are
// declared, so a temporary is copied as well.
class Real {
 public:
  static constexpr mpfr_prec_t kDefaultBits = 256;

  explicit Real(double v = 0.0, mpfr_prec_t bits = kDefaultBits) {
    mpfr_init2(x_, bits);
    mpfr_set_d(x_, v, MPFR_RNDN);
  }
  Real(const Real& o) {
    // A copy takes the source's precision and is therefore exact.
    mpfr_init2(x_, mpfr_get_prec(o.x_));
    mpfr_set(x_, o.x_, MPFR_RNDN);
  }
  Real& operator=(const Real& o) {
    // Assignment keeps the target's own precision, so a wider value is rounded to it.
    if (this != &o) mpfr_set(x_, o.x_, MPFR_RNDN);
    return *this;
  }
  ~Real() { mpfr_clear(x_); }

  mpfr_ptr get() { return x_; }
  mpfr_srcptr get() const { return x_; }
  // Rounding down and up in turn gives doubles that enclose the value.
  double to_double(mpfr_rnd_t rnd = MPFR_RNDN) const { return mpfr_get_d(x_, rnd); }

  friend Real operator+(const Real& a, const Real& b) { return op(mpfr_add, a, b); }
  friend Real operator-(const Real& a, const Real& b) { return op(mpfr_sub, a, b); }
  friend Real operator*(const Real& a, const Real& b) { return op(mpfr_mul, a, b); }
  friend Real operator/(const Real& a, const Real& b) { return op(mpfr_div, a, b); }
  friend Real operator-(const Real& a) {
    Real r(0.0, mpfr_get_prec(a.x_));
    mpfr_neg(r.x_, a.x_, MPFR_RNDN);
    return r;
  }

  // Applies a one-argument MPFR function such as mpfr_exp.
  template <class F>
  Real apply(F f) const {
    Real r(0.0, mpfr_get_prec(x_));
    f(r.x_, x_, MPFR_RNDN);
    return r;
  }

 private:
  template <class F>
  static Real op(F f, const Real& a, const Real& b) {
    // The result has the precision of the left operand: a 53-bit value plus a 256-bit one is
    // rounded to 53 bits.
    Real r(0.0, mpfr_get_prec(a.x_));
    f(r.x_, a.x_, b.x_, MPFR_RNDN);
    return r;
  }
  mpfr_t x_;
};

}  // namespace tn::testing
