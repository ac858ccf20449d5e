/*
 * Builds the text of JSON members and repairs member text supplied by callers. Numbers become text
 * through std::to_chars, strings pass through the escaper, and both are joined to an escaped name.
 * The escaper walks its input by UTF-8 sequence, copying valid ones and replacing broken ones. The
 * sanitiser rewrites bare non-finite words, has the result parsed, and falls back on the escaper
 * when the parser refuses it. Nothing here keeps state between calls.
 */
#include "json_text.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "frame.h"

namespace tn {
namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// Length of the valid UTF-8 sequence at s[i], or 0 when the bytes there are not one.
std::size_t utf8_sequence(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return 1;
  std::size_t len;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  // Lead bytes C0 and C1 could only start overlong forms, and 80 to BF are continuation bytes, so
  // these fall through to 0.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;  // overlong
    if (b0 == 0xED) hi = 0x9F;  // UTF-16 surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;  // overlong
    if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  // Must come before the continuation bytes are read: a sequence cut off by the end of the text
  // counts as invalid.
  if (i + len > s.size()) return 0;
  auto b1 = static_cast<unsigned char>(s[i + 1]);
  if (b1 < lo || b1 > hi) return 0;
  for (std::size_t k = 2; k < len; ++k) {
    auto b = static_cast<unsigned char>(s[i + k]);
    if (b < 0x80 || b > 0xBF) return 0;
  }
  return len;
}

// Bytes of the maximal prefix of a valid sequence at s[i] (at least 1): replaced by one U+FFFD.
std::size_t invalid_prefix(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t len;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 1;
  }
  std::size_t k = 1;
  // Stops at the first byte that cannot continue the sequence, so that byte is examined afresh.
  // For E2 82 41, k reaches 2 and 41 breaks the loop: the two bytes become one U+FFFD and the
  // letter A survives.
  for (; k < len && i + k < s.size(); ++k) {
    auto b = static_cast<unsigned char>(s[i + k]);
    unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (b < l || b > h) break;
  }
  return k;
}

std::string number_text(double v, std::chars_format format, int precision) {
  if (!std::isfinite(v)) return "null";
  // The longest fixed text is a sign, 309 integer digits, a point and 6 decimals, 317 characters,
  // so the conversion cannot run out of room.
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, v, format, precision);
  return std::string(buf, r.ptr);
}

// Only the name is escaped here; value_text goes in as it stands and must already be a complete
// JSON value.
std::string member(const char* name, std::string_view value_text) {
  std::string out;
  out.reserve(value_text.size() + 8);
  out += '"';
  json_escape_append(out, name);
  out += "\":";
  out += value_text;
  return out;
}

// Folds ASCII capitals in a only, so b must be given in lowercase.
bool ieq(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

bool word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

}  // namespace

void json_escape_append(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          if (c < 0x20) {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    std::size_t len = utf8_sequence(text, i);
    if (len > 0) {
      out.append(text.data() + i, len);
      i += len;
    } else {
      out += kReplacement;
      // The step is at least 1, so the loop advances on every malformed byte.
      i += invalid_prefix(text, i);
    }
  }
}

std::string json_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  json_escape_append(out, text);
  return out;
}

std::string real_text(double v) {
  return number_text(v, std::chars_format::general, 17);
}
std::string fixed_text(double v) {
  return number_text(v, std::chars_format::fixed, 6);
}
// Has no finite check, unlike number_text: "inf" and "nan" come out as words, so the result suits
// messages but not JSON values.
std::string short_text(double v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
  return std::string(buf, static_cast<std::size_t>(r.ptr - buf));
}
std::string int_text(int64_t v) {
  // The longest value, INT64_MIN, takes 20 characters.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, static_cast<std::size_t>(r.ptr - buf));
}

std::string param_int_json(const char* name, int64_t v) {
  return member(name, int_text(v));
}
std::string param_real_json(const char* name, double v) {
  return member(name, real_text(v));
}
std::string param_fixed_json(const char* name, double v) {
  return member(name, fixed_text(v));
}
std::string param_text_json(const char* name, std::string_view v) {
  std::string quoted = "\"";
  json_escape_append(quoted, v);
  quoted += '"';
  return member(name, quoted);
}

bool json_valid(std::string_view text) {
  return nlohmann::json::accept(text);
}

std::string sanitize_params_fragment(std::string_view fragment) {
  std::string out;
  out.reserve(fragment.size());
  bool in_string = false;
  for (std::size_t i = 0; i < fragment.size();) {
    char c = fragment[i];
    if (in_string) {
      out += c;
      // An escape pair is copied whole, so the quote in \" does not end the string and nan or inf
      // inside strings stay untouched.
      if (c == '\\' && i + 1 < fragment.size()) {
        out += fragment[i + 1];
        i += 2;
        continue;
      }
      if (c == '"') in_string = false;
      ++i;
      continue;
    }
    if (c == '"') {
      in_string = true;
      out += c;
      ++i;
      continue;
    }
    // A bare word (with an optional sign): nan, inf and infinity in any case are not JSON.
    std::size_t start = i;
    std::size_t j = i;
    // Steps over the sign only when a word follows. For -inf, j points at the i while start stays
    // on the sign, so the whole token becomes null; -5 is copied with its sign.
    if ((c == '-' || c == '+') && j + 1 < fragment.size() && word_char(fragment[j + 1])) ++j;
    if (j < fragment.size() && word_char(fragment[j])) {
      std::size_t end = j;
      while (end < fragment.size() && word_char(fragment[end])) ++end;
      std::string_view word = fragment.substr(j, end - j);
      // Whole words are compared, so a longer word such as nano is left for the parser to judge.
      if (ieq(word, "nan") || ieq(word, "inf") || ieq(word, "infinity")) {
        out += "null";
      } else {
        out.append(fragment.data() + start, end - start);
      }
      i = end;
      continue;
    }
    out += c;
    ++i;
  }
  // The braces turn member text into an object for the check. An empty fragment gives {} and is
  // returned empty.
  std::string wrapped = "{";
  wrapped += out;
  wrapped += '}';
  if (json_valid(wrapped)) return out;
  debug_check(false, "tarnwick: params fragment is not valid JSON member text");
  // Built by appending: GCC 12 misreads `"..." + std::string&&` at -O3 as an overlapping copy.
  std::string quoted = "\"";
  // Quotes the caller's fragment, not the rewritten copy, so the record shows what was passed in.
  quoted += json_escape(fragment);
  quoted += '"';
  return member("invalid_fragment", quoted);
}

}  // namespace tn
