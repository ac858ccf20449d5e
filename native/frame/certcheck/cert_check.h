// The verification rule of result certificates. The engine's tn_cert_verify_signature and the App's
// certificate check both call verify_certificate with the pinned root, so their verdicts never differ.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tn::cert {

inline constexpr std::size_t kMaxCertificateBytes = std::size_t{64} << 20;
inline constexpr int kMaxJsonDepth = 64;
inline constexpr std::string_view kSignatureMarker = ",\"signature\":\"";

inline constexpr int32_t kVerified = 0;
inline constexpr int32_t kNotEndorsed = -1;
inline constexpr int32_t kRefused = -2;
inline constexpr int32_t kNoMemory = -4;

struct Verdict {
  int32_t status = kRefused;  // 0 only when the signature and the endorsement verify
  std::string reason;         // why not (without an operation prefix); empty when verified
  bool signature_valid = false;
  bool key_endorsed = false;
  // Facts of the signed body, set only when its signature verifies; result_digest only when it is 64 hex.
  std::string signer_key;
  std::string result_digest;
};

// Applies the rule to a certificate text. Throws std::bad_alloc.
Verdict verify_certificate(std::string_view text, const uint8_t root_public_key[32]);

// The signed body of a text as the rule finds it (the text before its last signature member, and "}"), or
// false when the text has no well-formed signature member. Throws std::bad_alloc.
bool signed_body_of(std::string_view text, std::string& body);

// {"signature_valid":..,"key_endorsed_by_root":..,"signer_key":"..","result_digest":".."}
std::string details_json(const Verdict& v);
// Writes the details into out (cap bytes, NUL-terminated): the whole object, else "{}" when cap >= 3, else
// the empty text when cap >= 1; nothing when cap is 0. Never a cut object.
void write_details(const Verdict& v, char* out, int32_t cap) noexcept;

}  // namespace tn::cert
