// GPU entry points: European implied volatility on the optional module and the device's name. Without the
// module every accepted call fails with -3.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <mutex>

#include "black_core.h"
#include "frame.h"
#include "gpu_module.h"
#include "json_text.h"
#include "nan.h"
#include "recording.h"

namespace tn {
namespace {

using CudaIv = int32_t (*)(int64_t, const double*, const double*, const double*, const double*,
                           const int32_t*, double*, int32_t);
using CudaName = const char* (*)();

// Looks the solver up on the first call and hands out the cached pointer afterwards; call_once
// makes simultaneous first callers wait for that one lookup. A null result is cached too, so the
// lookup is not repeated later. The cast is unchecked: CudaIv has to match the module's function
// exactly.
CudaIv cuda_iv() noexcept {
  static std::once_flag once;
  static CudaIv fn = nullptr;
  std::call_once(once, [] { fn = reinterpret_cast<CudaIv>(gpu_module_symbol("tncuda_iv_european")); });
  return fn;
}

CudaName cuda_name() noexcept {
  static std::once_flag once;
  static CudaName fn = nullptr;
  std::call_once(once, [] { fn = reinterpret_cast<CudaName>(gpu_module_symbol("tncuda_device_name")); });
  return fn;
}

bool any_null(std::initializer_list<const void*> ps) {
  for (const void* p : ps) {
    if (p == nullptr) return true;
  }
  return false;
}

}  // namespace
}  // namespace tn

extern "C" TN_API int32_t tn_iv_european_cuda(int64_t n, const double* price, const double* F,
                                              const double* K, const double* T, const int32_t* is_call,
                                              double* sigma, const int32_t* opts) {
  return tn::guard("iv_european_cuda", [&]() -> int32_t {
    if (n < 0 || tn::any_null({price, F, K, T, is_call, sigma})) {
      return tn::set_last_error(TN_ERR_BAD_ARG, "iv_european_cuda: NULL argument");
    }
    // Resolved before the device is called, so that the solver and the recording below see the
    // same number. Only opts[0] is read here.
    const int32_t max_evals = (opts == nullptr || opts[0] < 1) ? tn::ivk_default_max_evals : opts[0];
    tn::CudaIv fn = tn::cuda_iv();
    if (fn == nullptr) {
      return tn::set_last_error(TN_ERR_GPU,
                                "iv_european_cuda: CUDA module not installed or has no implied volatility");
    }
    // With n = 0 the device is not called, but the lookup above has already run, so an empty batch
    // still fails when the module is absent.
    if (n > 0) {
      // Any status but 0 is a failure, whatever its sign.
      if (fn(n, price, F, K, T, is_call, sigma, max_evals) != 0) {
        return tn::set_last_error(TN_ERR_GPU, "iv_european_cuda: device error");
      }
      // The negated test also catches NaN, for which every comparison is false. Zero, negative,
      // infinite and NaN results all leave as the same quiet NaN.
      for (int64_t i = 0; i < n; ++i) {
        if (!(sigma[i] > 0 && std::isfinite(sigma[i]))) sigma[i] = tn::quiet_nan();
      }
    }
    // Recording comes after the NaN pass, so it holds sigma as the caller sees it. Failed calls
    // have returned by now and are not recorded.
    if (tn::recording_active()) {
      const tn::RecordedArray in[] = {{"price", price, nullptr, n},
                                      {"F", F, nullptr, n},
                                      {"K", K, nullptr, n},
                                      {"T", T, nullptr, n},
                                      {"is_call", nullptr, is_call, n}};
      const tn::RecordedArray out[] = {{"sigma", sigma, nullptr, n}};
      tn::record_call("iv_european_cuda", n, in, tn::param_int_json("max_evals", max_evals), out, "cuda");
    }
    tn::clear_last_error();
    return TN_OK;
  });
}

extern "C" TN_API int32_t tn_cuda_device(char* name, int32_t cap) {
  if (name == nullptr || cap < 1) return tn::set_last_error(TN_ERR_BAD_ARG, "cuda_device: NULL argument");
  tn::CudaName fn = tn::cuda_name();
  if (fn == nullptr) return tn::set_last_error(TN_ERR_GPU, "cuda_device: CUDA module not installed");
  const char* dev = fn();
  if (dev == nullptr) return tn::set_last_error(TN_ERR_GPU, "cuda_device: no CUDA device");
  // cap counts the terminator, so cap = 8 leaves 7 bytes of text. If a two-byte character sits at
  // bytes 6 and 7, len starts at 7, dev[7] is a continuation byte, and len drops to 6, removing
  // the whole character.
  size_t len = std::strlen(dev);
  if (len > static_cast<size_t>(cap) - 1) {
    len = static_cast<size_t>(cap) - 1;
    // Never split a UTF-8 sequence: back off to the start of the character that does not fit.
    while (len > 0 && (static_cast<unsigned char>(dev[len]) & 0xC0) == 0x80) --len;
  }
  std::memcpy(name, dev, len);
  // len is at most cap - 1 on both paths, so the terminator fits.
  name[len] = '\0';
  tn::clear_last_error();
  return TN_OK;
}
