// The twenty "Math Transform" entries end to end: batch call on both CPU paths and thread limits, streams
// fed bar by bar, the three routes called directly, and the lane fast batches against their scalar forms,
// all equal to the element function; plus the ROUND / ABS / FLOOR / TRUNC / CEIL edge table.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "catalogue.h"
#include "cr.h"
#include "math_transforms.h"
#include "tarnwick.h"

namespace {

using namespace tn::ta;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr uint64_t kQuiet = 0x7ff8000000000000ULL;

// Comparing bit patterns tells -0.0 from 0.0 and one NaN payload from another; == would accept the
// first pair and reject every NaN.
uint64_t bits(double x) { return std::bit_cast<uint64_t>(x); }

// Gives the expected value for one input, by entry name. A name found in neither the branches nor
// the table records a test failure and returns 0, so an entry added to the suite needs a line here
// too.
double element(const std::string& name, double x) {
  if (name == "ABS") return std::fabs(x);
  if (name == "CEIL") return std::ceil(x);
  if (name == "FLOOR") return std::floor(x);
  if (name == "TRUNC") return std::trunc(x);
  if (name == "SQRT") return std::sqrt(x);
  if (name == "ROUND") {
    // From 2^52 upwards a double has no fraction bits, so the value is its own rounding. NaN
    // returns here as well, with its payload untouched.
    if (std::isnan(x) || std::fabs(x) >= 0x1p52) return x;
    double r = std::round(x);  // half away from zero
    // A zero result takes the sign of the input: -0.3 must give -0.0, and the bitwise comparison
    // would notice a plain 0.0.
    return r == 0 ? std::copysign(0.0, x) : r;
  }
  static const std::pair<const char*, double (*)(double)> kernels[] = {
      {"ACOS", cr_acos}, {"ASIN", cr_asin}, {"ATAN", cr_atan}, {"COS", cr_cos},     {"COSH", cr_cosh},
      {"EXP", cr_exp},   {"LN", cr_ln},     {"LOG10", cr_log10}, {"SIN", cr_sin},   {"SINH", cr_sinh},
      {"TAN", cr_tan},   {"TANH", cr_tanh}, {"TODEG", cr_todeg}, {"TORAD", cr_torad}};
  for (auto& k : kernels) {
    if (name == k.first) return k.second(x);
  }
  ADD_FAILURE() << name;
  return 0;
}

// Seeded values, the special values and NaNs with payloads and sign.
std::vector<double> panel_values(int64_t n) {
  // 0.49999999999999994 is the largest double below 0.5, where adding 0.5 and flooring would
  // wrongly give 1. At 710 the exponential overflows while cosh, about half of it, is still
  // finite.
  std::vector<double> v = {0.0,  -0.0, 0.5, -0.5, 1.5, -2.5, 2.5, 0.49999999999999994, -0.49999999999999994,
                           1.0,  -1.0, kInf, -kInf, 0x1p52, -0x1p52 - 2, 0x1.fffffffffffffp51, 4.9406564584124654e-324,
                           1e300, -1e-300, 710.0, 3.141592653589793,
                           std::bit_cast<double>(0xfff8000000000123ULL), std::bit_cast<double>(0x7ff0000000000001ULL)};
  std::mt19937_64 rng(91);
  // After the 23 fixed values, odd positions draw from this range and even positions reinterpret
  // raw 64-bit patterns, which reach huge, tiny and NaN inputs. The fixed seed makes each run see
  // the same panel.
  std::uniform_real_distribution<double> u(-4, 4);
  while (static_cast<int64_t>(v.size()) < n) v.push_back(v.size() % 2 ? u(rng) : std::bit_cast<double>(rng()));
  // Matters only when n is below 23, where the loop adds nothing and the fixed list has to be cut.
  v.resize(static_cast<size_t>(n));
  return v;
}

// Folds every NaN into one quiet pattern, since the element functions may return different
// payloads.
double canon(double x) { return x != x ? std::bit_cast<double>(kQuiet) : x; }

class MathTransform : public ::testing::TestWithParam<int> {};

TEST_P(MathTransform, CallStreamAndRoutesAgreeWithTheElementFunction) {
  int32_t id = GetParam();
  TaInfoRecord info;
  ASSERT_EQ(tn_ta_info(id, &info), 0);
  std::string name = info.name;
  const int64_t nsym = 3, nbar = 41;
  std::vector<double> x = panel_values(nsym * nbar);
  std::vector<double> want(x.size());
  // Only the expectation is canonicalised. The batch call and the stream are compared with it
  // directly, so they must deliver the one quiet NaN themselves.
  for (size_t i = 0; i < x.size(); ++i) want[i] = canon(element(name, x[i]));
  TaInputColumns in{};
  in.real0 = x.data();
  for (const char* path : {"neon2x2", "scalar"}) {
    ASSERT_EQ(tn_set_cpu_path(path), 0);
    for (int32_t threads : {1, 0}) {
      // The 99.0 fill exposes any element the call fails to write.
      std::vector<double> y(x.size(), 99.0);
      double* outs[1] = {y.data()};
      IndShape shape{nsym, nbar, 1, threads};
      ASSERT_EQ(tn_ta_call(id, &shape, &in, nullptr, 0, outs), 0) << tn_last_error();
      for (size_t i = 0; i < y.size(); ++i) ASSERT_EQ(bits(y[i]), bits(want[i])) << name << " " << path << " " << x[i];
    }
    // A stream over the same panel, bar by bar.
    TaStream* s = nullptr;
    ASSERT_EQ(tn_ta_stream_create(id, nsym, 1, nullptr, 0, &s), 0);
    for (int64_t b = 0; b < nbar; ++b) {
      double row[nsym], out[nsym];
      // The panel holds each symbol's bars contiguously, so one bar across the symbols is gathered
      // with a stride of nbar.
      for (int64_t i = 0; i < nsym; ++i) row[i] = x[i * nbar + b];
      TaInputColumns r{};
      r.real0 = row;
      ASSERT_EQ(tn_ta_stream_update(s, &r, out), 0);
      for (int64_t i = 0; i < nsym; ++i) ASSERT_EQ(bits(out[i]), bits(want[i * nbar + b])) << name;
    }
    tn_ta_stream_free(s);
  }
  tn_set_cpu_path("neon2x2");
  // The routes called directly (NaN as the routines write it; canonicalised here).
  for (const TaCatalogue* c : {ta_catalogue_neon(), ta_catalogue_scalar()}) {
    const TaFunctionDef& e = c->entries[id];
    TaParams p{};
    // The 5.0 in extra must be overwritten: batch is handed it as a second output and has to leave
    // zeros there, although the entry has a single result.
    std::vector<double> fast(nbar), batch(nbar), perbar(nbar), extra(nbar, 5.0);
    TaSeries se{};
    se.real0 = x.data();
    se.out[0] = fast.data();
    ASSERT_TRUE(e.slots.fast_batch(&se, &p, 1, nbar));
    se.out[0] = batch.data();
    se.out[1] = extra.data();
    ASSERT_EQ(e.slots.batch(&se, &p, 1, nbar), 1);
    void* st = e.slots.create(&p, 1);
    ASSERT_NE(st, nullptr);
    for (int64_t b = 0; b < nbar; ++b) {
      TaRow row{};
      row.real0 = x[b];
      double out[4];
      e.slots.update(st, &row, out);
      perbar[b] = out[0];
    }
    e.slots.free(st);
    for (int64_t b = 0; b < nbar; ++b) {
      EXPECT_EQ(bits(canon(fast[b])), bits(want[b]));
      EXPECT_EQ(bits(canon(batch[b])), bits(want[b]));
      EXPECT_EQ(bits(canon(perbar[b])), bits(want[b]));
      EXPECT_EQ(extra[b], 0.0);
      // A negative root leaves the routines as the one quiet pattern already.
      if (name == "SQRT" && x[b] < 0) {
        EXPECT_EQ(bits(fast[b]), kQuiet);
        EXPECT_EQ(bits(batch[b]), kQuiet);
        EXPECT_EQ(bits(perbar[b]), kQuiet);
      }
    }
    // Nothing to do without out0 or bars.
    TaSeries empty{};
    EXPECT_TRUE(e.slots.fast_batch(&empty, &p, 1, 0));
    EXPECT_TRUE(e.slots.fast_batch(&empty, &p, 1, 5));
    EXPECT_EQ(e.slots.lookback(&p), 0);
  }
}

// The range is half-open: ids 26 to 45, twenty entries.
INSTANTIATE_TEST_SUITE_P(Entries, MathTransform, ::testing::Range(26, 46));

// The four-lane fast batches equal the one-lane ones on every element, for lengths 0..9 and misaligned
// starts.
TEST(MathTransformLanes, FourLanesEqualOneLane) {
  std::vector<double> x = panel_values(64);
  for (const char* name : {"ABS", "CEIL", "FLOOR", "ROUND", "SQRT", "TRUNC"}) {
    int32_t id = tn_ta_find(name);
    auto f4 = ta_catalogue_neon()->entries[id].slots.fast_batch;
    auto f1 = ta_catalogue_scalar()->entries[id].slots.fast_batch;
    // If both catalogues held the same function, the comparison below would only test it against
    // itself.
    ASSERT_NE(f4, f1) << name;
    TaParams p{};
    for (int64_t start = 0; start < 4; ++start) {
      for (int64_t n = 0; n <= 9; ++n) {
        // Element 0 lies before the output pointer and is compared too, so a write in front of the
        // output by one routine shows up. Lengths 0 to 9 cover no group, one and two groups of
        // four, with each possible remainder.
        std::vector<double> a(n + 1, 7.0), b(n + 1, 7.0);
        TaSeries s{};
        s.real0 = x.data() + start;
        s.out[0] = a.data() + 1;  // misaligned output too
        ASSERT_TRUE(f4(&s, &p, 1, n));
        s.out[0] = b.data() + 1;
        ASSERT_TRUE(f1(&s, &p, 1, n));
        for (int64_t i = 0; i <= n; ++i) ASSERT_EQ(bits(a[i]), bits(b[i])) << name << " " << start << " " << n;
      }
    }
  }
}

TEST(MathTransformEdges, RoundingTable) {
  struct Case {
    double x, round, abs, floor, trunc, ceil;
  };
  // The 2^52 + 1 row catches rounding done by adding 0.5: the sum is a tie between neighbouring
  // doubles and would go to the even 2^52 + 2.
  const Case cases[] = {
      {2.5, 3, 2.5, 2, 2, 3},
      {-2.5, -3, 2.5, -3, -2, -2},
      {-0.3, -0.0, 0.3, -1, -0.0, -0.0},
      {0.3, 0.0, 0.3, 0, 0, 1},
      {0.49999999999999994, 0.0, 0.49999999999999994, 0, 0, 1},
      {-0.5, -1, 0.5, -1, -0.0, -0.0},
      {-0.0, -0.0, 0.0, -0.0, -0.0, -0.0},
      {0x1p52 + 1, 0x1p52 + 1, 0x1p52 + 1, 0x1p52 + 1, 0x1p52 + 1, 0x1p52 + 1},
      {-kInf, -kInf, kInf, -kInf, -kInf, -kInf},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bits(ta_round(c.x)), bits(c.round)) << c.x;
    EXPECT_EQ(bits(ta_abs(c.x)), bits(c.abs)) << c.x;
    EXPECT_EQ(bits(ta_floor(c.x)), bits(c.floor)) << c.x;
    EXPECT_EQ(bits(ta_trunc(c.x)), bits(c.trunc)) << c.x;
    EXPECT_EQ(bits(ta_ceil(c.x)), bits(c.ceil)) << c.x;
  }
  // Called directly, ta_round must hand back a NaN with its sign and payload, unlike the batch
  // call, which canonicalises.
  double nan = std::bit_cast<double>(0xfff8000000000123ULL);
  EXPECT_EQ(bits(ta_round(nan)), bits(nan));
  EXPECT_EQ(bits(ta_abs(-1.0)), bits(1.0));
}

}  // namespace
