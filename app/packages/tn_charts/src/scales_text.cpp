/*
 * Chooses where a chart's axis ticks go and turns prices, large numbers and times into label text.
 * For prices, the visible range and the room available give a rounded step whose multiples become
 * ticks, and decimalsFor turns such a step into a number of decimals. For times, each bar carries
 * a weight; the tick search lowers its threshold until the labels fill the width, and timeLabel
 * words a tick by its weight. Output vectors are cleared first, so callers can reuse them.
 */
#include "tn_charts/scales_text.h"

#include <array>
#include <cmath>
#include <limits>

#include "tn_charts/data.h"
#include "tn_core/format.h"

namespace tn {

namespace {

constexpr int kMaxLinearTicks = 201;
constexpr double kLabelGap = 92;
constexpr size_t kMaxTimeTicks = 80;
const std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMinus = "\xE2\x88\x92";  // U+2212
const char* const kDash = "\xE2\x80\x94";   // U+2014

// k × step for k = ceil(from / step) … while the value is ≤ until, bounded: at most 201 values, and a stop
// as soon as k no longer grows or the value no longer increases or is not finite.
template <class F>
void multiples(double from, double until, double step, F&& put) {
  if (!(step > 0) || !std::isfinite(step)) return;
  double k = std::ceil(from / step);
  if (!std::isfinite(k)) return;
  double prev = -std::numeric_limits<double>::infinity();
  for (int count = 0; count < kMaxLinearTicks; ++count) {
    // Multiplying afresh instead of adding step each time keeps rounding errors from piling up
    // along the ticks.
    const double v = k * step;
    if (!std::isfinite(v) || !(v > prev) || v > until) return;
    put(v);
    prev = v;
    if (k + 1 == k) return;
    k += 1;
  }
}

std::string year4(int64_t y) {
  std::string s = std::to_string(y < 0 ? -y : y);
  while (s.size() < 4) s.insert(s.begin(), '0');
  return y < 0 ? "-" + s : s;
}

}  // namespace

namespace detail {

bool spacingOk(const TnPriceScale& scale, const std::vector<double>& ticks, double minGap) {
  for (size_t i = 1; i < ticks.size(); ++i)
    if (std::fabs(scale.yOf(ticks[i - 1]) - scale.yOf(ticks[i])) < minGap) return false;
  return true;
}

std::string two(int n) {
  std::string out = n >= 0 && n < 10 ? "0" : "";
  out += std::to_string(n);
  return out;
}

}  // namespace detail

double niceStep(double x) {
  if (!(x > 0) || !std::isfinite(x)) return 1;
  const double p = std::pow(10.0, std::floor(std::log10(x)));
  // The first candidate not below x wins: x = 34 has p = 10 and gives 50. The factor just under 1
  // lets an x that rounding pushed slightly above 2 still give 2.
  for (double m : {1.0, 2.0, 2.5, 5.0, 10.0})
    if (m * p >= x * 0.999999999) return m * p;
  return 10 * p;
}

// Fills out with tick prices and returns their step: in price units, in percent points in percent
// mode, or 0 when the ticks follow decades and have no single step.
double priceTicks(const TnPriceScale& scale, std::vector<double>& out, double minGap) {
  out.clear();
  if (!(minGap > 0) || !std::isfinite(minGap)) minGap = 1;
  const double maxTicks = std::max<double>(1, static_cast<double>(detail::toIndex(
                                                  std::floor(scale.height / minGap), 0, 1'000'000)));
  const double low = scale.low, high = scale.high;
  if (scale.mode == TnScaleMode::log && high / low > 8 && low > 0) {
    const double lo = std::floor(std::log10(low)), hi = std::ceil(std::log10(high));
    static const std::vector<std::vector<double>> ladders = {{1, 2, 3, 5, 7}, {1, 2, 5}, {1, 5}, {1}};
    if (std::isfinite(lo) && std::isfinite(hi)) {
      // Ladders go from dense to sparse, and the first whose ticks all lie minGap apart is kept.
      // If even one tick per decade is too tight, whole decades are skipped: 13 decades with room
      // for 5 ticks take every third.
      for (const auto& ladder : ladders) {
        out.clear();
        for (double e = lo; e <= hi; ++e)
          for (double m : ladder) {
            const double v = m * std::pow(10.0, e);
            if (low * 0.999999999 <= v && v <= high * 1.000000001) out.push_back(v);
          }
        if (detail::spacingOk(scale, out, minGap)) return 0;
      }
      out.clear();
      const double step = std::max(1.0, std::ceil((hi - lo + 1) / maxTicks));
      for (double e = lo; e <= hi; e += step) {
        const double v = std::pow(10.0, e);
        if (low * 0.999999999 <= v && v <= high * 1.000000001) out.push_back(v);
      }
    }
    return 0;
  }
  if (scale.mode == TnScaleMode::percent) {
    // Ticks are round in percent, then stored as prices: base 200 with 190 to 220 and a step of 5
    // gives 190, 200, 210 and 220.
    const double pHi = (high / scale.base - 1) * 100, pLo = (low / scale.base - 1) * 100;
    const double step = niceStep((pHi - pLo) / maxTicks);
    multiples(pLo, pHi + step * 1e-9, step, [&](double v) { out.push_back(scale.base * (v / 100 + 1)); });
    return step;
  }
  const double step = niceStep((high - low) / maxTicks);
  multiples(low, high + step * 1e-9, step, [&](double v) { out.push_back(v); });
  // Equal price steps draw closer together towards the top of a log scale, so ticks nearer than
  // minGap to the last kept one are dropped in place.
  if (scale.mode == TnScaleMode::log && out.size() > 1) {
    size_t kept = 1;
    double lastY = scale.yOf(out[0]);
    for (size_t i = 1; i < out.size(); ++i) {
      const double y = scale.yOf(out[i]);
      if (std::fabs(y - lastY) >= minGap) {
        out[kept++] = out[i];
        lastY = y;
      }
    }
    out.resize(kept);
  }
  return step;
}

void timeTicks(const TnTimeline& timeline, const TnTimeScale& ts, std::vector<TnTimeTick>& out) {
  out.clear();
  const int64_t n = timeline.count();
  if (n == 0 || !(ts.width > 0)) return;
  const TnVisible v = ts.visible(n);
  const int64_t maxLabels =
      std::max<int64_t>(1, detail::toIndex(std::floor(ts.width / kLabelGap), 0, 1'000'000));
  const MaxU8Pyramid& w = timeline.weights();
  const int levels = w.levelCount();
  int chosen = 10;
  // Each pass admits lighter bars. Width 920 has room for 10 labels: more than 20 hits rejects the
  // level and keeps the one before, 11 to 20 accepts it and stops, and the walk below thins the
  // crowding.
  for (int wt = 10; wt >= 1; --wt) {
    int64_t count = 0;
    w.walk(levels, v.first, v.last, wt, [&](int64_t) { return ++count <= 2 * maxLabels; });
    if (count > 2 * maxLabels) break;
    chosen = wt;
    if (count > 0 && ts.width / static_cast<double>(count) < kLabelGap) break;
  }
  const uint8_t* bytes = timeline.weightBuf().data();
  w.walk(levels, v.first, v.last, chosen, [&](int64_t i) {
    const double x = ts.xOf(static_cast<double>(i));
    if (x < -kLabelGap || x > ts.width + kLabelGap) return true;
    const int weight = bytes[i] & 127;
    // Only the last tick is compared, so indexes must arrive in ascending order. The heavier of
    // two close bars wins, so an important boundary is not lost to a lighter mark just before it.
    if (!out.empty() && x - out.back().x < kLabelGap) {
      if (weight > out.back().weight) out.back() = {i, weight, x};
      return true;
    }
    out.push_back({i, weight, x});
    return out.size() < kMaxTimeTicks;
  });
}

std::string timeLabel(int64_t local, int weight, bool intraday) {
  const TnCivil c = civil(local);
  const std::string month = kMonths[static_cast<size_t>(c.month - 1)];
  if (weight >= 10) return year4(c.year);
  if (weight == 9) return intraday ? std::to_string(c.day) + " " + month : month;
  if (weight == 8) return intraday ? std::to_string(c.day) + " " + month : std::to_string(c.day);
  if (weight >= 2) return detail::two(c.hour) + ":" + detail::two(c.minute);
  return detail::two(c.hour) + ":" + detail::two(c.minute) + ":" + detail::two(c.second);
}

std::string timeLabelFull(int64_t local, bool intraday) {
  const TnCivil c = civil(local);
  const int yy = static_cast<int>(((c.year % 100) + 100) % 100);
  std::string s = weekdayName(local) + " " + std::to_string(c.day) + " " +
                  kMonths[static_cast<size_t>(c.month - 1)] + " '" + detail::two(yy);
  if (intraday) s += "  " + detail::two(c.hour) + ":" + detail::two(c.minute);
  return s;
}

std::string weekdayName(int64_t ms) {
  int64_t d = ms / 86'400'000;
  // Division truncates towards zero, so times before 1970 are moved down to their own day: -1 ms
  // is day -1, a Wednesday, as day 0 was a Thursday.
  if (ms % 86'400'000 != 0 && ms < 0) --d;
  return kDays[static_cast<size_t>(((d + 4) % 7 + 7) % 7)];
}

std::string formatPrice(int decimals, double value) {
  if (!std::isfinite(value)) return kDash;
  const std::string fixed = tnFixed(std::fabs(value), decimals);
  const size_t dot = fixed.find('.');
  const std::string whole = dot == std::string::npos ? fixed : fixed.substr(0, dot);
  std::string s = value < 0 ? kMinus : "";
  // Grouping starts at five digits, so 1234 stays as it is. The sign is added apart and is not
  // counted as a digit.
  s += whole.size() >= 5 ? groupThousands(whole) : whole;
  if (dot != std::string::npos) s += fixed.substr(dot);
  return s;
}

std::string formatCompact(double value) {
  if (!std::isfinite(value)) return kDash;
  const double a = std::fabs(value);
  auto scaled = [](double v, const char* suffix) {
    const double m = std::fabs(v);
    const int d = m >= 100 ? 0 : m >= 10 ? 1 : 2;
    return tnFixed(v, d) + suffix;
  };
  if (a >= 1e9) return scaled(value / 1e9, "B");
  if (a >= 1e6) return scaled(value / 1e6, "M");
  if (a >= 1e3) return scaled(value / 1e3, "k");
  return tnFixed(value, value == std::trunc(value) ? 0 : 2);
}

int decimalsFor(double step) {
  if (!(step > 0)) return 2;
  int d = 0;
  double x = step;
  // Scales by ten until the value is whole: 0.25, 2.5, 25 gives 2. The tolerance absorbs binary
  // rounding.
  while (d < 8 && std::fabs(x - std::round(x)) > 1e-7 * std::max(std::fabs(x), 1.0)) {
    ++d;
    x *= 10;
  }
  return d;
}

}  // namespace tn
