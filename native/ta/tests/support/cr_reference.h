// MPFR references of the correctly rounded kernels: precision 53 with the double exponent range and
// subnormal rounding, so that the reference is the correctly rounded double itself.
#pragma once

#include <mpfr.h>

#include <cstdint>

#include "cr.h"

namespace tn::ta::testing {


// The correctly rounded value of kernel k at x.
inline double cr_reference(CrKernel k, double x) {
  // The exponent range is MPFR state that outlives this call, so it is saved here and restored
  // before the return.
  mpfr_exp_t old_min = mpfr_get_emin(), old_max = mpfr_get_emax();
  // MPFR significands lie in [1/2, 1), so the smallest subnormal, 2^-1074, has exponent -1073, and
  // the largest double, just below 2^1024, has exponent 1024.
  mpfr_set_emin(-1073);
  mpfr_set_emax(1024);
  mpfr_t r, a;
  mpfr_init2(r, 53);
  mpfr_init2(a, 53);
  mpfr_set_d(a, x, MPFR_RNDN);
  // t records on which side of the exact value r was rounded; the subnormal step needs it to avoid
  // rounding twice.
  int t = 0;
  switch (k) {
    case kCrAcos: t = mpfr_acos(r, a, MPFR_RNDN); break;
    case kCrAsin: t = mpfr_asin(r, a, MPFR_RNDN); break;
    case kCrAtan: t = mpfr_atan(r, a, MPFR_RNDN); break;
    case kCrCos: t = mpfr_cos(r, a, MPFR_RNDN); break;
    case kCrSin: t = mpfr_sin(r, a, MPFR_RNDN); break;
    case kCrTan: t = mpfr_tan(r, a, MPFR_RNDN); break;
    case kCrCosh: t = mpfr_cosh(r, a, MPFR_RNDN); break;
    case kCrSinh: t = mpfr_sinh(r, a, MPFR_RNDN); break;
    case kCrTanh: t = mpfr_tanh(r, a, MPFR_RNDN); break;
    case kCrExp: t = mpfr_exp(r, a, MPFR_RNDN); break;
    case kCrLn: t = mpfr_log(r, a, MPFR_RNDN); break;
    case kCrLog10: t = mpfr_log10(r, a, MPFR_RNDN); break;
    case kCrTodeg:
    case kCrTorad: {
      mpfr_t c, big;
      // At 400 bits the errors of pi, the quotient and the product are far below a double's last
      // place, leaving the rounding into r as the one that counts.
      mpfr_init2(c, 400);
      mpfr_init2(big, 400);
      mpfr_const_pi(c, MPFR_RNDN);
      mpfr_set_d(big, x, MPFR_RNDN);
      if (k == kCrTodeg) {
        mpfr_ui_div(c, 180, c, MPFR_RNDN);
      } else {
        mpfr_div_ui(c, c, 180, MPFR_RNDN);
      }
      mpfr_mul(big, big, c, MPFR_RNDN);
      t = mpfr_set(r, big, MPFR_RNDN);
      mpfr_clears(c, big, nullptr);
      break;
    }
    // An unknown kernel leaves r as the NaN that mpfr_init2 gave it.
    default: break;
  }
  t = mpfr_check_range(r, t, MPFR_RNDN);
  // Below 2^-1022 a double has fewer than 53 bits, down to one at 2^-1074. This rounds r to that
  // width, using t to settle apparent ties.
  mpfr_subnormalize(r, t, MPFR_RNDN);
  double d = mpfr_get_d(r, MPFR_RNDN);
  mpfr_clears(r, a, nullptr);
  mpfr_set_emin(old_min);
  mpfr_set_emax(old_max);
  return d;
}

inline const char* cr_name(CrKernel k) {
  // The table is indexed by the enumerator's value, so its order must follow CrKernel.
  static const char* names[] = {"acos", "asin", "atan", "cos", "sin", "tan", "cosh",
                                "sinh", "tanh", "exp",  "ln",   "log10", "todeg", "torad"};
  return names[k];
}

inline double cr_call(CrKernel k, double x) {
  switch (k) {
    case kCrAcos: return cr_acos(x);
    case kCrAsin: return cr_asin(x);
    case kCrAtan: return cr_atan(x);
    case kCrCos: return cr_cos(x);
    case kCrSin: return cr_sin(x);
    case kCrTan: return cr_tan(x);
    case kCrCosh: return cr_cosh(x);
    case kCrSinh: return cr_sinh(x);
    case kCrTanh: return cr_tanh(x);
    case kCrExp: return cr_exp(x);
    case kCrLn: return cr_ln(x);
    case kCrLog10: return cr_log10(x);
    case kCrTodeg: return cr_todeg(x);
    // Any value not listed above also ends up here, unlike in cr_reference, so a new kernel needs
    // its own case in both.
    default: return cr_torad(x);
  }
}

}  // namespace tn::ta::testing
