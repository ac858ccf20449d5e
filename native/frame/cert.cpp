// Result certificates: the recording lifecycle (begin, end, abort), the certificate text and its signature,
// and the exported loaders and verifier.
#include <openssl/evp.h>
#include <time.h>

#include <charconv>
#include <cstring>
#include <string>

#include "build_info.h"
#include "cert_check.h"
#include "cert_key.h"
#include "ed25519.h"
#include "frame.h"
#include "json_text.h"
#include "recording.h"

namespace tn {
namespace {

void append_int(std::string& out, int64_t v) {
  // The longest int64_t, -9223372036854775808, takes 20 characters, so to_chars always fits in 24
  // and its error code needs no check. It writes no NUL; r.ptr marks the end.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// v as exactly `width` decimal digits.
void append_padded(std::string& out, int64_t v, int width) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  // Zeros only fill up to width: 7 with width 2 becomes 07, while 12 gets none.
  for (int i = static_cast<int>(r.ptr - buf); i < width; ++i) out += '0';
  out.append(buf, r.ptr);
}

// UTC time now as YYYY-MM-DDTHH:MM:SSZ.
void append_created(std::string& out) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm t{};
  gmtime_r(&now.tv_sec, &t);
  // gmtime_r counts years from 1900 and months from 0, so both are shifted before printing; a
  // tm_mon of 0 prints as 01.
  append_padded(out, t.tm_year + 1900, 4);
  out += '-';
  append_padded(out, t.tm_mon + 1, 2);
  out += '-';
  append_padded(out, t.tm_mday, 2);
  out += 'T';
  append_padded(out, t.tm_hour, 2);
  out += ':';
  append_padded(out, t.tm_min, 2);
  out += ':';
  append_padded(out, t.tm_sec, 2);
  out += 'Z';
}

// Releases the signer's key reference on every path.
struct SignerHold {
  SignerRef ref = current_signer();
  ~SignerHold() { release_signer(ref); }
};

// The certificate of a finished recording; false when signing failed. Throws std::bad_alloc.
bool build_certificate(const std::string& label, const RecordingResult& r, std::string& out) {
  // The signer is taken once, so the key and endorsement in the text and the signature below
  // belong together even when another thread installs a new key meanwhile.
  SignerHold signer;
  // This is only an estimate that saves reallocations; a longer text still appends correctly.
  std::size_t size = 640 + label.size() * 3 + r.calls.size();
  for (const std::string& p : r.paths) size += p.size() + 3;
  out.clear();
  out.reserve(size);
  out += "{\"format\":\"tarnwick-certificate-1\",\"label\":\"";
  json_escape_append(out, label);
  out += "\",\"created\":\"";
  append_created(out);
  out += "\",\"engine\":{\"version\":\"";
  json_escape_append(out, tn_version());
  out += "\",\"build\":\"";
  json_escape_append(out, build_hash());
  out += "\",\"abi\":";
  append_int(out, tn_abi_version());
  out += "},\"machine\":{\"os\":\"linux\",\"arch\":\"x86_64\",\"cpu_path\":\"";
  json_escape_append(out, tn_cpu_path());
  out += "\",\"threads\":";
  append_int(out, tn_get_threads());
  out += "},\"paths\":[";
  for (std::size_t i = 0; i < r.paths.size(); ++i) {
    if (i > 0) out += ',';
    out += '"';
    out += r.paths[i];  // stored escaped
    out += '"';
  }
  out += "],\"calls\":[";
  out += r.calls;
  out += "],\"input_digest\":\"";
  out += r.input_digest;
  out += "\",\"result_digest\":\"";
  out += r.result_digest;
  out += "\",\"signer\":{\"key\":\"";
  if (signer.ref.pkey != nullptr) out += signer.ref.public_hex;
  out += "\",\"endorsement\":\"";
  if (signer.ref.pkey != nullptr) out += signer.ref.endorsement_hex;
  out += "\"}}";
  // Having no key is not a failure: the certificate is then complete with empty signer fields and
  // no signature member.
  if (signer.ref.pkey == nullptr) return true;

  // The signature covers the object without its last member: the text so far, closing brace included.
  uint8_t sig[cert::kSignatureBytes];
  if (!cert::ed25519_sign(signer.ref.pkey, out.data(), out.size(), sig)) return false;
  char hex[2 * cert::kSignatureBytes];
  cert::hex_encode(sig, sizeof sig, hex);
  // The closing brace was signed but has to make way for the signature member. The verifier undoes
  // this: it cuts the text at kSignatureMarker and puts the brace back, so both sides must keep
  // the same byte layout.
  out.pop_back();
  out += cert::kSignatureMarker;
  out.append(hex, sizeof hex);
  out += "\"}";
  return true;
}

void drop_certificate(RecordingState& s) noexcept {
  // Swapping with an empty temporary releases the buffer, which clear() would keep. Pointers that
  // tn_cert_end handed out for this text are invalid afterwards.
  std::string().swap(s.certificate);
}

}  // namespace
}  // namespace tn

