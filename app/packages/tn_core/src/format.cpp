/*
 * Turns numbers, sizes, durations and times into display text. Numeric formatters mostly end in
 * tnFixed or tnExp, which round the exact binary value with ties away from zero, and then add
 * grouping, units or signs. FmtValue inputs are sorted by kind first: numeric text is parsed,
 * while what cannot be read gives an empty text or comes back as written, depending on the
 * function. Time formatters read their input through readTime and show local time, except that a
 * date-only text keeps its written date.
 */
#include "tn_core/format.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>

namespace tn {

namespace {

// Splits |x| (finite, non-zero) into m × 2^e with m odd.
void oddMantissa(double x, uint64_t& m, int& e) {
  // frexp gives a fraction from 0.5 to below 1, and 53 bits make it whole. For 2.5 that is 0.625 ×
  // 2^2, so m = 5 × 2^50 and e = -51; removing 50 trailing zero bits leaves 5 × 2^-1. Zero must
  // stay out, as its 64 zero bits would make the shift undefined.
  int ex = 0;
  double fr = std::frexp(std::fabs(x), &ex);
  m = static_cast<uint64_t>(std::ldexp(fr, 53));
  e = ex - 53;
  int tz = std::countr_zero(m);
  m >>= tz;
  e += tz;
}

// Adds one unit in the last digit of a decimal text ("-12.99" → "-13.00"), keeping the point.
void incrementLastDigit(std::string& s) {
  size_t i = s.size();
  while (i > 0) {
    --i;
    char& c = s[i];
    if (c == '.') continue;
    if (c == '-') break;
    if (c == '9') {
      c = '0';
      // A 9 in the leading place has become 0 and needs a new digit before it: "9.99" turns into
      // "10.00".
      if (i == 0 || s[i - 1] == '-') {
        s.insert(s.begin() + static_cast<std::ptrdiff_t>(i), '1');
        return;
      }
      continue;
    }
    ++c;
    return;
  }
}

std::string nonFinite(double x) {
  if (std::isnan(x)) return "NaN";
  return x > 0 ? "Infinity" : "-Infinity";
}

// The exact decimal expansion of a finite double (plain digits, optional "-" and "."), as to_chars writes
// it with enough fraction digits to be exact.
std::string exactDecimal(double x) {
  if (x == 0) return "0";
  uint64_t m;
  int e;
  oddMantissa(x, m, e);
  // An odd m times 2^e has exactly -e decimals when e is negative: 0.375 = 3 × 2^-3 needs three.
  const int decimals = e >= 0 ? 0 : -e;
  std::string buf(static_cast<size_t>(330 + decimals), '\0');
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), x, std::chars_format::fixed, decimals);
  buf.resize(static_cast<size_t>(r.ptr - buf.data()));
  return buf;
}

// Only numbers and text that parses give a value. The result may still be infinite or NaN, so
// callers test it with finite.
std::optional<double> numericOf(const FmtValue& v) {
  if (v.kind == FmtValue::Kind::Number) return v.number;
  if (v.kind == FmtValue::Kind::Text) return parseNumericText(v.text);
  return std::nullopt;
}

bool finite(double x) {
  return std::isfinite(x);
}

}  // namespace

std::string tnFixed(double x, int decimals) {
  if (!std::isfinite(x)) return nonFinite(x);
  // The upper bound keeps the longest result, a sign, 309 whole digits, a point and 401 decimals,
  // within the 733-byte buffer below, so the conversion cannot run out of room.
  decimals = std::clamp(decimals, 0, 400);
  if (x == 0) x = 0.0;  // negative zero prints without a sign
  bool tie = false;
  if (x != 0) {
    uint64_t m;
    int e;
    oddMantissa(x, m, e);
    // x × 10^decimals lies exactly half-way between two whole numbers only when e = −(decimals + 1).
    tie = e == -(decimals + 1);
  }
  // Digits on the stack, so a short result is one small string and no heap buffer (tables format
  // tens of thousands of cells per rebuild).
  char digits[330 + 401 + 2];
  auto r = std::to_chars(digits, digits + sizeof digits, x, std::chars_format::fixed, tie ? decimals + 1 : decimals);
  std::string buf(digits, r.ptr);
  if (tie) {
    buf.pop_back();  // the exact last digit, a 5
    if (buf.back() == '.') buf.pop_back();
    incrementLastDigit(buf);
  }
  return buf;
}

