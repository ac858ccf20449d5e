// The signing key parser on any bytes: a status of 0, -1 or -2, and a reason that never carries a piece of
// the text's secret line.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cert_key.h"
#include "ed25519.h"
#include "tn_cert_root.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An odd first byte puts the header line in front of the rest, so the fuzzer works on the later lines.
  std::string owned;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (size > 0 && (data[0] & 1) != 0) {
    owned = "tarnwick-certkey-1\n";
    owned.append(text.substr(1));
    text = owned;
  } else if (size > 0) {
    text.remove_prefix(1);
  }
  tn::LoadedKey key;
  std::string reason;
  int32_t status = tn::parse_signing_key(text, tn::cert::kPinnedRoot.data(), key, reason);
  if (status != 0 && status != -1 && status != -2) std::abort();
  if (status != 0 && reason.empty()) std::abort();
  std::size_t at = text.find("\nsecret ");
  if (at != std::string_view::npos && text.size() >= at + 16) {
    std::string_view piece = text.substr(at + 8, 8);
    if (tn::cert::is_lower_hex(piece, 8) && reason.find(piece) != std::string::npos) std::abort();
  }
  return 0;
}
