// The recording lifecycle and the certificate text: a signed round trip, begin/end/abort rules, threads,
// nesting, unsigned certificates and memory exhaustion.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "build_info.h"
#include "cert_test_world.h"
#include "frame.h"
#include "recording.h"
#include "sha256.h"

namespace {

using ojson = nlohmann::ordered_json;
using tn::testing::cert_world;

// The recorded arrays below fill one of two pointers, the first for doubles and the second for
// int32 values, and leave the other null.
const double kX[] = {1.5, -2.25, 3.0};
const int32_t kFlags[] = {1, 0, 1};

// Adds one call to the calling thread's recording and does nothing visible when that thread has
// none. Input and output share kX with lengths 3 and 2, since the tests using this helper look at
// function names, order and status rather than digests.
void record(const char* function, const char* path = "scalar") {
  const tn::RecordedArray in[] = {{"x", kX, nullptr, 3}};
  const tn::RecordedArray out[] = {{"y", kX, nullptr, 2}};
  tn::record_call(function, 3, in, "", out, path);
}

// Returns the function names in the order of the certificate's calls array, so one comparison
// checks which calls were kept and their sequence.
std::vector<std::string> functions_of(const std::string& certificate) {
  std::vector<std::string> out;
  const ojson parsed = ojson::parse(certificate);
  for (const auto& c : parsed["calls"]) out.push_back(c["function"].get<std::string>());
  return out;
}

// Ends the recording and copies its text into a string, so callers don't depend on how long the
// returned pointer lasts. It uses EXPECT because ASSERT can't be used in a function that returns a
// value; after a failed end the caller gets "", which the JSON parser then rejects.
std::string end_ok() {
  const char* text = nullptr;
  EXPECT_EQ(tn_cert_end(&text), 0) << tn_last_error();
  return text != nullptr ? text : "";
}

TEST(CertLifecycle, SignedRoundTrip) {
  const auto& w = cert_world();
  tn::testing::load_world_signer();
  // The label holds a quote, a backslash, a newline, a control byte and a lone 0xff, which is not
  // valid UTF-8, so escaping and replacement are both exercised.
  ASSERT_EQ(tn_cert_begin("Tarnwick job 7: \"q\" \\ x\n\x01\xff"), 0) << tn_last_error();

  const double price[] = {10.4, 5.6}, strike[] = {100, 110}, sigma[] = {0.2, 0.25};
  const tn::RecordedArray in1[] = {{"price", price, nullptr, 2}, {"is_call", nullptr, kFlags, 2}};
  const tn::RecordedArray out1[] = {{"sigma", sigma, nullptr, 2}};
  // An array with both pointers null and length 0 still takes its place in the certificate: its
  // type is null and it adds the digest of zero bytes to the input digest.
  const tn::RecordedArray in2[] = {{"K", strike, nullptr, 2}, {"weights", nullptr, nullptr, 0}};
  const tn::RecordedArray out2[] = {{"greeks", price, nullptr, 2}, {"extra", nullptr, kFlags, 1}};
  const tn::RecordedArray in3[] = {{"sigma", sigma, nullptr, 2}};
  tn::record_call("iv", 2, in1, "", out1, "neon2x2");
  tn::record_call("greeks", 2, in2, "\"set\":\"named\"", out2, "cpu");
  tn::record_call("price", 2, in3, "", out1, "neon2x2");
  const std::string text = end_ok();

  // The label's newline must appear as an escape, which keeps the whole certificate on one line.
  EXPECT_EQ(text.find_first_of("\n\r"), std::string::npos);
  EXPECT_EQ(text.back(), '}');
  ojson c = ojson::parse(text);
  std::vector<std::string> keys;
  for (auto it = c.begin(); it != c.end(); ++it) keys.push_back(it.key());
  // The ordered JSON type keeps members as they stand in the text, so this pins their order and
  // not just their presence.
  EXPECT_EQ(keys,
            (std::vector<std::string>{"format", "label", "created", "engine", "machine", "paths", "calls",
                                      "input_digest", "result_digest", "signer", "signature"}));
  EXPECT_EQ(c["format"], "tarnwick-certificate-1");
  // The invalid byte 0xff comes back as EF BF BD, the UTF-8 form of the replacement character
  // U+FFFD; the other characters survive unchanged.
  EXPECT_EQ(c["label"], "Tarnwick job 7: \"q\" \\ x\n\x01\xef\xbf\xbd");
  EXPECT_TRUE(std::regex_match(c["created"].get<std::string>(),
                               std::regex("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ")));
  EXPECT_EQ(c["engine"].dump(), "{\"version\":\"" + std::string(tn_version()) + "\",\"build\":\"" +
                                    tn::build_hash() + "\",\"abi\":" + std::to_string(tn_abi_version()) +
                                    "}");
  EXPECT_EQ(c["machine"].dump(), "{\"os\":\"linux\",\"arch\":\"x86_64\",\"cpu_path\":\"" +
                                     std::string(tn_cpu_path()) +
                                     "\",\"threads\":" + std::to_string(tn_get_threads()) + "}");
  // Each path is listed once, in order of first use: the calls ran on neon2x2, cpu, neon2x2, which
  // gives two entries.
  EXPECT_EQ(c["paths"], ojson::parse("[\"neon2x2\",\"cpu\"]"));
  ASSERT_EQ(c["calls"].size(), 3u);
  EXPECT_EQ(c["calls"][1]["function"], "greeks");
  EXPECT_EQ(c["calls"][1]["path"], "cpu");
  EXPECT_EQ(c["calls"][1]["inputs"][1]["type"], nullptr);

  auto d = [](const void* p, std::size_t n) { return tn::sha256_hex(p, n); };
  // The overall digest is taken over the joined hex digests, not the raw data, in call order and
  // then array order. Two doubles are 16 bytes and two int32 flags 8, so five inputs give 5 x 64 =
  // 320 hex characters to hash.
  const std::string ins = d(price, 16) + d(kFlags, 8) + d(strike, 16) + d("", 0) + d(sigma, 16);
  // The third call's output is the same sigma array as the first one's and is counted again;
  // repeated data is not merged. "extra" covers a single flag, hence 4 bytes.
  const std::string outs = d(sigma, 16) + d(price, 16) + d(kFlags, 4) + d(sigma, 16);
  EXPECT_EQ(c["input_digest"], tn::sha256_hex(ins.data(), ins.size()));
  EXPECT_EQ(c["result_digest"], tn::sha256_hex(outs.data(), outs.size()));
  EXPECT_EQ(c["signer"]["key"], w.signer.public_hex());
  EXPECT_EQ(c["signer"]["endorsement"], w.signer.endorsement_hex());
  // Signed text: the object without its signature member.
  EXPECT_NE(text.find("\"},\"signature\":\""), std::string::npos);

  char details[8192];
  // Endorsement can be confirmed here because cert_world() pinned the test root that endorsed this
  // signer.
  ASSERT_EQ(tn_cert_verify_signature(text.c_str(), details, sizeof details), 0) << tn_last_error();
  ojson v = ojson::parse(details);
  EXPECT_EQ(v["signature_valid"], true);
  EXPECT_EQ(v["key_endorsed_by_root"], true);
  EXPECT_EQ(v["signer_key"], w.signer.public_hex());
  EXPECT_EQ(v["result_digest"], c["result_digest"]);
}

TEST(CertLifecycle, NoCallsGiveTheEmptyDigest) {
  cert_world();
  tn::testing::clear_cert_key();
  ASSERT_EQ(tn_cert_begin(""), 0);
  ojson c = ojson::parse(end_ok());
  // With no calls there are no digests to join, so both totals are the SHA-256 of zero bytes.
  const char* empty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  EXPECT_EQ(c["input_digest"], empty);
  EXPECT_EQ(c["result_digest"], empty);
  EXPECT_EQ(c["calls"], ojson::array());
  EXPECT_EQ(c["paths"], ojson::array());
}

TEST(CertLifecycle, BeginEndAbortRules) {
  cert_world();
  tn::testing::load_world_signer();
  // A non-null start value shows that a failed end sets the pointer to null instead of leaving it
  // alone.
  const char* text = "untouched";
  EXPECT_EQ(tn_cert_end(&text), -2);
  EXPECT_STREQ(tn_last_error(), "cert_end: no recording on this thread");
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(tn_cert_begin(nullptr), -2);
  EXPECT_STREQ(tn_last_error(), "cert_begin: NULL label");

  // Begin twice: the second one starts over.
  ASSERT_EQ(tn_cert_begin("first"), 0);
  record("before");
  ASSERT_EQ(tn_cert_begin("second"), 0);
  EXPECT_STREQ(tn_last_error(), "");
  record("after");
  // A NULL argument leaves the recording running.
  EXPECT_EQ(tn_cert_end(nullptr), -2);
  EXPECT_STREQ(tn_last_error(), "cert_end: NULL argument");
  record("after too");
  std::string cert = end_ok();
  EXPECT_EQ(functions_of(cert), (std::vector<std::string>{"after", "after too"}));
  EXPECT_EQ(ojson::parse(cert)["label"], "second");
  // Sequence numbers start again at 0 with the second begin, although "before" had been recorded
  // earlier.
  EXPECT_EQ(ojson::parse(cert)["calls"][0]["seq"], 0);
  EXPECT_EQ(tn_cert_end(&text), -2);  // ended

  // Abort discards; abort without a recording is fine.
  ASSERT_EQ(tn_cert_begin("aborted"), 0);
  record("lost");
  EXPECT_EQ(tn_cert_abort(), 0);
  EXPECT_EQ(tn_cert_end(&text), -2);
  EXPECT_STREQ(tn_last_error(), "cert_end: no recording on this thread");
  EXPECT_EQ(tn_cert_abort(), 0);
  EXPECT_STREQ(tn_last_error(), "");

  // Calls while nested are not recorded, and the nesting counter survives a begin.
  tn::recording_nest(+1);
  ASSERT_EQ(tn_cert_begin("nested"), 0);
  // The nesting depth is 1 here, so the call is dropped; after the matching -1 it is 0 and "outer"
  // is kept.
  record("inner");
  tn::recording_nest(-1);
  record("outer");
  EXPECT_EQ(functions_of(end_ok()), std::vector<std::string>{"outer"});
}

TEST(CertLifecycle, RecordingsArePerThread) {
  cert_world();
  tn::testing::load_world_signer();
  ASSERT_EQ(tn_cert_begin("main"), 0);
  record("main 1");
  std::string other_cert;
  std::thread other([&] {
    record("not recorded");  // no recording on this thread
    ASSERT_EQ(tn_cert_begin("other"), 0);
    record("other 1");
    const char* text = nullptr;
    ASSERT_EQ(tn_cert_end(&text), 0);
    // The text is copied while its thread is still running, and the main thread reads the copy
    // only after join.
    other_cert = text;
  });
  other.join();
  record("main 2");
  EXPECT_EQ(functions_of(end_ok()), (std::vector<std::string>{"main 1", "main 2"}));
  EXPECT_EQ(functions_of(other_cert), std::vector<std::string>{"other 1"});

  // A thread that exits in the middle of a recording frees it (LeakSanitizer checks).
  std::thread quitter([] {
    ASSERT_EQ(tn_cert_begin("abandoned"), 0);
    record("abandoned");
    const char* text = nullptr;
    ASSERT_EQ(tn_cert_end(&text), 0);
    // The thread leaves with both a finished certificate and a second, open recording, so its exit
    // has to release both.
    ASSERT_EQ(tn_cert_begin("abandoned again"), 0);
    record("abandoned");
  });
  quitter.join();
}

TEST(CertLifecycle, UnsignedWithoutAKey) {
  cert_world();
  tn::testing::clear_cert_key();
  ASSERT_EQ(tn_cert_begin("unsigned"), 0);
  record("f");
  const std::string cert = end_ok();
  EXPECT_EQ(cert.find("\"signature\""), std::string::npos);
  const std::string tail = ",\"signer\":{\"key\":\"\",\"endorsement\":\"\"}}";
  // An unsigned certificate still carries the signer object, with empty strings, as its last
  // member.
  EXPECT_EQ(cert.substr(cert.size() - tail.size()), tail);
  char details[256];
  EXPECT_EQ(tn_cert_verify_signature(cert.c_str(), details, sizeof details), -2);
  EXPECT_STREQ(tn_last_error(), "cert_verify: no signature in this certificate");
  // The details are filled in even though the call fails, with the same four members as for a
  // signed certificate.
  EXPECT_STREQ(details,
               "{\"signature_valid\":false,\"key_endorsed_by_root\":false,\"signer_key\":\"\",\"result_"
               "digest\":\"\"}");
}

TEST(CertLifecycle, MemoryExhaustedWhileRecording) {
  cert_world();
  tn::testing::load_world_signer();
  ASSERT_EQ(tn_cert_begin("exhausted"), 0);
  record("kept");
  // With 0 the failures begin at once, so storing the next call fails; -1 switches them off again.
  tn::testing::fail_allocations_after(0);
  record("dropped");
  tn::testing::fail_allocations_after(-1);
  // A later call that succeeds doesn't repair the recording: one lost call makes the whole
  // certificate fail with -4, so an incomplete list is never issued.
  record("after");
  const char* text = "untouched";
  EXPECT_EQ(tn_cert_end(&text), -4);
  EXPECT_STREQ(tn_last_error(), "cert_end: out of memory while recording");
  EXPECT_EQ(text, nullptr);
  // The failed end has also closed the recording, so the next one finds nothing to end.
  EXPECT_EQ(tn_cert_end(&text), -2);
  EXPECT_STREQ(tn_last_error(), "cert_end: no recording on this thread");
}

TEST(CertLifecycle, MemoryExhaustedWhileBuilding) {
  cert_world();
  tn::testing::load_world_signer();
  tn_get_threads();  // the worker pool exists before allocations start failing
  bool finished = false;
  int failures = 0;
  // Moves the point of failure one step later each round until tn_cert_end succeeds, so each
  // earlier point is tried in turn. The bound of 400 stops the loop if success never comes, and
  // the check on finished then fails.
  for (int64_t k = 0; k < 400 && !finished; ++k) {
    SCOPED_TRACE(k);
    ASSERT_EQ(tn_cert_begin("building"), 0);
    record("a");
    record("b", "cpu");
    const char* text = "untouched";
    tn::testing::fail_allocations_after(k);
    int32_t status = tn_cert_end(&text);
    // Allocation must work again before the checks below, since the test framework and the
    // verifier may allocate too.
    tn::testing::fail_allocations_after(-1);
    if (status == 0) {
      finished = true;
      EXPECT_EQ(tn_cert_verify_signature(text, nullptr, 0), 0);
    } else {
      ++failures;
      EXPECT_EQ(status, -4);
      EXPECT_STREQ(tn_last_error(), "cert_end: out of memory");
      EXPECT_EQ(text, nullptr);
      EXPECT_EQ(tn_cert_end(&text), -2);
    }
  }
  EXPECT_TRUE(finished);
  // At least one round must have failed, or the failure switch had no effect and the loop proved
  // nothing.
  EXPECT_GT(failures, 0);
}

}  // namespace
