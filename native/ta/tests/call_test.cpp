// The batch call's mechanics through the real call path with test-only definitions: the failure order,
// the tick bound, the route order, the warm-up mask, NaN canonicalisation, block and thread independence,
// the column defaults and the call record.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "catalogue.h"
#include "recording.h"
#include "tarnwick.h"
#include "test_defs.h"

namespace {

using namespace tn::ta;
using namespace tn::ta::testing;

// The quiet bit is clear and the payload is 1, so the pattern differs from kQuiet. A NaN compares
// unequal even to itself, so both constants are compared as 64-bit patterns, never as doubles.
constexpr uint64_t kSentinel = 0x7ff4000000000001ULL;  // a signalling NaN the call must not touch
constexpr uint64_t kQuiet = 0x7ff8000000000000ULL;

// Owns the columns of one call and the pointers into them. Symbol s, bar b sits at s * nbar + b in
// each column. A copy's in and outs would still point at the source's vectors, so helpers take a
// Panel by reference. Two of the four outs have buffers; the others stay null.
struct Panel {
  int64_t nsym, nbar;
  std::vector<int64_t> open, close;
  std::vector<std::vector<double>> out;
  TaInputColumns in{};
  IndShape shape{};
  double* outs[4] = {nullptr, nullptr, nullptr, nullptr};

  Panel(int64_t s, int64_t b, uint64_t seed = 5)
      : nsym(s), nbar(b), open(std::max<int64_t>(s * b, 1)), close(std::max<int64_t>(s * b, 1)), out(2) {
    std::mt19937_64 rng(seed);
    // Closes fall in [-20000, 79999], so window sums can take either sign, and each open lies from
    // 25 below its close to 24 above. The fixed default seed repeats the same ticks in each run.
    for (int64_t i = 0; i < s * b; ++i) {
      close[i] = static_cast<int64_t>(rng() % 100000) - 20000;
      open[i] = close[i] + static_cast<int64_t>(rng() % 50) - 25;
    }
    // At least one element, so that an empty panel still passes output pointers.
    for (auto& o : out) o.assign(static_cast<size_t>(std::max<int64_t>(s * b, 1)), std::bit_cast<double>(kSentinel));
    in.open = open.data();
    in.close = close.data();
    shape = {s, b, 100, 1};
    outs[0] = out[0].data();
    outs[1] = out[1].data();
  }
  // Compares bits, so a NaN written by the call still counts as a touch.
  bool untouched() const {
    for (const auto& o : out) {
      for (double v : o) {
        if (std::bit_cast<uint64_t>(v) != kSentinel) return false;
      }
    }
    return true;
  }
};

int32_t call(const TaFunctionDef& d, Panel& p, const double* params = nullptr, int32_t np = 0) {
  return ta_call_def(&d, "scalar", &p.shape, &p.in, params, np, p.outs);
}

// The reference: x0 window sums and x0 - x1, as exact ratios over the scale.
double ref_sum(const Panel& p, int64_t s, int64_t b, int n) {
  // Bars before a full window are the quiet NaN. With n = 3, bars 0 and 1 are masked and bar 2 is
  // (close[0] + close[1] + close[2]) / 100, summed in integers and rounded once by the final
  // division.
  if (b < n - 1) return std::bit_cast<double>(kQuiet);
  int64_t sum = 0;
  for (int64_t j = b - n + 1; j <= b; ++j) sum += p.close[s * p.nbar + j];
  return exact_ratio_to_double(sum, p.shape.scale);
}

TEST(TaCall, FailuresInOrderLeaveOutputsUntouched) {
  TaFunctionDef d = sum_def(SumVariant::kFull);
  struct Case {
    const char* error;
    void (*mutate)(Panel&);
  };
  // Each entry spoils one thing in an otherwise valid panel. 2^40 symbols by 2^23 bars is 2^63
  // cells, one more than int64_t holds; the buffers have just 30, so the shape must be refused
  // before any data is read. 2^52 + 1 is the first scale past the inclusive limit.
  const Case cases[] = {
      {"ta_call: bad shape", [](Panel& p) { p.shape.nsym = -1; }},
      {"ta_call: bad shape", [](Panel& p) { p.shape.nbar = -1; }},
      {"ta_call: bad shape", [](Panel& p) { p.shape = {int64_t{1} << 40, int64_t{1} << 23, 100, 1}; }},
      {"ta_call: scale must be in [1, 2^52]", [](Panel& p) { p.shape.scale = 0; }},
      {"ta_call: scale must be in [1, 2^52]", [](Panel& p) { p.shape.scale = (int64_t{1} << 52) + 1; }},
      {"TESTSUM: no output", [](Panel& p) { p.outs[0] = p.outs[1] = nullptr; }},
      {"TESTSUM: NULL inputs", nullptr},
      {"TESTSUM: needs close", [](Panel& p) { p.in.close = nullptr; }},
      {"TESTSUM: needs x1 (or its default column)", [](Panel& p) { p.in.open = nullptr; }},
  };
  for (const Case& c : cases) {
    Panel p(3, 10);
    if (c.mutate) c.mutate(p);
    // A null mutate doubles as the mark for the case that passes no input struct at all.
    int32_t rc = ta_call_def(&d, "scalar", &p.shape, c.mutate ? &p.in : nullptr, nullptr, 0, p.outs);
    EXPECT_EQ(rc, -2) << c.error;
    EXPECT_STREQ(tn_last_error(), c.error);
    EXPECT_TRUE(p.untouched()) << c.error;
  }
  Panel p(3, 10);
  EXPECT_EQ(ta_call_def(&d, "scalar", nullptr, &p.in, nullptr, 0, p.outs), -2);
  EXPECT_STREQ(tn_last_error(), "ta_call: bad shape");
  // A null outs array gets a message of its own, distinct from an array whose entries are all null
  // ("no output" above).
  EXPECT_EQ(ta_call_def(&d, "scalar", &p.shape, &p.in, nullptr, 0, nullptr), -2);
  EXPECT_STREQ(tn_last_error(), "ta_call: NULL outputs");
  double bad[1] = {0.5};
  EXPECT_EQ(call(d, p, bad, 1), -2);
  EXPECT_STREQ(tn_last_error(), "TESTSUM: timeperiod must be a whole number");
  EXPECT_TRUE(p.untouched());
  EXPECT_EQ(tn_ta_call(-1, &p.shape, &p.in, nullptr, 0, p.outs), -2);
  EXPECT_STREQ(tn_last_error(), "ta_call: bad id");
}

TEST(TaCall, OneSymbolBeyondTheTickBound) {
  TaFunctionDef d = sum_def(SumVariant::kFull);
  // 2^46 is the smallest refused magnitude, tried with both signs. The int64_t minimum has no
  // positive counterpart, so a bound check that simply negated it would overflow.
  for (int64_t bad : {int64_t{1} << 46, -(int64_t{1} << 46), std::numeric_limits<int64_t>::min()}) {
    Panel p(9, 20);
    p.close[3 * 20 + 7] = bad;
    p.close[5 * 20 + 2] = -((int64_t{1} << 46) - 1);  // accepted
    // Unlike the refusals above, this -2 comes with written outputs: the other eight symbols must
    // hold their exact results.
    EXPECT_EQ(call(d, p), -2);
    EXPECT_STREQ(tn_last_error(), "TESTSUM: |ticks| must be below 2^46");
    for (int64_t s = 0; s < 9; ++s) {
      for (int64_t b = 0; b < 20; ++b) {
        double got = p.out[0][s * 20 + b];
        // The whole row is NaN, including bars 0 to 6 before the bad tick. Taking this branch
        // first also keeps the reference from summing the bad value, which could overflow.
        if (s == 3) {
          EXPECT_EQ(std::bit_cast<uint64_t>(got), kQuiet);
        } else {
          EXPECT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(ref_sum(p, s, b, 3))) << s << " " << b;
        }
      }
    }
  }
}

