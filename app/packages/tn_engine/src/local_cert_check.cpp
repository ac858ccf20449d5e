/*
 * Judges a certificate's text in-process by calling the shared rule directly, and packs the
 * outcome as a validity flag plus JSON details.
 */
#include "tn_engine/local_cert_check.h"

#include <new>

#include "cert_check.h"  // tn_certcheck: the verification rule shared with the engine
#include "tn_cert_root.h"

namespace tn {

CertVerdict checkCertificateLocally(std::string_view text) {
  return checkCertificateLocally(text, cert::kPinnedRoot);
}

CertVerdict checkCertificateLocally(std::string_view text, const std::array<uint8_t, 32>& root) {
  cert::Verdict v;
  // Such a text never reaches verify_certificate; its refusal rests on a default Verdict having a
  // negative status.
  if (text.find('\0') != std::string_view::npos) {
    v.reason = "the text holds a NUL byte";
  } else {
    try {
      v = cert::verify_certificate(text, root.data());
    } catch (const std::bad_alloc&) {
      v = cert::Verdict{};
      v.status = cert::kNoMemory;
      v.reason = "out of memory";
    }
  }
  CertVerdict out;
  std::optional<Json> details = parseJsonBounded(cert::details_json(v));
  // Falls back to an empty object so that adding "error" below works on any parse result. Validity
  // comes from v.status, not from these details.
  out.details = details && details->is_object() ? std::move(*details) : Json::object();
  out.valid = v.status >= 0;
  if (v.status < 0) out.details["error"] = "cert_verify: " + v.reason;
  return out;
}

std::optional<std::string> signedBodyOf(std::string_view text) {
  std::string body;
  if (!cert::signed_body_of(text, body)) return std::nullopt;
  return body;
}

std::string_view pinnedRootHex() {
  return cert::kPinnedRootHex;
}

}  // namespace tn
