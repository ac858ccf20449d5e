// Allocation failures in every export that allocates: each failing run returns -4 with its message and
// records nothing (LeakSanitizer checks that nothing leaks); the loop ends when the call succeeds.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "frame.h"
#include "record_util.h"
#include "recording.h"
#include "tarnwick.h"
#include "test_util.h"
#include "thread_pool.h"

namespace {

using namespace tn::surfaces::testing;

// The message is compared whole with tn_last_error, so it must match the export's text exactly.
// The call is repeated for rising k, so it must be able to run many times on the same inputs.
struct Case {
  const char* message;
  std::function<int32_t()> call;
};

// Raises k from 0, so the injected failure moves through the call's allocations one run at a time
// until a run returns 0 and leaves exactly one record.
void expect_clean_failures(const Case& c) {
  tn::thread_pool();  // the pool's first construction is not what is tested here
  int failures = 0;
  for (int64_t k = 0; k < 20000; ++k) {
    tn::recording_start();
    tn::testing::fail_allocations_after(k);
    const int32_t rc = c.call();
    // Injection is switched off before take_records and the checks, so that a failure can only be
    // charged to the call under test.
    tn::testing::fail_allocations_after(-1);
    const nlohmann::ordered_json rec = take_records();
    if (rc == 0) {
      if (rec.size() == 1) break;  // no injected failure was left to hit: done
      continue;                    // the failure fell in the recording, which then drops the record
    }
    ++failures;
    EXPECT_EQ(rc, -4) << c.message << " at " << k;
    EXPECT_EQ(std::string(tn_last_error()), c.message) << k;
    EXPECT_TRUE(rec.empty()) << k;
  }
  // Without this check, a call that succeeded at k = 0 would pass with no failure path tried.
  EXPECT_GT(failures, 0) << c.message;
}

TEST(AllocationFailures, EveryAllocatingExportReportsThem) {
  std::vector<double> k, iv, K, ones, T = {0.5, 1.0, 2.0};
  // Three slices of eight points: slice e covers the indices off[e] to off[e + 1] - 1, so slice 1
  // is 8 to 15.
  std::vector<int64_t> off = {0, 8, 16, 24};
  std::vector<int32_t> call, bucket;
  for (int e = 0; e < 3; ++e)
    for (int i = 0; i < 8; ++i) {
      k.push_back(-0.3 + 0.08 * i);
      iv.push_back(0.2 + 0.1 * k.back() * k.back());
      K.push_back(80.0 + 5 * i);
      ones.push_back(1.0);
      // Strikes run from 80 to 115 in steps of 5, so the flag is 0 for the first four of a slice
      // and 1 from 100 upwards.
      call.push_back(K.back() >= 100);
      bucket.push_back(i % 3);
    }
  std::vector<double> out(400), out2(400), out3(400);
  std::vector<int32_t> st(40), st2(40);
  tn_svi_fit fits[3];
  tn_ssvi_fit ssvi;
  std::vector<double> mids(24), puts(24);
  const std::vector<int32_t> loo(24, 1);
  for (int i = 0; i < 24; ++i) {
    // Both prices are intrinsic value around 100 plus 2, so mids - puts equals 100 - K: strike 80
    // gives 22 and 2, strike 115 gives 2 and 17.
    mids[i] = std::max(100.0 - K[i], 0.0) + 2.0;
    puts[i] = std::max(K[i] - 100.0, 0.0) + 2.0;
  }
  // The lambdas capture the local arrays by reference and share the output buffers, so they must
  // run before this test returns. Results are overwritten from case to case and their values are
  // not checked.
  const Case cases[] = {
      {"svi: out of memory",
       [&] { return tn_surface_fit_svi(8, k.data(), iv.data(), nullptr, &fits[0], 0.5); }},
      {"svi: out of memory",
       [&] { return tn_surface_fit_svi_batch(3, off.data(), k.data(), iv.data(), nullptr, T.data(), fits); }},
      {"ssvi: out of memory",
       [&] {
         return tn_surface_fit_ssvi(3, off.data(), k.data(), iv.data(), nullptr, T.data(), &ssvi, out.data());
       }},
      {"tn_gex_exposure: out of memory",
       [&] {
         return tn_gex_exposure(24, 100, iv.data(), k.data(), k.data(), k.data(), ones.data(), nullptr, nullptr,
                                call.data(), 0, bucket.data(), 3, nullptr, out.data(), out2.data());
       }},
      {"tn_event_atm: out of memory",
       [&] {
         return tn_event_atm(3, off.data(), K.data(), mids.data(), puts.data(), T.data(), T.data(), T.data(), 100,
                             out.data(), st.data());
       }},
      {"tn_ivix_strip: out of memory",
       [&] {
         return tn_ivix_strip(3, off.data(), K.data(), mids.data(), mids.data(), puts.data(), puts.data(), nullptr,
                              nullptr, T.data(), T.data(), out.data(), st.data(), nullptr, nullptr, nullptr, nullptr);
       }},
      {"tn_scanner_slices: out of memory",
       [&] {
         return tn_scanner_slices(3, off.data(), K.data(), iv.data(), ones.data(), mids.data(), ones.data(),
                                  call.data(), loo.data(), ones.data(), ones.data(), T.data(), 1, out.data(),
                                  st.data(), out3.data(), st2.data());
       }},
  };
  for (const Case& c : cases) expect_clean_failures(c);
}

}  // namespace
