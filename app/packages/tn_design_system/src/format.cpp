/*
 * Turns numbers and times into short texts for axes and labels, and picks round tick positions for
 * a range. The formatters choose their precision from the size of the value, and percent and time
 * texts fall back to a fixed placeholder for values that are not finite.
 */
#include "tn_design_system/format.h"

#include <QDateTime>
#include <QTimeZone>
#include <cmath>

namespace tn {

namespace {

std::string trimZeros(std::string s) {
  // Without a point the zeros belong to the value, so 100 stays 100, while 2.50 becomes 2.5 and
  // 3.00 becomes 3.
  if (s.find('.') == std::string::npos) return s;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

}  // namespace

std::string tnAxisNum(double x) {
  if (x == 0) return "0";
  const double a = std::fabs(x);
  if (a >= 10000 || a < 0.001) return tnCompact(x);
  if (a >= 100) return tnFixed(x, 0);
  if (a >= 1) return trimZeros(tnFixed(x, 2));
  return trimZeros(tnFixed(x, 4));
}

std::string tnPercentText(double v) {
  if (!std::isfinite(v)) return "\xE2\x80\x94";
  // The test is on the fraction, not on the percentage: 0.05 gets one decimal, 0.25 gets none.
  return tnFixed(v * 100, std::fabs(v) < 0.1 ? 1 : 0) + "%";
}

std::optional<long long> tnCheckedInt(double v, long long lo, long long hi) {
  if (!std::isfinite(v)) return std::nullopt;
  if (v < static_cast<double>(lo) || v > static_cast<double>(hi)) return std::nullopt;
  return static_cast<long long>(v);
}

namespace detail {

// Rounds the raw spacing up to 1, 2, 2.5, 5 or 10 times a power of ten. For 0 to 10 with a count
// of 4 the spacing is 2.5, which gives 0, 2.5, 5, 7.5 and 10. An empty, reversed or non-finite
// range yields lo alone.
std::vector<double> ticks(int count, double lo, double hi) {
  if (!(lo < hi) || !std::isfinite(lo) || !std::isfinite(hi) || count < 1) return {lo};
  const double raw = (hi - lo) / count;
  const double e = std::floor(std::log10(raw));
  const double mag = e >= 0 ? std::pow(10.0, e) : std::pow(10.0, e);
  double step = 10 * mag;
  for (double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
    if (m * mag >= raw) {
      step = m * mag;
      break;
    }
  }
  std::vector<double> out;
  double v = std::ceil(lo / step) * step;
  // The small margin keeps the last tick when repeated addition lands just above hi.
  const double limit = hi + step * 1e-9;
  while (v <= limit && out.size() < 200) {
    out.push_back(v);
    const double next = v + step;
    if (!(next > v)) break;  // the step is below the value's resolution
    v = next;
  }
  return out;
}

std::vector<double> ticks(double lo, double hi) {
  return ticks(4, lo, hi);
}

std::string fmtTime(double ms) {
  if (!std::isfinite(ms) || std::fabs(ms) > 8.64e15) return "\xE2\x80\x94";
  const double r = std::round(ms);  // halves away from zero
  const auto t = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(r), QTimeZone::utc()).toLocalTime();
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const int m = t.date().month();
  if (m < 1 || m > 12) return "\xE2\x80\x94";
  return std::string(months[m - 1]) + " " + std::to_string(t.date().day());
}

}  // namespace detail

}  // namespace tn