// Rounds on the exact decimal digits, so nothing is rounded twice. The exponent is written with a
// sign and no padding, as in "1.5e-7".
std::string tnExp(double x, int fractionDigits) {
  if (!std::isfinite(x)) return nonFinite(x);
  fractionDigits = std::clamp(fractionDigits, 0, 400);
  const size_t want = static_cast<size_t>(fractionDigits) + 1;
  std::string digits;
  int exponent = 0;
  const bool negative = std::signbit(x) && x != 0;
  if (x == 0) {
    digits.assign(want, '0');
  } else {
    const std::string exact = exactDecimal(std::fabs(x));
    const size_t point = exact.find('.');
    const size_t intLen = point == std::string::npos ? exact.size() : point;
    std::string all;
    all.reserve(exact.size());
    for (char c : exact)
      if (c != '.') all.push_back(c);
    const size_t first = all.find_first_not_of('0');
    // For 0.00012 the whole part has 1 digit and the first non-zero digit is at index 4, so the
    // exponent is 1 - 4 - 1 = -4.
    exponent = static_cast<int>(intLen) - static_cast<int>(first) - 1;
    std::string sig = all.substr(first);
    if (sig.size() > want) {
      // The digits are exact, so the first dropped one decides: 5 or more means a tie or above,
      // and both round away from zero.
      const bool up = sig[want] >= '5';
      sig.resize(want);
      if (up) {
        incrementLastDigit(sig);
        if (sig.size() > want) {  // 9.99… carried into a new leading digit
          sig.resize(want);
          ++exponent;
        }
      }
    } else {
      sig.append(want - sig.size(), '0');
    }
    digits = sig;
  }
  std::string out;
  if (negative) out.push_back('-');
  out.push_back(digits[0]);
  if (fractionDigits > 0) {
    out.push_back('.');
    out.append(digits, 1, std::string::npos);
  }
  out.push_back('e');
  out.push_back(exponent < 0 ? '-' : '+');
  out += std::to_string(exponent < 0 ? -exponent : exponent);
  return out;
}