extern "C" TN_API int32_t tn_cert_begin(const char* label) {
  if (label == nullptr) return tn::set_last_error(TN_ERR_BAD_ARG, "cert_begin: NULL label");
  return tn::guard("cert_begin", [&] {
    std::string reason;
    // The key status comes before any change of state, so a bad environment key leaves a running
    // recording and the last certificate as they were.
    int32_t status = tn::environment_key_status(reason);
    if (status != TN_OK) {
      reason.insert(0, "TARNWICK_CERT_KEY: ");
      return tn::set_last_error(status, "cert_begin", reason.c_str());
    }
    // The label is copied first: it may point into the previous certificate, which is freed below,
    // and a failed copy then costs no recording.
    std::string text(label);
    tn::recording_discard();
    tn::RecordingState& s = *tn::recording_state(true);
    tn::drop_certificate(s);
    tn::recording_start();
    s.label = std::move(text);
    tn::clear_last_error();
    return TN_OK;
  });
}

// The returned text belongs to this thread's recording state and is valid at most until the next
// begin, end or abort here. Once json_out has passed its NULL check, every failure leaves
// *json_out NULL.
extern "C" TN_API int32_t tn_cert_end(const char** json_out) {
  if (json_out == nullptr) return tn::set_last_error(TN_ERR_BAD_ARG, "cert_end: NULL argument");
  *json_out = nullptr;
  tn::RecordingState* s = tn::recording_state(false);
  // This runs before the check for an active recording, so even a call that fails there ends the
  // life of the earlier certificate.
  if (s != nullptr) tn::drop_certificate(*s);
  if (s == nullptr || !s->active)
    return tn::set_last_error(TN_ERR_BAD_ARG, "cert_end: no recording on this thread");
  // A recording that ran out of memory is given up rather than certified.
  if (s->broken) {
    tn::recording_discard();
    return tn::set_last_error(TN_ERR_NO_MEMORY, "cert_end: out of memory while recording");
  }
  int32_t status = tn::guard("cert_end", [&] {
    std::string label = std::move(s->label);
    tn::RecordingResult r = tn::recording_take();
    std::string text;
    // A signing failure takes the same way out as a failed allocation; no unsigned text is
    // returned in its place.
    if (!tn::build_certificate(label, r, text)) throw std::bad_alloc();
    // The text must outlive this call, so it moves into the state before the pointer is taken from
    // there. The discard below must therefore leave s->certificate alone.
    s->certificate = std::move(text);
    return TN_OK;
  });
  tn::recording_discard();  // the recording ends whatever happened
  if (status != TN_OK) return status;
  *json_out = s->certificate.c_str();
  tn::clear_last_error();
  return TN_OK;
}

// Aborting without a recording succeeds too, and the last certificate is dropped in either case.
extern "C" TN_API int32_t tn_cert_abort(void) {
  tn::recording_discard();
  if (tn::RecordingState* s = tn::recording_state(false)) tn::drop_certificate(*s);
  tn::clear_last_error();
  return TN_OK;
}

// A key loaded here takes precedence over TARNWICK_CERT_KEY from then on. A failed load keeps the
// key in use, because installing is the last step.
extern "C" TN_API int32_t tn_cert_load_key(const char* path) {
  if (path == nullptr) return tn::set_last_error(TN_ERR_BAD_ARG, "cert_load_key: NULL argument");
  return tn::guard("cert_load_key", [&] {
    std::string reason;
    int32_t status = tn::load_signing_key_file(path, reason);
    if (status != TN_OK) return tn::set_last_error(status, "cert_load_key", reason.c_str());
    tn::clear_last_error();
    return TN_OK;
  });
}

extern "C" TN_API int32_t tn_cert_load_key_from_memory(const char* text, int64_t len) {
  if (text == nullptr || len < 0) return tn::set_last_error(TN_ERR_BAD_ARG, "cert_load_key: NULL argument");
  // The sign was checked above, so the cast keeps the value. Exactly kMaxKeyTextBytes bytes still
  // pass.
  if (static_cast<uint64_t>(len) > tn::kMaxKeyTextBytes) {
    return tn::set_last_error(TN_ERR_BAD_ARG, "cert_load_key: key text too large");
  }
  return tn::guard("cert_load_key", [&] {
    std::string reason;
    int32_t status = tn::load_signing_key_text(std::string_view(text, static_cast<std::size_t>(len)), reason);
    if (status != TN_OK) return tn::set_last_error(status, "cert_load_key", reason.c_str());
    tn::clear_last_error();
    return TN_OK;
  });
}

extern "C" TN_API int32_t tn_cert_verify_signature(const char* text, char* details, int32_t details_cap) {
  if (text == nullptr || details_cap < 0 || (details == nullptr && details_cap > 0)) {
    return tn::set_last_error(TN_ERR_BAD_ARG, "cert_verify: NULL argument");
  }
  // Built outside the guarded block so that it is still at hand when an exception leaves that
  // block before any details were written.
  tn::cert::Verdict refused;
  int32_t status = tn::guard("cert_verify", [&] {
    // Never looks further than one byte past the limit.
    std::size_t len = strnlen(text, tn::cert::kMaxCertificateBytes + 1);
    uint8_t root[32];
    tn::cert_root(root);
    // An oversized text arrives as kMaxCertificateBytes + 1 bytes, which is enough for it to be
    // refused as too large.
    tn::cert::Verdict v = tn::cert::verify_certificate(std::string_view(text, len), root);
    tn::cert::write_details(v, details, details_cap);
    if (v.status != TN_OK) return tn::set_last_error(v.status, "cert_verify", v.reason.c_str());
    tn::clear_last_error();
    return TN_OK;
  });
  // When memory ran out, the caller gets the details of the default verdict: both flags false,
  // both strings empty. Writing them allocates nothing.
  if (status == TN_ERR_NO_MEMORY) tn::cert::write_details(refused, details, details_cap);
  return status;
}
