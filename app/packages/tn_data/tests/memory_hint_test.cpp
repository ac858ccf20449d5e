// Memory a load frees stays in the process for the next load.
#include "tn_data/memory_hint.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>

namespace tn {
namespace {

long minorFaults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

// Allocates, touches every page and frees; the barrier keeps the compiler from dropping the block.
void touchBlock(std::size_t bytes) {
  char* p = static_cast<char*>(std::malloc(bytes));
  ASSERT_NE(p, nullptr);
  std::memset(p, 1, bytes);
  asm volatile("" : : "r"(p) : "memory");
  std::free(p);
}

TEST(KeepFreedMemory, ABlockOfALoadsSizeIsTakenAgainWithoutFaults) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers bring their own allocator";
#endif
  keepFreedMemory();
  constexpr std::size_t kBytes = std::size_t{64} << 20;  // 16,384 pages: a handed-back block faults each
  touchBlock(kBytes);
  const long before = minorFaults();
  touchBlock(kBytes);
  EXPECT_LT(minorFaults() - before, static_cast<long>(kBytes / 4096 / 20));
}

}  // namespace
}  // namespace tn
