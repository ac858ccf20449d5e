/*
 * Checks the recorder that turns calls into JSON records with SHA-256 digests, and the helpers
 * that write parameters as JSON text. A recording opens with recording_start, gathers records
 * through record_call and closes with recording_take, which returns the joined records, the
 * distinct paths, the digests and a broken flag. The state belongs to the calling thread, so tests
 * on one thread share it and each must close its recording; RecordingScope sees to that even when
 * an assertion returns early.
 */
#include "recording.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "frame.h"
#include "json_text.h"

namespace {

std::string hex_of(const void* p, std::size_t bytes) {
  return tn::sha256_hex(p, bytes);
}

struct RecordingScope {
  RecordingScope() { tn::recording_start(); }
  ~RecordingScope() {
    // The false argument looks the state up without creating it. The active check skips the take
    // when the test has already done it.
    if (tn::recording_state(false) != nullptr && tn::recording_state(false)->active) tn::recording_take();
  }
};

TEST(Recording, GoldenRecord) {
  const double x[] = {1, 2, 3};
  const int32_t is_call[] = {1, 0, 1};
  std::vector<double> y(5000);
  for (std::size_t i = 0; i < y.size(); ++i) y[i] = 0.5 * static_cast<double>(i);
  // The pointer that is set picks the type: doubles give f64, int32 values i32. With neither, the
  // type is null and the length 0.
  const tn::RecordedArray inputs[] = {
      {"x", x, nullptr, 3}, {"is_call", nullptr, is_call, 3}, {"weights", nullptr, nullptr, 0}};
  const tn::RecordedArray outputs[] = {{"y", y.data(), nullptr, 5000}};
  // The caller joins the members with commas and adds no braces; the record supplies them.
  std::string params = tn::param_int_json("w", 20) + "," + tn::param_real_json("d0", 0.1);

  RecordingScope scope;
  tn::record_call("demo", 3, inputs, params, outputs, "scalar");
  tn::RecordingResult r = tn::recording_take();

  const std::string dx = hex_of(x, sizeof x), dc = hex_of(is_call, sizeof is_call), dw = hex_of("", 0);
  // Outputs are also hashed in blocks of 4096 values, so 5000 values make one block of 4096 and
  // one of 904. Offsets count elements, sizes count bytes.
  const std::string dy = hex_of(y.data(), 5000 * 8), b0 = hex_of(y.data(), 4096 * 8),
                    b1 = hex_of(y.data() + 4096, 904 * 8);
  const std::string expected =
      "{\"seq\":0,\"function\":\"demo\",\"n\":3,\"params\":{\"w\":20,\"d0\":0.10000000000000001},\"path\":"
      "\"scalar\","
      "\"inputs\":[{\"name\":\"x\",\"type\":\"f64\",\"len\":3,\"sha256\":\"" +
      dx + "\"},{\"name\":\"is_call\",\"type\":\"i32\",\"len\":3,\"sha256\":\"" + dc +
      "\"},{\"name\":\"weights\",\"type\":null,\"len\":0,\"sha256\":\"" + dw +
      "\"}],\"outputs\":[{\"name\":\"y\",\"type\":\"f64\",\"len\":5000,\"sha256\":\"" + dy +
      "\",\"blocks\":[\"" + b0 + "\",\"" + b1 + "\"]}]}";
  EXPECT_EQ(r.calls, expected);
  EXPECT_EQ(r.paths, std::vector<std::string>{"scalar"});
  // The digest covers the hex texts joined in input order, 3 * 64 characters, not the array data;
  // the result digest does the same with the single output.
  EXPECT_EQ(r.input_digest, tn::sha256_hex((dx + dc + dw).data(), 3 * 64));
  EXPECT_EQ(r.result_digest, tn::sha256_hex(dy.data(), 64));
  EXPECT_FALSE(r.broken);
  EXPECT_TRUE(tn::json_valid("[" + r.calls + "]"));
}

TEST(Recording, OutputBlockCounts) {
  for (int64_t len : {0, 1, 4096, 4097}) {
    std::vector<double> y(static_cast<std::size_t>(len), 1.0);
    const tn::RecordedArray out[] = {{"y", y.data(), nullptr, len}};
    RecordingScope scope;
    tn::record_call("f", len, {}, "", out, "p");
    std::string calls = tn::recording_take().calls;
    std::size_t at = calls.find("\"blocks\":[");
    ASSERT_NE(at, std::string::npos);
    // The cut text holds the key's two quotes and two for each hash. For 4097 values that is 6
    // quotes, and (6 - 2) / 2 = 2 blocks.
    std::string blocks = calls.substr(at, calls.find(']', at) - at);
    std::size_t quotes = 0;
    for (char c : blocks) quotes += c == '"';
    std::size_t expected_blocks = static_cast<std::size_t>((len + 4095) / 4096);
    EXPECT_EQ((quotes - 2) / 2, expected_blocks) << "len " << len;
  }
}

TEST(Recording, NothingHappensWhenNotRecordingOrNested) {
  bool no_state = false;
  // On a thread that never started a recording, record_call must do nothing, not even create the
  // state.
  std::thread t([&] {
    tn::record_call("f", 0, {}, "", {}, "p");
    no_state = tn::recording_state(false) == nullptr && !tn::recording_active();
  });
  t.join();
  EXPECT_TRUE(no_state);

  RecordingScope scope;
  // While the nesting is above zero, calls are dropped and use up no sequence number, so outer
  // still gets 0. Each +1 needs its -1, or the rest of the recording stays silent.
  tn::recording_nest(+1);
  EXPECT_FALSE(tn::recording_active());
  tn::record_call("inner", 0, {}, "", {}, "p");
  tn::recording_nest(-1);
  EXPECT_TRUE(tn::recording_active());
  tn::record_call("outer", 0, {}, "", {}, "p");
  std::string calls = tn::recording_take().calls;
  EXPECT_EQ(calls.find("inner"), std::string::npos);
  EXPECT_NE(calls.find("\"seq\":0,\"function\":\"outer\""), std::string::npos);
  EXPECT_EQ(tn::recording_state(false)->nesting, 0);
}

TEST(Recording, PathsAreDistinctInFirstSeenOrder) {
  RecordingScope scope;
  // Five calls take the numbers 0 to 4, while a repeated path adds nothing to the list.
  for (const char* p : {"neon2x2", "cpu", "neon2x2", "scalar", "cpu"}) tn::record_call("f", 0, {}, "", {}, p);
  tn::RecordingResult r = tn::recording_take();
  EXPECT_EQ(r.paths, (std::vector<std::string>{"neon2x2", "cpu", "scalar"}));
  EXPECT_NE(r.calls.find("\"seq\":4"), std::string::npos);
}

TEST(Recording, TextsAreEscaped) {
  const double v = 1;
  const tn::RecordedArray in[] = {{"a\"b", &v, nullptr, 1}};
  RecordingScope scope;
  tn::record_call("f\\g", 1, in, tn::param_text_json("t", "x\"\n"), {}, "p\"q");
  tn::RecordingResult r = tn::recording_take();
  EXPECT_TRUE(tn::json_valid("[" + r.calls + "]")) << r.calls;
  EXPECT_NE(r.calls.find("\"function\":\"f\\\\g\""), std::string::npos);
  EXPECT_NE(r.calls.find("\"name\":\"a\\\"b\""), std::string::npos);
}

TEST(Recording, BadArraysAreRecordedByTheirRules) {
  tn::testing::set_debug_checks(false);
  const double d[] = {1, 2};
  const int32_t i[] = {1, 2};
  // With both pointers set the doubles win. A length of 5 without data is recorded as 0, so no
  // element is read through null.
  const tn::RecordedArray in[] = {{"both", d, i, 2}, {"null_data", nullptr, nullptr, 5}};
  RecordingScope scope;
  tn::record_call("f", 2, in, "", {}, "p");
  std::string calls = tn::recording_take().calls;
  tn::testing::set_debug_checks(true);
  EXPECT_NE(calls.find("{\"name\":\"both\",\"type\":\"f64\",\"len\":2"), std::string::npos);
  EXPECT_NE(calls.find("{\"name\":\"null_data\",\"type\":null,\"len\":0"), std::string::npos);
}

TEST(Recording, AllocationFailureMarksTheRecordingBroken) {
  const double v[] = {1, 2, 3};
  const tn::RecordedArray in[] = {{"x", v, nullptr, 3}};
  RecordingScope scope;
  tn::record_call("first", 3, in, "", in, "p");
  // Armed after the first record, this fails the third allocation from here, inside the second
  // call. The unfinished record must vanish whole, the earlier one must stay, and the flag tells
  // the reader that the recording is incomplete.
  tn::testing::fail_allocations_after(2);
  tn::record_call("second", 3, in, "", in, "p");
  tn::testing::fail_allocations_after(-1);
  tn::RecordingResult r = tn::recording_take();
  EXPECT_TRUE(r.broken);
  EXPECT_EQ(r.calls.find("second"), std::string::npos);
  EXPECT_NE(r.calls.find("first"), std::string::npos);
}

TEST(ParamsJson, RealAndFixedTables) {
  struct Case {
    double v;
    const char* real;
    const char* fixed;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // The real form has up to 17 significant digits, enough to read back the same double, hence
  // 0.10000000000000001. The fixed form has six decimals, so 5e-324 becomes 0.000000. JSON has no
  // NaN or infinity, so both forms write null. A null expectation skips the fixed check.
  const Case cases[] = {
      {0.1, "\"v\":0.10000000000000001", "\"v\":0.100000"},
      {0, "\"v\":0", "\"v\":0.000000"},
      {-0.0, "\"v\":-0", "\"v\":-0.000000"},
      {1e300, "\"v\":1.0000000000000001e+300", nullptr},
      {5e-324, "\"v\":4.9406564584124654e-324", "\"v\":0.000000"},
      {16, "\"v\":16", "\"v\":16.000000"},
      {-5, "\"v\":-5", "\"v\":-5.000000"},
      {std::nan(""), "\"v\":null", "\"v\":null"},
      {inf, "\"v\":null", "\"v\":null"},
      {-inf, "\"v\":null", "\"v\":null"},
  };
  auto check_all = [&] {
    for (const Case& c : cases) {
      EXPECT_EQ(tn::param_real_json("v", c.v), c.real);
      if (c.fixed != nullptr) {
        EXPECT_EQ(tn::param_fixed_json("v", c.v), c.fixed);
      }
    }
    EXPECT_EQ(tn::param_int_json("w", -20), "\"w\":-20");
    EXPECT_EQ(tn::param_text_json("t", "a\"b"), "\"t\":\"a\\\"b\"");
  };
  check_all();
  // A comma-decimal locale changes nothing.
  for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "nl_NL.UTF-8"}) {
    // setlocale returns null for a locale that is not installed, so the first one present is used.
    // The setting is process-wide and must go back to C before later tests run.
    if (std::setlocale(LC_NUMERIC, name) != nullptr) {
      check_all();
      std::setlocale(LC_NUMERIC, "C");
      return;
    }
  }
  GTEST_SKIP() << "no comma-decimal locale on this machine";
}

