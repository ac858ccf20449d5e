// The shared table of certificate verification cases: texts made from a given root and signer, each with the
// verdict every verifier must reach (the engine's and the App's).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "keys.h"

namespace tn::testing {

struct CertCase {
  std::string name;
  std::string text;
  int32_t status;  // 0, -1 or -2
  bool signature_valid;
  bool key_endorsed;
  std::string reason;  // the refusal without "cert_verify: "; empty when verified
};

// The object text of a certificate in the engine's format without its closing brace, up to and including
// the signer member (signer NULL: unsigned, empty key and endorsement). label_json is inserted as it is
// (already JSON-escaped); extra_members (",\"name\":value...") go right before the signer member.
std::string certificate_prefix(const SignerKey* signer,
                               std::string_view label_json = "Tarnwick job 1: sample",
                               std::string_view extra_members = "");

// prefix + "}" signed: prefix + ",\"signature\":\"<128 hex>\"}".
std::string sign_prefix(const SignerKey& signer, std::string_view prefix);

// The table for a verifier that pins root; signer must be endorsed by root.
std::vector<CertCase> cert_cases(const RootKey& root, const SignerKey& signer);

}  // namespace tn::testing
