// SHA-256 over OpenSSL's EVP interface. A failing EVP call counts as an allocation failure.
#pragma once

#include <cstddef>
#include <string>

typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace tn {

class Sha256 {
 public:
  Sha256();  // throws std::bad_alloc
  ~Sha256();
  Sha256(Sha256&& other) noexcept;
  Sha256& operator=(Sha256&& other) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(const void* data, std::size_t len);
  // 64 lowercase hex digits of the digest; the context starts over afterwards.
  std::string final_hex();
  // The same into 65 bytes (NUL-terminated), without allocating.
  void final_hex(char out[65]);

 private:
  EVP_MD_CTX* ctx_;
};

std::string sha256_hex(const void* data, std::size_t len);

// Lowercase hex of bytes into out (2·len characters, no NUL).
void hex_lower(const unsigned char* bytes, std::size_t len, char* out) noexcept;

}  // namespace tn
