// Tolerant reading of decoded JSON: getters never throw, whatever the value holds.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tn {

using Json = nlohmann::ordered_json;

// A text gives itself; an integer its digits; a double the shortest text that reads back, whole values
// without ".0"; flags "true"/"false"; null ""; lists and maps their compact JSON text.
std::string textForm(const Json& v);

// Numeric text: blanks and tabs trimmed, an optional sign, digits with an optional fraction (one digit at
// least), an optional exponent, nothing else. Overflow reads as an infinity, underflow as zero.
std::optional<double> parseNumericText(std::string_view text);
// The same reading into `out` (left as it was when false): for loops over millions of cells, where the
// optional's round trip through memory costs as much as the reading.
bool readNumericText(std::string_view text, double& out);
// The shape of nearly every number cell of a chain, read without trimming: an optional sign and at most 19
// digits with an optional point, nothing else (no blank). The same double as readNumericText; false (and
// `out` untouched) for any other text, which the caller then reads the general way.
bool readPlainDecimal(std::string_view text, double& out);
// The same grammar without an exponent or fraction: a whole number that fits 64 bits.
std::optional<int64_t> parseWholeText(std::string_view text);

std::optional<std::string> jText(const Json& obj, std::string_view key);
std::string jTextOr(const Json& obj, std::string_view key, std::string_view fallback);
std::optional<double> jNum(const Json& obj, std::string_view key);
std::optional<int64_t> jWhole(const Json& obj, std::string_view key);
bool jFlag(const Json& obj, std::string_view key);
const Json& jObject(const Json& obj, std::string_view key);
const Json& jList(const Json& obj, std::string_view key);

// The value under key, or nullptr when obj is not a map or lacks the key.
const Json* jFind(const Json& obj, std::string_view key);
// A number's value, or a numeric text's; none for anything else.
std::optional<double> numberOf(const Json& v);
// A number truncated toward zero (a numeric text parsed first); none for anything else or out of range.
std::optional<int64_t> wholeOf(const Json& v);

// Decodes untrusted JSON text with nesting bounded by maxDepth (lists and maps inside each other); none when
// the text does not decode or nests deeper. The one way outside bytes become Json: iterative, so a hostile
// reply cannot exhaust the stack, and linear in the text (a map of n keys costs n steps, not n^2). A key
// repeated in a map keeps its first place and its last value. Safe from any thread, concurrently; a text
// of a megabyte or more may be read on several threads of its own (threadBudget()).
std::optional<Json> parseJsonBounded(std::string_view text, int maxDepth = 512);

// Why a text did not decode: the byte where reading stopped, counted from 1 (0 when the failure has no
// place: a number out of range, or nesting deeper than the bound), and the reader's explanation.
struct JsonFailure {
  std::size_t byte = 0;
  std::string explanation;
};
// The same decoding, with the reason filled in when there is no value.
std::optional<Json> parseJsonBounded(std::string_view text, JsonFailure& why, int maxDepth = 512);

const Json& emptyJsonObject();
const Json& emptyJsonList();

}  // namespace tn
