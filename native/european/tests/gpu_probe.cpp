// Opens a copy of the library by path and exercises the GPU entry points, printing one line per check:
// loading happens once per process, so each configuration runs in a process of its own.
#include <dlfcn.h>

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

using IvCuda = int32_t (*)(int64_t, const double*, const double*, const double*, const double*,
                           const int32_t*, double*, const int32_t*);
using Device = int32_t (*)(char*, int32_t);
using LastError = const char* (*)();

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    std::printf("dlopen failed: %s\n", dlerror());
    return 3;
  }
  auto iv = reinterpret_cast<IvCuda>(dlsym(lib, "tn_iv_european_cuda"));
  auto dev = reinterpret_cast<Device>(dlsym(lib, "tn_cuda_device"));
  auto err = reinterpret_cast<LastError>(dlsym(lib, "tn_last_error"));
  if (iv == nullptr || dev == nullptr || err == nullptr) return 4;

  double price[5] = {0.3, -1.0, 0.0, INFINITY, 0.0};
  uint64_t neg_nan = 0xfff8000000000001ULL;
  std::memcpy(&price[4], &neg_nan, 8);
  const double F[5] = {1, 1, 1, 1, 1};
  const int32_t call[5] = {1, 1, 1, 1, 1};
  double sigma[5] = {-7, -7, -7, -7, -7};
  // Status first, then the text: argument evaluation order is unspecified.
  int32_t s0 = iv(-1, price, F, F, F, call, sigma, nullptr);
  std::printf("null %d %s\n", s0, err());
  s0 = iv(5, price, F, F, nullptr, call, sigma, nullptr);
  std::printf("null2 %d %s\n", s0, err());
  s0 = iv(5, price, F, F, F, call, sigma, nullptr);
  std::printf("call %d %s\n", s0, err());
  std::printf("sigma");
  for (double s : sigma) {
    uint64_t b;
    std::memcpy(&b, &s, 8);
    std::printf(" %016" PRIx64, b);
  }
  std::printf("\n");
  s0 = iv(0, price, F, F, F, call, sigma, nullptr);
  std::printf("empty %d %s\n", s0, err());
  char name[64];
  s0 = dev(nullptr, 8);
  std::printf("devnull %d %s\n", s0, err());
  s0 = dev(name, 0);
  std::printf("devcap %d %s\n", s0, err());
  const int32_t st = dev(name, 64);
  std::printf("dev %d %s|%s\n", st, err(), st == 0 ? name : "");
  const int32_t st2 = dev(name, 6);
  std::printf("devcut %d %s|%s\n", st2, err(), st2 == 0 ? name : "");
  return 0;
}
