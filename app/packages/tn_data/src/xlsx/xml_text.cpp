/*
 * Escapes UTF-8 text for XML in one pass, and tells how long a reader will find the text and
 * whether its white space needs protecting. appendEscaped handles ASCII bytes in a switch and
 * hands the rest to nextCodePoint, which moves the pointer on. Nothing is kept between calls.
 */
#include "xml_text.h"

#include "tn_data/parquet/utf8.h"

namespace tn::xml {

namespace {

// What is refused here is below 0x20 or is 0xFFFE or 0xFFFF, so it fits the four digits that
// appendWorkbookEscape writes.
bool allowed(uint32_t cp) {
  if (cp < 0x20) return cp == 0x09 || cp == 0x0A || cp == 0x0D;
  return cp != 0xFFFE && cp != 0xFFFF;
}

bool isHex(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// _xHHHH_ at s[i]: spreadsheet programs would decode it as an escaped character.
bool escapeLike(std::string_view s, size_t i) {
  // The pattern takes seven bytes, i to i + 6, so the length is tested before any of them is read.
  if (i + 7 > s.size() || s[i] != '_' || (s[i + 1] != 'x' && s[i + 1] != 'X') || s[i + 6] != '_')
    return false;
  for (size_t k = 2; k < 6; ++k)
    if (!isHex(static_cast<unsigned char>(s[i + k]))) return false;
  return true;
}

// A character XML cannot carry, as the workbook's own escape _xHHHH_ (upper-case digits, as readers expect),
// which spreadsheet programs turn back into the character.
void appendWorkbookEscape(std::string& out, uint32_t cp) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += "_x";
  // Highest digit first: 0x0B gives 0, 0, 0, B and so _x000B_.
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(cp >> shift) & 0xF];
  out += '_';
}

}  // namespace

void appendEscaped(std::string& out, std::string_view text, bool attribute) {
  const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
  const auto* p = begin;
  const auto* end = p + text.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      switch (c) {
        case '&':
          out += "&amp;";
          break;
        case '<':
          out += "&lt;";
          break;
        case '>':
          out += "&gt;";
          break;
        case '"':
          out += attribute ? "&quot;" : "\"";
          break;
        case '_':
          // Escaping the first underscore is enough: _x0041_ becomes _x005F_x0041_, which decodes
          // to the literal _x0041_ and not to A.
          out += escapeLike(text, static_cast<size_t>(p - begin)) ? "_x005F_" : "_";
          break;
        case '\t':
        case '\n':
          if (attribute) {
            out += c == '\t' ? "&#9;" : "&#10;";
          } else {
            out += static_cast<char>(c);
          }
          break;
        case '\r':
          // A reader turns a raw CR, and CR LF, into LF; a character reference stays CR.
          out += "&#13;";
          break;
        default:
          if (c >= 0x20)
            out += static_cast<char>(c);
          else if (attribute)
            appendCodePoint(out, 0xFFFD);
          else
            appendWorkbookEscape(out, c);
      }
      ++p;
      continue;
    }
    const unsigned char* start = p;
    uint32_t cp = nextCodePoint(p, end);
    // The bytes from start to p are copied as they stand unless they decoded to U+FFFD: the input
    // may then have been malformed, so the character is written afresh.
    if (!allowed(cp) && !attribute)
      appendWorkbookEscape(out, cp);
    else if (!allowed(cp) || cp == 0xFFFD)
      appendCodePoint(out, 0xFFFD);
    else
      out.append(reinterpret_cast<const char*>(start), static_cast<size_t>(p - start));
  }
}

size_t utf16Length(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  size_t n = 0;
  while (p < end) {
    if (*p < 0x80) {
      ++p;
      ++n;
      continue;
    }
    // Code points from 0x10000 up take a surrogate pair: four bytes of UTF-8 there count as 2.
    n += nextCodePoint(p, end) >= 0x10000 ? 2 : 1;
  }
  return n;
}

bool needsPreserve(std::string_view text) {
  if (text.empty()) return false;
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  // A tab or space counts at either end only, a line break anywhere.
  return ws(text.front()) || ws(text.back()) || text.find('\n') != std::string_view::npos ||
         text.find('\r') != std::string_view::npos;
}

}  // namespace tn::xml
