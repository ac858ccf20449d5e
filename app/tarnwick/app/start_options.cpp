/*
 * Turns the TN_ environment variables into one StartOptions value. fromEnvironment reads each
 * variable through startOption, then hands lists to splitOn and routes to parseRouteRequest, which
 * splits before it decodes so that an escaped separator stays part of the text. A value that
 * cannot be used is logged and its option stays unset; a malformed screenshot step is the
 * exception, since it keeps its place in the list.
 */
#include "app/start_options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "app/logging.h"

namespace tn::app {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes "%41b" to "Ab". A "+" stays a plus, and an escape cut short at the end or with a non-hex
// digit makes the whole text invalid.
std::optional<std::string> percentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out.push_back(s[i]);
      continue;
    }
    if (i + 2 >= s.size()) return std::nullopt;
    const int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return out;
}

// Empty parts are dropped, so "a;;b;" gives "a" and "b", and an empty text gives no parts.
std::vector<std::string> splitOn(std::string_view s, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= s.size()) {
    const std::size_t end = s.find(sep, start);
    const std::string_view part = s.substr(start, end == std::string_view::npos ? s.npos : end - start);
    if (!part.empty()) out.emplace_back(part);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

// The whole text must be the number: "1.5" passes, while "1,5", "1.5x" and " 1.5" give none.
// from_chars ignores the locale. It also accepts "inf" and "nan", hence the finite check.
std::optional<double> parseDecimal(const std::string& text) {
  double v = 0;
  const char* b = text.data();
  const char* e = b + text.size();
  auto [p, ec] = std::from_chars(b, e, v);
  if (ec != std::errc() || p != e || !std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace

std::optional<std::string> startOption(std::string_view name) {
  const std::string key(name);
  const char* v = std::getenv(key.c_str());
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}

double clampUiScale(double value) {
  // NaN would pass through std::clamp unchanged, so it is caught first. 3.5 becomes 2.0 and 0.5
  // becomes 0.9.
  if (!std::isfinite(value)) return 1.0;
  return std::clamp(value, 0.9, 2.0);
}

std::optional<RouteRequest> parseRouteRequest(std::string_view text) {
  RouteRequest r;
  const std::size_t q = text.find('?');
  auto route = percentDecode(text.substr(0, q));
  if (!route) return std::nullopt;
  r.route = *route == "overview" ? std::string() : *route;
  if (q == std::string_view::npos) return r;
  for (const std::string& pair : splitOn(text.substr(q + 1), '&')) {
    const std::size_t eq = pair.find('=');
    auto key = percentDecode(std::string_view(pair).substr(0, eq));
    auto value = percentDecode(eq == std::string::npos ? std::string_view() : std::string_view(pair).substr(eq + 1));
    if (!key || !value) return std::nullopt;
    // A repeated key keeps its last value, and a key without "=" gets an empty one: "r?a=1&a=2&b"
    // gives a=2 and b="".
    r.params[*key] = *value;
  }
  return r;
}

StartOptions StartOptions::fromEnvironment() {
  StartOptions o;
  o.demo = startOption("TN_DEMO").has_value();
  o.offline = startOption("TN_OFFLINE").has_value();
  if (auto g = startOption("TN_GOTO")) {
    o.gotoRoute = parseRouteRequest(*g);
    if (!o.gotoRoute)
      qCWarning(lcApp, "TN_GOTO: the route has a malformed escape; the default route is shown.");
  }
  o.screen = startOption("TN_SCREEN");
  const bool dark = startOption("TN_DARK").has_value(), light = startOption("TN_LIGHT").has_value();
  if (dark && light) qCWarning(lcApp, "TN_DARK and TN_LIGHT are both set; the dark theme is used.");
  if (dark) o.dark = true;
  else if (light) o.dark = false;
  if (auto s = startOption("TN_UI_SCALE")) {
    if (auto v = parseDecimal(*s))
      o.uiScale = clampUiScale(*v);
    else
      qCWarning(lcApp, "TN_UI_SCALE: \"%s\" is not a decimal number; the saved text size is used.", s->c_str());
  }
  o.shot = startOption("TN_SHOT");
  if (auto steps = startOption("TN_SHOT_STEPS")) {
    for (const std::string& step : splitOn(*steps, ';')) {
      if (auto r = parseRouteRequest(step)) {
        o.shotSteps.push_back(*r);
        o.shotStepTexts.push_back(step);
      } else {
        qCWarning(lcApp, "TN_SHOT_STEPS: the step \"%s\" has a malformed escape.", step.c_str());
        // The malformed step still takes a slot, so shotSteps and shotStepTexts stay the same
        // length and index i means the same step in both.
        o.shotSteps.push_back(RouteRequest{"\x01malformed", {}});
        o.shotStepTexts.push_back(step);
      }
    }
  }
  if (auto d = startOption("TN_SHOT_DELAY")) {
    // Starts outside the accepted range. Trailing text ("12x") fails the pointer check, and a
    // number too large for int fails through ec.
    int v = -1;
    auto [p, ec] = std::from_chars(d->data(), d->data() + d->size(), v);
    if (ec == std::errc() && p == d->data() + d->size() && v >= 0 && v <= 600000)
      o.shotDelayMs = v;
    else
      qCWarning(lcApp, "TN_SHOT_DELAY: \"%s\" is not a whole number of milliseconds from 0 to 600000; the "
                       "default is used.", d->c_str());
  }
  if (auto p = startOption("TN_SHOT_PRESS")) o.shotPress = splitOn(*p, ';');
  if (auto f = startOption("TN_SHOT_FILES")) o.shotFiles = splitOn(*f, ';');
  o.settings = startOption("TN_SETTINGS");
  o.session = startOption("TN_SESSION");
  return o;
}

}  // namespace tn::app
