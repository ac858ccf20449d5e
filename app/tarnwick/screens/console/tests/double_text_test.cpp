#include "screens/console/model/double_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "tn_core/json.h"

namespace {

using tn::Json;

std::string written(double x) {
  char buf[64];
  return std::string(buf, tn::console::writeDoubleText(buf, x));
}

double fromBits(std::uint64_t bits) {
  double x;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

// A request's doubles must hash as the bytes dump() writes, so every double is written as dump() writes it:
// the layout's edges (fixed point against exponent form, leading zeros), subnormals, the powers of two (whose
// lower neighbour is nearer), the largest values, short decimals (digits that stop inside the integral part,
// then are rounded) and doubles of every bit pattern.
TEST(DoubleText, SameBytesAsTheJsonWriter) {
  const double table[] = {
      -0.0, 0.0, 5e-324, fromBits(0x000fffffffffffff), std::numeric_limits<double>::min(),
      fromBits(0x0020000000000000), std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
      1e-5, 1e-4, 1.5e-5, 0.001, 0.1, 0.3, 2.0 / 3, 1.0, 9.5, 100.0, 123456.789, -123456.789, 4294967295.0,
      4294967296.0, 9999999999.5, 999999999999999.0, 999999999999999.9, 1e15, 1e16, 1.7e17, 1e21, 1e22, 1e23,
      9007199254740993.0, 1e300, 1.2345678901234567e-300, -2.2250738585072014e-308};
  for (const double x : table) EXPECT_EQ(written(x), Json(x).dump()) << x;

  for (int e = -1074; e <= 1023; ++e) {
    const double x = std::ldexp(1.0, e);
    ASSERT_EQ(written(x), Json(x).dump()) << "2^" << e;
    const double below = std::nextafter(x, 0.0), above = std::nextafter(x, HUGE_VAL);
    ASSERT_EQ(written(below), Json(below).dump()) << "below 2^" << e;
    if (std::isfinite(above)) {
      ASSERT_EQ(written(above), Json(above).dump()) << "above 2^" << e;
    }
  }

  std::mt19937_64 rng(31);
  for (int i = 0; i < 200000; ++i) {
    const double x = fromBits(rng());
    if (!std::isfinite(x)) continue;
    ASSERT_EQ(written(x), Json(x).dump()) << std::hexfloat << x;
  }
  for (int i = 0; i < 200000; ++i) {
    const double x = static_cast<double>(static_cast<std::int64_t>(rng() % 2000000001) - 1000000000) /
                     std::pow(10.0, static_cast<int>(rng() % 12));
    ASSERT_EQ(written(x), Json(x).dump()) << std::hexfloat << x;
  }
}

}  // namespace
