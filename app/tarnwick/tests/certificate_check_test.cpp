// The device's certificate check: the shared verification table through verifyCertificate with a test root,
// the flags or the format reason of each case, the verified body, and the pinned root of the build.
#include "platform/certificate_check.h"

#include <gtest/gtest.h>

#include "cert_cases.h"

namespace tn::app {
namespace {

TEST(VerifyCertificate, SharedTable) {
  const testing::RootKey root = testing::make_root();
  const testing::SignerKey signer = testing::make_signer(root);
  int checked = 0;
  for (const testing::CertCase& c : testing::cert_cases(root, signer)) {
    SCOPED_TRACE(c.name);
    const bool flagged = c.reason.empty() || c.reason == "signing key not endorsed by the certificate root" ||
                         c.reason == "signature does not match the certificate body";
    if (!flagged) {
      try {
        verifyCertificate(c.text, root.public_key);
        ADD_FAILURE() << "no format error";
      } catch (const CertificateFormatError& e) {
        EXPECT_EQ(std::string(e.what()), c.reason);
      }
      continue;
    }
    const CertificateCheck check = verifyCertificate(c.text, root.public_key);
    EXPECT_EQ(check.signatureOk, c.signature_valid);
    EXPECT_EQ(check.keyEndorsed, c.key_endorsed);
    if (check.signatureOk) {
      // The fields shown come from the signed body.
      EXPECT_TRUE(check.body.is_object());
      EXPECT_FALSE(check.body.empty());
      EXPECT_EQ(check.signerKey, jTextOr(jObject(check.body, "signer"), "key", ""));
    } else {
      EXPECT_TRUE(check.body.empty());
    }
    ++checked;
  }
  EXPECT_GT(checked, 2);

  // A valid certificate: the digest is the signed one; a second digest after the signature is refused.
  const std::string prefix = testing::certificate_prefix(&signer, "Tarnwick job 7: book");
  const std::string signedDigest = Json::parse(prefix + "}").at("result_digest").get<std::string>();
  const std::string valid = testing::sign_prefix(signer, prefix);
  const CertificateCheck ok = verifyCertificate(valid, root.public_key);
  EXPECT_TRUE(ok.signatureOk && ok.keyEndorsed);
  EXPECT_EQ(jTextOr(ok.body, "result_digest", ""), signedDigest);
  EXPECT_EQ(ok.signerKey, signer.public_hex());
  const std::string appended =
      valid.substr(0, valid.size() - 1) + ",\"result_digest\":\"" + std::string(64, signedDigest[0] == 'b' ? 'c' : 'b') + "\"}";
  try {
    verifyCertificate(appended, root.public_key);
    ADD_FAILURE() << "text after the signature was accepted";
  } catch (const CertificateFormatError& e) {
    EXPECT_STREQ(e.what(), "text after the signature");
  }
  try {
    verifyCertificate("not json at all");
    ADD_FAILURE();
  } catch (const CertificateFormatError& e) {
    EXPECT_STREQ(e.what(), "no signature in this certificate");
  }
  // Under the pinned root, a test signer is not endorsed.
  const CertificateCheck pinned = verifyCertificate(valid);
  EXPECT_TRUE(pinned.signatureOk);
  EXPECT_FALSE(pinned.keyEndorsed);
}

TEST(VerifyCertificate, PinnedRootOfTheBuild) {
  EXPECT_EQ(pinnedRootKeyHex(), TN_EXPECTED_ROOT_HEX);
  EXPECT_EQ(pinnedRootKeyHex().size(), 64u);
}

}  // namespace
}  // namespace tn::app
