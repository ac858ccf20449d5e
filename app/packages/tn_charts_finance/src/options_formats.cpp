/*
 * Turns one number into short display text; each formatter returns a dash for NaN or infinity
 * before it does any arithmetic.
 */
#include "tn_charts_finance/options_formats.h"

#include <cmath>

#include "tn_core/format.h"

namespace tn {
namespace {
const std::string kDash = "—";
}

std::string strikeFormat(double v) {
  if (!std::isfinite(v)) return kDash;
  const double a = std::fabs(v);
  return tnFixed(v, a >= 1000 ? 0 : a >= 100 ? 1 : 2);
}

std::string pctFormat(double v) {
  if (!std::isfinite(v)) return kDash;
  return tnFixed(v * 100, 1) + "%";
}

std::string daysFormat(double v) {
  if (!std::isfinite(v)) return kDash;
  return tnFixed(v, v < 10 ? 1 : 0);
}

std::string pnlFormat(double v) {
  if (!std::isfinite(v)) return kDash;
  // Whole amounts below 1000, thousands from there on: 2340 reads "2.3k".
  if (std::fabs(v) < 1000) return tnFixed(v, 0);
  return tnFixed(v / 1000, 1) + "k";
}

std::string money(double v) {
  if (!std::isfinite(v)) return kDash;
  const double a = std::fabs(v);
  std::string body;
  // The magnitude picks the unit and the sign is added last: -2,500,000 first becomes "2.5M", then
  // gets its minus and dollar sign.
  if (a >= 1e9)
    body = tnFixed(a / 1e9, 2) + "B";
  else if (a >= 1e6)
    body = tnFixed(a / 1e6, 1) + "M";
  else if (a >= 1e3)
    body = tnFixed(a / 1e3, 0) + "K";
  else
    body = tnFixed(a, 0);
  // A loss that rounds to nothing is no loss on the screen: "$0", never "−$0".
  return (v < 0 && body != "0" ? "\u2212$" : "$") + body;
}

}  // namespace tn
