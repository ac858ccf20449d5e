/*
 * Turns the engine's verdict on a certificate text into two flags, the signer's key and the signed
 * body. Both verifyCertificate overloads run the local check and pass its verdict to fromVerdict,
 * which tells the failures apart by their reason text. Two reasons give a result with a flag
 * unset; the others become exceptions.
 */
#include "platform/certificate_check.h"

#include <new>

#include "tn_engine/local_cert_check.h"

namespace tn::app {

namespace {

const char kPrefix[] = "cert_verify: ";

CertificateCheck fromVerdict(std::string_view text, const CertVerdict& verdict) {
  CertificateCheck out;
  out.signerKey = jTextOr(verdict.details, "signer_key", "");
  std::string reason;
  if (!verdict.valid) {
    reason = jTextOr(verdict.details, "error", "");
    // Drops the 13 characters of the prefix (sizeof also counts the terminating zero), since the
    // comparisons below expect the bare reason.
    if (reason.rfind(kPrefix, 0) == 0) reason.erase(0, sizeof kPrefix - 1);
  }
  if (verdict.valid) {
    out.signatureOk = out.keyEndorsed = true;
  } else if (reason == "signing key not endorsed by the certificate root") {
    // The signature itself holds here, so the body is still read below; keyEndorsed stays false.
    out.signatureOk = true;
  } else if (reason == "signature does not match the certificate body") {
    // Leaves before the body is read: signerKey is filled in, both flags are false and body stays
    // an empty object.
    return out;
  } else if (reason == "out of memory") {
    throw std::bad_alloc();
  } else {
    throw CertificateFormatError(reason.empty() ? "the certificate could not be checked" : reason);
  }
  if (const std::optional<std::string> body = signedBodyOf(text)) {
    if (std::optional<Json> parsed = parseJsonBounded(*body); parsed && parsed->is_object())
      out.body = std::move(*parsed);
  }
  return out;
}

}  // namespace

CertificateCheck verifyCertificate(std::string_view text) {
  return fromVerdict(text, checkCertificateLocally(text));
}

CertificateCheck verifyCertificate(std::string_view text, const std::array<uint8_t, 32>& root) {
  return fromVerdict(text, checkCertificateLocally(text, root));
}

std::string pinnedRootKeyHex() {
  return std::string(pinnedRootHex());
}

}  // namespace tn::app
