// The certificate check (through the engine and on this device) and the signing-key files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "cert_cases.h"
#include "engine_test_support.h"
#include "tn_engine/book.h"
#include "tn_engine/local_cert_check.h"

namespace tn {
namespace {

using namespace tn::testing;

// Slides an 8-character window over the secret, so a leaked fragment is found as well as the whole
// key; 64 characters give 57 windows. Writing the bound as i + 8 avoids unsigned wrap-around for a
// secret shorter than 8, which yields false.
bool holdsSecretPiece(const std::string& text, const std::string& secretHex) {
  for (std::size_t i = 0; i + 8 <= secretHex.size(); ++i) {
    if (text.find(secretHex.substr(i, 8)) != std::string::npos) return true;
  }
  return false;
}

std::string freshCertificate(const Engine& engine) {
  const KnownChain chain = europeanChain(3, {30});
  return computeBookNative(engine, chain.rows, "Tarnwick job 9: check").certificate;
}

TEST(CertificateCheck, FreshTamperedAndNotJson) {
  auto engine = signedEngine();
  const std::string cert = freshCertificate(*engine);
  const SignedWorld& w = signedWorld();

  for (int local = 0; local < 2; ++local) {
    SCOPED_TRACE(local ? "on this device" : "through the engine");
    // The local check is given the test root, because the built-in root of the one-argument
    // overload does not endorse the test signer.
    const auto check = [&](const std::string& text) {
      return local ? checkCertificateLocally(text, w.root.public_key) : engine->verifyCertificate(text);
    };
    const CertVerdict fresh = check(cert);
    EXPECT_TRUE(fresh.valid);
    EXPECT_EQ(fresh.details.value("signature_valid", false), true);
    EXPECT_EQ(fresh.details.value("key_endorsed_by_root", false), true);
    EXPECT_EQ(fresh.details.value("signer_key", ""), w.signer.public_hex());
    EXPECT_FALSE(fresh.details.contains("error"));

    std::string tampered = cert;
    // The search text is 17 characters long, so this is the index of the digest's first character.
    const std::size_t at = tampered.find("\"result_digest\":\"") + 17;
    // The character is sure to change while the JSON stays well formed, so the refusal must come
    // from the signature and not from parsing.
    tampered[at] = tampered[at] == '0' ? '1' : '0';
    const CertVerdict bad = check(tampered);
    EXPECT_FALSE(bad.valid);
    // The default is true here, so an absent field fails the test instead of passing for false.
    EXPECT_EQ(bad.details.value("signature_valid", true), false);
    EXPECT_EQ(bad.details.value("error", ""), "cert_verify: signature does not match the certificate body");

    const CertVerdict notJson = check("not a certificate");
    EXPECT_FALSE(notJson.valid);
    EXPECT_EQ(notJson.details.value("error", ""), "cert_verify: no signature in this certificate");
    EXPECT_EQ(notJson.details.value("signature_valid", false), false);

    // A reader of C strings would stop at the NUL and see just the genuine certificate, so both
    // paths must refuse the longer text.
    std::string withNul = cert;
    withNul.push_back('\0');
    withNul += "trailing";
    EXPECT_FALSE(check(withNul).valid);
  }
}

TEST(CertificateCheck, SharedCasesGiveTheSameVerdictOnBothPaths) {
  auto engine = signedEngine();
  const SignedWorld& w = signedWorld();
  for (const CertCase& c : cert_cases(w.root, w.signer)) {
    SCOPED_TRACE(c.name);
    for (const CertVerdict& v :
         {engine->verifyCertificate(c.text), checkCertificateLocally(c.text, w.root.public_key)}) {
      EXPECT_EQ(v.valid, c.status >= 0);
      EXPECT_EQ(v.details.value("signature_valid", false), c.signature_valid);
      EXPECT_EQ(v.details.value("key_endorsed_by_root", false), c.key_endorsed);
      // A case without a reason must carry no error; otherwise both paths must give the same
      // prefixed wording.
      EXPECT_EQ(v.details.value("error", ""), c.reason.empty() ? "" : "cert_verify: " + c.reason);
    }
  }
  // The device's own check pins the built-in root, as the real library does.
  auto real = realEngine();
  const std::string cert = freshCertificate(*engine);
  // Compares the whole details object, so a field that one path adds or omits also fails.
  EXPECT_EQ(checkCertificateLocally(cert).details, real->verifyCertificate(cert).details);
}

std::filesystem::path writeKey(const std::string& name, const std::string& text, mode_t mode) {
  const std::filesystem::path p = tempPath(name);
  // Without this, a file left by an earlier run would keep its old mode, which might not permit
  // writing.
  std::filesystem::remove(p);
  // The temporary stream closes at the end of this statement, so the text is written out before
  // the mode changes.
  std::ofstream(p, std::ios::binary) << text;
  ::chmod(p.c_str(), mode);
  return p;
}

TEST(SigningKey, Files) {
  auto engine = signedEngine();
  const SignedWorld& w = signedWorld();
  const std::string secret = w.signer.secret_hex();
  const std::string text = w.signer.certkey_text();
  // Gathers messages and a certificate made while the key was in use; each is searched for pieces
  // of the secret at the end.
  std::vector<std::string> texts;

  const auto privateKey = writeKey("private.certkey", text, 0600);
  KeyLoad k = engine->loadCertKey(privateKey);
  EXPECT_TRUE(k.loaded) << k.message;
  EXPECT_EQ(k.warning, "");

  const auto shared = writeKey("shared.certkey", text, 0644);
  k = engine->loadCertKey(shared);
  EXPECT_TRUE(k.loaded) << k.message;
  EXPECT_EQ(k.warning, "The signing key " + shared.string() +
                           " can be read by other users of this computer. Run chmod 600 on it.");
  texts.push_back(k.warning);

  // The genuine key text comes first and the padding alone is 70 * 1024 = 71680 bytes, above the
  // 65536 of 64 KB, so size is what gets it refused.
  const auto large = writeKey("large.certkey", text + std::string(70 * 1024, '#'), 0600);
  k = engine->loadCertKey(large);
  EXPECT_FALSE(k.loaded);
  EXPECT_EQ(k.message,
            "The signing key " + large.string() + " is larger than 64 KB; it is not a Tarnwick signing key.");
  texts.push_back(k.message);

  k = engine->loadCertKey(tempPath("missing.certkey"));
  EXPECT_FALSE(k.loaded);
  EXPECT_EQ(k.message, "The signing key " + tempPath("missing.certkey").string() +
                           " could not be read (No such file or directory).");

  const auto malformed = writeKey("malformed.certkey", text.substr(0, text.size() / 2), 0600);
  k = engine->loadCertKey(malformed);
  EXPECT_FALSE(k.loaded);
  // Tests the prefix only; the rest of the message may vary with where parsing stops.
  EXPECT_EQ(k.message.rfind("cert_load_key: ", 0), 0u) << k.message;
  texts.push_back(k.message);

  // The real library pins the built-in root, which does not endorse the test signer.
  k = realEngine()->loadCertKey(privateKey);
  // This same file loaded at the start of the test, so the refusal comes from the root and not
  // from the file.
  EXPECT_FALSE(k.loaded);
  EXPECT_EQ(k.message, "cert_load_key: signing key not endorsed by the certificate root");
  texts.push_back(k.message);

  texts.push_back(freshCertificate(*engine));
  for (const std::string& t : texts) EXPECT_FALSE(holdsSecretPiece(t, secret)) << t;
  for (const auto& p : {privateKey, shared, large, malformed}) std::filesystem::remove(p);
}

}  // namespace
}  // namespace tn
