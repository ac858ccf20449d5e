// A stand-in GPU module for the tests: σ = price (so the library's clean-up shows), the status and the
// device name from the environment.
#include <cstdint>
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) int32_t tncuda_iv_european(int64_t n, const double* price,
                                                                             const double*, const double*,
                                                                             const double*, const int32_t*,
                                                                             double* sigma, int32_t) {
  for (int64_t i = 0; i < n; ++i) sigma[i] = price[i];
  const char* st = std::getenv("TN_STUB_STATUS");
  return st != nullptr ? std::atoi(st) : 0;
}

extern "C" __attribute__((visibility("default"))) const char* tncuda_device_name(void) {
  const char* name = std::getenv("TN_STUB_NAME");
  return name != nullptr && name[0] != '\0' ? name : nullptr;
}
