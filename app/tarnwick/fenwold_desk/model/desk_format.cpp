/*
 * Turns JSON values into the texts, numbers and tones the desk shows. Amounts go through num, so a
 * number and a numeric text format alike, and one that does not read becomes a dash or no tone.
 * deskText instead gives a text form of any value, which is used for matching and sorting as well
 * as for display. Times are read by deskInstant and shown by etTime, and codeUnitLess orders
 * texts.
 */
#include "fenwold_desk/model/desk_format.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "tn_core/expiry.h"
#include "tn_core/format.h"
#include "tn_core/time.h"

namespace tn::fenwold {

namespace {
constexpr const char* kDash = "\u2014";

bool asciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string two(int n) {
  char b[4];
  std::snprintf(b, sizeof b, "%02d", n);
  return b;
}
}  // namespace

std::optional<double> num(const Json* v) {
  if (!v) return std::nullopt;
  std::optional<double> out;
  if (v->is_number()) {
    out = v->get<double>();
  } else if (v->is_string()) {
    std::string_view s = v->get_ref<const std::string&>();
    while (!s.empty() && asciiSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && asciiSpace(s.back())) s.remove_suffix(1);
    out = parseNumericText(s);
  }
  // One check covers both sources, so a caller never gets infinity or NaN from here.
  if (out && !std::isfinite(*out)) return std::nullopt;
  return out;
}

const Json& obj(const Json* v) { return v && v->is_object() ? *v : emptyJsonObject(); }

std::string fixedText(const Json* v, int decimals) {
  auto x = num(v);
  return x ? tnFixed(*x, decimals) : kDash;
}

std::string pct(std::optional<double> x, int decimals) {
  if (!x) return kDash;
  // The input is a fraction: 0.256 with one decimal gives 25.6%.
  return tnFixed(*x * 100, decimals) + "%";
}
std::string pct(const Json* v, int decimals) { return pct(num(v), decimals); }

std::string usd(std::optional<double> x, bool sign) {
  if (!x) return kDash;
  // The magnitude is formatted without its sign, which goes ahead of the dollar mark: -1234.5
  // gives 1234.50 here and -$1,234.50 in the end.
  std::string digits = tnFixed(std::fabs(*x), 2);
  const bool zero = *x == 0;
  const auto dot = digits.find('.');
  std::string out;
  if (!zero && *x < 0) out = "-";
  if (!zero && *x > 0 && sign) out = "+";
  out += "$" + groupThousands(digits.substr(0, dot)) + digits.substr(dot);
  return out;
}
std::string usd(const Json* v, bool sign) { return usd(num(v), sign); }

std::string usdShort(double x) { return x < 0 ? "-$" + tnCompact(-x) : "$" + tnCompact(x); }

DeskTone toneOf(std::optional<double> x) {
  if (!x || *x == 0) return DeskTone::none;
  return *x > 0 ? DeskTone::ok : DeskTone::bad;
}
DeskTone toneOf(const Json* v) { return toneOf(num(v)); }

std::string deskText(const Json* v) {
  if (!v || v->is_null() || v->is_discarded()) return "null";
  if (v->is_string()) return v->get<std::string>();
  if (v->is_boolean()) return v->get<bool>() ? "true" : "false";
  if (v->is_number_integer()) return v->dump();
  if (v->is_number_float()) {
    const double x = v->get<double>();
    if (!std::isfinite(x)) return "null";
    char b[64];
    const double m = std::fabs(x);
    // Zero is also below 1e-6, so it is kept out of the exponent form by name and comes out as
    // 0.0.
    if (m >= 1e21 || (m != 0 && m < 1e-6)) {
      auto r = std::to_chars(b, b + sizeof b, x, std::chars_format::scientific);
      std::string s(b, r.ptr);
      const auto e = s.find('e');
      // to_chars writes at least two exponent digits, so 1e-07 splits into 1, the minus and 07,
      // and comes out as 1e-7.
      std::string mant = s.substr(0, e), exp = s.substr(e + 2);
      while (exp.size() > 1 && exp.front() == '0') exp.erase(exp.begin());
      return mant + "e" + s[e + 1] + exp;
    }
    auto r = std::to_chars(b, b + sizeof b, x, std::chars_format::fixed);
    std::string s(b, r.ptr);
    if (s.find('.') == std::string::npos) s += ".0";
    return s;
  }
  return v->dump();
}

std::string deskTextOr(const Json* v, std::string_view missing) {
  // Only a missing value takes the default; a JSON null that is present gives the text null.
  return v ? deskText(v) : std::string(missing);
}

std::optional<Time> deskInstant(std::string_view text) {
  auto p = parseIsoParts(text);
  if (!p) return std::nullopt;
  return p->hasZone ? p->time : systemLocalToUtc(p->time);
}

std::string etTime(const Json* v) {
  if (!v || v->is_null()) return kDash;
  const std::string text = deskText(v);
  auto t = deskInstant(text);
  if (!t) return text;
  // The New York offset depends on the day: 14:30:05 UTC gives 09:30:05 ET in winter and 10:30:05
  // ET in summer.
  const Civil c = newYorkCivil(*t);
  return two(c.hour) + ":" + two(c.minute) + ":" + two(c.second) + " ET";
}

}  // namespace tn::fenwold

namespace tn::fenwold {

namespace {
std::u16string utf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    char32_t cp = c;
    std::size_t n = 1;
    if (c >= 0xF0) {
      n = 4;
      cp = c & 0x07;
    } else if (c >= 0xE0) {
      n = 3;
      cp = c & 0x0F;
    } else if (c >= 0xC0) {
      n = 2;
      cp = c & 0x1F;
    }
    // A sequence cut off by the end of the text is taken as a single byte, so the loop below does
    // not read past the end.
    if (i + n > s.size()) n = 1, cp = c;
    for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += n;
    if (cp >= 0x10000) {
      // Code points past 16 bits become a surrogate pair: U+1F600 leaves 0xF600 here, which gives
      // D83D and DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}
}  // namespace

bool codeUnitLess(std::string_view a, std::string_view b) {
  bool ascii = true;
  for (char c : a) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  for (char c : b) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  // For pure ASCII, byte order and code-unit order agree, so no conversion is needed. Beyond it
  // they can differ: U+FF5E sorts before U+1F600 as UTF-8 bytes, but after its surrogate D83D in
  // UTF-16.
  if (ascii) return a < b;
  return utf16(a) < utf16(b);
}

}  // namespace tn::fenwold
