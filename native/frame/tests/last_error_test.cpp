/*
 * Checks the error text kept for each thread, the guard around operations that may throw, injected
 * allocation failures and the rounding of a multiply-add. set_last_error stores the text that
 * tn_last_error reads on the same thread, and guard leaves its message there too. A test that arms
 * the injection must not leave it pending for later allocations.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "frame.h"
#include "tls_slots.h"

namespace {

int* volatile g_escape = nullptr;

TEST(LastError, EachThreadReadsItsOwnText) {
  std::string a, b;
  std::thread ta([&] {
    tn::set_last_error(-2, "op_a: reason a");
    // The pause lets both threads store before either reads, so a shared buffer would show up as
    // equal texts.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    a = tn_last_error();
  });
  std::thread tb([&] {
    tn::set_last_error(-2, "op_b: reason b");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    b = tn_last_error();
  });
  ta.join();
  tb.join();
  EXPECT_EQ(a, "op_a: reason a");
  EXPECT_EQ(b, "op_b: reason b");
}

TEST(LastError, SetReturnsCodeAndNullStoresEmptyText) {
  EXPECT_EQ(tn::set_last_error(-4, "x: y"), -4);
  EXPECT_STREQ(tn_last_error(), "x: y");
  EXPECT_EQ(tn::set_last_error(-2, nullptr), -2);
  EXPECT_STREQ(tn_last_error(), "");
  EXPECT_EQ(tn::set_last_error(-2, "op", "reason"), -2);
  EXPECT_STREQ(tn_last_error(), "op: reason");
}

TEST(LastError, LongTextIsKeptWhole) {
  std::string long_text(5000, 'z');
  tn::set_last_error(-2, long_text.c_str());
  EXPECT_EQ(std::string(tn_last_error()), long_text);
}

TEST(LastError, FreshThreadHasEmptyTextAndNoState) {
  bool empty = false, non_null = false, no_table_after_clear = false;
  // A new thread is needed because earlier tests may have given this one a slot table. Neither
  // reading nor clearing may create one.
  std::thread t([&] {
    const char* text = tn_last_error();
    non_null = text != nullptr;
    empty = text != nullptr && text[0] == '\0';
    tn::clear_last_error();
    no_table_after_clear = tn::tls_slots(0) == nullptr;
  });
  t.join();
  EXPECT_TRUE(non_null);
  EXPECT_TRUE(empty);
  EXPECT_TRUE(no_table_after_clear);
}

TEST(LastError, ClearEmptiesTheText) {
  tn::set_last_error(-2, "a: b");
  tn::clear_last_error();
  EXPECT_STREQ(tn_last_error(), "");
}

TEST(Guard, BadAllocBecomesOutOfMemory) {
  // The return type is spelled out because a body that only throws would deduce void.
  int32_t status = tn::guard("demo_op", []() -> int32_t { throw std::bad_alloc(); });
  EXPECT_EQ(status, TN_ERR_NO_MEMORY);
  EXPECT_STREQ(tn_last_error(), "demo_op: out of memory");
  EXPECT_EQ(tn::guard("demo_op", [] { return int32_t{7}; }), 7);
}

TEST(GuardDeathTest, OtherExceptionsAbortWithOneLine) {
  EXPECT_DEATH(tn::guard("demo_op", []() -> int32_t { throw std::runtime_error("boom"); }),
               "tarnwick: unexpected exception in demo_op: boom");
}

TEST(Allocation, InjectionFailsExactlyTheChosenAllocation) {
  // A count of 2 lets two allocations pass and fails the third; the failure happens once, so the
  // fourth succeeds.
  tn::testing::fail_allocations_after(2);
  void* a = tn::xmalloc(8);
  void* b = tn::xmalloc(8);
  void* c = tn::xmalloc(8);
  void* d = tn::xmalloc(8);
  tn::testing::fail_allocations_after(-1);
  EXPECT_NE(a, nullptr);
  EXPECT_NE(b, nullptr);
  EXPECT_EQ(c, nullptr);
  EXPECT_NE(d, nullptr);
  tn::xfree(a);
  tn::xfree(b);
  tn::xfree(d);
  EXPECT_THROW(
      {
        tn::testing::fail_allocations_after(0);
        g_escape = new int(1);  // stored, so the allocation cannot be elided
      },
      std::bad_alloc);
}

// -ffp-contract=off applies to the library's code: a*b + c is two roundings, not one.
TEST(BuildRules, NoContractionOfMultiplyAdd) {
  // The exact product is 1 - 2^-60, which rounds to 1.0, so adding c gives 0. fma rounds once and
  // keeps -2^-60.
  const double a = 1.0 + 0x1p-30, b = 1.0 - 0x1p-30, c = -1.0;
  EXPECT_EQ(tn::testing::mul_add_probe(a, b, c), 0.0);
  EXPECT_EQ(std::fma(a, b, c), -0x1p-60);
}

}  // namespace
