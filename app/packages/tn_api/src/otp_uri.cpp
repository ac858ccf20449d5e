#include "tn_api/otp_uri.h"

#include "tn_api/net_text.h"

namespace tn {

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

}  // namespace

// Bits queue in buffer and leave five at a time, high bits first. "f" (01100110) gives 01100, "M";
// the remaining 110 is zero-filled to 11000, "Y". No "=" padding is added.
std::string base32Encode(std::string_view bytes) {
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  for (const char ch : bytes) {
    buffer = (buffer << 8) | static_cast<unsigned char>(ch);
    bits += 8;
    while (bits >= 5) {
      out += kAlphabet[(buffer >> (bits - 5)) & 31];
      bits -= 5;
    }
  }
  if (bits > 0) out += kAlphabet[(buffer << (5 - bits)) & 31];
  return out;
}

bool isBase32(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text)
    if (!((c >= 'A' && c <= 'Z') || (c >= '2' && c <= '7'))) return false;
  return true;
}

std::string otpKeyUri(std::string_view email, std::string_view secret) {
  return std::string("otpauth://totp/Tarnwick:") + percentEncode(email) + "?secret=" + std::string(secret) +
         "&issuer=Tarnwick&algorithm=SHA1&digits=6&period=30";
}

}  // namespace tn
