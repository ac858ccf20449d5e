// The certificate check on this device, without the native library: the same rule and the same pinned
// root as the engine's tn_cert_verify_signature, so both reach the same verdict.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tn_engine/records.h"

namespace tn {

// valid: status 0 (signature and endorsement verify); details {"signature_valid", "key_endorsed_by_root",
// "signer_key", "result_digest"} and, when refused, "error" ("cert_verify: <reason>").
CertVerdict checkCertificateLocally(std::string_view text);
// The same under another root (tests make their own).
CertVerdict checkCertificateLocally(std::string_view text, const std::array<uint8_t, 32>& root);

// The signed body the rule reads (the text before its last signature member, and "}"); none without a
// well-formed signature member. The fields shown of a signed certificate come from here.
std::optional<std::string> signedBodyOf(std::string_view text);
// The pinned root public key, 64 lower-case hex digits.
std::string_view pinnedRootHex();

}  // namespace tn
