#include "format.h"

#include <charconv>
#include <cmath>
#include <string_view>
#include <vector>

namespace tn {

std::string tnFixed(double x, int decimals) {
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
  if (decimals < 0) decimals = 0;
  if (decimals > 1074) decimals = 1074;
  const bool negative = std::signbit(x) && x != 0.0;
  // The exact expansion: every double has at most 1074 fraction digits.
  std::vector<char> buf(1100 + 330);
  auto res = std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(x), std::chars_format::fixed, 1074);
  std::string exact(buf.data(), res.ptr);
  const auto point = exact.find('.');
  std::string intPart = exact.substr(0, point);
  std::string frac = exact.substr(point + 1);
  std::string kept = frac.substr(0, static_cast<size_t>(decimals));
  const bool roundUp = frac.size() > static_cast<size_t>(decimals) && frac[decimals] >= '5';
  std::string digits = intPart + kept;
  if (roundUp) {
    int i = static_cast<int>(digits.size()) - 1;
    while (i >= 0) {
      if (digits[i] == '9') {
        digits[i] = '0';
        --i;
      } else {
        ++digits[i];
        break;
      }
    }
    if (i < 0) digits.insert(digits.begin(), '1');
  }
  std::string out;
  if (negative) out.push_back('-');
  const size_t intLen = digits.size() - static_cast<size_t>(decimals);
  out.append(digits, 0, intLen);
  if (decimals > 0) {
    out.push_back('.');
    out.append(digits, intLen, std::string::npos);
  }
  return out;
}

std::string tnCompact(double x) {
  if (!std::isfinite(x)) return "\xE2\x80\x94";
  const double a = std::fabs(x);
  if (a >= 1e9) return tnFixed(x / 1e9, a >= 1e10 ? 0 : 1) + "B";
  if (a >= 1e6) return tnFixed(x / 1e6, a >= 1e7 ? 0 : 1) + "M";
  if (a >= 1e3) return tnFixed(x / 1e3, a >= 1e4 ? 0 : 1) + "k";
  if (a >= 100 || x == std::trunc(x)) return tnFixed(x, 0);
  if (a >= 10) return tnFixed(x, 1);
  return tnFixed(x, 2);
}

}  // namespace tn
