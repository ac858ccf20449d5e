// The tnkey tool, run as a user would: roots, signers, endorsements, verification and the demo certificate.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "cert_test_world.h"
#include "child_process.h"
#include "ed25519.h"
#include "recording.h"

namespace {

using tn::testing::ChildResult;

ChildResult tnkey(std::vector<std::string> args, const tn::testing::EnvChanges& env = {}) {
  return tn::testing::run_child(TNKEY_PATH, args, env);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

int mode_of(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

bool one_line(const std::string& err) {
  return !err.empty() && err.find('\n') == err.size() - 1;
}

class Tnkey : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tn::testing::temp_file("tnkey");
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir_ + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }
  std::string dir_;
};

TEST_F(Tnkey, RootSignerEndorseAndVerify) {
  const std::string root_file = dir_ + "/keys/root.key", key_file = dir_ + "/keys/k.certkey";
  ChildResult r = tnkey({"new-root", root_file});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string root_hex = r.out.substr(0, 64);
  EXPECT_EQ(r.out, root_hex + "\n");
  EXPECT_EQ(mode_of(root_file), 0600);
  const std::string root_text = read_file(root_file);
  EXPECT_EQ(root_text.substr(0, 26 + 64), "tarnwick-rootkey-1\npublic " + root_hex);

  // Never overwrites.
  r = tnkey({"new-root", root_file});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(one_line(r.err)) << r.err;
  EXPECT_EQ(read_file(root_file), root_text);

  r = tnkey({"new-signer", root_file, key_file});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(mode_of(key_file), 0600);
  const std::string signer_hex = r.out.substr(0, 64);
  const std::string key_text = read_file(key_file);

  r = tnkey({"endorse", root_file, signer_hex});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(key_text.find("\nendorsement " + r.out), std::string::npos);  // deterministic signature

  // The engine accepts the key under that root and its certificates verify with tnkey.
  uint8_t root[32];
  ASSERT_TRUE(tn::cert::hex_decode(root_hex, root, 32));
  tn::testing::set_cert_root(root);
  ASSERT_EQ(tn_cert_load_key(key_file.c_str()), 0) << tn_last_error();
  ASSERT_EQ(tn_cert_begin("tnkey test"), 0);
  const double x[] = {1, 2};
  const tn::RecordedArray in[] = {{"x", x, nullptr, 2}};
  tn::record_call("f", 2, in, "", in, "scalar");
  const char* text = nullptr;
  ASSERT_EQ(tn_cert_end(&text), 0);
  std::string cert = text;
  const std::string cert_file = dir_ + "/c.json";
  std::ofstream(cert_file) << cert;

  r = tnkey({"verify", cert_file, root_hex});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, 37), "signature: pass\nendorsement: pass\nsig");

  std::size_t at = cert.find("\"result_digest\":\"") + 17;
  cert[at] = cert[at] == '0' ? '1' : '0';
  const std::string tampered = dir_ + "/tampered.json";
  std::ofstream(tampered) << cert;
  r = tnkey({"verify", tampered, root_hex});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out.substr(0, 34), "signature: fail\nendorsement: fail\n");
  EXPECT_EQ(r.err, "tnkey: cert_verify: signature does not match the certificate body\n");

  // Another root does not endorse the key.
  r = tnkey({"verify", cert_file, tn::testing::make_root().public_hex()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out.substr(0, 34), "signature: pass\nendorsement: fail\n");

  // tnkey is built with the committed root, which does not endorse this key.
  r = tnkey({"demo-certificate", dir_ + "/demo.json"}, {{"TARNWICK_CERT_KEY", key_file}});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err,
            "tnkey: cert_begin: TARNWICK_CERT_KEY: signing key not endorsed by the certificate root\n");
}

TEST_F(Tnkey, UnsignedDemoCertificateAndBadUse) {
  const std::string demo = dir_ + "/demo.json";
  ChildResult r = tnkey({"demo-certificate", demo}, {{"TARNWICK_CERT_KEY", std::nullopt}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string cert = read_file(demo);
  EXPECT_NE(cert.find("\"calls\":[{\"seq\":0,"), std::string::npos);
  EXPECT_NE(cert.find("{\"seq\":1,"), std::string::npos);
  EXPECT_EQ(tn_cert_verify_signature(cert.c_str(), nullptr, 0), -2);
  EXPECT_STREQ(tn_last_error(), "cert_verify: no signature in this certificate");

  r = tnkey({"verify", demo, std::string(64, 'a')});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "tnkey: cert_verify: no signature in this certificate\n");

  for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                               {"new-root"},
                                               {"frobnicate", "x"},
                                               {"endorse", demo, "ABC"},
                                               {"verify", demo, "0123"},
                                               {"new-signer", dir_ + "/missing.key", dir_ + "/k"},
                                               {"new-signer", demo, dir_ + "/k"}}) {
    r = tnkey(args);
    EXPECT_EQ(r.exit_code, 1) << (args.empty() ? "" : args[0]);
    EXPECT_TRUE(one_line(r.err)) << r.err;
  }
}

}  // namespace
