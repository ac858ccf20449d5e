// The time-based one-time password of RFC 6238 (HOTP of RFC 4226 over 30-second steps), shared by the
// identity double and the tests that type a code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tn::testing {

enum class TotpHash { sha1, sha256, sha512 };

// The code for the step holding unixSeconds, with leading zeros.
std::string totp(std::string_view key, std::int64_t unixSeconds, int digits = 6, TotpHash hash = TotpHash::sha1);
// The raw key of a base32 text (RFC 4648, no padding); empty when it is not base32.
std::string base32Decode(std::string_view text);

}  // namespace tn::testing
