// The desk's number, money, percentage and time texts, its text form of any value and the sign tone. Every
// function takes any JSON value (or none) and never fails: what does not read gives "—", none or "null".
#pragma once

#include <optional>
#include <string>

#include "tn_core/json.h"
#include "tn_core/time.h"

namespace tn::fenwold {

// A JSON number, or a numeric text with ASCII white space around it; none when not finite.
std::optional<double> num(const Json* v);
inline std::optional<double> num(const Json& v) { return num(&v); }
// The value when it is an object, else an empty object.
const Json& obj(const Json* v);
inline const Json& obj(const Json& v) { return obj(&v); }
// The value under key of an object (nullptr when missing or not an object).
inline const Json* at(const Json& o, std::string_view key) { return jFind(o, key); }

std::string fixedText(const Json* v, int decimals = 2);
std::string pct(const Json* v, int decimals);
std::string pct(std::optional<double> x, int decimals);
std::string usd(const Json* v, bool sign = false);
std::string usd(std::optional<double> x, bool sign = false);
// "-$" + compact magnitude for a negative value, else "$" + compact value.
std::string usdShort(double x);

enum class DeskTone { none, ok, bad };
DeskTone toneOf(const Json* v);
DeskTone toneOf(std::optional<double> x);

// A text itself; flags "true"/"false"; integers their digits; other numbers their shortest form with ".0"
// on whole values and an exponent from 1e21 up and below 1e-6; lists and objects compact JSON; none "null".
std::string deskText(const Json* v);
// The same with a default for a missing value.
std::string deskTextOr(const Json* v, std::string_view missing);

// A time as New York clock time "HH:MM:SS ET"; "—" for none; a text that does not read comes back as it is.
// A text without a zone is the machine's local time.
std::string etTime(const Json* v);
// A desk time text as an instant (zone-less texts local), or none.
std::optional<Time> deskInstant(std::string_view text);

}  // namespace tn::fenwold

namespace tn::fenwold {
// Plain text comparison in UTF-16 code-unit order, over UTF-8 texts.
bool codeUnitLess(std::string_view a, std::string_view b);
}  // namespace tn::fenwold