TEST(TaCall, RouteOrderFastBatchThenBatchThenPerBar) {
  struct Case {
    SumVariant v;
    double flag;
    int64_t fast, batch, create;
  };
  // Counts are for four symbols, one slot call each. kDeclining is asked for a batch four times
  // and then creates four per-bar states; kFlagFast with flag 1 has its fast batch asked four
  // times, then its batch run four times.
  const Case cases[] = {
      {SumVariant::kFull, 0, 0, 4, 0},
      {SumVariant::kDeclining, 0, 0, 4, 4},
      {SumVariant::kFlagFast, 0, 4, 0, 0},
      {SumVariant::kFlagFast, 1, 4, 4, 0},
  };
  for (const Case& c : cases) {
    TaFunctionDef d = sum_def(c.v);
    Panel p(4, 50);
    double params[2] = {5, c.flag};
    // The counters are shared between calls, so they are cleared just before the one being
    // measured.
    slot_counts().reset();
    ASSERT_EQ(call(d, p, params, 2), 0) << tn_last_error();
    EXPECT_EQ(slot_counts().fast.load(), c.fast);
    EXPECT_EQ(slot_counts().batch.load(), c.batch);
    EXPECT_EQ(slot_counts().create.load(), c.create);
    // As many frees as creates: no per-bar state outlives the call.
    EXPECT_EQ(slot_counts().free.load(), c.create);
    for (int64_t s = 0; s < 4; ++s) {
      for (int64_t b = 0; b < 50; ++b) {
        ASSERT_EQ(std::bit_cast<uint64_t>(p.out[0][s * 50 + b]), std::bit_cast<uint64_t>(ref_sum(p, s, b, 5)));
      }
    }
  }
}

