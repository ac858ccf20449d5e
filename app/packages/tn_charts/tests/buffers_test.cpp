/*
 * Pins down the growable typed buffers: how capacity grows and is counted, what resizing fills in,
 * which accesses throw, and that a failed allocation changes nothing. The growth counters are
 * shared by all buffers, so the test compares them before and after a single add.
 */
#include "tn_charts/buffers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace {

TEST(Buffers, GrowthFollowsSixteenThenDoublingAndCountsEveryGrowth) {
  tn::F64Buf b;
  EXPECT_EQ(b.capacity(), 0);
  struct Step {
    int adds;
    int64_t capacity;
    bool grew;
  };
  // After add number `adds`: the capacity, and whether that add grew the storage.
  const Step table[] = {{1, 16, true}, {2, 16, false}, {16, 16, false}, {17, 32, true},
                        {32, 32, false}, {33, 64, true}, {64, 64, false}};
  int done = 0;
  for (const Step& s : table) {
    while (done < s.adds - 1) b.add(done++);
    const int64_t g0 = tn::bufferGrowths(), bytes0 = tn::bufferBytes();
    b.add(done++);
    EXPECT_EQ(b.capacity(), s.capacity) << s.adds;
    EXPECT_EQ(tn::bufferGrowths() - g0, s.grew ? 1 : 0) << s.adds;
    // A growth counts the whole new storage, not the difference: going from 16 to 32 doubles adds
    // 256 bytes.
    EXPECT_EQ(tn::bufferBytes() - bytes0, s.grew ? s.capacity * 8 : 0) << s.adds;
  }
  // Each value equals its index, so this shows that the elements survived every move to larger
  // storage.
  for (int i = 0; i < 64; ++i) EXPECT_EQ(b[i], i);
}

TEST(Buffers, ResizeFillsNaNAndShortens) {
  tn::F64Buf b;
  b.resize(3);
  ASSERT_EQ(b.length(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::isnan(b[i]));
  b.resize(1);
  EXPECT_EQ(b.length(), 1);
  EXPECT_EQ(b.view().data(), b.data());  // a view shares the storage
  EXPECT_EQ(b.view().size(), 1u);
}

TEST(Buffers, FailedGrowthLeavesTheBufferUnchanged) {
  tn::F64Buf b;
  b.add(1.5);
  b.add(2.5);
  const double* before = b.data();
  // The byte size of this many doubles overflows size_t, so the request fails without depending on
  // the machine's free memory.
  EXPECT_THROW(b.ensure(static_cast<int64_t>(SIZE_MAX / 4)), std::bad_alloc);
  EXPECT_THROW(b.ensure(INT64_MAX), std::bad_alloc);
  EXPECT_EQ(b.capacity(), 16);
  EXPECT_EQ(b.length(), 2);
  EXPECT_EQ(b.data(), before);
  EXPECT_EQ(b[1], 2.5);
}

TEST(Buffers, CheckedAccessAndOtherKinds) {
  tn::U8Buf u;
  u.add(7);
  EXPECT_EQ(u[0], 7);
  // The bound is the length, so one element makes index 1 invalid.
  EXPECT_THROW(u[1], std::out_of_range);
  EXPECT_THROW(u[-1], std::out_of_range);
  tn::F32Buf f;
  f.add2(1, 2);
  EXPECT_EQ(f.length(), 2);
  // Length may not pass capacity, which is 16 after the first growth.
  EXPECT_THROW(f.setLength(17), std::out_of_range);
  tn::I32Buf n;
  n.ensure(40);
  // Doubling from 16 passes 32 and stops at 64, the first step that holds 40.
  EXPECT_EQ(n.capacity(), 64);
  n.setLength(3);
  n.clear();
  EXPECT_EQ(n.length(), 0);
  EXPECT_EQ(n.capacity(), 64);
  const double src[] = {1, 2, 3};
  tn::F64Buf d;
  d.addAll(src);
  d.addAll(src);
  EXPECT_EQ(d.length(), 6);
  EXPECT_EQ(d[5], 3);
}

}  // namespace
