// Loading the signing key: the key text table through both loaders, file errors, the key kept after a
// failed load, key replacement under concurrent signing, and the secret never echoed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "cert_test_world.h"
#include "recording.h"

namespace {

using tn::testing::cert_world;
using tn::testing::contains_secret_piece;

std::string temp_path(const std::string& name) {
  return tn::testing::temp_file("key_" + name);
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Lays out the four lines of a key text with the parts given, valid or not. With final_eol false
// only the last line end is dropped.
std::string key_text(const std::string& pub, const std::string& secret, const std::string& endorsement,
                     const std::string& eol = "\n", bool final_eol = true) {
  return "tarnwick-certkey-1" + eol + "public " + pub + eol + "secret " + secret + eol + "endorsement " +
         endorsement + (final_eol ? eol : "");
}

// A signed certificate of one recorded call with the current key.
std::string signed_certificate() {
  // The begin must come first, since record_call does nothing without an active recording. One
  // array serves as both input and output. The text is copied into the returned string because the
  // thread keeps only the last certificate. On failure the result is empty.
  const double x[] = {1, 2, 3};
  const tn::RecordedArray in[] = {{"x", x, nullptr, 3}};
  EXPECT_EQ(tn_cert_begin("key test"), 0) << tn_last_error();
  tn::record_call("f", 3, in, "", in, "scalar");
  const char* text = nullptr;
  EXPECT_EQ(tn_cert_end(&text), 0) << tn_last_error();
  return text != nullptr ? text : "";
}

// Throws on text that is not JSON, so an empty certificate from a failed signing ends the calling
// test here.
std::string signer_of(const std::string& certificate) {
  return nlohmann::json::parse(certificate)["signer"]["key"].get<std::string>();
}

// Every text goes through the memory loader and the file loader, which must agree on status and
// message. A malformed or inconsistent text gives -2; a sound one without the right endorsement
// gives -1.
TEST(CertKey, TextTable) {
  const auto& w = cert_world();
  const std::string pub = w.signer.public_hex(), sec = w.signer.secret_hex(),
                    end = w.signer.endorsement_hex();
  tn::testing::RootKey other_root = tn::testing::make_root();
  tn::testing::SignerKey stranger = tn::testing::make_signer(other_root);
  tn::testing::SignerKey sibling = tn::testing::make_signer(w.root);
  auto upper = [](std::string s) {
    for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'f' ? c - 32 : c);
    return s;
  };
  const std::string valid = key_text(pub, sec, end);
  struct Case {
    const char* name;
    std::string text;
    int32_t status;
    const char* error;
  };
  const Case cases[] = {
      {"LF", valid, 0, ""},
      {"CRLF", key_text(pub, sec, end, "\r\n"), 0, ""},
      {"no final line end", key_text(pub, sec, end, "\n", false), 0, ""},
      {"CRLF, no final line end", key_text(pub, sec, end, "\r\n", false), 0, ""},
      {"wrong first line", "tarnwick-certkey-2" + valid.substr(18), -2,
       "cert_load_key: not a Tarnwick signing key"},
      {"a root key", "tarnwick-rootkey-1\npublic " + pub + "\nsecret " + sec + "\n", -2,
       "cert_load_key: not a Tarnwick signing key"},
      {"empty text", "", -2, "cert_load_key: not a Tarnwick signing key"},
      {"missing public line", "tarnwick-certkey-1\nsecret " + sec + "\nendorsement " + end + "\n", -2,
       "cert_load_key: malformed key text (line 2)"},
      {"missing endorsement line", "tarnwick-certkey-1\npublic " + pub + "\nsecret " + sec + "\n", -2,
       "cert_load_key: malformed key text (line 4)"},
      {"extra blank line", valid + "\n", -2, "cert_load_key: malformed key text (line 5)"},
      {"extra line", valid + "comment\n", -2, "cert_load_key: malformed key text (line 5)"},
      {"reordered lines",
       "tarnwick-certkey-1\nsecret " + sec + "\npublic " + pub + "\nendorsement " + end + "\n", -2,
       "cert_load_key: malformed key text (line 2)"},
      {"uppercase public", key_text(upper(pub), sec, end), -2, "cert_load_key: malformed key text (line 2)"},
      {"uppercase secret", key_text(pub, upper(sec), end), -2, "cert_load_key: malformed key text (line 3)"},
      {"63-digit secret", key_text(pub, sec.substr(1), end), -2,
       "cert_load_key: malformed key text (line 3)"},
      {"127-digit endorsement", key_text(pub, sec, end.substr(1)), -2,
       "cert_load_key: malformed key text (line 4)"},
      {"two blanks", key_text(" " + pub, sec, end), -2, "cert_load_key: malformed key text (line 2)"},
      {"trailing blank", key_text(pub, sec + " ", end), -2, "cert_load_key: malformed key text (line 3)"},
      {"bare CR line end", "tarnwick-certkey-1\npublic " + pub + "\rsecret " + sec + "\nendorsement " + end,
       -2, "cert_load_key: malformed key text (line 2)"},
      {"public of another key", key_text(sibling.public_hex(), sec, end), -2,
       "cert_load_key: public key does not match the secret"},
      {"endorsement of another key", key_text(pub, sec, sibling.endorsement_hex()), -1,
       "cert_load_key: signing key not endorsed by the certificate root"},
      {"endorsed by another root", stranger.certkey_text(), -1,
       "cert_load_key: signing key not endorsed by the certificate root"},
      {"65536 bytes", valid + std::string(65536 - valid.size(), 'x'), -2,
       "cert_load_key: malformed key text (line 5)"},
      {"65537 bytes", valid + std::string(65537 - valid.size(), 'x'), -2,
       "cert_load_key: key text too large"},
  };
  const std::string path = temp_path("table");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tn_cert_load_key_from_memory(c.text.data(), static_cast<int64_t>(c.text.size())), c.status);
    // Success must also leave the error text empty, which shows that the message of the case
    // before has been cleared.
    EXPECT_STREQ(tn_last_error(), c.error);
    EXPECT_FALSE(contains_secret_piece(tn_last_error(), sec));
    std::remove(path.c_str());
    write_file(path, c.text);
    EXPECT_EQ(tn_cert_load_key(path.c_str()), c.status);
    EXPECT_STREQ(tn_last_error(), c.error);
  }
  std::remove(path.c_str());
}

