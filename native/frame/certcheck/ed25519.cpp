/*
 * Wraps OpenSSL's EVP calls for Ed25519 and holds the hex coding that keys, signatures and digests
 * share. Keys and contexts made here are freed before return, except the key from
 * ed25519_private_key, which the caller must free. Signing and the endorsement check depend on
 * identical bytes on both sides, so the hex form and the endorsement message are each built in one
 * place.
 */
#include "ed25519.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>

namespace tn::cert {
namespace {

bool sign_with(EVP_PKEY* key, const void* msg, std::size_t len, uint8_t sig_out[64]) noexcept {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (ctx == nullptr) return false;
  std::size_t sig_len = kSignatureBytes;
  // The digest is NULL because Ed25519 does its own hashing, and the whole message goes in with
  // one call, as there is no update step. sig_len carries the buffer size in and the written
  // length out.
  bool ok = EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
            EVP_DigestSign(ctx, sig_out, &sig_len, static_cast<const unsigned char*>(msg), len) == 1 &&
            sig_len == kSignatureBytes;
  EVP_MD_CTX_free(ctx);
  return ok;
}

// Uppercase gives -1, so each byte string has a single accepted spelling. For example, b gives 11.
int nibble(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

EVP_PKEY* ed25519_private_key(const uint8_t secret[32]) noexcept {
  return EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, secret, kKeyBytes);
}

bool ed25519_public_of(EVP_PKEY* key, uint8_t public_out[32]) noexcept {
  std::size_t len = kKeyBytes;
  return EVP_PKEY_get_raw_public_key(key, public_out, &len) == 1 && len == kKeyBytes;
}

bool ed25519_sign(EVP_PKEY* key, const void* msg, std::size_t len, uint8_t sig_out[64]) noexcept {
  return sign_with(key, msg, len, sig_out);
}

bool ed25519_sign(const uint8_t secret[32], const void* msg, std::size_t len, uint8_t sig_out[64]) noexcept {
  EVP_PKEY* key = ed25519_private_key(secret);
  if (key == nullptr) return false;
  bool ok = sign_with(key, msg, len, sig_out);
  EVP_PKEY_free(key);
  return ok;
}

// On false, secret_out may already be filled, so neither output may be used.
bool ed25519_generate(uint8_t secret_out[32], uint8_t public_out[32]) noexcept {
  if (RAND_priv_bytes(secret_out, static_cast<int>(kKeyBytes)) != 1) return false;
  EVP_PKEY* key = ed25519_private_key(secret_out);
  if (key == nullptr) return false;
  bool ok = ed25519_public_of(key, public_out);
  EVP_PKEY_free(key);
  return ok;
}

// Check::error means that a key or context could not be set up, and callers report it as lack of
// memory; a refused signature is Check::invalid.
Check ed25519_verify(const uint8_t public_key[32], const void* msg, std::size_t len,
                     const uint8_t sig[64]) noexcept {
  EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key, kKeyBytes);
  if (key == nullptr) return Check::error;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (ctx == nullptr) {
    EVP_PKEY_free(key);
    return Check::error;
  }
  Check result = Check::error;
  if (EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1) {
    int r = EVP_DigestVerify(ctx, sig, kSignatureBytes, static_cast<const unsigned char*>(msg), len);
    // 0 is a signature that does not verify; OpenSSL also reports a malformed one (S >= L, a public key
    // that is no curve point) as a negative error, which is just as much a refusal.
    result = r == 1 ? Check::valid : Check::invalid;
  }
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
  return result;
}

bool is_lower_hex(std::string_view text, std::size_t digits) noexcept {
  if (text.size() != digits) return false;
  for (char c : text) {
    if (nibble(c) < 0) return false;
  }
  return true;
}

// Bytes before a bad digit are already written when this returns false, so out must then be
// ignored. For 1f the result is 1 << 4 | 15 = 31.
bool hex_decode(std::string_view text, uint8_t* out, std::size_t n) noexcept {
  if (text.size() != 2 * n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    int hi = nibble(text[2 * i]), lo = nibble(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return true;
}

// Writes exactly 2 * n characters and no NUL, so callers must use the length.
void hex_encode(const uint8_t* bytes, std::size_t n, char* out) noexcept {
  static constexpr char digits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < n; ++i) {
    out[2 * i] = digits[bytes[i] >> 4];
    out[2 * i + 1] = digits[bytes[i] & 15];
  }
}

// The prefix and 64 hex digits fill the buffer without a NUL. Changing this text would invalidate
// every existing endorsement.
void endorsement_message(const uint8_t public_key[32], char out[87]) noexcept {
  std::memcpy(out, kEndorsementPrefix.data(), kEndorsementPrefix.size());
  hex_encode(public_key, kKeyBytes, out + kEndorsementPrefix.size());
}

}  // namespace tn::cert
