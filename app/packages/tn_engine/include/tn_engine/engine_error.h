// Failures of engine calls, and the library's texts turned into valid UTF-8.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tn {

// App-side codes; the library never returns them.
inline constexpr int32_t kEngineUnusable = -10;  // the library cannot be opened or has the wrong interface
inline constexpr int32_t kEngineNoExport = -11;  // an export the operation needs is missing

class EngineException : public std::runtime_error {
 public:
  EngineException(int32_t code, std::string message);
  int32_t code() const { return code_; }
  const std::string& message() const { return message_; }

 private:
  int32_t code_;
  std::string message_;
};

// The bytes as UTF-8, each malformed sequence replaced by U+FFFD; "" for NULL.
std::string utf8Lossy(const char* text);
std::string utf8Lossy(std::string_view bytes);

// EngineException(-2, "<operation>: input lists differ in length").
[[noreturn]] void throwLengthMismatch(std::string_view operation);

}  // namespace tn
