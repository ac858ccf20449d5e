// Streams: warm-up, refusals, peek and clone, failed updates, output layout, equality with the batch
// call bar for bar, and the entry a stream keeps across a change of CPU path.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "catalogue.h"
#include "stream.h"
#include "tarnwick.h"
#include "test_defs.h"

namespace {

using namespace tn::ta;
using namespace tn::ta::testing;

// Outputs are compared as bit patterns because a NaN never equals itself, so a plain comparison of
// doubles could not check a masked value.
constexpr uint64_t kQuiet = 0x7ff8000000000000ULL;

// One bar of prices for nsym symbols. The pointers in row are taken once, in the constructor, so
// the two vectors must keep their buffers: no resizing, and a copied Feed would still point into
// the source's vectors.
struct Feed {
  int64_t nsym;
  std::vector<int64_t> close, open;
  TaInputColumns row{};
  explicit Feed(int64_t n) : nsym(n), close(n), open(n) {
    row.close = close.data();
    row.open = open.data();
  }
  // Overwrites the bar in place, so row stays valid. The bar % 3 term makes the prices fall as
  // well as rise: symbol 0 closes at 1000, 987, 974 and then 1111 on bars 0 to 3.
  void set(int64_t bar) {
    for (int64_t i = 0; i < nsym; ++i) {
      close[i] = 1000 + 37 * bar + 11 * i - (bar % 3) * 50;
      open[i] = close[i] - 7;
    }
  }
};

TEST(TaStream, WarmUpLayoutAndBatchEquality) {
  TaFunctionDef d = sum_def(SumVariant::kFull);
  TaStream* s = nullptr;
  double params[1] = {4};
  ASSERT_EQ(ta_stream_create(&d, 3, 100, params, 1, &s), 0);
  EXPECT_EQ(ta_stream_nout(s), 2);
  // The batch over the same history.
  const int64_t nbar = 12;
  // The batch call takes each symbol's whole history in one run, so symbol i at bar b sits at i *
  // nbar + b; symbol 1 at bar 5 is element 17.
  std::vector<int64_t> close(3 * nbar), open(3 * nbar);
  Feed f(3);
  for (int64_t b = 0; b < nbar; ++b) {
    f.set(b);
    for (int64_t i = 0; i < 3; ++i) {
      close[i * nbar + b] = f.close[i];
      open[i * nbar + b] = f.open[i];
    }
  }
  std::vector<double> o0(3 * nbar), o1(3 * nbar);
  double* outs[2] = {o0.data(), o1.data()};
  IndShape shape{3, nbar, 100, 1};
  TaInputColumns in{};
  in.close = close.data();
  in.open = open.data();
  ASSERT_EQ(ta_call_def(&d, "scalar", &shape, &in, params, 1, outs), 0);
  for (int64_t b = 0; b < nbar; ++b) {
    f.set(b);
    // A stream update writes one value per symbol, grouped by output: out[0..2] is the first
    // output and out[3..5] the second.
    double out[6];
    ASSERT_EQ(ta_stream_update(s, &f.row, out), 0);
    for (int64_t i = 0; i < 3; ++i) {
      EXPECT_EQ(std::bit_cast<uint64_t>(out[i]), std::bit_cast<uint64_t>(o0[i * nbar + b])) << b;
      EXPECT_EQ(std::bit_cast<uint64_t>(out[3 + i]), std::bit_cast<uint64_t>(o1[i * nbar + b])) << b;
      // With a period of 4 the first full window ends at bar 3, so bars 0 to 2 must hold exactly
      // this NaN.
      if (b < 3) {
        EXPECT_EQ(std::bit_cast<uint64_t>(out[i]), kQuiet);
      }
    }
  }
  ta_stream_free(s);
}

TEST(TaStream, PeekCloneAndFailedUpdates) {
  TaFunctionDef d = sum_def(SumVariant::kFull);
  TaStream *a = nullptr, *b = nullptr;
  ASSERT_EQ(ta_stream_create(&d, 2, 1, nullptr, 0, &a), 0);
  ASSERT_EQ(ta_stream_create(&d, 2, 1, nullptr, 0, &b), 0);
  Feed f(2);
  double oa[4], ob[4];
  for (int64_t bar = 0; bar < 7; ++bar) {
    f.set(bar);
    ASSERT_EQ(ta_stream_update(a, &f.row, oa), 0);
    ASSERT_EQ(ta_stream_update(b, &f.row, ob), 0);
  }
  // The clone is taken before a is peeked or refused anything, so c must match b at the end purely
  // from the copied state.
  TaStream* c = nullptr;
  ASSERT_EQ(ta_stream_clone(a, &c), 0);
  // Peek twice with other prices on a, then update: a equals b, which never peeked.
  Feed g(2);
  g.set(100);
  double op[4];
  ASSERT_EQ(ta_stream_peek(a, &g.row, op), 0);
  g.set(200);
  ASSERT_EQ(ta_stream_peek(a, &g.row, op), 0);
  // A failed update leaves the stream as it was.
  Feed bad(2);
  bad.set(8);
  // The limit is exclusive, so 2^46 itself is the smallest magnitude refused. Only symbol 1 is
  // bad: an update that took in symbol 0 before checking the whole row would make a differ from b
  // below.
  bad.close[1] = int64_t{1} << 46;
  EXPECT_EQ(ta_stream_update(a, &bad.row, oa), -2);
  EXPECT_STREQ(tn_last_error(), "ta_stream_update: |ticks| must be below 2^46");
  EXPECT_EQ(ta_stream_peek(a, &bad.row, oa), -2);
  EXPECT_STREQ(tn_last_error(), "ta_stream_peek: |ticks| must be below 2^46");
  // All three streams now take the same good bar, and any trace of the peeks or the refused row in
  // a would show up in the bitwise comparison.
  f.set(8);
  double oc[4];
  ASSERT_EQ(ta_stream_update(a, &f.row, oa), 0);
  ASSERT_EQ(ta_stream_update(b, &f.row, ob), 0);
  ASSERT_EQ(ta_stream_update(c, &f.row, oc), 0);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(std::bit_cast<uint64_t>(oa[k]), std::bit_cast<uint64_t>(ob[k]));
    EXPECT_EQ(std::bit_cast<uint64_t>(oc[k]), std::bit_cast<uint64_t>(ob[k]));
  }
  EXPECT_EQ(ta_stream_update(nullptr, &f.row, oa), -2);
  EXPECT_STREQ(tn_last_error(), "ta_stream_update: NULL argument");
  EXPECT_EQ(ta_stream_peek(a, nullptr, oa), -2);
  EXPECT_STREQ(tn_last_error(), "ta_stream_peek: NULL argument");
  EXPECT_EQ(ta_stream_clone(nullptr, &c), -2);
  EXPECT_STREQ(tn_last_error(), "ta_stream_clone: NULL argument");
  // The row pointer is valid but holds no columns, so the refusal comes under the function's own
  // name instead of the call's.
  TaInputColumns none{};
  EXPECT_EQ(ta_stream_update(a, &none, oa), -2);
  EXPECT_STREQ(tn_last_error(), "TESTSUM: needs close");
  ta_stream_free(a);
  ta_stream_free(b);
  ta_stream_free(c);
}

