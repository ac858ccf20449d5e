// Load-time check of the processor. This file is compiled for plain x86-64, so the check itself runs on
// any processor; the rest of the default build needs AVX2, FMA and BMI2.
#include <cstdio>
#include <cstdlib>

#if !defined(TARNWICK_BASELINE)
namespace {
__attribute__((constructor(101))) void tarnwick_check_processor() {
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma") || !__builtin_cpu_supports("bmi2")) {
    std::fputs("tarnwick: this build needs an x86-64-v3 processor (rebuild with -DTARNWICK_BASELINE=ON)\n",
               stderr);
    std::abort();
  }
}
}  // namespace
#endif
