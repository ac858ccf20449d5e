#include "cert_key.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "ed25519.h"
#include "frame.h"
#include "tn_cert_root.h"

namespace tn {
namespace {

constexpr std::string_view kKeyHeader = "tarnwick-certkey-1";

// Guards the key, the root and the state of TARNWICK_CERT_KEY.
std::mutex g_mutex;
EVP_PKEY* g_key = nullptr;
char g_public_hex[65] = {};
char g_endorsement_hex[129] = {};
bool g_explicit_loaded = false;  // an explicit load succeeded: it wins for the rest of the process
bool g_any_loaded = false;
uint8_t g_root[32] = {};
bool g_root_set = false;

// Held by the first tn_cert_begin while it reads TARNWICK_CERT_KEY, so later begins wait for its outcome.
std::mutex g_env_mutex;
bool g_env_consulted = false;
int32_t g_env_status = 0;
std::string g_env_reason;

// Wipes a buffer of secret bytes when it goes out of scope.
struct Wipe {
  void* p;
  std::size_t n;
  ~Wipe() { OPENSSL_cleanse(p, n); }
};

// The next line of text from pos: LF or CRLF ends it, the last one may have no end. False when no line is
// left.
bool next_line(std::string_view text, std::size_t& pos, std::string_view& line) {
  if (pos >= text.size()) return false;
  std::size_t nl = text.find('\n', pos);
  if (nl == std::string_view::npos) {
    line = text.substr(pos);
    pos = text.size();
    return true;
  }
  line = text.substr(pos, nl - pos);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  pos = nl + 1;
  return true;
}

int32_t malformed(std::string& reason, int line) {
  reason = "malformed key text (line ";
  reason += static_cast<char>('0' + line);
  reason += ')';
  return TN_ERR_BAD_ARG;
}

// "<prefix><digits hex>" into the view of the digits.
bool field(std::string_view line, std::string_view prefix, std::size_t digits, std::string_view& hex) {
  if (line.substr(0, prefix.size()) != prefix) return false;
  hex = line.substr(prefix.size());
  return cert::is_lower_hex(hex, digits);
}

// Installs a checked key; an explicit load replaces any key, the environment's only when none was loaded
// explicitly meanwhile. The replaced key's reference is dropped under the lock (see release_signer): a
// signer may still hold another.
void install(LoadedKey& key, bool explicit_load) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!explicit_load && g_explicit_loaded) return;
  EVP_PKEY_free(g_key);
  g_key = key.pkey;
  key.pkey = nullptr;
  std::memcpy(g_public_hex, key.public_hex, sizeof g_public_hex);
  std::memcpy(g_endorsement_hex, key.endorsement_hex, sizeof g_endorsement_hex);
  g_any_loaded = true;
  if (explicit_load) g_explicit_loaded = true;
}

int32_t load_text(std::string_view text, bool explicit_load, std::string& reason) {
  if (text.size() > kMaxKeyTextBytes) {
    reason = "key text too large";
    return TN_ERR_BAD_ARG;
  }
  uint8_t root[32];
  cert_root(root);
  LoadedKey key;
  int32_t status = parse_signing_key(text, root, key, reason);
  if (status != TN_OK) return status;
  install(key, explicit_load);
  return TN_OK;
}

int32_t load_file(const char* path, bool explicit_load, std::string& reason) {
  auto cannot_read = [&](int err) {
    char buf[256];
    reason = "cannot read the key file: ";
    reason += strerror_r(err, buf, sizeof buf);
    return TN_ERR_BAD_ARG;
  };
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return cannot_read(errno);
  // One byte more than the limit tells a text that is too large; the buffer never grows, so no copy of the
  // secret is left behind unwiped.
  constexpr std::size_t cap = kMaxKeyTextBytes + 1;
  std::unique_ptr<char[]> buf;
  try {
    buf.reset(new char[cap]);
  } catch (...) {
    ::close(fd);
    throw;
  }
  Wipe wipe{buf.get(), cap};
  std::size_t n = 0;
  while (n < cap) {
    ssize_t got = ::read(fd, buf.get() + n, cap - n);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      int err = errno;
      ::close(fd);
      return cannot_read(err);
    }
    if (got == 0) break;
    n += static_cast<std::size_t>(got);
  }
  ::close(fd);
  return load_text(std::string_view(buf.get(), n), explicit_load, reason);
}

}  // namespace

LoadedKey::~LoadedKey() {
  EVP_PKEY_free(pkey);
}

