// The authenticator key as apps read it: base32 (RFC 4648, no padding) and the otpauth key URI with the
// issuer "Tarnwick".
#pragma once

#include <string>
#include <string_view>

namespace tn {

std::string base32Encode(std::string_view bytes);
// Only A-Z and 2-7, at least one character (no padding, no lower case, no blanks).
bool isBase32(std::string_view text);
// otpauth://totp/Tarnwick:<email>?secret=…&issuer=Tarnwick&algorithm=SHA1&digits=6&period=30, the account
// name percent-encoded (every byte outside the unreserved set, "@" included).
std::string otpKeyUri(std::string_view email, std::string_view secret);

}  // namespace tn
