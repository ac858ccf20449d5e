/*
 * Makes, prints, parses and applies Ed25519 root and signing keys held as raw bytes. A root signs
 * a message built from a signer's public key, and that signature, the endorsement, ties the signer
 * to the root. Keys leave as lowercase hex text; root text comes back through parse_root_text,
 * which accepts it only when the public half follows from the secret. Malformed input yields
 * false, while a failing crypto call throws.
 */
#include "keys.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <stdexcept>

#include "ed25519.h"

namespace tn::testing {
namespace {

std::string hex_of(const uint8_t* bytes, std::size_t n) {
  std::string out(2 * n, '0');
  cert::hex_encode(bytes, n, out.data());
  return out;
}

// The secret comes first and the public key second; both have the same type, so swapped arguments
// would still compile.
void fill(std::array<uint8_t, 32>& secret, std::array<uint8_t, 32>& public_key) {
  if (!cert::ed25519_generate(secret.data(), public_key.data())) {
    throw std::runtime_error("cannot generate an Ed25519 key");
  }
}

// Lines of text: LF or CRLF ends each; the last may have no end.
bool next_line(std::string_view text, std::size_t& pos, std::string_view& line) {
  // A final LF yields no extra empty line. For "a\r\nb" the calls give "a" with pos 3, then "b"
  // with pos 4, then false.
  if (pos >= text.size()) return false;
  std::size_t nl = text.find('\n', pos);
  line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
  pos = nl == std::string_view::npos ? text.size() : nl + 1;
  // A CR is dropped only in front of an LF; on an unterminated last line it stays part of the
  // line.
  if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
  return true;
}

}  // namespace

// OPENSSL_cleanse is not optimised away as a plain memset of a dying object may be. Copies are
// allowed, and each wipes its own bytes.
RootKey::~RootKey() {
  OPENSSL_cleanse(secret.data(), secret.size());
}
SignerKey::~SignerKey() {
  OPENSSL_cleanse(secret.data(), secret.size());
}

std::string RootKey::public_hex() const {
  return hex_of(public_key.data(), 32);
}

std::string RootKey::text() const {
  return "tarnwick-rootkey-1\npublic " + public_hex() + "\nsecret " + hex_of(secret.data(), 32) + "\n";
}

std::string SignerKey::public_hex() const {
  return hex_of(public_key.data(), 32);
}
std::string SignerKey::secret_hex() const {
  return hex_of(secret.data(), 32);
}
std::string SignerKey::endorsement_hex() const {
  return hex_of(endorsement.data(), 64);
}

std::string SignerKey::certkey_text() const {
  return "tarnwick-certkey-1\npublic " + public_hex() + "\nsecret " + secret_hex() + "\nendorsement " +
         endorsement_hex() + "\n";
}

RootKey make_root() {
  RootKey root;
  fill(root.secret, root.public_key);
  return root;
}

SignerKey make_signer(const RootKey& root) {
  SignerKey key;
  fill(key.secret, key.public_key);
  char message[cert::kEndorsementMessageBytes];
  cert::endorsement_message(key.public_key.data(), message);
  // The root's secret signs here, not the new key's own.
  if (!cert::ed25519_sign(root.secret.data(), message, sizeof message, key.endorsement.data())) {
    throw std::runtime_error("cannot sign the endorsement");
  }
  return key;
}

// For a signer whose secret stays elsewhere: only its public half is needed. On false
// endorsement_hex is left as it was; a signing failure throws from sign_hex.
bool endorse(const RootKey& root, std::string_view public_hex, std::string& endorsement_hex) {
  uint8_t public_key[32];
  if (!cert::hex_decode(public_hex, public_key, 32)) return false;
  char message[cert::kEndorsementMessageBytes];
  cert::endorsement_message(public_key, message);
  endorsement_hex = sign_hex(root.secret, std::string_view(message, sizeof message));
  return true;
}

bool parse_root_text(std::string_view text, RootKey& out, std::string& reason) {
  std::size_t pos = 0;
  std::string_view line;
  if (!next_line(text, pos, line) || line != "tarnwick-rootkey-1") {
    reason = "not a Tarnwick root key";
    return false;
  }
  // Both prefixes are seven characters, and the prefix test runs before substr(7), which would
  // throw on a shorter line. The last next_line must fail, so even a blank extra line makes the
  // text malformed. On failure out may already be partly filled.
  if (!next_line(text, pos, line) || line.substr(0, 7) != "public " ||
      !cert::hex_decode(line.substr(7), out.public_key.data(), 32) || !next_line(text, pos, line) ||
      line.substr(0, 7) != "secret " || !cert::hex_decode(line.substr(7), out.secret.data(), 32) ||
      next_line(text, pos, line)) {
    reason = "malformed root key text";
    return false;
  }
  // Deriving the public key from the secret catches a mixed-up pair, whose endorsements would not
  // verify under the stated public key.
  uint8_t derived[32];
  EVP_PKEY* key = cert::ed25519_private_key(out.secret.data());
  bool ok = key != nullptr && cert::ed25519_public_of(key, derived);
  EVP_PKEY_free(key);
  if (!ok) throw std::runtime_error("cannot derive the root's public key");
  if (!std::equal(derived, derived + 32, out.public_key.begin())) {
    reason = "the root's public key does not match its secret";
    return false;
  }
  return true;
}

std::string sign_hex(const std::array<uint8_t, 32>& secret, std::string_view bytes) {
  uint8_t sig[64];
  if (!cert::ed25519_sign(secret.data(), bytes.data(), bytes.size(), sig)) {
    throw std::runtime_error("cannot sign");
  }
  return hex_of(sig, 64);
}

}  // namespace tn::testing
