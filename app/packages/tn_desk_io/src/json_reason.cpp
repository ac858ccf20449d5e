/*
 * Explains why a JSON text was refused by parsing it again with a reader that stores only the
 * error's position; if this second parse succeeds, the depth limit is given as the reason.
 */
#include "json_reason.h"

#include "tn_core/json.h"

namespace tn::desk_io {

namespace {

// A SAX reader that builds nothing and keeps the place of the first syntax error.
struct ErrorPlace : nlohmann::json_sax<Json> {
  std::size_t byte = 0;
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  // Returning false ends the parse, so byte keeps the first error. The parser's own message is
  // ignored because it can quote the text.
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) override {
    byte = position;
    return false;
  }
};

}  // namespace

std::string jsonFailureReason(std::string_view text) {
  ErrorPlace place;
  // No exception is thrown on bad syntax; the result and place.byte carry the outcome.
  const bool parsed = Json::sax_parse(text, &place, Json::input_format_t::json, false);
  return parsed ? std::string("nested more than 512 levels deep")
                : "syntax error at byte " + std::to_string(place.byte);
}

}  // namespace tn::desk_io
