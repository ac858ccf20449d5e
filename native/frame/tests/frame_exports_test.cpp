/*
 * Checks the exported calls that select the CPU path and cap the threads, and the queries that
 * report them. The selected path, the thread cap and the last error outlive a call, so each test
 * first sets the state it relies on. Setters replace the last error on success and failure alike,
 * whereas queries leave it as it was.
 */
#include <gtest/gtest.h>

#include <string>

#include "frame.h"
#include "kernel_table.h"
#include "thread_pool.h"

namespace {

TEST(FrameExports, SetCpuPathTable) {
  struct Case {
    const char* name;
    int32_t status;
    const char* error;
    const char* active_after;
  };
  ASSERT_EQ(tn_set_cpu_path("neon2x2"), 0);
  for (const Case& c : {Case{"scalar", 0, "", "scalar"},
                        {nullptr, -2, "set_cpu_path: NULL argument", "scalar"},
                        {"neon1x4", -2, "set_cpu_path: unknown path", "scalar"},
                        {"bogus", -2, "set_cpu_path: unknown path", "scalar"},
                        {"", -2, "set_cpu_path: unknown path", "scalar"},
                        {"neon2x2", 0, "", "neon2x2"}}) {
    SCOPED_TRACE(c.name ? c.name : "<NULL>");
    // Plants an old error so that a successful call must be seen to clear it.
    tn::set_last_error(-2, "earlier: text");
    EXPECT_EQ(tn_set_cpu_path(c.name), c.status);
    EXPECT_STREQ(tn_last_error(), c.error);
    EXPECT_STREQ(tn_cpu_path(), c.active_after);
    EXPECT_STREQ(tn::cpu_path_table()->name, c.active_after);
  }
}

TEST(FrameExports, RowsHaveTheirLaneCounts) {
  EXPECT_STREQ(tn::kRowNeon2x2.name, "neon2x2");
  EXPECT_EQ(tn::kRowNeon2x2.lanes, 4);
  EXPECT_STREQ(tn::kRowScalar.name, "scalar");
  EXPECT_EQ(tn::kRowScalar.lanes, 1);
}

TEST(FrameExports, SetThreadsTable) {
  const int32_t size = tn::thread_pool().size();
  ASSERT_EQ(tn_set_threads(0), 0);
  EXPECT_EQ(tn_get_threads(), size);
  EXPECT_EQ(tn_set_threads(1), 0);
  EXPECT_EQ(tn_get_threads(), 1);
  // A request above the pool size is cut to that size, and 0 means the whole pool.
  EXPECT_EQ(tn_set_threads(size + 10), 0);
  EXPECT_EQ(tn_get_threads(), size);
  // A cap of 1 makes it visible whether the refused -1 changed anything.
  tn_set_threads(1);
  EXPECT_EQ(tn_set_threads(-1), -2);
  EXPECT_STREQ(tn_last_error(), "set_threads: n must be 0 or more");
  EXPECT_EQ(tn_get_threads(), 1);  // cap unchanged
  EXPECT_EQ(tn_set_threads(0), 0);
  EXPECT_STREQ(tn_last_error(), "");
  EXPECT_EQ(tn_get_threads(), size);
}

TEST(FrameExports, QueriesLeaveTheLastErrorAlone) {
  tn::set_last_error(-2, "kept: text");
  tn_version();
  tn_abi_version();
  tn_cpu_path();
  tn_get_threads();
  EXPECT_STREQ(tn_last_error(), "kept: text");
  EXPECT_EQ(tn_abi_version(), TN_ABI_VERSION);
}

}  // namespace