TEST(TaCall, WarmUpMaskAndCanonicalNans) {
  TaFunctionDef d = sum_def(SumVariant::kGarbage);
  Panel p(3, 40);
  ASSERT_EQ(call(d, p), 0);
  for (int k = 0; k < 2; ++k) {
    for (int64_t s = 0; s < 3; ++s) {
      EXPECT_EQ(std::bit_cast<uint64_t>(p.out[k][s * 40 + 0]), kQuiet);
      EXPECT_EQ(std::bit_cast<uint64_t>(p.out[k][s * 40 + 1]), kQuiet);
      // The window is 3, so the lookback is 2; bar 2 must already carry something other than the
      // mask, which catches a mask one bar too long.
      EXPECT_NE(std::bit_cast<uint64_t>(p.out[k][s * 40 + 2]), kQuiet);
    }
    for (double v : p.out[k]) {
      if (v != v) {
        EXPECT_EQ(std::bit_cast<uint64_t>(v), kQuiet);
      }
    }
  }
  // Also on the tick-failure path.
  Panel q(3, 40);
  // Index 5 is symbol 0, bar 5, and 2^50 is past the tick bound.
  q.close[5] = int64_t{1} << 50;
  EXPECT_EQ(call(d, q), -2);
  for (const auto& o : q.out) {
    for (double v : o) {
      if (v != v) {
        EXPECT_EQ(std::bit_cast<uint64_t>(v), kQuiet);
      }
    }
  }
}

TEST(TaCall, BlocksAndThreadsGiveIdenticalBytes) {
  TaFunctionDef d = sum_def(SumVariant::kDeclining);
  for (int64_t nsym : {0, 1, 3, 4097}) {
    for (int64_t nbar : {0, 1, 100, 4095, 4096, 10000}) {
      // Skips 4097 symbols with 4095 bars or more, which would need over 16 million cells per
      // column; 4097 by 100 still runs.
      if (nsym * nbar > 5000000) continue;
      std::vector<uint64_t> first;
      for (int32_t threads : {1, 2, 7, 0}) {
        Panel p(nsym, nbar);
        p.shape.threads = threads;
        ASSERT_EQ(call(d, p), 0);
        std::vector<uint64_t> bytes(p.out[0].size() * 2);
        std::memcpy(bytes.data(), p.out[0].data(), p.out[0].size() * 8);
        std::memcpy(bytes.data() + p.out[0].size(), p.out[1].data(), p.out[1].size() * 8);
        // Even an empty panel has one element per output, so bytes is never empty and the
        // single-thread run alone sets the baseline.
        if (first.empty()) {
          first = bytes;
        } else {
          ASSERT_EQ(bytes, first) << nsym << "x" << nbar << " threads " << threads;
        }
      }
    }
  }
}

TEST(TaCall, ManySymbolsWithoutBarsCostNothing) {
  TaFunctionDef d = sum_def(SumVariant::kDeclining);
  Panel p(1, 1);
  // The cell count is 0, so the shape is valid although there are 2^40 symbols. Any loop over
  // symbols would show as a test that does not finish.
  p.shape = {int64_t{1} << 40, 0, 100, 0};
  slot_counts().reset();
  EXPECT_EQ(call(d, p), 0);
  EXPECT_EQ(slot_counts().batch.load(), 0);
  EXPECT_TRUE(p.untouched());
}

TEST(TaCall, ColumnDefaultsAndSharedX1) {
  TaFunctionDef d = sum_def(SumVariant::kFull);
  Panel p(3, 12);
  std::vector<int64_t> shared(12);
  for (int64_t b = 0; b < 12; ++b) shared[b] = 1000 + b;
  p.in.x1 = shared.data();
  // One row of 12 ticks serves all three symbols; indexing it by symbol would read past its end.
  p.in.x1_shared = 1;
  ASSERT_EQ(call(d, p), 0);
  for (int64_t s = 0; s < 3; ++s) {
    for (int64_t b = 0; b < 12; ++b) {
      double want = b < 2 ? std::bit_cast<double>(kQuiet)
                          : exact_ratio_to_double(static_cast<i128>(p.close[s * 12 + b]) - shared[b], 100);
      EXPECT_EQ(std::bit_cast<uint64_t>(p.out[1][s * 12 + b]), std::bit_cast<uint64_t>(want));
    }
  }
  // Without x1 the default column (open) serves, unshared whatever the flag says.
  Panel q(3, 12);
  q.in.x1_shared = 1;
  ASSERT_EQ(call(d, q), 0);
  EXPECT_EQ(q.out[1][11], exact_ratio_to_double(static_cast<i128>(q.close[11]) - q.open[11], 100));
  // Index 35 is symbol 2, bar 11. It is the telling check: were open treated as shared, symbol 2
  // would read symbol 0's row, while index 11 gives the same answer either way.
  EXPECT_EQ(q.out[1][35], exact_ratio_to_double(static_cast<i128>(q.close[35]) - q.open[35], 100));
  // Without a default column x1 is required.
  TaFunctionDef nodef = d;
  // Clears the default on a copy. The panel still supplies open, but it may no longer stand in for
  // x1.
  nodef.x1_default = 0;
  Panel r(2, 5);
  EXPECT_EQ(call(nodef, r), -2);
  EXPECT_STREQ(tn_last_error(), "TESTSUM: needs x1 (or its default column)");
}

