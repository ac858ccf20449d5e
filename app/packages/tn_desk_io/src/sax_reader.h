// What the streaming readers of outside JSON share: the value types nlohmann's parser hands a handler, and
// the flag a syntax error sets (the parse stops there). A reader derives from it and adds its own events.
#pragma once

#include <cstddef>
#include <string>

#include "tn_core/json.h"

namespace tn::desk_io {

struct SaxReader {
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  bool failed = false;  // a syntax error, or whatever else the reader refuses

  template <class E>
  bool parse_error(std::size_t, const std::string&, const E&) {
    failed = true;
    return false;
  }
};

}  // namespace tn::desk_io
