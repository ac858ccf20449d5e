/*
 * Turns a dataset and the chosen inputs into one grid request, and grid numbers into short texts,
 * with no state of its own. pressureRequest joins the pieces: pressureContracts narrows the
 * exposure set, hoursToClose fixes the top of the time axis, and spots and hours span the grid.
 * pressureKey names the inputs, so that a caller can tell whether a request is already settled.
 * The lens functions hold the wording and fall back to gamma for a key they do not know.
 */
#include "desktop/screens/exposure/pressure_map_model.h"

#include <charconv>
#include <chrono>
#include <cmath>

#include "tn_core/expiry.h"
#include "tn_core/format.h"

namespace tn::desk {

const std::array<Lens, 6> kPressureLenses{{{"gex", "Gamma"},
                                           {"dex", "Delta"},
                                           {"cex", "Charm"},
                                           {"vex", "Vanna"},
                                           {"speed", "Speed"},
                                           {"color", "Color"}}};

std::string_view pressureLensLabel(std::string_view key) {
  for (const Lens& l : kPressureLenses)
    if (l.key == key) return l.label;
  return kPressureLenses[0].label;
}

std::string_view pressureLensSentence(std::string_view key) {
  if (key == "dex") return "Dealer delta (dollars of underlying): the hedge they hold at each price and time.";
  if (key == "cex")
    return "Charm: dollars of delta dealers must trade per day as time passes. It grows into the close, with 0DTE "
           "decay included.";
  if (key == "vex") return "Vanna: dollars of delta dealers trade per +1 vol point, under the vol move set by the slider.";
  if (key == "speed")
    return "Speed: how dealer gamma itself moves with spot (third order). It shows where the walls migrate.";
  if (key == "color") return "Color: how dealer gamma decays per day (third order).";
  return "Dealer gamma per 1% move if spot sits at that price at that time. Blue: dealers long gamma, hedging "
         "dampens moves. Red: short gamma, hedging amplifies them.";
}

const char* const kPressureHelp =
    "Each cell is the dealer hedging pressure if spot sits at that price (across) at that time before the close "
    "(down), with every contract re-evaluated by the engine at that spot and time (American exercise where it "
    "applies).\n\n"
    "Gamma: the vol regime. Blue cells, dealers long gamma, dampen moves; red cells, short gamma, amplify them.\n"
    "Delta: the hedge dealers hold.\n"
    "Charm: the delta dealers must trade as time passes; it grows into the close and includes 0DTE decay.\n"
    "Vanna: the delta they trade per vol point, under the vol move on the slider.\n"
    "Speed and Color (third order): how the gamma picture itself shifts with spot and with time.\n\n"
    "Assumption: open interest has no side. The positioning toggle states what is assumed; your own positions (a "
    "dealer_pos column) remove the assumption.";

// Live data with 90 minutes and 40 seconds left gives 90 / 60 = 1.5, as the cast drops the
// seconds. With 10 minutes left, or after the close when the difference is negative, the result is
// a full 6.5 hours, so the time axis keeps a usable length.
double hoursToClose(const Dataset& dataset, Time now) {
  if (dataset.synthetic() || dataset.source() == "file" || dataset.source() == "sample") return 6;
  const Time close = marketCloseUtc(newYorkDate(now));
  const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(close - now).count();
  const double x = static_cast<double>(minutes) / 60;
  return x > 0.25 && x <= 6.5 ? x : 6.5;
}

// The digits come from the absolute value and the sign is added last, which is how negatives get
// U+2212 and not a hyphen. 1,240,000 gives 1.2M and 7.24 gives 7.2; NaN and infinities give an
// empty text.
std::string compactValue(double x) {
  if (!std::isfinite(x)) return {};
  const double a = std::fabs(x);
  std::string body;
  if (a >= 1e9)
    body = tnFixed(a / 1e9, 1) + "B";
  else if (a >= 1e6)
    body = tnFixed(a / 1e6, 1) + "M";
  else if (a >= 1e3)
    body = tnFixed(a / 1e3, 0) + "K";
  else
    body = tnFixed(a, a < 10 ? 1 : 0);
  return x < 0 ? "\xE2\x88\x92" + body : body;
}

// Below one hour the text changes to whole minutes: 0.1 gives 6 min, while exactly 1 gives 1.0 h.
std::string hourLabel(double h) {
  if (h >= 1) return tnFixed(h, 1) + " h";
  return std::to_string(std::llround(h * 60)) + " min";
}

// Index 10 is the middle and means no shift; 13 gives 0.03, three vol points. The index is not
// checked here.
double volShiftOf(int index) { return (index - 10) / 100.0; }

std::string volShiftLabel(int index) {
  const double shift = volShiftOf(index);
  return (index >= 10 ? "+" : "") + tnFixed(shift * 100, 0) + " pts";
}

std::string pressureKey(const Dataset& dataset, std::string_view underlying, Positioning positioning,
                        double volShift) {
  char buf[32];
  // to_chars writes the shortest text that reads back as the same double, whatever the locale, so
  // equal shifts give equal keys. It adds no terminating zero, hence the string is built from the
  // two pointers.
  const auto end = std::to_chars(buf, buf + sizeof buf, volShift).ptr;
  return dataset.name() + "/" + std::string(underlying) + "/" + positioningText(positioning) + "/" +
         std::string(buf, end) + "/" + isoUtc(dataset.loadTime(), 3);
}

std::vector<std::size_t> pressureContracts(const Dataset& dataset, std::string_view underlying) {
  std::vector<std::string> expiries = dataset.expiries(underlying);
  if (expiries.size() > 3) expiries.resize(3);
  std::vector<std::size_t> out;
  for (std::size_t i : exposureSet(dataset, underlying, std::nullopt)) {
    const Quote& q = dataset.quotes()[i];
    const std::string key = Dataset::expiryKey(q);
    bool near = false;
    for (const std::string& e : expiries) near |= e == key;
    // The limit is strict and measured against each quote's own spot: at spot 100 a strike of 108
    // stays and 111 goes. The negated form also drops the NaN that a strike and spot of 0 would
    // give.
    if (!near || !(std::fabs(q.strike / q.spot - 1) < 0.1)) continue;
    out.push_back(i);
  }
  return out;
}

// The spot of the first contract in the set stands for the whole grid, so an empty set has to
// leave before it is read.
std::optional<PressureRequest> pressureRequest(const Dataset& dataset, std::string_view underlying,
                                               Positioning positioning, double volShift, Time now) {
  const std::vector<double>* iv = dataset.seriesOf("iv");
  if (iv == nullptr) return std::nullopt;
  const std::vector<std::size_t> set = pressureContracts(dataset, underlying);
  if (set.empty()) return std::nullopt;
  PressureRequest r;
  const double S = dataset.quotes()[set.front()].spot;
  const double H = hoursToClose(dataset, now);
  // 21 prices from 4% below to 4% above the spot, with the spot at j = 10. For S = 500 they run
  // from 480 to 520 in steps of 2.
  for (int j = 0; j <= 20; ++j) r.spots.push_back(S * (0.96 + j * 0.08 / 20));
  // Seven even steps from H down to 0.1 hours, so the last row stops 6 minutes short of the close.
  // For H = 6 the middle row, i = 3, is 3 + 0.05 = 3.05.
  for (int i = 0; i <= 6; ++i) r.hours.push_back(H * (1 - i / 6.0) + 0.1 * i / 6.0);
  for (std::size_t i : set) {
    r.spec.quotes.push_back(dataset.quotes()[i]);
    // Quotes and volatilities are matched by position, so a row past the end of the series adds a
    // NaN; skipping it would shift the values of later contracts.
    r.spec.iv.push_back(i < iv->size() ? (*iv)[i] : kNaN);
  }
  r.spec.spots = r.spots;
  r.spec.hours = r.hours;
  r.spec.hoursToClose = H;
  r.spec.volShift = volShift;
  r.spec.positioning = engineCode(positioning);
  r.spec.finalFlag = true;
  r.contracts = set.size();
  r.status = "Re-evaluating " + fmtInt(static_cast<int64_t>(set.size())) + " contracts on a " +
             std::to_string(r.spots.size()) + " \xC3\x97 " + std::to_string(r.hours.size()) +
             " grid with the engine\xE2\x80\xA6";
  return r;
}

}  // namespace tn::desk
