/*
 * Converts between text, microsecond instants and civil dates. daysFromCivil and civilFromDays are
 * inverses and carry the calendar arithmetic: parsing checks the fields with isCalendarDate and
 * then counts days, while isoUtc goes back through utcCivil. Parsers return nullopt for text they
 * do not accept. Instants before 1970 are negative, so splitting one into seconds and days has to
 * round down, not toward zero. Only localCivil and systemLocalToUtc consult the system's time
 * zone.
 */
#include "tn_core/time.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace tn {

namespace {

using std::chrono::microseconds;

bool digit(char c) {
  return c >= '0' && c <= '9';
}

// Reads exactly n digits at s[i]; advances i.
bool readDigits(std::string_view s, size_t& i, int n, int& out) {
  // Both out and i change only on success, so a caller may rely on i still marking the start after
  // a failed read.
  if (i + n > s.size()) return false;
  int v = 0;
  for (int k = 0; k < n; ++k) {
    char c = s[i + k];
    if (!digit(c)) return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  i += n;
  return true;
}

std::string_view trim(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

void put2(std::string& out, int v) {
  out.push_back(static_cast<char>('0' + v / 10));
  out.push_back(static_cast<char>('0' + v % 10));
}

}  // namespace

Time systemNow() {
  return std::chrono::time_point_cast<microseconds>(std::chrono::system_clock::now());
}

// Counts days from 1970-01-01, negative before it. The date must already be valid, as nothing is
// checked here. For 1970-01-01 itself the year becomes 1969, era 4, yoe 369, doy 306 and doe
// 135080, and 4 * 146097 + 135080 - 719468 is 0.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before. This puts the
  // leap day last, where it shifts no other day of the year.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are moved down first to keep yoe within 0 to
  // 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

CivilDate civilFromDays(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // The corrections take out the leap days passed so far, so that dividing by 365 gives the right
  // year even on the last day of a leap year.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  // mp counts months from March as 0, so 10 and 11 are January and February, and the return line
  // moves those into the next calendar year.
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {y + (m <= 2), m, d};
}

bool isCalendarDate(int64_t y, int m, int d) {
  if (m < 1 || m > 12 || d < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int limit = kDays[m - 1];
  // Century years are leap only when divisible by 400: 2000 has a 29 February and 1900 does not.
  if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) limit = 29;
  return d <= limit;
}

// Accepts a date alone or a date with hours and minutes, then optional seconds, fraction and zone.
// The year, month and day returned stay as written, while time is shifted to UTC:
// "2024-01-01T00:30+02:00" keeps 2024-01-01 although its instant falls on 2023-12-31.
std::optional<IsoParts> parseIsoParts(std::string_view text) {
  std::string_view s = trim(text);
  size_t i = 0;
  int y = 0, mo = 0, d = 0;
  // Each bounds test must come before its s[i++], since the text may end after any field.
  if (!readDigits(s, i, 4, y) || i >= s.size() || s[i++] != '-' || !readDigits(s, i, 2, mo) ||
      i >= s.size() || s[i++] != '-' || !readDigits(s, i, 2, d))
    return std::nullopt;
  if (!isCalendarDate(y, mo, d)) return std::nullopt;
  const int64_t days = daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
  IsoParts out{Time(microseconds(days * 86'400'000'000LL)), true, y, mo, d};
  if (i == s.size()) return out;
  if (s[i] != 'T' && s[i] != 't' && s[i] != ' ') return std::nullopt;
  ++i;
  int hh, mm, ss = 0;
  if (!readDigits(s, i, 2, hh) || i >= s.size() || s[i++] != ':' || !readDigits(s, i, 2, mm))
    return std::nullopt;
  int64_t micros = 0;
  if (i < s.size() && s[i] == ':') {
    ++i;
    if (!readDigits(s, i, 2, ss)) return std::nullopt;
    if (i < s.size() && s[i] == '.') {
      ++i;
      int n = 0;
      int64_t scale = 100000;
      while (i < s.size() && digit(s[i])) {
        // Digits beyond the sixth are counted but dropped, not rounded: ".1234567" gives 123456
        // microseconds, and ".5" gives 500000.
        if (n < 6) {
          micros += (s[i] - '0') * scale;
          scale /= 10;
        }
        ++n;
        ++i;
      }
      if (n < 1 || n > 9) return std::nullopt;
    }
  }
  if (hh > 23 || mm > 59 || ss > 59) return std::nullopt;
  int64_t offsetMinutes = 0;
  // Text without a zone is counted as UTC, and hasZone is what tells it apart from text ending in
  // Z.
  if (i < s.size()) {
    char z = s[i];
    out.hasZone = true;
    if (z == 'Z' || z == 'z') {
      ++i;
    } else if (z == '+' || z == '-') {
      ++i;
      int oh, om = 0;
      if (!readDigits(s, i, 2, oh)) return std::nullopt;
      // The minutes of an offset and their colon are optional, so "+05", "+0530" and "+05:30" are
      // all read.
      if (i < s.size()) {
        if (s[i] == ':') ++i;
        if (!readDigits(s, i, 2, om)) return std::nullopt;
      }
      if (oh > 23 || om > 59) return std::nullopt;
      offsetMinutes = (oh * 60 + om) * (z == '-' ? -1 : 1);
    } else {
      return std::nullopt;
    }
  }
  if (i != s.size()) return std::nullopt;
  // The offset is subtracted because local time east of UTC runs ahead: 12:00+02:00 is 10:00 UTC.
  const int64_t secs = days * 86400 + hh * 3600 + mm * 60 + ss - offsetMinutes * 60;
  out.time = Time(microseconds(secs * 1'000'000 + micros));
  out.dateOnly = false;
  return out;
}

std::optional<Time> parseIso(std::string_view text) {
  auto p = parseIsoParts(text);
  if (!p) return std::nullopt;
  return p->time;
}

Civil utcCivil(Time t) {
  const int64_t us = t.time_since_epoch().count();
  int64_t secs = us / 1'000'000;
  // One microsecond before the epoch divides to second 0, so this step moves it to second -1,
  // which is 23:59:59 on 1969-12-31.
  if (us % 1'000'000 < 0) --secs;
  int64_t days = secs / 86400;
  int64_t rem = secs % 86400;
  if (rem < 0) {
    rem += 86400;
    --days;
  }
  CivilDate c = civilFromDays(days);
  return {static_cast<int>(c.year),     static_cast<int>(c.month),         static_cast<int>(c.day),
          static_cast<int>(rem / 3600), static_cast<int>(rem % 3600 / 60), static_cast<int>(rem % 60)};
}

std::string isoUtc(Time t, int fractionDigits) {
  const Civil c = utcCivil(t);
  std::string out;
  out.reserve(32);
  int64_t y = c.year;
  // put2 can write only 0 to 99, so years outside four digits are written as plain numbers.
  if (y < 0 || y > 9999) {
    out += std::to_string(y);
  } else {
    put2(out, static_cast<int>(y / 100));
    put2(out, static_cast<int>(y % 100));
  }
  out.push_back('-');
  put2(out, c.month);
  out.push_back('-');
  put2(out, c.day);
  out.push_back('T');
  put2(out, c.hour);
  out.push_back(':');
  put2(out, c.minute);
  out.push_back(':');
  put2(out, c.second);
  if (fractionDigits > 0) {
    if (fractionDigits > 6) fractionDigits = 6;
    int64_t us = t.time_since_epoch().count() % 1'000'000;
    // Matches the rounding down in utcCivil: at -1 microsecond the seconds read 59 and the
    // fraction 999999.
    if (us < 0) us += 1'000'000;
    char digits[7];
    for (int k = 5; k >= 0; --k) {
      digits[k] = static_cast<char>('0' + us % 10);
      us /= 10;
    }
    out.push_back('.');
    // Keeps the leading digits, so a shorter fraction is cut and never carries into the seconds.
    out.append(digits, static_cast<size_t>(fractionDigits));
  }
  out.push_back('Z');
  return out;
}

Time fromEpochMs(double ms) {
  // NaN is the one value unequal to itself. It maps to the epoch here because clamp would not
  // remove it before llround.
  if (!(ms == ms)) return Time(microseconds(0));
  // Saturated at about ±12,700 years, so differences of two instants never overflow.
  ms = std::clamp(ms, -4e14, 4e14);
  return Time(microseconds(static_cast<int64_t>(std::llround(ms * 1000.0))));
}

Civil localCivil(Time t) {
  const int64_t us = t.time_since_epoch().count();
  std::time_t secs = static_cast<std::time_t>(us / 1'000'000 - (us % 1'000'000 < 0 ? 1 : 0));
  std::tm tm{};
  // If the system cannot convert the instant, the UTC fields are returned instead.
  if (!localtime_r(&secs, &tm)) return utcCivil(t);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::string_view monthAbbrev(int month) {
  static constexpr std::string_view kNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (month < 1 || month > 12) return "";
  return kNames[month - 1];
}

// Chooses the format by trimmed length: 8 is YYYYMMDD, 10 is year first with matching '-' or '/',
// or month first with '/', and longer text must pass parseIsoParts. So "01/02/2024" becomes
// 2024-01-02.
std::optional<std::string> normaliseDate(std::string_view text) {
  std::string_view s = trim(text);
  int y = 0, m = 0, d = 0;
  size_t i = 0;
  auto make = [&]() -> std::optional<std::string> {
    if (!isCalendarDate(y, m, d)) return std::nullopt;
    std::string out(10, '0');
    out[0] = static_cast<char>('0' + y / 1000);
    out[1] = static_cast<char>('0' + y / 100 % 10);
    out[2] = static_cast<char>('0' + y / 10 % 10);
    out[3] = static_cast<char>('0' + y % 10);
    out[4] = '-';
    out[5] = static_cast<char>('0' + m / 10);
    out[6] = static_cast<char>('0' + m % 10);
    out[7] = '-';
    out[8] = static_cast<char>('0' + d / 10);
    out[9] = static_cast<char>('0' + d % 10);
    return out;
  };
  if (s.size() == 8) {
    if (readDigits(s, i, 4, y) && readDigits(s, i, 2, m) && readDigits(s, i, 2, d)) return make();
    return std::nullopt;
  }
  if (s.size() == 10) {
    i = 0;
    if (readDigits(s, i, 4, y) && (s[4] == '-' || s[4] == '/') && s[7] == s[4]) {
      i = 5;
      // Setting i to 8 steps over the second separator, which was already compared with the first.
      if (readDigits(s, i, 2, m) && (i = 8, readDigits(s, i, 2, d))) return make();
      return std::nullopt;
    }
    i = 0;
    if (readDigits(s, i, 2, m) && s[2] == '/' && s[5] == '/') {
      i = 3;
      if (readDigits(s, i, 2, d) && (i = 6, readDigits(s, i, 4, y))) return make();
    }
    return std::nullopt;
  }
  if (s.size() > 10) {
    auto p = parseIsoParts(s);
    if (!p) return std::nullopt;
    // Takes the date as written, so a zone offset does not move it to a neighbouring day.
    y = p->year;
    m = p->month;
    d = p->day;
    return make();
  }
  return std::nullopt;
}

Time systemLocalToUtc(Time civilAsUtc) {
  const int64_t us = civilAsUtc.time_since_epoch().count();
  // tm holds whole seconds, so the fraction is set aside, made non-negative to fit the
  // rounded-down seconds, and added back at the end.
  int64_t micros = us % 1'000'000;
  if (micros < 0) micros += 1'000'000;
  const Civil c = utcCivil(civilAsUtc);
  std::tm tm{};
  tm.tm_year = c.year - 1900;
  tm.tm_mon = c.month - 1;
  tm.tm_mday = c.day;
  tm.tm_hour = c.hour;
  tm.tm_min = c.minute;
  tm.tm_sec = c.second;
  // A negative value makes mktime work out for itself whether daylight saving time applies at that
  // local time.
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  return Time(std::chrono::microseconds(static_cast<int64_t>(t) * 1'000'000 + micros));
}

}  // namespace tn
