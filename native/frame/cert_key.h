// The process-wide certificate signing key: the key text format, its loaders, TARNWICK_CERT_KEY and the
// certificate root it must be endorsed by.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

typedef struct evp_pkey_st EVP_PKEY;

namespace tn {

inline constexpr std::size_t kMaxKeyTextBytes = 65536;

// A parsed, checked signing key. Owns pkey.
struct LoadedKey {
  EVP_PKEY* pkey = nullptr;
  char public_hex[65] = {};
  char endorsement_hex[129] = {};
  LoadedKey() = default;
  LoadedKey(const LoadedKey&) = delete;
  LoadedKey& operator=(const LoadedKey&) = delete;
  ~LoadedKey();
};

// Parses key text and checks it against the root: 0, -2 (format, mismatch) or -1 (not endorsed), with the
// reason (never any part of the secret). Every copy of the secret made here is wiped. Throws std::bad_alloc.
int32_t parse_signing_key(std::string_view text, const uint8_t root[32], LoadedKey& out, std::string& reason);

// Loaders behind tn_cert_load_key*: parse, check and install as the process's key. Reasons as above, plus
// the file errors. Throw std::bad_alloc.
int32_t load_signing_key_text(std::string_view text, std::string& reason);
int32_t load_signing_key_file(const char* path, std::string& reason);

// At each tn_cert_begin: loads TARNWICK_CERT_KEY the first time when no key was loaded; returns the status
// of a failed load (with its reason) as long as no explicit load has succeeded since.
int32_t environment_key_status(std::string& reason);

// A reference to the current key for signing; pkey is NULL without a key. Release with release_signer.
struct SignerRef {
  EVP_PKEY* pkey = nullptr;
  char public_hex[65] = {};
  char endorsement_hex[129] = {};
};
SignerRef current_signer() noexcept;
// Drops the reference under the key lock, as a replaced key's is dropped: whichever drop frees the key, the
// other side's use of it is then ordered before the free by a lock every thread sees, not only by OpenSSL's
// internal reference count.
void release_signer(SignerRef& ref) noexcept;

// The certificate root in force: the pinned one, unless a test replaced it.
void cert_root(uint8_t out[32]) noexcept;

namespace testing {
// Replaces the certificate root for this process (tests make their own root). Not exported.
void set_cert_root(const uint8_t root[32]) noexcept;
// Drops the loaded signing key (tests of unsigned certificates). Not exported.
void clear_cert_key() noexcept;
}  // namespace testing

}  // namespace tn
