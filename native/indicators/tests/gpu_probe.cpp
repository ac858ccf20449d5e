// Opens a copy of the library by path and calls the exact-indicator GPU export, printing one line per
// check (the module is looked for once per process).
#include <dlfcn.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "tarnwick.h"

using Cuda = int32_t (*)(int32_t, const IndShape*, const int64_t*, const int64_t*, const int64_t*, const int64_t*,
                         const int32_t*, int32_t, const double*, int32_t, double*, int32_t);
using LastError = const char* (*)();
using CertBegin = int32_t (*)(const char*);
using CertEnd = int32_t (*)(const char**);

// The exit code tells only how far the set-up got: 2 without a path, 3 when the library does not
// open, 4 or 5 when an export is missing. A failed hand-off still ends in 0, since its status
// stands in the printed line.
int main(int argc, char** argv) {
  if (argc < 2) return 2;
  void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    std::printf("dlopen failed: %s\n", dlerror());
    return 3;
  }
  auto cuda = reinterpret_cast<Cuda>(dlsym(lib, "tn_indicators_cuda"));
  auto err = reinterpret_cast<LastError>(dlsym(lib, "tn_last_error"));
  if (cuda == nullptr || err == nullptr) return 4;
  const IndShape shape{1, 4, 100, 0};
  const int64_t x[4] = {100, 101, 102, 103}, v[4] = {1, 2, 3, 4};
  const int32_t ip[1] = {2};
  const double rp[1] = {3.0};
  for (int32_t kind : {1, 2, 4, 5, 6, 7, 15}) {
    double out[12];
    const int32_t st = cuda(kind, &shape, x, x, x, v, ip, 1, rp, 1, out, 0);
    std::printf("kind%d %d %s", kind, st, err());
    // The values are printed only on status 0, because out starts uninitialised; of its 12 places
    // the first four, one per bar, are shown.
    if (st == 0) {
      for (int i = 0; i < 4; ++i) {
        uint64_t b;
        // Copied as raw bits so that a NaN's sign and payload show, which a decimal print would
        // lose.
        std::memcpy(&b, &out[i], 8);
        std::printf(" %016" PRIx64, b);
      }
    }
    std::printf("\n");
  }
  double out[4];
  const int32_t st = cuda(3, &shape, x, x, x, v, ip, 1, rp, 1, out, 0);
  std::printf("wma %d %s\n", st, err());
  // A recording around one EMA and one VWAP hand-off: the certificate text on one line.
  auto begin = reinterpret_cast<CertBegin>(dlsym(lib, "tn_cert_begin"));
  auto end = reinterpret_cast<CertEnd>(dlsym(lib, "tn_cert_end"));
  if (begin == nullptr || end == nullptr) return 5;
  double rec[8];
  const int32_t b = begin("gpu");
  const int32_t s2 = cuda(2, &shape, x, x, x, v, ip, 1, rp, 1, rec, 0);
  const int32_t s15 = cuda(15, &shape, x, x, x, v, ip, 1, rp, 1, rec, 0);
  const char* json = nullptr;
  const int32_t e = end(&json);
  std::printf("cert %d %d %d %d ", b, s2, s15, e);
  // The text is kept to one line because the reader of this output takes a key's value up to the
  // next newline; a null json prints nothing.
  for (const char* p = json; p != nullptr && *p != 0; ++p) std::putchar(*p == '\n' ? ' ' : *p);
  std::printf("\n");
  return 0;
}
