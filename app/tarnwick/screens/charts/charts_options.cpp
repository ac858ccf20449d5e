/*
 * Turns the start option's text into a ChartsOptions, beginning with the defaults and overwriting
 * what a recognised piece names. Names are looked up in small constant tables, which the exported
 * name functions share, so the option and the kept settings accept the same spellings. Malformed
 * pieces and unknown keys or names are passed over without an error.
 */
#include "charts_options.h"

#include <charconv>
#include <regex>
#include <string_view>
#include <vector>

namespace tn {

namespace {

// Keeps empty pieces, so "studies=" gives a key and an empty value, and an empty input gives one
// empty piece.
std::vector<std::string> split(std::string_view s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t p = s.find(sep, start);
    out.emplace_back(s.substr(start, p == std::string_view::npos ? std::string_view::npos : p - start));
    if (p == std::string_view::npos) break;
    start = p + 1;
  }
  return out;
}

template <class T, size_t N>
std::optional<T> named(std::string_view value, const std::pair<const char*, T> (&names)[N]) {
  for (const auto& [name, v] : names)
    if (value == name) return v;
  return std::nullopt;
}

// Leaves target alone when the name is unknown; the result feeds the Given flags, so a misspelt
// style does not override the kept one.
template <class T, size_t N>
bool pick(T& target, const std::string& value, const std::pair<const char*, T> (&names)[N]) {
  const std::optional<T> v = named(value, names);
  if (v) target = *v;
  return v.has_value();
}

constexpr std::pair<const char*, TnCandleStyle> kStyles[] = {{"candles", TnCandleStyle::candles},
                                                             {"hollow", TnCandleStyle::hollow},
                                                             {"heikinAshi", TnCandleStyle::heikinAshi},
                                                             {"bars", TnCandleStyle::bars},
                                                             {"line", TnCandleStyle::line},
                                                             {"area", TnCandleStyle::area}};
constexpr std::pair<const char*, DemoSet> kSets[] = {
    {"daily", DemoSet::daily}, {"minutes", DemoSet::minutes}, {"million", DemoSet::million}};

}  // namespace

std::optional<TnCandleStyle> candleStyleNamed(std::string_view name) {
  return named(name, kStyles);
}

const char* candleStyleName(TnCandleStyle style) {
  for (const auto& [name, v] : kStyles)
    if (v == style) return name;
  return "candles";
}

std::optional<DemoSet> demoSetNamed(std::string_view name) {
  return named(name, kSets);
}

ChartsOptions parseChartsOption(const std::optional<std::string>& text) {
  ChartsOptions o;
  if (!text || text->empty()) return o;
  static const std::pair<const char*, TnScaleMode> scales[] = {
      {"linear", TnScaleMode::linear}, {"log", TnScaleMode::log}, {"percent", TnScaleMode::percent}};
  for (const std::string& piece : split(*text, ',')) {
    const auto kv = split(piece, '=');
    // The comma has already cut the text, so a list of studies must be joined with '+': in
    // "studies=EMA:20,RSI" the piece "RSI" has no '=' and is dropped here.
    if (kv.size() != 2) continue;
    const std::string &k = kv[0], &v = kv[1];
    if (k == "style")
      o.styleGiven |= pick(o.style, v, kStyles);
    else if (k == "set")
      o.setGiven |= pick(o.set, v, kSets);
    else if (k == "scale") pick(o.scale, v, scales);
    else if (k == "band") o.band = v == "1";
    else if (k == "stream") o.stream = v == "1";
    else if (k == "bench") o.bench = v == "1";
    else if (k == "picker") o.picker = v == "1";
    else if (k == "draw") o.draw = v == "1";
    else if (k == "studies") {
      o.studies = v;
      o.studiesGiven = true;
    }
  }
  if (text->find("cross=") != std::string::npos) {
    static const std::regex re("cross=([0-9.]+)");
    std::smatch m;
    if (std::regex_search(*text, m, re)) {
      const std::string g = m[1].str();
      double x = 0;
      const auto r = std::from_chars(g.data(), g.data() + g.size(), x);
      // The whole match must be one number: "cross=0.25" gives 0.25, while "1.2.3" stops parsing
      // after 1.2 and falls back to 0.6. With no digit or dot after the '=', cross stays empty.
      o.cross = (r.ec == std::errc() && r.ptr == g.data() + g.size()) ? x : 0.6;
    }
  }
  return o;
}

}  // namespace tn
