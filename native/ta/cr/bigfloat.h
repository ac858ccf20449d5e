// A 256-bit binary floating-point number for the fallback of the correctly rounded functions: used only
// when the double-double result cannot be proved correctly rounded. Results are truncated to 256 bits;
// every operation stays far below 2^-180 relative error. Plain values, nothing allocated.
#pragma once

#include <cstdint>

#include "dd.h"

namespace tn::ta {

// value = (-1)^sign * mantissa * 2^(exponent - 256); a non-zero mantissa has its top bit set.
struct BigFloat {
  int32_t sign;
  int64_t exponent;
  uint64_t m[4];  // least significant limb first
};

// A checked-in constant: exponent and truncated mantissa (constants.inc).
struct BigFloatConstant {
  int64_t exponent;
  uint64_t m[4];
};

BigFloat bigfloat_constant(const BigFloatConstant& c) noexcept;
// (-1)^sign * integer * 2^e, the integer in `count` limbs (1 to 8) least significant first; truncated.
BigFloat bigfloat_set(int32_t sign, const uint64_t* limbs, int32_t count, int64_t e) noexcept;
BigFloat bigfloat_from_double(double x) noexcept;  // exact; x finite
// Rounded to nearest, ties to even; subnormals and infinities as IEEE rounding gives them.
double bigfloat_to_double(const BigFloat& x) noexcept;
bool bigfloat_is_zero(const BigFloat& x) noexcept;
BigFloat bigfloat_neg(BigFloat x) noexcept;
// x * 2^k (k added to the exponent; zero unchanged).
BigFloat bigfloat_ldexp(BigFloat x, int64_t k) noexcept;

BigFloat bigfloat_add(const BigFloat& a, const BigFloat& b) noexcept;
BigFloat bigfloat_sub(const BigFloat& a, const BigFloat& b) noexcept;
BigFloat bigfloat_mul(const BigFloat& a, const BigFloat& b) noexcept;
BigFloat bigfloat_div_u64(const BigFloat& a, uint64_t d) noexcept;  // d >= 1
BigFloat bigfloat_recip(const BigFloat& x) noexcept;                // x != 0
BigFloat bigfloat_div(const BigFloat& a, const BigFloat& b) noexcept;
BigFloat bigfloat_sqrt(const BigFloat& x) noexcept;  // x >= 0
BigFloat bigfloat_atan(const BigFloat& x) noexcept;
BigFloat bigfloat_exp(const BigFloat& x) noexcept;
BigFloat bigfloat_log(const BigFloat& x) noexcept;  // x > 0
// Sine and cosine of a finite double, large arguments reduced with 1536 bits of 2/pi.
void bigfloat_sincos(double x, BigFloat* sine, BigFloat* cosine) noexcept;
// hi: the double nearest c; lo: the double nearest c - hi.
DoubleDouble bigfloat_dd_split(const BigFloat& c) noexcept;

// The checked-in constants.
BigFloat bigfloat_pi() noexcept;
BigFloat bigfloat_pi_over_2() noexcept;
BigFloat bigfloat_ln2() noexcept;
BigFloat bigfloat_ln10() noexcept;
BigFloat bigfloat_180_over_pi() noexcept;
BigFloat bigfloat_pi_over_180() noexcept;
// Word i of the first 1536 bits of 2/pi, most significant first.
uint64_t two_over_pi_word(int32_t i) noexcept;

}  // namespace tn::ta
