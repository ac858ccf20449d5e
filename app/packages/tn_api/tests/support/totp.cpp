/*
 * Turns a time into a step counter, signs it with HMAC and cuts the result down to decimal digits;
 * the base32 decoder supplies the raw key.
 */
#include "totp.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace tn::testing {

std::string totp(std::string_view key, std::int64_t unixSeconds, int digits, TotpHash hash) {
  const std::uint64_t step = static_cast<std::uint64_t>(unixSeconds / 30);
  unsigned char counter[8];
  // The counter goes in big-endian: step 1 gives seven zero bytes, then 1.
  for (int i = 0; i < 8; ++i) counter[7 - i] = static_cast<unsigned char>(step >> (8 * i));
  const EVP_MD* md = hash == TotpHash::sha1 ? EVP_sha1() : hash == TotpHash::sha256 ? EVP_sha256() : EVP_sha512();
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(md, key.data(), static_cast<int>(key.size()), counter, sizeof counter, mac, &len);
  // The offset is 0 to 15, so the four bytes end at index 18 at most, inside even SHA-1's 20.
  const int offset = mac[len - 1] & 0x0f;
  const std::uint32_t binary = (static_cast<std::uint32_t>(mac[offset] & 0x7f) << 24) |
                               (static_cast<std::uint32_t>(mac[offset + 1]) << 16) |
                               (static_cast<std::uint32_t>(mac[offset + 2]) << 8) | mac[offset + 3];
  std::uint64_t modulus = 1;
  for (int i = 0; i < digits; ++i) modulus *= 10;
  std::string out = std::to_string(binary % modulus);
  return std::string(static_cast<std::size_t>(digits) - out.size(), '0') + out;
}

std::string base32Decode(std::string_view text) {
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  for (const char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z') {
      v = c - 'A';
    } else if (c >= '2' && c <= '7') {
      v = c - '2' + 26;
    } else {
      return {};
    }
    // "MY" gives 12 and 24, so the buffer is 408 with 10 bits; 408 >> 2 is 102, "f", and the 2
    // bits left over are dropped.
    buffer = (buffer << 5) | static_cast<unsigned>(v);
    bits += 5;
    if (bits >= 8) {
      out += static_cast<char>((buffer >> (bits - 8)) & 0xff);
      bits -= 8;
    }
  }
  return out;
}

}  // namespace tn::testing
