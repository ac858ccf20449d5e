// A stand-in GPU module for the tests: writes a known pattern (a sign-set NaN among it) and returns the
// status given in TN_STUB_STATUS.
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" __attribute__((visibility("default"))) int32_t tncuda_ind_batch(
    int32_t kind, int64_t nsym, int64_t nbar, int64_t, const int64_t*, const int64_t*, const int64_t*,
    const int64_t*, const int32_t*, const double* rp, double* out, int32_t) {
  const int64_t n = nsym * nbar * ((kind == 4 || kind == 5) ? 3 : 1);
  const uint64_t neg_nan = 0xfff8000000000001ULL;
  for (int64_t i = 0; i < n; ++i) out[i] = i % 2 == 0 ? rp[0] + static_cast<double>(i) : 0.0;
  if (n > 1) std::memcpy(&out[1], &neg_nan, 8);
  const char* st = std::getenv("TN_STUB_STATUS");
  return st != nullptr ? std::atoi(st) : 0;
}
