/*
 * Turns a list of legs into a short text that can be pasted elsewhere. positionJson looks up each
 * leg's quote and writes the JSON by hand, base64Url encodes those bytes, and positionCode adds
 * the prefix. Field order and number format are fixed by the code, so equal input gives equal
 * text.
 */
#include "position_code.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace tn::workspace {

namespace {

void str(std::string& out, std::string_view s) {
  static const char hex[] = "0123456789abcdef";
  out += '"';
  // The unsigned type matters: as a signed char, a UTF-8 byte from 0x80 up would be negative and
  // fall into the control-character branch. Such bytes are copied unchanged.
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

void num(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  std::string t(buf, r.ptr);
  // to_chars writes the shortest text that reads back to the same value, so 100 comes out as "100"
  // and becomes "100.0", while "102.5" and exponent forms stay as they are.
  if (t.find_first_of(".en") == std::string::npos) t += ".0";
  out += t;
}

}  // namespace

std::string positionJson(const Dataset& d, std::span<const Leg> legs) {
  std::string out = "{\"v\":1,\"u\":";
  bool first = true;
  for (const Leg& l : legs) {
    const Quote* q = legQuote(d, l);
    if (q == nullptr) continue;
    // The underlying is written once, from the first leg that has a quote; the header and the
    // opening of the list depend on it.
    if (first) {
      str(out, q->underlying);
      out += ",\"l\":[";
    } else {
      out += ',';
    }
    first = false;
    out += "{\"c\":";
    str(out, q->label());
    out += ",\"k\":";
    num(out, q->strike);
    out += ",\"e\":";
    str(out, q->expiry);
    out += ",\"r\":";
    out += q->call ? "\"C\"" : "\"P\"";
    out += ",\"q\":" + std::to_string(l.qty) + "}";
  }
  if (first) throw std::invalid_argument("A position code needs at least one leg.");
  return out + "]}";
}

std::string base64Url(std::string_view b) {
  static const char a[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::size_t i = 0;
  // Adding to i instead of subtracting from the size avoids unsigned wrap-around on input shorter
  // than two bytes.
  for (; i + 2 < b.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(b[i]) << 16) | (static_cast<unsigned char>(b[i + 1]) << 8) |
                       static_cast<unsigned char>(b[i + 2]);
    out += a[v >> 18];
    out += a[(v >> 12) & 63];
    out += a[(v >> 6) & 63];
    out += a[v & 63];
  }
  // Without padding, one leftover byte gives two characters and two give three; the missing low
  // bits are zero.
  const std::size_t rest = b.size() - i;
  if (rest == 1) {
    const unsigned v = static_cast<unsigned char>(b[i]) << 16;
    out += a[v >> 18];
    out += a[(v >> 12) & 63];
  } else if (rest == 2) {
    const unsigned v = (static_cast<unsigned char>(b[i]) << 16) | (static_cast<unsigned char>(b[i + 1]) << 8);
    out += a[v >> 18];
    out += a[(v >> 12) & 63];
    out += a[(v >> 6) & 63];
  }
  return out;
}

std::string positionCode(const Dataset& d, std::span<const Leg> legs) {
  return "TNP1:" + base64Url(positionJson(d, legs));
}

}  // namespace tn::workspace
