// The server-sent-event wire format: bytes in, events out. Plain C++ so that it can be fuzzed and measured on
// its own; the Qt connection only feeds it what the socket delivers.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tn::sse {

// What one connection may make the parser hold; a server that exceeds them fails the stream.
struct Limits {
  std::size_t maxLine = std::size_t(1) << 20;       // 1 MiB
  std::size_t maxEventData = std::size_t(8) << 20;  // 8 MiB
};

class Parser {
 public:
  struct Sink {
    virtual void event(std::string_view name, std::string_view id, std::string_view data) = 0;
    virtual void bye() = 0;
    virtual ~Sink() = default;
  };

  explicit Parser(Limits limits = {});
  // Bytes in any pieces; the same bytes split anywhere give the same events. No effect once done.
  void feed(std::string_view bytes, Sink& sink);
  // The body ended: "stream ended" unless it failed or said bye before.
  void end(Sink& sink);
  bool done() const { return done_; }
  const std::optional<std::string>& error() const { return error_; }

 private:
  void fail(std::string text);
  bool validate(unsigned char byte);
  void take(std::string_view bytes, Sink& sink);
  void line(Sink& sink);

  Limits limits_;
  bool done_ = false;
  std::optional<std::string> error_;
  // A byte-order mark may only open the body; bytes are held until that is decided.
  bool started_ = false;
  std::string head_;
  // Incremental UTF-8 check: continuation bytes still owed and the range of the next one.
  int need_ = 0;
  unsigned char lo_ = 0x80, hi_ = 0xBF;
  bool afterCr_ = false;
  std::string line_;
  std::string name_ = "message", id_, data_;
};

}  // namespace tn::sse
