// Exponential and logarithm of the early-exercise code. Bit-exact by construction: every operation is
// rounded on its own (no fused multiply-add, contraction is off), in the association written, so the same
// input gives the same bits on every machine and build. Not the ivk_* or ALO functions: the clamps and NaN
// rules differ.
#pragma once

#include <bit>
#include <cstdint>

namespace tn::dividend {

// 2^(j/64), each the double nearest to it.
inline constexpr double kExp2Frac[64] = {
    1,
    1.0108892860517005,
    1.0218971486541166,
    1.0330248790212284,
    1.0442737824274138,
    1.0556451783605572,
    1.0671404006768237,
    1.0787607977571199,
    1.0905077326652577,
    1.1023825833078409,
    1.1143867425958924,
    1.1265216186082418,
    1.1387886347566916,
    1.1511892299529827,
    1.1637248587775775,
    1.1763969916502812,
    1.189207115002721,
    1.2021567314527031,
    1.215247359980469,
    1.22848053610687,
    1.241857812073484,
    1.2553807570246911,
    1.2690509571917332,
    1.2828700160787783,
    1.2968395546510096,
    1.3109612115247644,
    1.3252366431597413,
    1.3396675240533029,
    1.3542555469368927,
    1.3690024229745905,
    1.383909881963832,
    1.3989796725383112,
    1.4142135623730951,
    1.42961333839197,
    1.4451808069770467,
    1.460917794180647,
    1.4768261459394993,
    1.4929077282912648,
    1.5091644275934228,
    1.5255981507445384,
    1.5422108254079407,
    1.5590044002378369,
    1.5759808451078865,
    1.593142151342267,
    1.6104903319492543,
    1.6280274218573478,
    1.6457554781539649,
    1.6636765803267364,
    1.681792830507429,
    1.7001063537185235,
    1.7186192981224779,
    1.7373338352737062,
    1.7562521603732995,
    1.7753764925265212,
    1.7947090750031072,
    1.8142521755003989,
    1.8340080864093424,
    1.8539791250833855,
    1.8741676341103,
    1.8945759815869656,
    1.9152065613971474,
    1.9360617934922943,
    1.9571441241754002,
    1.9784560263879509,
};

// Nearest integer, ties to even, for |x| < 2^51 (default rounding mode).
inline double round_half_even(double x) noexcept {
  constexpr double kShift = 6755399441055744.0;  // 1.5·2^52
  return (x + kShift) - kShift;
}

// 2^e for a normal exponent e.
inline double pow2(int64_t e) noexcept {
  return std::bit_cast<double>(static_cast<uint64_t>(e + 1023) << 52);
}

// e^x: 0 below -745, +infinity above about 709.78, NaN for NaN.
inline double core_exp(double x) noexcept {
  if (x != x) return x;
  if (x < -745.0) return 0.0;
  double xc = x > 709.79 ? 709.79 : x;
  double k = round_half_even(xc * 92.33248261689366);
  double u = (xc + k * -0.01083042469326756) + k * -2.9815858269852933e-12;
  double p = ((((((u * 0.001388888888888889 + 0.008333333333333333) * u + 0.041666666666666664) * u +
                 0.16666666666666666) *
                    u +
                0.5) *
                   u +
               1.0) *
              u) +
             1.0;
  int64_t ki = static_cast<int64_t>(k);
  int64_t j = ki & 63;
  int64_t m = ki >> 6;  // floor(k/64)
  int64_t a = m / 2;    // toward zero
  int64_t b = m - a;
  return ((p * kExp2Frac[j]) * pow2(a)) * pow2(b);
}

// ln v for v > 0. NaN gives NaN; v <= 0 gives NaN and +infinity gives +infinity (callers floor their
// arguments, so neither occurs on the specified paths); a subnormal v is scaled into the normal range.
inline double core_log(double v) noexcept {
  if (!(v > 0.0))
    return v == 0.0 ? -std::bit_cast<double>(uint64_t{0x7ff0000000000000ULL})
                    : std::bit_cast<double>(uint64_t{0x7ff8000000000000ULL});
  if (v == std::bit_cast<double>(uint64_t{0x7ff0000000000000ULL})) return v;
  int64_t lower = 0;
  if (v < 2.2250738585072014e-308) {
    v = v * 18014398509481984.0;  // 2^54
    lower = 54;
  }
  uint64_t bits = std::bit_cast<uint64_t>(v);
  int64_t biased = static_cast<int64_t>((bits >> 52) & 0x7ff);
  double f = std::bit_cast<double>((bits & 0x000fffffffffffffULL) | 0x3fe0000000000000ULL);  // [0.5, 1)
  double E = static_cast<double>(biased - 1022 - lower);
  if (f < 0.7071067811865476) {
    f = f + f;
    E = E - 1.0;
  }
  double u = f - 1.0;
  double s = u / (u + 2.0);
  double z = s * s;
  double P =
      ((((((((((z * (1.0 / 23.0) + 1.0 / 21.0) * z + 1.0 / 19.0) * z + 1.0 / 17.0) * z + 1.0 / 15.0) * z +
            1.0 / 13.0) *
               z +
           1.0 / 11.0) *
              z +
          1.0 / 9.0) *
             z +
         1.0 / 7.0) *
            z +
        1.0 / 5.0) *
           z +
       1.0 / 3.0);
  return E * 0.6931471803691238 + (E * 1.9082149292705877e-10 + ((s + s) + (s + s) * (z * P)));
}

// Maximum that is NaN when either operand is NaN.
inline double nanmax(double a, double b) noexcept {
  if (a != a || b != b) return a + b;
  return a > b ? a : b;
}

}  // namespace tn::dividend
