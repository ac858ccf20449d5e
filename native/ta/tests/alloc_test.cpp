// Allocation failures: every allocation of a stream's life and of a batch call fails once in turn; each
// answers -4 with its export's message and leaves nothing behind (the sanitizer build checks leaks).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alloc_sweep.h"
#include "catalogue.h"
#include "frame.h"
#include "stream.h"
#include "tarnwick.h"
#include "test_defs.h"
#include "thread_pool.h"

namespace {

using namespace tn::ta;
using namespace tn::ta::testing;

class AllocationFailure : public AllocationSweepTest {};

TEST_F(AllocationFailure, StreamCreateCloneAndPeek) {
  TaFunctionDef d = sum_def(SumVariant::kFull);
  sweep_allocations("ta_stream_create: out of memory", [&] {
    TaStream* s = nullptr;
    int32_t rc = ta_stream_create(&d, 3, 1, nullptr, 0, &s);
    ta_stream_free(s);
    return rc;
  });
  TaStream* s = nullptr;
  ASSERT_EQ(ta_stream_create(&d, 3, 1, nullptr, 0, &s), 0);
  sweep_allocations("ta_stream_clone: out of memory", [&] {
    TaStream* c = nullptr;
    int32_t rc = ta_stream_clone(s, &c);
    ta_stream_free(c);
    return rc;
  });
  std::vector<int64_t> close = {1, 2, 3}, open = {0, 0, 0};
  TaInputColumns row{};
  row.close = close.data();
  row.open = open.data();
  double out[6];
  sweep_allocations("ta_stream_peek: out of memory", [&] { return ta_stream_peek(s, &row, out); });
  ASSERT_EQ(ta_stream_update(s, &row, out), 0);
  ta_stream_free(s);
}

TEST_F(AllocationFailure, BatchCallOfATestDefinitionAndOfExp) {
  TaFunctionDef d = sum_def(SumVariant::kDeclining);
  std::vector<int64_t> close(40, 5), open(40, 1);
  std::vector<double> o0(40), o1(40);
  TaInputColumns in{};
  in.close = close.data();
  in.open = open.data();
  double* outs[2] = {o0.data(), o1.data()};
  IndShape shape{4, 10, 1, 1};
  sweep_allocations("ta_call: out of memory",
                    [&] { return ta_call_def(&d, "scalar", &shape, &in, nullptr, 0, outs); });
  TaFunctionDef b = sum_def(SumVariant::kFull);
  sweep_allocations("ta_call: out of memory",
                    [&] { return ta_call_def(&b, "scalar", &shape, &in, nullptr, 0, outs); });
  // EXP allocates nothing on its fast batch; its per-bar path allocates a token per symbol.
  TaFunctionDef e = ta_catalogue()->entries[33];
  e.slots.fast_batch = nullptr;
  e.slots.batch = [](const TaSeries*, const TaParams*, int64_t, int64_t) noexcept -> int32_t { return 0; };
  std::vector<double> x(40, 1.0);
  TaInputColumns rin{};
  rin.real0 = x.data();
  sweep_allocations("ta_call: out of memory",
                    [&] { return ta_call_def(&e, "scalar", &shape, &rin, nullptr, 0, outs); });
  EXPECT_EQ(tn_ta_call(33, &shape, &rin, nullptr, 0, outs), 0);
}

}  // namespace