int32_t parse_signing_key(std::string_view text, const uint8_t root[32], LoadedKey& out,
                          std::string& reason) {
  std::size_t pos = 0;
  std::string_view line, public_hex, secret_hex, endorsement_hex;
  if (!next_line(text, pos, line) || line != kKeyHeader) {
    reason = "not a Tarnwick signing key";
    return TN_ERR_BAD_ARG;
  }
  if (!next_line(text, pos, line) || !field(line, "public ", 64, public_hex)) return malformed(reason, 2);
  if (!next_line(text, pos, line) || !field(line, "secret ", 64, secret_hex)) return malformed(reason, 3);
  if (!next_line(text, pos, line) || !field(line, "endorsement ", 128, endorsement_hex))
    return malformed(reason, 4);
  if (next_line(text, pos, line)) return malformed(reason, 5);

  uint8_t public_key[32], endorsement[64], secret[32], derived[32];
  Wipe wipe{secret, sizeof secret};
  cert::hex_decode(public_hex, public_key, 32);
  cert::hex_decode(endorsement_hex, endorsement, 64);
  cert::hex_decode(secret_hex, secret, 32);

  EVP_PKEY* pkey = cert::ed25519_private_key(secret);
  if (pkey == nullptr) throw std::bad_alloc();
  out.pkey = pkey;
  if (!cert::ed25519_public_of(pkey, derived)) throw std::bad_alloc();
  if (std::memcmp(derived, public_key, 32) != 0) {
    reason = "public key does not match the secret";
    return TN_ERR_BAD_ARG;
  }
  char message[cert::kEndorsementMessageBytes];
  cert::endorsement_message(public_key, message);
  cert::Check endorsed = cert::ed25519_verify(root, message, sizeof message, endorsement);
  if (endorsed == cert::Check::error) throw std::bad_alloc();
  if (endorsed != cert::Check::valid) {
    reason = "signing key not endorsed by the certificate root";
    return TN_ERR_NOT_ENDORSED;
  }
  std::memcpy(out.public_hex, public_hex.data(), 64);
  out.public_hex[64] = '\0';
  std::memcpy(out.endorsement_hex, endorsement_hex.data(), 128);
  out.endorsement_hex[128] = '\0';
  return TN_OK;
}

int32_t load_signing_key_text(std::string_view text, std::string& reason) {
  return load_text(text, true, reason);
}

int32_t load_signing_key_file(const char* path, std::string& reason) {
  return load_file(path, true, reason);
}

int32_t environment_key_status(std::string& reason) {
  std::lock_guard<std::mutex> env_lock(g_env_mutex);
  if (!g_env_consulted) {
    bool loaded;
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      loaded = g_any_loaded;
    }
    const char* path = std::getenv("TARNWICK_CERT_KEY");
    if (!loaded && path != nullptr && path[0] != '\0') {
      std::string why;
      int32_t status = load_file(path, false, why);  // may throw: the variable is then read again next time
      if (status != TN_OK) {
        g_env_reason = std::move(why);
        g_env_status = status;
      }
    }
    g_env_consulted = true;
  }
  if (g_env_status == TN_OK) return TN_OK;
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_explicit_loaded) return TN_OK;
  reason = g_env_reason;
  return g_env_status;
}

SignerRef current_signer() noexcept {
  SignerRef ref;
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_key == nullptr || EVP_PKEY_up_ref(g_key) != 1) return ref;
  ref.pkey = g_key;
  std::memcpy(ref.public_hex, g_public_hex, sizeof ref.public_hex);
  std::memcpy(ref.endorsement_hex, g_endorsement_hex, sizeof ref.endorsement_hex);
  return ref;
}

void release_signer(SignerRef& ref) noexcept {
  std::lock_guard<std::mutex> lock(g_mutex);
  EVP_PKEY_free(ref.pkey);
  ref.pkey = nullptr;
}

void cert_root(uint8_t out[32]) noexcept {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_root_set) {
    std::memcpy(out, g_root, 32);
  } else {
    std::memcpy(out, cert::kPinnedRoot.data(), 32);
  }
}

namespace testing {

void set_cert_root(const uint8_t root[32]) noexcept {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::memcpy(g_root, root, 32);
  g_root_set = true;
}

void clear_cert_key() noexcept {
  std::lock_guard<std::mutex> lock(g_mutex);
  EVP_PKEY_free(g_key);
  g_key = nullptr;
  g_public_hex[0] = '\0';
  g_endorsement_hex[0] = '\0';
}

}  // namespace testing
}  // namespace tn
