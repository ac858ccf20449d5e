// JSON text helpers of call records and certificates. Numbers go through std::to_chars only: the process
// locale (which Qt sets) never changes a digit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tn {

// Escapes text for a JSON string body: " and \ escaped, control characters as \b \f \n \r \t or \u00xx,
// every invalid UTF-8 sequence replaced by U+FFFD.
std::string json_escape(std::string_view text);
void json_escape_append(std::string& out, std::string_view text);

std::string param_int_json(const char* name, int64_t v);            // "name":123
std::string param_real_json(const char* name, double v);            // "name":<%.17g>  or "name":null
std::string param_fixed_json(const char* name, double v);           // "name":<%.6f>   or "name":null
std::string param_text_json(const char* name, std::string_view v);  // "name":"<escaped>"

// Text of a double as C-locale "%.17g" / "%.6f"; "null" when not finite.
std::string real_text(double v);
std::string fixed_text(double v);
// Numbers in a message: a double as C-locale "%g" (six significant digits, "inf" or "nan" when not finite),
// an integer in full.
std::string short_text(double v);
std::string int_text(int64_t v);

// Checks a params fragment (object members without braces, possibly empty): bare nan/inf tokens outside
// strings become null; a fragment that still is not valid member text becomes
// "invalid_fragment":"<escaped text>". Returns the text to store.
std::string sanitize_params_fragment(std::string_view fragment);

// True when text is one valid JSON value.
bool json_valid(std::string_view text);

}  // namespace tn
