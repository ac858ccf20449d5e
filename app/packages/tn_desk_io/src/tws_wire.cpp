/*
 * Turns typed fields into length-prefixed TWS messages and received bytes back into lists of text
 * fields. On the way out, message checks the id, ends each encoded field with a zero byte and has
 * frame add the length. On the way in, FrameDecoder keeps a buffer and a read position: feed
 * appends pieces of any size, and next takes out one complete frame per call. A length over the
 * limit sets the failure text and empties the buffer.
 */
#include "tn_desk_io/tws_wire.h"

#include <charconv>
#include <cmath>

#include "tn_data/parquet/utf8.h"

namespace tn::live::tws {

std::string wireDouble(double x) {
  if (!std::isfinite(x)) throw std::invalid_argument("A TWS number must be finite.");
  char buf[400];  // the longest fixed form of a double is about 330 characters
  const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
  std::string out(buf, res.ptr);
  // Fixed form writes a whole double without a point, so 2 becomes "2" and then "2.0".
  if (out.find('.') == std::string::npos) out += ".0";
  return out;
}

std::string encodeField(const Field& field) {
  struct Visit {
    std::string operator()(std::monostate) const { return {}; }
    std::string operator()(bool b) const { return b ? "1" : "0"; }
    std::string operator()(std::int64_t n) const { return std::to_string(n); }
    std::string operator()(double d) const { return wireDouble(d); }
    std::string operator()(const std::string& s) const {
      // A zero byte ends a field on the wire, so one inside the text would split it in two and
      // shift the fields after it.
      if (s.find('\0') != std::string::npos)
        throw std::invalid_argument("A TWS text field cannot hold a zero byte.");
      return s;
    }
  };
  return std::visit(Visit{}, field);
}

std::string frame(std::string_view payload) {
  if (payload.size() > 0xffffffffu) throw std::length_error("A TWS frame cannot exceed 4 GiB.");
  const auto n = static_cast<std::uint32_t>(payload.size());
  std::string out;
  out.reserve(4 + payload.size());
  // The length goes out highest byte first and does not count its own four bytes: a payload of 300
  // bytes starts with 0, 0, 1, 44.
  out.push_back(static_cast<char>((n >> 24) & 0xff));
  out.push_back(static_cast<char>((n >> 16) & 0xff));
  out.push_back(static_cast<char>((n >> 8) & 0xff));
  out.push_back(static_cast<char>(n & 0xff));
  out.append(payload);
  return out;
}

std::string handshakeBytes() {
  // The explicit length 4 keeps the zero byte after "API", which a plain C string would lose. Only
  // the version range is framed; the prefix goes out bare.
  return std::string("API\0", 4) + frame("v100..163");
}

void checkSendable(const std::vector<Field>& fields) {
  std::optional<std::int64_t> id;
  std::string shown = "?";
  if (!fields.empty()) {
    if (const auto* n = std::get_if<std::int64_t>(&fields[0])) {
      id = *n;
    } else if (const auto* s = std::get_if<std::string>(&fields[0])) {
      std::int64_t v = 0;
      const auto r = std::from_chars(s->data(), s->data() + s->size(), v);
      // The whole text must be read as the number: "1x" stops before its end and leaves the id
      // empty.
      if (r.ec == std::errc() && r.ptr == s->data() + s->size()) id = v;
    }
    shown = id ? std::to_string(*id) : encodeField(fields[0]);
  }
  static constexpr std::int64_t kReadOnly[] = {1, 2, 9, 59, 71, 78};
  // An empty id equals none of these, so an empty message, or one whose first field is a flag, a
  // double or other text, is refused.
  for (std::int64_t allowed : kReadOnly)
    if (id == allowed) return;
  throw IbkrTwsError("refused: message " + shown + " is not a read-only request");
}

std::string message(const std::vector<Field>& fields) {
  checkSendable(fields);
  std::string payload;
  for (const Field& f : fields) {
    payload += encodeField(f);
    payload.push_back('\0');
  }
  return frame(payload);
}

std::vector<std::string> splitFields(std::string_view payload) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t zero = payload.find('\0', start);
    if (zero == std::string_view::npos) {
      fields.emplace_back(payload.substr(start));
      break;
    }
    fields.emplace_back(payload.substr(start, zero - start));
    start = zero + 1;
  }
  // The zero that ends the last field leaves one empty piece behind it. Just that piece is
  // dropped: "a", zero, zero gives "a" and an empty field, and an empty payload gives no fields.
  if (!fields.empty() && fields.back().empty()) fields.pop_back();
  return fields;
}

void FrameDecoder::feed(std::string_view bytes) {
  if (failed()) return;
  // Drop what has been consumed once it is most of the buffer, so a long session keeps a small buffer.
  if (pos_ > 0 && pos_ >= buffer_.size() / 2) {
    buffer_.erase(0, pos_);
    pos_ = 0;
  }
  buffer_.append(bytes);
}

std::optional<std::vector<std::string>> FrameDecoder::next() {
  if (failed() || buffered() < 4) return std::nullopt;
  const auto* p = reinterpret_cast<const unsigned char*>(buffer_.data() + pos_);
  const std::uint32_t length = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
                               (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
  // Tested before waiting for the payload, so an oversized length is refused from its four header
  // bytes alone.
  if (length > kMaxFrameBytes) {
    failure_ = "TWS sent a frame of " + std::to_string(length) +
               " bytes, more than Tarnwick reads (16 MB); the connection was closed.";
    buffer_.clear();
    pos_ = 0;
    return std::nullopt;
  }
  // Nothing is consumed for a partial frame; the next call reads the same header again. The
  // subtraction cannot wrap, since at least four bytes are buffered here.
  if (buffered() - 4 < length) return std::nullopt;
  const std::string_view payload(buffer_.data() + pos_ + 4, length);
  std::vector<std::string> fields = splitFields(sanitizeUtf8(payload));
  pos_ += 4 + length;
  return fields;
}

}  // namespace tn::live::tws