// Expects plain digits with an optional minus and point. A comma goes where the digits still to
// come are a multiple of three, so "-1234567.8" gives "-1,234,567.8"; decimals are left alone.
std::string groupThousands(std::string_view s) {
  std::string sign;
  if (!s.empty() && s[0] == '-') {
    sign = "-";
    s.remove_prefix(1);
  }
  size_t point = s.find('.');
  std::string_view whole = s.substr(0, point);
  std::string_view rest = point == std::string_view::npos ? std::string_view() : s.substr(point);
  std::string out = sign;
  out.reserve(sign.size() + whole.size() + whole.size() / 3 + rest.size());
  for (size_t i = 0; i < whole.size(); ++i) {
    if (i > 0 && (whole.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(whole[i]);
  }
  out.append(rest);
  return out;
}

// Text that is not a number is shown as it stands, but an infinite or NaN value gives an empty
// text.
std::string tnInt(const FmtValue& v) {
  switch (v.kind) {
    case FmtValue::Kind::None:
      return "";
    case FmtValue::Kind::Number:
      return finite(v.number) ? groupThousands(tnFixed(v.number, 0)) : "";
    case FmtValue::Kind::Text: {
      auto n = parseNumericText(v.text);
      if (!n) return v.text;
      return finite(*n) ? groupThousands(tnFixed(*n, 0)) : "";
    }
    case FmtValue::Kind::Other:
      return v.text;
  }
  return "";
}

std::string tnNum(const FmtValue& v, int digits) {
  double x;
  if (v.kind == FmtValue::Kind::None) return "";
  if (v.kind == FmtValue::Kind::Other) return v.text;
  if (v.kind == FmtValue::Kind::Text) {
    if (v.text.empty()) return "";
    auto n = parseNumericText(v.text);
    if (!n) return v.text;
    x = *n;
  } else {
    x = v.number;
  }
  if (!finite(x)) return "";
  const double a = std::fabs(x);
  // Very small and very large values take exponent form with the same number of significant digits
  // as asked for decimals: 0.00001234 with digits = 4 gives "1.234e-5". Zero is kept out and
  // prints as fixed.
  if (x != 0 && (a < 1e-4 || a >= 1e7)) return tnExp(x, std::max(digits - 1, 0));
  return tnFixed(x, digits);
}

// Takes a fraction, not a percentage: 0.1234 with one digit gives "12.3%".
std::string tnPct(const FmtValue& v, int digits) {
  auto n = numericOf(v);
  if (!n || !finite(*n)) return "";
  return tnFixed(*n * 100, digits) + "%";
}

// One decimal below ten units, none from there on: 1,234 gives "1.2k" and 12,345 gives "12k".
std::string tnCompact(double x) {
  if (!finite(x)) return "—";
  const double a = std::fabs(x);
  if (a >= 1e9) return tnFixed(x / 1e9, a >= 1e10 ? 0 : 1) + "B";
  if (a >= 1e6) return tnFixed(x / 1e6, a >= 1e7 ? 0 : 1) + "M";
  if (a >= 1e3) return tnFixed(x / 1e3, a >= 1e4 ? 0 : 1) + "k";
  // Below a thousand, whole numbers have no decimals, while 12.34 gives "12.3" and 1.234 gives
  // "1.23".
  const int d = (a >= 100 || x == std::trunc(x)) ? 0 : a >= 10 ? 1 : 2;
  return tnFixed(x, d);
}

// Below 10,000 the number is written out with commas; above, 12,345 gives "12.3k" and 12,000 gives
// "12k".
std::string tnCompactInt(double x) {
  if (!finite(x)) return "";
  const double a = std::fabs(x);
  double scaled;
  const char* unit;
  if (a >= 1e9) {
    scaled = x / 1e9;
    unit = "B";
  } else if (a >= 1e6) {
    scaled = x / 1e6;
    unit = "M";
  } else if (a >= 1e4) {
    scaled = x / 1e3;
    unit = "k";
  } else {
    return tnInt(x);
  }
  // Three significant digits: the decimals follow from the scaled value's decimal exponent.
  char buf[32];
  // The exponent is read after rounding to three digits, so a scaled 99.96 counts as 1.00e+02 and
  // gets no decimals.
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(scaled), std::chars_format::scientific, 2);
  std::string_view sci(buf, static_cast<size_t>(r.ptr - buf));
  int exponent = 0;
  size_t epos = sci.find('e');
  std::string_view ex = sci.substr(epos + 1);
  // from_chars does not accept a leading plus sign, which to_chars writes.
  if (!ex.empty() && ex[0] == '+') ex.remove_prefix(1);
  std::from_chars(ex.data(), ex.data() + ex.size(), exponent);
  std::string s = tnFixed(scaled, std::max(0, 2 - exponent));
  // Zeros are trimmed only after a point; otherwise "120" would shrink to "12".
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  return s + unit;
}

// Steps of 1024, stopping at TB however large the value: 1536 gives "1.5 KB". Zero and negative
// sizes give an empty text.
std::string tnBytes(const FmtValue& v) {
  auto n = numericOf(v);
  if (!n || !finite(*n) || *n <= 0) return "";
  static constexpr const char* kUnits[] = {"B", "KB", "MB", "GB", "TB"};
  double x = *n;
  int i = 0;
  while (x >= 1024 && i < 4) {
    x /= 1024;
    ++i;
  }
  return tnFixed(x, i == 0 ? 0 : 1) + " " + kUnits[i];
}

std::string tnDur(const FmtValue& v) {
  auto n = numericOf(v);
  if (!n || !finite(*n)) return "";
  double s = *n;
  if (s < 0) {
    std::string out = "-";  // appended: GCC 12 at -O3 misreads `"-" + std::string&&` as an overlapping copy
    out += tnDur(-s);
    return out;
  }
  if (s < 1) return tnFixed(s * 1000, 0) + " ms";
  if (s < 60) return tnFixed(s, 1) + " s";
  if (s < 3600) {
    // Rounds to whole seconds before splitting, so the seconds part never reads 60: 119.7 becomes
    // 120 and gives "2 min 0 s".
    const auto total = static_cast<int64_t>(std::round(s));
    return std::to_string(total / 60) + " min " + std::to_string(total % 60) + " s";
  }
  return tnFixed(s / 3600, 1) + " h";
}

namespace {

// The calendar fields are filled from text only; after a number they stay 0, and displayCivil uses
// them only when dateOnly is set.
struct ReadTime {
  Time time;
  bool dateOnly = false;
  int year = 0, month = 0, day = 0;
};

// A number is milliseconds since the epoch and a text is ISO 8601; infinite or NaN numbers are
// refused here.
std::optional<ReadTime> readTime(const FmtValue& v) {
  if (v.kind == FmtValue::Kind::Number) {
    if (!finite(v.number)) return std::nullopt;
    return ReadTime{fromEpochMs(v.number)};
  }
  if (v.kind == FmtValue::Kind::Text) {
    auto p = parseIsoParts(v.text);
    if (!p) return std::nullopt;
    return ReadTime{p->time, p->dateOnly, p->year, p->month, p->day};
  }
  return std::nullopt;
}

// Calendar fields for display: local time, or the written date at 00:00 for a date-only text.
Civil displayCivil(const ReadTime& t) {
  // Converting midnight UTC to local time would show the day before in zones west of Greenwich.
  if (t.dateOnly) return {t.year, t.month, t.day, 0, 0, 0};
  return localCivil(t.time);
}

std::string two(int v) {
  std::string s(2, '0');
  s[0] = static_cast<char>('0' + v / 10 % 10);
  s[1] = static_cast<char>('0' + v % 10);
  return s;
}

std::string monthDay(const Civil& c) {
  return std::string(monthAbbrev(c.month)) + " " + std::to_string(c.day);
}

std::string whenText(const Civil& c) {
  return monthDay(c) + ", " + std::to_string(c.year) + ", " + two(c.hour) + ":" + two(c.minute);
}

// Shortens by distance: "14:05" on the same day, "Mar 3 14:05" in the same year, "Mar 3, 2023"
// otherwise. Both arguments must be in the same zone for the day comparison to hold.
std::string shortWhenText(const Civil& c, const Civil& today) {
  const std::string hm = two(c.hour) + ":" + two(c.minute);
  if (c.year == today.year && c.month == today.month && c.day == today.day) return hm;
  if (c.year == today.year) return monthDay(c) + " " + hm;
  return monthDay(c) + ", " + std::to_string(c.year);
}

// Units are cut, not rounded: 7,199 s is "1 h ago". A time in the future gives a negative count
// and reads "just now".
std::string agoText(Time t, Time now) {
  const int64_t secs = std::chrono::duration_cast<std::chrono::seconds>(now - t).count();
  if (secs < 60) return "just now";
  if (secs < 3600) return std::to_string(secs / 60) + " min ago";
  if (secs < 86400) return std::to_string(secs / 3600) + " h ago";
  return std::to_string(secs / 86400) + " d ago";
}

}  // namespace

std::optional<Time> tnDate(const FmtValue& v) {
  auto t = readTime(v);
  if (!t) return std::nullopt;
  return t->time;
}

std::string tnWhen(const FmtValue& v) {
  if (v.kind == FmtValue::Kind::None) return "";
  auto t = readTime(v);
  // A number gets here only when it is infinite or NaN, which tnFixed names; unreadable text is
  // shown as written.
  if (!t) return v.kind == FmtValue::Kind::Number ? tnFixed(v.number, 0) : v.text;
  return whenText(displayCivil(*t));
}

std::string tnWhen(Time t) {
  return whenText(localCivil(t));
}

std::string tnShortWhen(const FmtValue& v, Time now) {
  auto t = readTime(v);
  if (!t) return "";
  return shortWhenText(displayCivil(*t), localCivil(now));
}

std::string tnShortWhen(Time t, Time now) {
  return shortWhenText(localCivil(t), localCivil(now));
}

std::string tnDay(const FmtValue& v) {
  auto t = readTime(v);
  if (!t) return "";
  const Civil c = displayCivil(*t);
  return monthDay(c) + ", " + std::to_string(c.year);
}

std::string tnDay(Time t) {
  const Civil c = localCivil(t);
  return monthDay(c) + ", " + std::to_string(c.year);
}

std::string tnAgo(const FmtValue& v, Time now) {
  auto t = readTime(v);
  if (!t) return "";
  // A date-only text counts from 00:00 UTC of that day.
  return agoText(t->time, now);
}

std::string tnAgo(Time t, Time now) {
  return agoText(t, now);
}

// Interpolates linearly between the two nearest ranks: for 10, 20, 30, 40 and p = 0.5 the position
// is 3 × 0.5 = 1.5, half-way between 20 and 30, giving 25. NaN values go first because they would
// break the ordering that sort relies on; if nothing is left the result is none.
std::optional<double> tnPercentile(std::vector<double> values, double p) {
  values.erase(std::remove_if(values.begin(), values.end(), [](double x) { return std::isnan(x); }),
               values.end());
  if (values.empty()) return std::nullopt;
  if (!(p >= 0)) p = 0;  // NaN too
  if (p > 1) p = 1;
  std::sort(values.begin(), values.end());
  const double x = static_cast<double>(values.size() - 1) * p;
  const auto lo = static_cast<size_t>(std::floor(x));
  const auto hi = static_cast<size_t>(std::ceil(x));
  const double f = x - static_cast<double>(lo);
  // Returning here also keeps an infinite value as it is, since infinity minus infinity would give
  // NaN.
  if (lo == hi) return values[lo];
  return values[lo] + (values[hi] - values[lo]) * f;
}

// Stays in whole numbers, so counts beyond 2^53 keep their digits, which the double overload
// cannot promise.
std::string fmtInt(int64_t n) {
  return groupThousands(std::to_string(n));
}

std::string fmtInt(double x) {
  return tnInt(x);
}

std::string fmtNum(std::optional<double> x, int decimals) {
  return tnNum(FmtValue(x), decimals);
}

std::string fmtPct(std::optional<double> x, int decimals) {
  return tnPct(FmtValue(x), decimals);
}

}  // namespace tn
