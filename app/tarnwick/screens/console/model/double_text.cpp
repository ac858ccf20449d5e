#include "screens/console/model/double_text.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>

namespace tn::console {

namespace {

namespace dtoa = nlohmann::detail::dtoa_impl;
using dtoa::diyfp;
__extension__ typedef unsigned __int128 u128;

// The upper 64 bits of the product, rounded half up: the library's product, in one wide multiply.
diyfp mul(const diyfp& x, const diyfp& y) {
  const u128 p = static_cast<u128>(x.f) * y.f + (std::uint64_t{1} << 63);
  return {static_cast<std::uint64_t>(p >> 64), x.e + y.e + 64};
}

diyfp normalize(const diyfp& x) {
  const int s = __builtin_clzll(x.f);
  return {x.f << s, x.e - s};
}

constexpr std::uint32_t kPow10[10] = {1,      10,      100,      1000,      10000,
                                      100000, 1000000, 10000000, 100000000, 1000000000};

// The library's digit generation, step for step; the integral digits come from one decimal conversion and
// each remainder by a product, where the library divides twice per digit.
void digits(char* buffer, int& length, int& decimal_exponent, diyfp M_minus, diyfp w, diyfp M_plus) {
  std::uint64_t delta = M_plus.f - M_minus.f;
  std::uint64_t dist = M_plus.f - w.f;
  const int shift = -M_plus.e;
  const std::uint64_t one = std::uint64_t{1} << shift;
  auto p1 = static_cast<std::uint32_t>(M_plus.f >> shift);
  std::uint64_t p2 = M_plus.f & (one - 1);

  char integral[10];
  const int k = static_cast<int>(std::to_chars(integral, integral + 10, p1).ptr - integral);
  for (int n = k; n > 0;) {
    const std::uint32_t d = static_cast<std::uint32_t>(integral[k - n] - '0');
    const std::uint32_t pow10 = kPow10[n - 1];
    buffer[length++] = integral[k - n];
    p1 -= d * pow10;
    --n;
    const std::uint64_t rest = (std::uint64_t{p1} << shift) + p2;
    if (rest <= delta) {
      decimal_exponent += n;
      dtoa::grisu2_round(buffer, length, dist, delta, rest, std::uint64_t{pow10} << shift);
      return;
    }
  }
  int m = 0;
  for (;;) {
    p2 *= 10;
    buffer[length++] = static_cast<char>('0' + (p2 >> shift));
    p2 &= one - 1;
    ++m;
    delta *= 10;
    dist *= 10;
    if (p2 <= delta) break;
  }
  decimal_exponent -= m;
  dtoa::grisu2_round(buffer, length, dist, delta, p2, one);
}

// `value` finite and above zero: its digits and decimal exponent.
void shortest(char* buf, int& len, int& decimal_exponent, double value) {
  constexpr int kPrecision = 53;
  constexpr int kBias = 1023 + (kPrecision - 1);
  constexpr std::uint64_t kHiddenBit = std::uint64_t{1} << (kPrecision - 1);
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const std::uint64_t E = bits >> (kPrecision - 1);
  const std::uint64_t F = bits & (kHiddenBit - 1);
  const diyfp v = E == 0 ? diyfp(F, 1 - kBias) : diyfp(F + kHiddenBit, static_cast<int>(E) - kBias);
  const bool lowerCloser = F == 0 && E > 1;
  const diyfp w_plus = normalize(diyfp(2 * v.f + 1, v.e - 1));
  const diyfp m_minus = lowerCloser ? diyfp(4 * v.f - 1, v.e - 2) : diyfp(2 * v.f - 1, v.e - 1);
  const diyfp w_minus(m_minus.f << (m_minus.e - w_plus.e), w_plus.e);

  const dtoa::cached_power cached = dtoa::get_cached_power_for_binary_exponent(w_plus.e);
  const diyfp c(cached.f, cached.e);
  const diyfp w = mul(normalize(v), c);
  const diyfp lo = mul(w_minus, c);
  const diyfp hi = mul(w_plus, c);
  decimal_exponent = -cached.k;
  digits(buf, len, decimal_exponent, diyfp(lo.f + 1, lo.e), w, diyfp(hi.f - 1, hi.e));
}

}  // namespace

char* writeDoubleText(char* at, double x) {
  if (std::signbit(x)) {
    x = -x;
    *at++ = '-';
  }
  if (x == 0) {
    std::memcpy(at, "0.0", 3);
    return at + 3;
  }
  // The digits go to a scratch row of zeros, then into place with copies of a fixed length (the library moves
  // them with copies of the exact length, a call each); the layout is the library's: fixed point for values
  // from 1e-5 below 1e15, the exponent form outside.
  char d[32];
  std::memset(d, '0', sizeof d);
  int k = 0;
  int decimal_exponent = 0;
  shortest(d, k, decimal_exponent, x);
  const int n = k + decimal_exponent;
  constexpr int kMaxExp = std::numeric_limits<double>::digits10;
  if (k <= n && n <= kMaxExp) {  // an integral value: its digits, the zeros up to the point, then ".0"
    std::memcpy(at, d, 16);
    at[n] = '.';
    at[n + 1] = '0';
    return at + n + 2;
  }
  if (0 < n && n <= kMaxExp) {  // the point among the digits
    std::memcpy(at, d, 16);
    at[n] = '.';
    std::memcpy(at + n + 1, d + n, 16);
    return at + k + 1;
  }
  if (-4 < n && n <= 0) {  // "0." and up to three zeros before the digits
    std::memcpy(at, "0.000", 5);
    std::memcpy(at + 2 - n, d, 24);
    return at + 2 - n + k;
  }
  at[0] = d[0];
  if (k > 1) {
    at[1] = '.';
    std::memcpy(at + 2, d + 1, 16);
  }
  at += k == 1 ? 1 : k + 1;
  *at++ = 'e';
  return dtoa::append_exponent(at, n - 1);
}

}  // namespace tn::console
