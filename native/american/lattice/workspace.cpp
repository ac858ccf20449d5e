/*
 * Gives each thread its own lattice buffers and re-allocates them when the step count or width
 * changes. A variant maps to a slot index, the slot to the calling thread's holder, and the holder
 * must then be sized before its buffers are used, since a new one starts empty. Threads share the
 * slot indices and two counters; the counters order no other memory, hence the relaxed atomics.
 */
#include "workspace.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "frame.h"
#include "pass.h"
#include "tls_slots.h"

namespace tn::lattice {
namespace {

constinit std::atomic<int64_t> g_live{0};
constinit std::atomic<int64_t> g_allocations{0};

// The six buffers in field order.
constexpr double* TreeWorkspace::*kBuffers[6] = {&TreeWorkspace::start_rows, &TreeWorkspace::start_payoff,
                                                 &TreeWorkspace::one_rows,   &TreeWorkspace::one_payoff,
                                                 &TreeWorkspace::lane_rows,  &TreeWorkspace::lane_payoff};

void free_buffers(TreeWorkspace* ws) noexcept {
  for (auto field : kBuffers) {
    xfree(ws->*field);
    ws->*field = nullptr;
  }
}

}  // namespace

TreeWorkspaceSizes tree_workspace_sizes(int32_t steps, int32_t width, int32_t lanes) noexcept {
  // Widened to 64 bits before doubling, so the products below are 64-bit too. For a band of 10, E
  // = 23; width 2 and 4 lanes then give 368, 184, 736, 184, 2944 and 736 bytes.
  const int64_t E = 2 * static_cast<int64_t>(tree_max_band(steps)) + 3;
  const int64_t W = width, Lz = lanes;
  return TreeWorkspaceSizes{{16 * E, 8 * E, 16 * E * W, 8 * E, Lz * 16 * E * W, Lz * 8 * E}};
}

bool tree_workspace_size(TreeWorkspace* ws, int32_t steps, int32_t width, int32_t lanes) noexcept {
  // lanes is not part of the key: a call that differs in lanes alone keeps the present buffers.
  if (ws->steps == steps && ws->width == width) return true;
  ws->steps = steps;
  ws->width = width;
  const TreeWorkspaceSizes sizes = tree_workspace_sizes(steps, width, lanes);
  for (int k = 0; k < 6; ++k) {
    xfree(ws->*kBuffers[k]);
    // Cleared before the allocation, so that free_buffers on the failure path cannot free the old
    // block a second time.
    ws->*kBuffers[k] = nullptr;
    const std::size_t size = static_cast<std::size_t>(sizes.bytes[k]);
    void* p = xaligned_alloc(64, size < 64 ? 64 : size);
    if (p == nullptr) {
      free_buffers(ws);
      ws->steps = -1;
      ws->width = -1;
      return false;
    }
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    std::memset(p, 0, size);
    ws->*kBuffers[k] = static_cast<double*>(p);
  }
  return true;
}

void tree_workspace_free(void* p) noexcept {
  if (p == nullptr) return;
  auto* ws = static_cast<TreeWorkspace*>(p);
  free_buffers(ws);
  xfree(ws);
  g_live.fetch_sub(1, std::memory_order_relaxed);
}

TreeWorkspace* tree_workspace_in_slot(int32_t slot) noexcept {
  TlsSlot& s = tls_slots(1)[slot];
  if (s.value == nullptr) {
    auto* ws = static_cast<TreeWorkspace*>(xmalloc(sizeof(TreeWorkspace)));
    if (ws == nullptr) return nullptr;
    *ws = TreeWorkspace{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, -1, -1};
    // The −1 key set above matches no real sizing, so the first tree_workspace_size call
    // allocates.
    g_live.fetch_add(1, std::memory_order_relaxed);
    s.deleter = tree_workspace_free;
    s.value = ws;
  }
  return static_cast<TreeWorkspace*>(s.value);
}

int32_t tree_variant_slot(TreeVariant v) noexcept {
  static int32_t slots[static_cast<int>(TreeVariant::kCount)];
  static std::once_flag once;
  std::call_once(once, [] {
    for (int32_t& s : slots) s = tls_slot_index_new();
  });
  return slots[static_cast<int>(v)];
}

namespace testing {
int64_t live_workspaces() noexcept {
  return g_live.load(std::memory_order_relaxed);
}
int64_t workspace_allocations() noexcept {
  return g_allocations.load(std::memory_order_relaxed);
}
}  // namespace testing

}  // namespace tn::lattice
