// Correctly rounded elementary functions: the double nearest the exact value, ties to even. Each kernel
// answers special inputs directly, evaluates in double-double, and when the acceptance test cannot prove
// the rounding, evaluates again in 256-bit BigFloat. Pure and thread-safe; nothing is allocated.
#pragma once

#include <cstdint>

namespace tn::ta {

double cr_acos(double x) noexcept;
double cr_asin(double x) noexcept;
double cr_atan(double x) noexcept;
double cr_cos(double x) noexcept;
double cr_sin(double x) noexcept;
double cr_tan(double x) noexcept;
double cr_cosh(double x) noexcept;
double cr_sinh(double x) noexcept;
double cr_tanh(double x) noexcept;
double cr_exp(double x) noexcept;
double cr_ln(double x) noexcept;
double cr_log10(double x) noexcept;
double cr_todeg(double x) noexcept;  // x * 180/pi
double cr_torad(double x) noexcept;  // x * pi/180

// P1..P4: the doubles of the successive remainders of the 256-bit pi/2.
const double* cr_pio2_split() noexcept;

enum CrKernel : int32_t {
  kCrAcos, kCrAsin, kCrAtan, kCrCos, kCrSin, kCrTan, kCrCosh, kCrSinh, kCrTanh, kCrExp, kCrLn, kCrLog10,
  kCrTodeg, kCrTorad, kCrKernelCount
};

#if TN_TA_COUNTERS
namespace testing {
// Every acceptance test refuses while on (the fallback then computes every result).
void force_cr_fallback(bool on) noexcept;
// Calls of a kernel that reached the BigFloat fallback since the last reset.
int64_t cr_fallback_count(CrKernel k) noexcept;
void reset_cr_fallback_counts() noexcept;
}  // namespace testing
#endif

}  // namespace tn::ta
