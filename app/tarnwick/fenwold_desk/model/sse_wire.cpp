/*
 * Parses a server-sent-event body incrementally, with all progress held in the parser so a chunk
 * may stop anywhere. Feeding first settles the byte-order mark, then splits the bytes into lines
 * while checking UTF-8 and size. Each finished line updates the pending event, and a blank line
 * hands that event to the sink. A failure or a "bye" event is final, and later input is ignored.
 */
#include "sse_wire.h"

#include <charconv>

namespace tn::sse {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Uses a larger unit only for exact multiples, so 1048576 reads "1 MiB" but 1536 reads "1536
// bytes".
std::string sizeText(std::size_t n) {
  char buf[32];
  const auto write = [&](std::size_t v, const char* unit) {
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr) + unit;
  };
  if (n >= (std::size_t(1) << 20) && n % (std::size_t(1) << 20) == 0) return write(n >> 20, " MiB");
  if (n >= 1024 && n % 1024 == 0) return write(n >> 10, " KiB");
  return write(n, " bytes");
}

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

}  // namespace

Parser::Parser(Limits limits) : limits_(limits) {}

void Parser::fail(std::string text) {
  done_ = true;
  error_ = std::move(text);
  line_.clear();
  line_.shrink_to_fit();
  data_.clear();
  data_.shrink_to_fit();
}

// RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF, no stray continuation bytes.
bool Parser::validate(unsigned char b) {
  if (need_ > 0) {
    if (b < lo_ || b > hi_) return false;
    // Only the byte right after the lead can have a narrowed range, so the full range returns once
    // it is accepted. For example E0 demands A0 or above next, then any continuation byte.
    lo_ = 0x80;
    hi_ = 0xBF;
    --need_;
    return true;
  }
  if (b < 0x80) return true;
  if (b >= 0xC2 && b <= 0xDF) {
    need_ = 1;
  } else if (b == 0xE0) {
    need_ = 2, lo_ = 0xA0;
  } else if (b >= 0xE1 && b <= 0xEF) {
    need_ = 2;
    if (b == 0xED) hi_ = 0x9F;
  } else if (b == 0xF0) {
    need_ = 3, lo_ = 0x90;
  } else if (b >= 0xF1 && b <= 0xF3) {
    need_ = 3;
  } else if (b == 0xF4) {
    need_ = 3, hi_ = 0x8F;
  } else {
    return false;
  }
  return true;
}

void Parser::feed(std::string_view bytes, Sink& sink) {
  if (done_) return;
  if (!started_) {
    // Decide about a byte-order mark before anything is read, even when it arrives a byte at a time.
    while (!bytes.empty() && head_.size() < kBom.size()) {
      head_.push_back(bytes.front());
      bytes.remove_prefix(1);
      if (!startsWith(kBom, head_)) break;
    }
    // The bytes so far are a proper prefix of the mark, so the decision waits for the next feed.
    if (head_.size() < kBom.size() && startsWith(kBom, head_)) return;
    started_ = true;
    std::string held;
    held.swap(head_);
    // Held bytes that turn out to be ordinary content go in ahead of the rest, keeping the body in
    // order.
    if (held != kBom) take(held, sink);
  }
  take(bytes, sink);
}

void Parser::take(std::string_view bytes, Sink& sink) {
  std::size_t i = 0;
  while (i < bytes.size() && !done_) {
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    if (b == '\n' || b == '\r') {
      // A line break cannot fall inside a multi-byte character.
      if (need_ > 0) return fail("stream sent invalid UTF-8");
      ++i;
      if (b == '\n' && afterCr_) {
        afterCr_ = false;
        continue;  // the LF of a CR LF pair, possibly split across feeds
      }
      afterCr_ = b == '\r';
      line(sink);
      continue;
    }
    afterCr_ = false;
    // The run up to the next line break, checked byte by byte and appended at once.
    std::size_t j = i;
    while (j < bytes.size() && bytes[j] != '\n' && bytes[j] != '\r') {
      if (!validate(static_cast<unsigned char>(bytes[j]))) {
        // Length is tested before the bad byte is reported, because a split just before that byte
        // would already have failed on length. The error thus stays the same for any split.
        if (line_.size() + (j - i) > limits_.maxLine) return fail("stream line longer than " + sizeText(limits_.maxLine));
        return fail("stream sent invalid UTF-8");
      }
      ++j;
    }
    if (line_.size() + (j - i) > limits_.maxLine) return fail("stream line longer than " + sizeText(limits_.maxLine));
    line_.append(bytes.substr(i, j - i));
    i = j;
  }
}

void Parser::line(Sink& sink) {
  std::string text;
  text.swap(line_);
  if (!text.empty()) {
    const std::string_view l = text;
    if (startsWith(l, "event: ")) {
      name_ = l.substr(7);
    } else if (startsWith(l, "id: ")) {
      id_ = l.substr(4);
    } else if (startsWith(l, "data: ")) {
      const std::string_view rest = l.substr(6);
      // Counts the joining newline too, before anything is appended: "ab" then "cd" makes 5 bytes.
      const std::size_t grown = data_.size() + (data_.empty() ? 0 : 1) + rest.size();
      if (grown > limits_.maxEventData) return fail("stream event larger than " + sizeText(limits_.maxEventData));
      if (!data_.empty()) data_.push_back('\n');
      data_.append(rest);
    }
    return;
  }
  // An event without data is not delivered. The sink gets views into the parser's buffers, and
  // data_ is cleared below, so it must copy what it keeps.
  if (!data_.empty()) sink.event(name_, id_, data_);
  if (done_) return;
  if (name_ == "bye") {
    done_ = true;
    sink.bye();
    return;
  }
  // The name returns to its default after each blank line, while id_ carries over to later events.
  name_ = "message";
  data_.clear();
}

void Parser::end(Sink& sink) {
  if (done_) return;
  if (!started_) {
    started_ = true;
    std::string held;
    held.swap(head_);
    // A body shorter than the mark is still held here. If it is only EF BB, passing it on leaves a
    // byte owed, and the error is invalid UTF-8 rather than a plain end.
    take(held, sink);
    if (done_) return;
  }
  if (need_ > 0) return fail("stream sent invalid UTF-8");
  // An unfinished line or event is discarded, not delivered.
  fail("stream ended");
}

}  // namespace tn::sse
