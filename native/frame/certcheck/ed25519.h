// Ed25519 (RFC 8032, pure) over OpenSSL's EVP interface, and the hex helpers of keys and signatures.
// None of these throws; a false return is an OpenSSL failure (in practice: no memory).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

typedef struct evp_pkey_st EVP_PKEY;

namespace tn::cert {

inline constexpr std::size_t kKeyBytes = 32;
inline constexpr std::size_t kSignatureBytes = 64;

// A new private key object from the 32-byte seed; NULL on failure. Free with EVP_PKEY_free (OpenSSL wipes
// it).
EVP_PKEY* ed25519_private_key(const uint8_t secret[32]) noexcept;
bool ed25519_public_of(EVP_PKEY* key, uint8_t public_out[32]) noexcept;
bool ed25519_sign(EVP_PKEY* key, const void* msg, std::size_t len, uint8_t sig_out[64]) noexcept;
bool ed25519_sign(const uint8_t secret[32], const void* msg, std::size_t len, uint8_t sig_out[64]) noexcept;
// A fresh key pair from OpenSSL's random generator.
bool ed25519_generate(uint8_t secret_out[32], uint8_t public_out[32]) noexcept;

enum class Check { valid, invalid, error };
// OpenSSL refuses a non-canonical S (S >= L) as invalid.
Check ed25519_verify(const uint8_t public_key[32], const void* msg, std::size_t len,
                     const uint8_t sig[64]) noexcept;

// True when text is exactly `digits` characters of [0-9a-f].
bool is_lower_hex(std::string_view text, std::size_t digits) noexcept;
// Decodes 2*n lowercase hex digits into n bytes; false (out untouched past what was written) otherwise.
bool hex_decode(std::string_view text, uint8_t* out, std::size_t n) noexcept;
// 2*n lowercase hex digits (no NUL).
void hex_encode(const uint8_t* bytes, std::size_t n, char* out) noexcept;

// The endorsement message: "tarnwick-signing-key-1:" and the signing key's 64 lowercase hex digits.
inline constexpr std::string_view kEndorsementPrefix = "tarnwick-signing-key-1:";
inline constexpr std::size_t kEndorsementMessageBytes = 87;
void endorsement_message(const uint8_t public_key[32], char out[87]) noexcept;

}  // namespace tn::cert
