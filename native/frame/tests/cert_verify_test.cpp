// Certificate verification through tn_cert_verify_signature: the shared case table, the details buffer, the
// argument checks, the size limit, and a replay of seeded mutations.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cert_cases.h"
#include "cert_check.h"
#include "cert_test_world.h"

namespace {

using tn::testing::cert_world;

struct Outcome {
  int32_t status;
  std::string error;
  std::string details;
};

// Runs the exported check and copies out status, error text and details. The buffer is filled with
// 0x7f, so the details end only where the call wrote a terminator; cap must therefore be at least
// 1, as a capacity of 0 writes nothing.
Outcome verify(const std::string& text, int32_t cap = 8192) {
  std::vector<char> buf(static_cast<std::size_t>(cap) + 1, '\x7f');
  int32_t status = tn_cert_verify_signature(text.c_str(), buf.data(), cap);
  return {status, tn_last_error(), std::string(buf.data())};
}

TEST(CertVerify, SharedCaseTable) {
  const auto& w = cert_world();
  for (const tn::testing::CertCase& c : tn::testing::cert_cases(w.root, w.signer)) {
    SCOPED_TRACE(c.name);
    Outcome o = verify(c.text);
    EXPECT_EQ(o.status, c.status);
    // The exported function puts "cert_verify: " before the reason, while verify_certificate below
    // returns the bare reason; success leaves the error empty.
    EXPECT_EQ(o.error, c.reason.empty() ? "" : "cert_verify: " + c.reason);
    nlohmann::ordered_json d = nlohmann::ordered_json::parse(o.details);
    std::vector<std::string> keys;
    for (auto it = d.begin(); it != d.end(); ++it) keys.push_back(it.key());
    // The details parse and have these four members in this order for failing cases too, so a
    // reader needs no special form for errors.
    EXPECT_EQ(keys, (std::vector<std::string>{"signature_valid", "key_endorsed_by_root", "signer_key",
                                              "result_digest"}));
    EXPECT_EQ(d["signature_valid"], c.signature_valid);
    EXPECT_EQ(d["key_endorsed_by_root"], c.key_endorsed);
    if (c.signature_valid) {
      // Facts come from the signed body.
      std::string body;
      ASSERT_TRUE(tn::cert::signed_body_of(c.text, body));
      nlohmann::json parsed = nlohmann::json::parse(body);
      EXPECT_EQ(d["signer_key"], parsed["signer"]["key"]);
      EXPECT_EQ(d["result_digest"], parsed["result_digest"]);
    } else {
      // Without a valid signature the key and digest stay empty, so values nobody vouched for are
      // not reported as facts.
      EXPECT_EQ(d["signer_key"], "");
      EXPECT_EQ(d["result_digest"], "");
    }
    // The App's verifier calls the same rule with the same root.
    tn::cert::Verdict v = tn::cert::verify_certificate(c.text, w.root.public_key.data());
    EXPECT_EQ(v.status, c.status);
    EXPECT_EQ(v.reason, c.reason);
  }
}

TEST(CertVerify, ArgumentChecks) {
  const auto& w = cert_world();
  const std::string valid = tn::testing::sign_prefix(w.signer, tn::testing::certificate_prefix(&w.signer));
  char buf[16];
  EXPECT_EQ(tn_cert_verify_signature(nullptr, buf, sizeof buf), -2);
  EXPECT_STREQ(tn_last_error(), "cert_verify: NULL argument");
  // A negative capacity is refused with the same text as a null pointer, and a null buffer is
  // accepted only together with capacity 0.
  EXPECT_EQ(tn_cert_verify_signature(valid.c_str(), buf, -1), -2);
  EXPECT_STREQ(tn_last_error(), "cert_verify: NULL argument");
  EXPECT_EQ(tn_cert_verify_signature(valid.c_str(), nullptr, 8), -2);
  EXPECT_STREQ(tn_last_error(), "cert_verify: NULL argument");
  // No details wanted: the status alone.
  EXPECT_EQ(tn_cert_verify_signature(valid.c_str(), nullptr, 0), 0);
  EXPECT_STREQ(tn_last_error(), "");
  EXPECT_EQ(tn_cert_verify_signature("{}", nullptr, 0), -2);
  EXPECT_STREQ(tn_last_error(), "cert_verify: no signature in this certificate");
}

TEST(CertVerify, DetailsNeverCut) {
  const auto& w = cert_world();
  const std::string valid = tn::testing::sign_prefix(w.signer, tn::testing::certificate_prefix(&w.signer));
  const std::string full = verify(valid).details;
  // Keeps the small capacities below well apart from the full length, so the cases can't overlap.
  ASSERT_GT(full.size(), 100u);
  struct Case {
    std::size_t cap;
    std::string expected;
  };
  const std::size_t n = full.size();
  // Text of n characters needs n + 1 bytes with its terminator. At n the call falls back to "{}",
  // which itself needs 3 bytes, and at 2 or 1 only the empty string fits. The status stays 0
  // throughout: a short buffer doesn't change the verdict.
  for (const Case& c : {Case{8192, full}, {n + 1, full}, {n, "{}"}, {3, "{}"}, {2, ""}, {1, ""}}) {
    SCOPED_TRACE(c.cap);
    // An exact-size heap buffer: a write past it is caught under AddressSanitizer.
    std::unique_ptr<char[]> buf(new char[c.cap]);
    EXPECT_EQ(tn_cert_verify_signature(valid.c_str(), buf.get(), static_cast<int32_t>(c.cap)), 0);
    EXPECT_EQ(std::string(buf.get()), c.expected);
  }
  char untouched[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(tn_cert_verify_signature(valid.c_str(), untouched, 0), 0);
  EXPECT_EQ(untouched[0], 'x');
}

TEST(CertVerify, SizeLimit) {
  const auto& w = cert_world();
  const std::string valid = tn::testing::sign_prefix(w.signer, tn::testing::certificate_prefix(&w.signer));
  // Padding after the signature: blanks are removed only after the size check.
  std::string at_limit = valid + std::string(tn::cert::kMaxCertificateBytes - valid.size(), ' ');
  // A text of exactly kMaxCertificateBytes passes; the single blank added next takes it over the
  // limit, although the certificate itself is unchanged.
  EXPECT_EQ(verify(at_limit).status, 0);
  at_limit += ' ';
  Outcome o = verify(at_limit);
  EXPECT_EQ(o.status, -2);
  EXPECT_EQ(o.error, "cert_verify: certificate too large");
  EXPECT_EQ(o.details,
            "{\"signature_valid\":false,\"key_endorsed_by_root\":false,\"signer_key\":\"\",\"result_digest\":"
            "\"\"}");
}

TEST(CertVerify, ReentrantAcrossThreads) {
  const auto& w = cert_world();
  const std::vector<tn::testing::CertCase> cases = tn::testing::cert_cases(w.root, w.signer);
  std::vector<std::thread> threads;
  // Each thread writes only its own counter, and the counters are read after all joins, so no lock
  // is needed.
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    // The index is captured by value because the loop goes on changing t while the threads run.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 5; ++round) {
        for (const auto& c : cases) {
          Outcome o = verify(c.text);
          // Comparing the error text as well would reveal a last error shared between threads, not
          // just a wrong status.
          if (o.status != c.status || o.error != (c.reason.empty() ? "" : "cert_verify: " + c.reason))
            ++failures[t];
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

// Seeded mutations of a valid certificate: never a crash, and a pass only for a text whose signed body is
// byte for byte the original one.
TEST(CertVerify, MutationReplay) {
  const auto& w = cert_world();
  // The label is passed already escaped, and the extra member adds an array with numbers and
  // literals, so mutations can land in many kinds of JSON syntax.
  const std::string valid = tn::testing::sign_prefix(
      w.signer, tn::testing::certificate_prefix(&w.signer, "Tarnwick job 9: \\\"mutations\\\" \\u00e9",
                                                ",\"x\":[1,2.5,-3e2,true,null]"));
  std::string original_body;
  ASSERT_TRUE(tn::cert::signed_body_of(valid, original_body));
  // Fragments likely to upset a parser: structural characters, bytes that are invalid UTF-8 alone,
  // an escaped zero, a second signature member, and a surrogate encoded as UTF-8.
  const std::string tokens[] = {"\"",   "\\",      "{",           "}",  "[", "]", ",", ":",
                                "\x80", "\xff",    " ",           "\n", "0", "a", "A", ",\"signature\":\"",
                                "\"}",  "\\u0000", "\xed\xa0\x80"};
  // The fixed seed and the plain modulo in pick make each run try the same mutations, so a failure
  // can be repeated.
  std::mt19937_64 rng(20250314);
  // Treats n = 0 as 1 and returns 0, which avoids a division by zero when an earlier edit has
  // emptied the text.
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % (n == 0 ? 1 : n)); };
  int passes = 0;
  for (int i = 0; i < 100000; ++i) {
    std::string t = valid;
    const int ops = 1 + static_cast<int>(pick(3));
    for (int k = 0; k < ops; ++k) {
      // The position may equal the length, which suits inserting and truncating; the cases that
      // change or erase a byte check for it first.
      std::size_t at = pick(t.size() + 1);
      switch (pick(7)) {
        case 0:
          if (at < t.size()) t[at] = static_cast<char>(rng());
          break;
        case 1:
          t.insert(at, 1, static_cast<char>(rng()));
          break;
        case 2:
          // Removes 1 to 8 bytes; erase stops at the end of the text if fewer remain.
          if (at < t.size()) t.erase(at, 1 + pick(8));
          break;
        case 3:
          t.insert(at, tokens[pick(std::size(tokens))]);
          break;
        case 4: {
          std::size_t from = pick(t.size());
          t.insert(at, t.substr(from, 1 + pick(64)));
          break;
        }
        case 5:
          t.resize(at);
          break;
        default:
          // Flips exactly one bit, the smallest change possible.
          if (at < t.size()) t[at] ^= static_cast<char>(1 << pick(8));
      }
    }
    // Passing the string itself keeps embedded zero bytes, where a C string would end at the first
    // one.
    tn::cert::Verdict v = tn::cert::verify_certificate(t, w.root.public_key.data());
    if (v.status == 0) {
      ++passes;
      std::string body;
      ASSERT_TRUE(tn::cert::signed_body_of(t, body));
      // A pass is acceptable only if the edits fell outside the signed body or cancelled out.
      ASSERT_EQ(body, original_body) << "accepted a changed body: " << t;
    }
    ASSERT_TRUE(v.status == 0 || v.status == -1 || v.status == -2) << v.status;
  }
  EXPECT_GT(passes, 0);  // trailing blanks and the like keep it valid
}

}  // namespace