TEST(TaCall, RecordedCall) {
  TaFunctionDef d = sum_def(SumVariant::kFull);
  Panel p(2, 6);
  std::vector<int64_t> shared(6, 7);
  p.in.x1 = shared.data();
  p.in.x1_shared = 1;
  tn::recording_start();
  double params[2] = {3, 0.1};
  ASSERT_EQ(call(d, p, params, 2), 0);
  tn::RecordingResult r = tn::recording_take();
  nlohmann::json rec = nlohmann::json::parse(r.calls);
  EXPECT_EQ(rec["function"], "ta_TESTSUM");
  EXPECT_EQ(rec["n"], 12);
  EXPECT_EQ(rec["path"], "scalar");
  // 0.1 is recorded with 17 significant digits, enough to read back the same double. The thread
  // count is not among the parameters.
  EXPECT_NE(r.calls.find(R"("params":{"nsym":2,"nbar":6,"scale":100,"timeperiod":3,"flag":0.10000000000000001})"),
            std::string::npos);
  auto& in = rec["inputs"];
  // The columns as passed come first, then x0 and x1 as the function resolved them.
  ASSERT_EQ(in.size(), 4u);
  EXPECT_EQ(in[0]["name"], "open");
  EXPECT_EQ(in[1]["name"], "close");
  EXPECT_EQ(in[2]["name"], "x0");
  EXPECT_EQ(in[2]["sha256"], in[1]["sha256"]);  // x0 took close as its default
  // The length comes to two per tick: 2 symbols by 6 bars is 12 ticks, hence 24.
  EXPECT_EQ(in[2]["len"], 24);
  EXPECT_EQ(in[3]["name"], "x1");
  EXPECT_EQ(in[3]["len"], 12);  // one shared row of 6 ticks
  ASSERT_EQ(rec["outputs"].size(), 2u);
  EXPECT_EQ(rec["outputs"][0]["name"], "sum");
  // Nothing is recorded while recording is off or nested.
  tn::recording_start();
  tn::recording_nest(1);
  ASSERT_EQ(call(d, p), 0);
  // Undoes the nesting above; left raised, it would keep the later recordings in this test empty.
  tn::recording_nest(-1);
  EXPECT_EQ(tn::recording_take().calls, "");
  // An empty panel is recorded with n = 0.
  Panel e(0, 6);
  tn::recording_start();
  ASSERT_EQ(call(d, e), 0);
  EXPECT_EQ(nlohmann::json::parse(tn::recording_take().calls)["n"], 0);
}

TEST(TaCall, RecordedExpThroughTheExport) {
  std::vector<double> x = {0.0, 1.0, -2.5}, y(3);
  IndShape shape{1, 3, 1, 0};
  TaInputColumns in{};
  in.real0 = x.data();
  double* outs[1] = {y.data()};
  // The export takes no path argument, unlike ta_call_def, so the path is set beforehand for the
  // record to name it.
  ASSERT_EQ(tn_set_cpu_path("scalar"), 0);
  tn::recording_start();
  ASSERT_EQ(tn_ta_call(33, &shape, &in, nullptr, 0, outs), 0);
  std::string calls = tn::recording_take().calls;
  nlohmann::json rec = nlohmann::json::parse(calls);
  tn_set_cpu_path("neon2x2");
  EXPECT_EQ(rec["function"], "ta_EXP");
  EXPECT_EQ(rec["path"], "scalar");
  ASSERT_EQ(rec["inputs"].size(), 1u);
  EXPECT_EQ(rec["inputs"][0]["name"], "real0");
  EXPECT_EQ(rec["inputs"][0]["type"], "f64");
  // EXP takes no parameters, so just the shape's fields appear.
  EXPECT_NE(calls.find(R"("params":{"nsym":1,"nbar":3,"scale":1})"), std::string::npos);
}

}  // namespace
