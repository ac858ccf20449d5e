// Certificate roots and signing keys made in-process: the operations of tnkey, and the helpers tests use to
// make their own root. Secrets are wiped when these objects go away.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tn::testing {

struct RootKey {
  std::array<uint8_t, 32> public_key{};
  std::array<uint8_t, 32> secret{};
  RootKey() = default;
  RootKey(const RootKey& other) = default;
  RootKey& operator=(const RootKey& other) = default;
  ~RootKey();
  std::string public_hex() const;
  // "tarnwick-rootkey-1" / "public <hex>" / "secret <hex>", each line ended by LF.
  std::string text() const;
};

struct SignerKey {
  std::array<uint8_t, 32> public_key{};
  std::array<uint8_t, 32> secret{};
  std::array<uint8_t, 64> endorsement{};
  SignerKey() = default;
  SignerKey(const SignerKey& other) = default;
  SignerKey& operator=(const SignerKey& other) = default;
  ~SignerKey();
  std::string public_hex() const;
  std::string secret_hex() const;
  std::string endorsement_hex() const;
  // The signing key text: "tarnwick-certkey-1", public, secret and endorsement lines, each ended by LF.
  std::string certkey_text() const;
};

// Fresh keys from OpenSSL's random generator; throw std::runtime_error when it fails.
RootKey make_root();
SignerKey make_signer(const RootKey& root);

// The root's endorsement of a signing key (128 hex); false when public_hex is not 64 lowercase hex.
bool endorse(const RootKey& root, std::string_view public_hex, std::string& endorsement_hex);

// Reads a root key text; false with a reason when it is malformed or its public key does not match.
bool parse_root_text(std::string_view text, RootKey& out, std::string& reason);

// Ed25519 signature (128 hex) of bytes with a secret; throws std::runtime_error on failure.
std::string sign_hex(const std::array<uint8_t, 32>& secret, std::string_view bytes);

}  // namespace tn::testing
