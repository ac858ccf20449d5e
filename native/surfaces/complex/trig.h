// The library's own sine, cosine and two-argument arc tangent: fdlibm's kernels with a four-part pi/2
// reduction, evaluated in plain double steps so that every processor gives the same bits. Arguments stay
// far below 2^50 in the callers; NaN and infinities give NaN without converting them to an integer.
#pragma once

#include <bit>
#include <cstdint>

namespace tn::models {

struct SinCos {
  double c, s;
};

[[gnu::always_inline]] inline double round_half_even(double v) noexcept {
  return (v + 6755399441055744.0) - 6755399441055744.0;
}

// (cos theta, sin theta).
[[gnu::always_inline]] inline SinCos portable_sincos(double theta) noexcept {
  const double n = round_half_even(theta * 0.63661977236758138);
  const double r = (((theta + n * -1.5707963267341256) + n * -6.077100506303966e-11) + n * -2.0222662487111665e-21) +
                   n * -8.4784276603688996e-32;
  const double quarter = n * 0.25;
  double fl = round_half_even(quarter);
  if (fl > quarter) fl = fl - 1.0;
  const double q = n - 4.0 * fl;
  const double z = r * r;
  const double S =
      r + (r * z) * (-0.16666666666666632 +
                     z * (0.0083333333333224895 +
                          z * (-0.00019841269829857949 +
                               z * (2.7557313707070068e-06 + z * (-2.5050760253406863e-08 + z * 1.5896909952115501e-10)))));
  const double hz = z * 0.5;
  const double w = 1.0 - hz;
  const double C =
      w + (((1.0 - w) - hz) +
           z * (z * (0.041666666666666602 +
                     z * (-0.001388888888887411 +
                          z * (2.4801587289476729e-05 +
                               z * (-2.7557314351390663e-07 + z * (2.0875723212981748e-09 + z * -1.1359647557788195e-11)))))));
  if (q == 0.0) return {C, S};
  if (q == 1.0) return {-S, C};
  if (q == 2.0) return {-C, -S};
  return {S, -C};
}

// Angle of (x, y) in [-pi, pi]; a negative zero x counts as not negative, so atan2(+0, -0) = +0.
[[gnu::always_inline]] inline double portable_atan2(double y, double x) noexcept {
  static constexpr double kHi[4] = {0.46364760900080609, 0.78539816339744828, 0.98279372324732905,
                                    1.5707963267948966};
  static constexpr double kLo[4] = {2.2698777452961687e-17, 3.061616997868383e-17, 1.3903311031230998e-17,
                                    6.123233995736766e-17};
  double t;
  if (y == 0.0) {
    t = 0.0;
  } else if (x == 0.0) {
    t = __builtin_inf();
  } else {
    t = y / x;
    t = t < 0 ? -t : t;
  }
  int id;
  double tp;
  if (t < 0.4375) {
    id = -1;
    tp = t;
  } else if (t < 0.6875) {
    id = 0;
    tp = (2.0 * t - 1.0) / (2.0 + t);
  } else if (t < 1.1875) {
    id = 1;
    tp = (t - 1.0) / (t + 1.0);
  } else if (t < 2.4375) {
    id = 2;
    tp = (t - 1.5) / (1.0 + 1.5 * t);
  } else {
    id = 3;
    tp = -1.0 / t;
  }
  const double z = tp * tp;
  const double w = z * z;
  const double s1 =
      z * (0.33333333333332932 +
           w * (0.14285714272503466 +
                w * (0.090908871334365066 + w * (0.066610731373875312 + w * (0.049768779946159324 + w * 0.016285820115365782)))));
  const double s2 = w * (-0.19999999999876483 +
                         w * (-0.11111110405462356 +
                              w * (-0.0769187620504483 + w * (-0.058335701337905735 + w * -0.036531572744216916))));
  double a;
  if (id < 0) {
    a = tp - tp * (s1 + s2);
  } else {
    a = kHi[id] - ((tp * (s1 + s2) - kLo[id]) - tp);
  }
  if (x < 0.0) a = 3.1415926535897931 - (a - 1.2246467991473532e-16);
  const uint64_t sign = std::bit_cast<uint64_t>(y) & 0x8000000000000000ULL;
  return std::bit_cast<double>((std::bit_cast<uint64_t>(a) & 0x7fffffffffffffffULL) | sign);
}

}  // namespace tn::models
