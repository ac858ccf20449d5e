// Text for XML parts: escaped, and valid whatever the input holds.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tn::xml {

// Appends text escaped for element content (& < >, CR as &#13;) or, with attribute, also " and tab, LF
// and CR as references, so that every string reads back as it was. In content the characters XML 1.0 forbids
// (the other controls, U+FFFE, U+FFFF) are written as the workbook's _xHHHH_ and a literal _xHHHH_ gets its
// underscore written as _x005F_; in an attribute they become U+FFFD. Malformed UTF-8 becomes U+FFFD.
void appendEscaped(std::string& out, std::string_view text, bool attribute = false);
// UTF-16 units of the text as a reader gets it back (malformed parts counted as U+FFFD).
size_t utf16Length(std::string_view text);
// True when the text needs xml:space="preserve" (leading or trailing white space, or a line break).
bool needsPreserve(std::string_view text);

}  // namespace tn::xml
