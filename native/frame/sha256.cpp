/*
 * Wraps an OpenSSL digest context so that a message can be hashed in pieces and the object used
 * again for the next one. The constructor readies the context, update feeds it, and final_hex
 * writes the digest and readies it anew. The C export checks its arguments, then does the same
 * work inside guard.
 */
#include "sha256.h"

#include <openssl/evp.h>

#include <new>

#include "frame.h"

namespace tn {

void hex_lower(const unsigned char* bytes, std::size_t len, char* out) noexcept {
  static constexpr char digits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < len; ++i) {
    out[2 * i] = digits[bytes[i] >> 4];
    out[2 * i + 1] = digits[bytes[i] & 15];
  }
}

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  if (ctx_ == nullptr || EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) != 1) {
    // The destructor does not run when a constructor throws, so the context is freed here; freeing
    // null does nothing.
    EVP_MD_CTX_free(ctx_);
    throw std::bad_alloc();
  }
}

Sha256::~Sha256() {
  EVP_MD_CTX_free(ctx_);
}

// The source is left with a null context, fit only for destruction or for being assigned to.
Sha256::Sha256(Sha256&& other) noexcept : ctx_(other.ctx_) {
  other.ctx_ = nullptr;
}

Sha256& Sha256::operator=(Sha256&& other) noexcept {
  if (this != &other) {
    EVP_MD_CTX_free(ctx_);
    ctx_ = other.ctx_;
    other.ctx_ = nullptr;
  }
  return *this;
}

void Sha256::update(const void* data, std::size_t len) {
  if (len == 0) return;
  if (EVP_DigestUpdate(ctx_, data, len) != 1) throw std::bad_alloc();
}

void Sha256::final_hex(char out[65]) {
  unsigned char digest[32];
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(ctx_, digest, &size) != 1 || size != 32) throw std::bad_alloc();
  hex_lower(digest, 32, out);
  out[64] = '\0';
  if (EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
}

std::string Sha256::final_hex() {
  char out[65];
  final_hex(out);
  return std::string(out, 64);
}

std::string sha256_hex(const void* data, std::size_t len) {
  Sha256 h;
  h.update(data, len);
  return h.final_hex();
}

}  // namespace tn

extern "C" TN_API int32_t tn_sha256(const void* data, int64_t len, char* hex_out) {
  if (hex_out == nullptr || (data == nullptr && len > 0)) {
    return tn::set_last_error(TN_ERR_BAD_ARG, "sha256: NULL argument");
  }
  if (len < 0) return tn::set_last_error(TN_ERR_BAD_ARG, "sha256: negative length");
  return tn::guard("sha256", [&] {
    // Hashing into a local buffer leaves hex_out untouched when a step throws.
    char out[65];
    tn::Sha256 h;
    h.update(data, static_cast<std::size_t>(len));
    h.final_hex(out);
    for (int i = 0; i < 65; ++i) hex_out[i] = out[i];
    tn::clear_last_error();
    return TN_OK;
  });
}
