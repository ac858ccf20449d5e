// TARNWICK_CERT_KEY: read at the first tn_cert_begin of a process, so every case runs the probe in a child.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "cert_test_world.h"
#include "child_process.h"

namespace {

using tn::testing::cert_world;

// The stream is a temporary, so the file is flushed and closed at the end of that statement,
// before a child can open it.
std::string write_key(const std::string& name, const std::string& text) {
  std::string path = tn::testing::temp_file("env_" + name);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  return path;
}

// Runs the commands in args in one child process and returns its standard output. The root command
// goes in front so that the test root is set before the first begin or load; without it the child
// keeps the built-in root.
std::string probe(const tn::testing::EnvChanges& env, std::vector<std::string> args,
                  bool pin_test_root = true) {
  if (pin_test_root) args.insert(args.begin(), {"root", cert_world().root.public_hex()});
  auto r = tn::testing::run_child(CERT_PROBE_PATH, args, env);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return r.out;
}

TEST(CertEnvironment, KeyFromTheVariable) {
  const auto& w = cert_world();
  const std::string good = write_key("good", w.signer.certkey_text());
  const std::string malformed =
      write_key("malformed", "tarnwick-certkey-1\npublic " + w.signer.public_hex() + "\n");
  tn::testing::SignerKey stranger = tn::testing::make_signer(tn::testing::make_root());
  const std::string foreign = write_key("foreign", stranger.certkey_text());
  const std::string signed_by = "end 0 signer=" + w.signer.public_hex() + "\n";
  struct Case {
    const char* name;
    std::optional<std::string> value;
    std::string expected;
  };
  // Unset and empty both mean no key: the recording works and the signer is blank. When begin
  // fails, no recording was started, so the end that follows fails with -2, even where begin
  // itself gave -1.
  const Case cases[] = {
      {"valid file", good, "begin 0 \n" + signed_by},
      {"unset", std::nullopt, "begin 0 \nend 0 signer=\n"},
      {"empty", "", "begin 0 \nend 0 signer=\n"},
      {"missing file", good + ".missing",
       "begin -2 cert_begin: TARNWICK_CERT_KEY: cannot read the key file: No such file or directory\n"
       "end -2 signer=\n"},
      {"malformed file", malformed,
       "begin -2 cert_begin: TARNWICK_CERT_KEY: malformed key text (line 3)\nend -2 signer=\n"},
      {"foreign root", foreign,
       "begin -1 cert_begin: TARNWICK_CERT_KEY: signing key not endorsed by the certificate root\nend -2 "
       "signer=\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(probe({{"TARNWICK_CERT_KEY", c.value}}, {"begin", "end"}), c.expected);
  }
  std::remove(good.c_str());
  std::remove(malformed.c_str());
  std::remove(foreign.c_str());
}

// The variable names a missing file throughout, so both early begins fail alike. The third
// succeeds only because the load in between supplied a key, and the signer shows that it is that
// key.
TEST(CertEnvironment, FailureHoldsUntilAnExplicitLoad) {
  const auto& w = cert_world();
  const std::string good = write_key("good2", w.signer.certkey_text());
  const std::string failing =
      "begin -2 cert_begin: TARNWICK_CERT_KEY: cannot read the key file: No such file or directory\n";
  EXPECT_EQ(
      probe({{"TARNWICK_CERT_KEY", good + ".missing"}}, {"begin", "begin", "load", good, "begin", "end"}),
      failing + failing + "load 0 \nbegin 0 \nend 0 signer=" + w.signer.public_hex() + "\n");
  std::remove(good.c_str());
}

TEST(CertEnvironment, ExplicitLoadFirstMeansTheVariableIsNeverRead) {
  const auto& w = cert_world();
  // This key has the same root and would be accepted, so a read of the variable would show up as a
  // different signer. In the second run, a read would make begin fail with -2.
  tn::testing::SignerKey other = tn::testing::make_signer(w.root);
  const std::string explicit_key = write_key("explicit", w.signer.certkey_text());
  const std::string env_key = write_key("env", other.certkey_text());
  const std::string signed_by = "end 0 signer=" + w.signer.public_hex() + "\n";
  EXPECT_EQ(probe({{"TARNWICK_CERT_KEY", env_key}}, {"load", explicit_key, "begin", "end"}),
            "load 0 \nbegin 0 \n" + signed_by);
  EXPECT_EQ(probe({{"TARNWICK_CERT_KEY", env_key + ".missing"}}, {"load", explicit_key, "begin", "end"}),
            "load 0 \nbegin 0 \n" + signed_by);
  std::remove(explicit_key.c_str());
  std::remove(env_key.c_str());
}

// The key is well formed and its variable readable, so the refusal is about the root alone, hence
// -1 and not -2.
TEST(CertEnvironment, BuiltInRootRefusesTestKeys) {
  const std::string key = write_key("pinned", cert_world().signer.certkey_text());
  EXPECT_EQ(probe({{"TARNWICK_CERT_KEY", key}}, {"begin"}, false),
            "begin -1 cert_begin: TARNWICK_CERT_KEY: signing key not endorsed by the certificate root\n");
  std::remove(key.c_str());
}

}  // namespace