TEST(TaStream, CreateRefusals) {
  TaFunctionDef d = sum_def(SumVariant::kFull);
  TaStream* s = nullptr;
  EXPECT_EQ(ta_stream_create(&d, 0, 1, nullptr, 0, &s), -2);
  EXPECT_STREQ(tn_last_error(), "ta_stream_create: bad argument");
  // The scale is accepted from 1 to 2^52 inclusive; this line and the next step just outside each
  // end, and the create that succeeds further down uses 2^52 itself.
  EXPECT_EQ(ta_stream_create(&d, 1, (int64_t{1} << 52) + 1, nullptr, 0, &s), -2);
  EXPECT_EQ(ta_stream_create(&d, 1, 0, nullptr, 0, &s), -2);
  EXPECT_EQ(ta_stream_create(&d, 1, 1, nullptr, 0, nullptr), -2);
  EXPECT_EQ(tn_ta_stream_create(-1, 1, 1, nullptr, 0, &s), -2);
  EXPECT_STREQ(tn_last_error(), "ta_stream_create: bad argument");
  ASSERT_EQ(ta_stream_create(&d, 1, int64_t{1} << 52, nullptr, 0, &s), 0);
  ta_stream_free(s);
  // Even a single 8-byte value per symbol would need 2^65 bytes here, so the size must not wrap
  // round to a small allocation. The status is -4, not the -2 of a bad argument.
  EXPECT_EQ(ta_stream_create(&d, int64_t{1} << 62, 1, nullptr, 0, &s), -4);
  EXPECT_STREQ(tn_last_error(), "ta_stream_create: out of memory");
  double bad[1] = {0};
  EXPECT_EQ(ta_stream_create(&d, 1, 1, bad, 1, &s), -2);
  EXPECT_STREQ(tn_last_error(), "TESTSUM: timeperiod = 0 outside [1, 100]");
  // A copy is changed so that d keeps its flags.
  TaFunctionDef nostream = d;
  nostream.flags = 2;
  EXPECT_EQ(ta_stream_create(&nostream, 1, 1, nullptr, 0, &s), -2);
  EXPECT_STREQ(tn_last_error(), "TESTSUM: has no streaming form (it looks ahead)");
  // An entry still without routines in this build, if any is left.
  const TaCatalogue* cat = ta_catalogue();
  // Only the first placeholder is checked, and the loop passes without checking anything when none
  // is left.
  for (int32_t i = 0; i < cat->count; ++i) {
    if (!cat->entries[i].placeholder) continue;
    EXPECT_EQ(tn_ta_stream_create(i, 1, 1, nullptr, 0, &s), -2);
    EXPECT_EQ(std::string(tn_last_error()), std::string(cat->entries[i].name) + ": not available in this build");
    break;
  }
  // A null handle has zero outputs, and freeing it must do nothing.
  EXPECT_EQ(tn_ta_stream_nout(nullptr), 0);
  tn_ta_stream_free(nullptr);
}

TEST(TaStream, KeepsItsEntryAcrossAPathChange) {
  ASSERT_EQ(tn_set_cpu_path("neon2x2"), 0);
  TaStream* s = nullptr;
  int32_t id = tn_ta_find("SQRT");
  ASSERT_EQ(tn_ta_stream_create(id, 1, 1, nullptr, 0, &s), 0);
  // The id indexes this catalogue directly, so an entry must have the same position in the
  // catalogue of each path.
  const TaFunctionDef* neon = &ta_catalogue_neon()->entries[id];
  ASSERT_EQ(tn_set_cpu_path("scalar"), 0);
  // The handle still points at the "neon2x2" entry.
  EXPECT_EQ(*reinterpret_cast<const TaFunctionDef* const*>(s), neon);
  double x = 2.0, out = 0;
  TaInputColumns row{};
  row.real0 = &x;
  ASSERT_EQ(tn_ta_stream_update(s, &row, &out), 0);
  EXPECT_EQ(out, 1.4142135623730951);
  tn_ta_stream_free(s);
  // The selected path outlives the test, so it is put back for whatever runs next.
  tn_set_cpu_path("neon2x2");
}

}  // namespace
