/*
 * Carries engine failures as exceptions with a status code and makes foreign bytes fit to show as
 * text. utf8Lossy walks its input with sequenceLength, copying well-formed sequences and replacing
 * the rest, so its result is valid UTF-8.
 */
#include "tn_engine/engine_error.h"

namespace tn {

namespace {

std::string textOf(int32_t code, const std::string& message) {
  return message.empty() ? "Engine error " + std::to_string(code) : message;
}

// Length of the well-formed UTF-8 sequence at s[i], or 0 when it is malformed (overlong forms,
// surrogates and values above U+10FFFF included).
std::size_t sequenceLength(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return 1;
  std::size_t len;
  // The range allowed for the second byte. The narrowed limits below do the special work: after E0
  // it starts at A0, which bars overlong forms, and after ED it ends at 9F, which bars surrogates.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  if (b(i + 1) < lo || b(i + 1) > hi) return 0;
  for (std::size_t k = 2; k < len; ++k) {
    if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
  }
  return len;
}

}  // namespace

// The base class is built before message_ takes the string, so the move is harmless. message_
// stays empty when none was given, while what() then shows the code.
EngineException::EngineException(int32_t code, std::string message)
    : std::runtime_error(textOf(code, message)), code_(code), message_(std::move(message)) {}

std::string utf8Lossy(const char* text) {
  return text == nullptr ? std::string() : utf8Lossy(std::string_view(text));
}

std::string utf8Lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t len = sequenceLength(bytes, i);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      // Skips one byte only, so a valid character after a broken one survives: C3 28 becomes
      // U+FFFD followed by "(".
      ++i;
    } else {
      out.append(bytes.substr(i, len));
      i += len;
    }
  }
  return out;
}

void throwLengthMismatch(std::string_view operation) {
  throw EngineException(-2, std::string(operation) + ": input lists differ in length");
}

}  // namespace tn
