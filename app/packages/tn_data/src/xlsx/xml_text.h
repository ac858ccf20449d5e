// Text for XML parts: escaped, and valid whatever the input holds.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tn::xml {

// Appends text escaped for element content (& < >) or, with attribute, also ". Malformed UTF-8 and the
// characters XML 1.0 forbids become U+FFFD; a literal _xHHHH_ gets its underscore written as _x005F_.
void appendEscaped(std::string& out, std::string_view text, bool attribute = false);
// UTF-16 units of the text as appendEscaped writes it (malformed parts counted as U+FFFD).
size_t utf16Length(std::string_view text);
// True when the text needs xml:space="preserve" (leading or trailing white space, or a line break).
bool needsPreserve(std::string_view text);

}  // namespace tn::xml