TEST(CertKey, ArgumentsAndFiles) {
  // The result is unused; the call only makes sure the shared test set-up exists.
  cert_world();
  EXPECT_EQ(tn_cert_load_key(nullptr), -2);
  EXPECT_STREQ(tn_last_error(), "cert_load_key: NULL argument");
  // A null pointer is refused even with length 0, whereas the empty text in the table, with a
  // valid pointer, is judged as a key text. A negative length gets the same message as a null
  // pointer.
  EXPECT_EQ(tn_cert_load_key_from_memory(nullptr, 0), -2);
  EXPECT_STREQ(tn_last_error(), "cert_load_key: NULL argument");
  EXPECT_EQ(tn_cert_load_key_from_memory("x", -1), -2);
  EXPECT_STREQ(tn_last_error(), "cert_load_key: NULL argument");
  EXPECT_EQ(tn_cert_load_key(temp_path("missing").c_str()), -2);
  EXPECT_STREQ(tn_last_error(), "cert_load_key: cannot read the key file: No such file or directory");
  EXPECT_EQ(tn_cert_load_key(::testing::TempDir().c_str()), -2);
  EXPECT_STREQ(tn_last_error(), "cert_load_key: cannot read the key file: Is a directory");
}

TEST(CertKey, FailedLoadKeepsTheKeyAndNothingEchoesTheSecret) {
  const auto& w = cert_world();
  // A known key has to be in place first, or the signer check after the failed loads would prove
  // nothing.
  tn::testing::load_world_signer();
  const std::string sec = w.signer.secret_hex();
  tn::testing::SignerKey stranger = tn::testing::make_signer(tn::testing::make_root());
  const std::string bad = stranger.certkey_text();
  EXPECT_EQ(tn_cert_load_key_from_memory(bad.data(), static_cast<int64_t>(bad.size())), -1);
  // With one-byte line ends the first two lines take 19 and 72 characters and "secret " another 7,
  // so 120 characters keep 22 of the 64 secret digits. The parser thus fails while it holds part
  // of the real secret, the case where an error message could leak it.
  const std::string mangled = w.signer.certkey_text().substr(0, 120);  // cut inside the secret
  EXPECT_EQ(tn_cert_load_key_from_memory(mangled.data(), static_cast<int64_t>(mangled.size())), -2);
  EXPECT_FALSE(contains_secret_piece(tn_last_error(), sec));

  // Both failed loads must have left the first key in use, so the certificate still names its
  // signer.
  std::string cert = signed_certificate();
  EXPECT_EQ(signer_of(cert), w.signer.public_hex());
  char details[8192];
  EXPECT_EQ(tn_cert_verify_signature(cert.c_str(), details, sizeof details), 0) << tn_last_error();
  EXPECT_FALSE(contains_secret_piece(cert, sec));
  EXPECT_FALSE(contains_secret_piece(details, sec));
  EXPECT_FALSE(contains_secret_piece(tn_last_error(), sec));
}

// Both keys are endorsed by the same root, so a certificate made with either one verifies. The
// first part shows that a load from a file replaces the key; the second swaps keys on another
// thread while this one signs.
TEST(CertKey, LoadReplacesTheKeyWhileOthersSign) {
  const auto& w = cert_world();
  tn::testing::SignerKey second = tn::testing::make_signer(w.root);
  const std::string texts[2] = {w.signer.certkey_text(), second.certkey_text()};
  const std::string path = temp_path("second");
  std::remove(path.c_str());
  write_file(path, texts[1]);
  ASSERT_EQ(tn_cert_load_key(path.c_str()), 0) << tn_last_error();
  EXPECT_EQ(signer_of(signed_certificate()), second.public_hex());
  std::remove(path.c_str());

  std::atomic<bool> stop{false};
  // Alternates between the two keys as fast as it can until told to stop. Which one is loaded at
  // the end depends on timing, so a later test that needs a certain key has to load it.
  std::thread loader([&] {
    for (int i = 0; !stop.load(); ++i) {
      const std::string& t = texts[i % 2];
      tn_cert_load_key_from_memory(t.data(), static_cast<int64_t>(t.size()));
    }
  });
  int bad = 0;
  for (int i = 0; i < 200; ++i) {
    std::string cert = signed_certificate();
    // Passing null and 0 asks for the status alone. Whichever key was current, the certificate
    // must verify; a signer key from one load paired with a signature from the other would fail
    // here.
    if (tn_cert_verify_signature(cert.c_str(), nullptr, 0) != 0) ++bad;
  }
  // The flag must be set before the join, or the loader would never leave its loop.
  stop = true;
  loader.join();
  EXPECT_EQ(bad, 0);
}

}  // namespace
