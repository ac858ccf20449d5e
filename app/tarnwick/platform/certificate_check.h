// The certificate check on this device for the console pages: the engine's one verification rule (through
// checkCertificateLocally, no native library needed) mapped to two flags, and the verified body the pages
// read their fields from (never the whole text, which may carry members after the signature).
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tn_core/json.h"

namespace tn::app {

struct CertificateCheck {
  bool signatureOk = false;
  bool keyEndorsed = false;
  Json body = Json::object();  // the signed body, decoded; empty unless the signature verifies
  std::string signerKey;
};

// A text that is not a certificate at all; what() is the rule's reason.
class CertificateFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws CertificateFormatError, or std::bad_alloc when memory runs out.
CertificateCheck verifyCertificate(std::string_view text);
// The same under another root (tests make their own).
CertificateCheck verifyCertificate(std::string_view text, const std::array<uint8_t, 32>& root);
// The pinned root's public key, 64 lower-case hex digits.
std::string pinnedRootKeyHex();

}  // namespace tn::app
