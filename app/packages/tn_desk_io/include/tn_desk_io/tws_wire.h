// The TWS socket's wire format: fields (UTF-8 text, each ended by a zero byte), frames (a 4-byte big-endian
// length, then the payload), the opening handshake, the read-only send rule and a decoder of incoming
// frames. Plain C++ over untrusted bytes; the socket client only moves bytes and time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tn::live {

class IbkrTwsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace tws {

// One outgoing field: absent → "", a flag → "1"/"0", a whole number in decimal, a double by wireDouble, a
// text unchanged.
using Field = std::variant<std::monostate, bool, std::int64_t, double, std::string>;

// The shortest fixed-point text that reads back as the same double, with ".0" added to whole values
// (0.0, 450.0, 452.5, 0.0000001). Throws std::invalid_argument for NaN and the infinities.
std::string wireDouble(double x);
// Throws std::invalid_argument when a text holds a zero byte (it would split the message).
std::string encodeField(const Field& field);
// The length prefix and the payload; throws std::length_error above 4 GiB.
std::string frame(std::string_view payload);
// "API", a zero byte, then the framed version range "v100..163": 17 bytes.
std::string handshakeBytes();

// Only market data, contract details, option parameters, the session start and the data-type choice may
// leave the client: ids 1, 2, 9, 59, 71 and 78. Throws IbkrTwsError("refused: message <id> is not a
// read-only request") for any other id.
void checkSendable(const std::vector<Field>& fields);
// checkSendable, then every field encoded and the whole framed. Nothing is produced when a check fails.
std::string message(const std::vector<Field>& fields);

inline constexpr std::uint32_t kMaxFrameBytes = 16u << 20;

// Cuts the incoming byte stream into messages. A frame longer than 16 MiB puts the decoder in a failed
// state (the connection must be closed); nothing is decoded after that.
class FrameDecoder {
 public:
  void feed(std::string_view bytes);
  // The next complete frame's fields: UTF-8 with malformed bytes replaced, split at every zero character,
  // a last empty field dropped. None while no complete frame is buffered, or once failed.
  std::optional<std::vector<std::string>> next();
  bool failed() const { return !failure_.empty(); }
  const std::string& failure() const { return failure_; }  // the sentence to show
  std::size_t buffered() const { return buffer_.size() - pos_; }

 private:
  std::string buffer_;
  std::size_t pos_ = 0;
  std::string failure_;
};

// Splits a decoded payload at every zero character and drops a last empty field.
std::vector<std::string> splitFields(std::string_view payload);

}  // namespace tws
}  // namespace tn::live
