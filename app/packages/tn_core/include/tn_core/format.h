// The one set of number, size, duration and time formatters. Numbers become text only through
// std::to_chars, so the process locale never changes a digit.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "tn_core/json.h"
#include "tn_core/time.h"

namespace tn {

// The exact decimal value of x rounded to `decimals` places, ties away from zero; "-" for a negative
// value (also "-0.00"), none for negative zero; never an exponent.
std::string tnFixed(double x, int decimals);
// d.ddd e±x with fractionDigits digits after the point, rounded ties away from zero on the exact value.
std::string tnExp(double x, int fractionDigits);

// A value as the formatters see it: none, a number, a text, or another JSON value (shown by textForm).
struct FmtValue {
  enum class Kind { None, Number, Text, Other } kind = Kind::None;
  double number = 0;
  std::string text;

  FmtValue() = default;
  template <class N>
  requires(std::is_arithmetic_v<N> && !std::same_as<N, bool>) FmtValue(N v)
      : kind(Kind::Number), number(static_cast<double>(v)) {}
  FmtValue(std::string_view t) : kind(Kind::Text), text(t) {}
  FmtValue(const char* t) : kind(Kind::Text), text(t) {}
  FmtValue(const std::string& t) : kind(Kind::Text), text(t) {}
  FmtValue(std::optional<double> v) : kind(v ? Kind::Number : Kind::None), number(v ? *v : 0) {}
  FmtValue(std::nullopt_t) {}
  template <class J>
  requires std::same_as<J, Json> FmtValue(const J& j) {
    if (j.is_number()) {
      kind = Kind::Number;
      number = j.template get<double>();
    } else if (j.is_string()) {
      kind = Kind::Text;
      text = j.template get<std::string>();
    } else if (!j.is_null() && !j.is_discarded()) {
      kind = Kind::Other;
      text = textForm(j);
    }
  }
};

std::string tnInt(const FmtValue& v);
std::string tnNum(const FmtValue& v, int digits);
std::string tnPct(const FmtValue& v, int digits = 2);
std::string tnCompact(double x);
std::string tnCompactInt(double x);
std::string tnBytes(const FmtValue& v);
std::string tnDur(const FmtValue& seconds);

// A time from a value: a number is epoch milliseconds (UTC), a text an ISO 8601 text.
std::optional<Time> tnDate(const FmtValue& v);
// Local "Mmm d, yyyy, HH:mm"; the raw text when it does not read; "" for none. A date-only text shows its
// own date at 00:00.
std::string tnWhen(const FmtValue& v);
std::string tnWhen(Time t);
std::string tnShortWhen(const FmtValue& v, Time now = systemNow());
std::string tnShortWhen(Time t, Time now = systemNow());
std::string tnDay(const FmtValue& v);
std::string tnDay(Time t);
std::string tnAgo(const FmtValue& v, Time now = systemNow());
std::string tnAgo(Time t, Time now = systemNow());

// Linear interpolation between the sorted values around (n − 1) × p; NaN values are dropped first.
std::optional<double> tnPercentile(std::vector<double> values, double p);

// Desk number formats.
std::string fmtInt(int64_t n);
std::string fmtInt(double x);
std::string fmtNum(std::optional<double> x, int decimals);
std::string fmtPct(std::optional<double> x, int decimals = 2);

// Digits grouped in threes by "," (a leading "-" kept): "1234567" → "1,234,567".
std::string groupThousands(std::string_view digits);

}  // namespace tn
