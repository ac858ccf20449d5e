// Processes that end while pool threads are inside the ALO kernels end cleanly.
#include <gtest/gtest.h>

#include <string>

#include "am_test_util.h"
#include "child_process.h"

namespace {

TEST(AmLifetime, ExitWhileKernelsRun) {
  const std::string probe = tn::testing::executable_dir() + "/am_exit_probe";
  const int runs = AM_SANITIZED_OR(20, 50);
  for (int i = 0; i < runs; ++i) {
    const tn::testing::ChildResult r = tn::testing::run_child(probe, {std::to_string(5 + i % 30)}, {}, 120);
    ASSERT_EQ(r.signal, 0) << "run " << i << ": " << r.err;
    ASSERT_EQ(r.exit_code, 0) << "run " << i << ": " << r.err;
  }
}

}  // namespace
