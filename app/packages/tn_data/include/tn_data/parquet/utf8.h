// UTF-8 with malformed sequences replaced by U+FFFD (one replacement per maximal invalid subpart).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tn {

// The next code point at p (p advances past it); U+FFFD for a malformed subpart. p < end.
uint32_t nextCodePoint(const unsigned char*& p, const unsigned char* end);
void appendCodePoint(std::string& out, uint32_t cp);
// Appends in to out, valid UTF-8 unchanged and each malformed subpart as U+FFFD.
void appendUtf8Sanitized(std::string& out, std::string_view in);
std::string sanitizeUtf8(std::string_view in);

}  // namespace tn