TEST(ParamsJson, FragmentsAreMadeValid) {
  tn::testing::set_debug_checks(false);
  struct Case {
    const char* in;
    const char* out;
  };
  // NaN and infinity words become null whatever their case or sign, but not inside a string. Text
  // that is still invalid is kept whole, escaped, as the value of invalid_fragment; nanx goes that
  // way because it only begins like a NaN.
  for (const Case& c : {Case{"", ""},
                        {"\"a\":nan,\"b\":-Infinity", "\"a\":null,\"b\":null"},
                        {"\"a\":INF,\"b\":-nan,\"c\":+inf", "\"a\":null,\"b\":null,\"c\":null"},
                        {"\"s\":\"nan inf\",\"n\":1.5e-10", "\"s\":\"nan inf\",\"n\":1.5e-10"},
                        {"\"x\":[1,2,{\"y\":true}]", "\"x\":[1,2,{\"y\":true}]"},
                        {"\"a\":1,", "\"invalid_fragment\":\"\\\"a\\\":1,\""},
                        {"not json", "\"invalid_fragment\":\"not json\""},
                        {"\"a\":nanx", "\"invalid_fragment\":\"\\\"a\\\":nanx\""}}) {
    EXPECT_EQ(tn::sanitize_params_fragment(c.in), c.out) << c.in;
  }
  tn::testing::set_debug_checks(true);
}

#if !defined(NDEBUG)
// The check exists only in builds without NDEBUG. There the same kind of text ends the process
// instead of being wrapped.
TEST(ParamsJsonDeathTest, MalformedFragmentFailsTheDebugCheck) {
  EXPECT_DEATH(tn::sanitize_params_fragment("\"a\":"), "params fragment is not valid JSON member text");
}
#endif

}  // namespace
