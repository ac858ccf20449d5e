/*
 * Tests a per-thread table of slots, each holding a value and a deleter, by filling it on
 * short-lived threads and looking at what happened after they are joined. The deleters write to
 * shared globals, which the test body reads once the thread has ended. Fatal paths abort the
 * process, so they run in a separate probe program.
 */
#include "tls_slots.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"

namespace {

std::mutex g_log_mutex;
std::vector<int> g_log;
bool g_value_cleared_first = true;
int32_t g_indices[3];
tn::TlsSlot* g_table = nullptr;  // the dying thread's table (its key value is already NULL in deleters)

// A deleter receives just the value, so the slot number is fixed at compile time; that lets it log
// which slot ran and find its table entry.
template <int K>
void record_deleter(void* value) {
  std::lock_guard<std::mutex> lock(g_log_mutex);
  g_log.push_back(K);
  // The slot's value field is cleared before its deleter runs.
  if (g_table[g_indices[K]].value != nullptr) g_value_cleared_first = false;
  delete static_cast<int*>(value);
}

TEST(TlsSlots, DeletersRunOnceFromHighToLowIndexAtThreadExit) {
  for (int& i : g_indices) i = tn::tls_slot_index_new();
  // The expected order below relies on later requests getting higher indices.
  ASSERT_LT(g_indices[0], g_indices[1]);
  ASSERT_LT(g_indices[1], g_indices[2]);
  g_log.clear();
  std::thread t([] {
    // The argument 1 asks for the table to be created; 0 merely looks it up.
    tn::TlsSlot* table = tn::tls_slots(1);
    g_table = table;
    table[g_indices[0]] = {new int(0), record_deleter<0>};
    table[g_indices[1]] = {new int(1), record_deleter<1>};
    table[g_indices[2]] = {new int(2), record_deleter<2>};
  });
  // Slot deleters run while the thread exits, so the log is complete once join returns.
  t.join();
  EXPECT_EQ(g_log, (std::vector<int>{2, 1, 0}));
  EXPECT_TRUE(g_value_cleared_first);
}

TEST(TlsSlots, TableIsCreatedOnlyOnRequest) {
  bool null_before = false, same_after = false;
  // A fresh thread is needed, since the main thread may already have a table.
  std::thread t([&] {
    null_before = tn::tls_slots(0) == nullptr;
    tn::TlsSlot* made = tn::tls_slots(1);
    same_after = made != nullptr && tn::tls_slots(0) == made;
  });
  t.join();
  EXPECT_TRUE(null_before);
  EXPECT_TRUE(same_after);
}

struct FatalCase {
  const char* mode;
  const char* line;
};

class TlsSlotsFatal : public ::testing::TestWithParam<FatalCase> {};

TEST_P(TlsSlotsFatal, AbortsWithOneLine) {
  auto r = tn::testing::run_child(tn::testing::executable_dir() + "/frame_probe", {GetParam().mode}, {});
  // Death by SIGABRT, not an ordinary exit code, shows that the probe aborted.
  EXPECT_EQ(r.signal, SIGABRT) << r.err;
  EXPECT_NE(r.err.find(GetParam().line), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Probe, TlsSlotsFatal,
                         ::testing::Values(FatalCase{"slots",
                                                     "tarnwick: out of per-thread slots (TN_TLS_SLOTS)"},
                                           FatalCase{"keys", "tarnwick: pthread_key_create failed"}));

}  // namespace
