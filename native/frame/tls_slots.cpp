#include "tls_slots.h"

#include <pthread.h>

#include <atomic>
#include <cstdlib>

#include "frame.h"

namespace tn {
namespace {

// Constant-initialised, so it works from other translation units' static initialisers during dlopen.
constinit std::atomic<int32_t> g_next_index{0};

pthread_key_t g_key;
pthread_once_t g_key_once = PTHREAD_ONCE_INIT;

void destroy_table(void* p) noexcept {
  auto* table = static_cast<TlsSlot*>(p);
  for (int i = TN_TLS_SLOTS - 1; i >= 0; --i) {
    void* value = table[i].value;
    if (value != nullptr) {
      // Cleared first, so a deleter that looks at the table again sees the slot free.
      table[i].value = nullptr;
      if (table[i].deleter != nullptr) table[i].deleter(value);
    }
  }
  std::free(table);
}

void make_key() noexcept {
  if (pthread_key_create(&g_key, destroy_table) != 0) fatal("tarnwick: pthread_key_create failed");
}

}  // namespace

int32_t tls_slot_index_new() noexcept {
  int32_t index = g_next_index.fetch_add(1, std::memory_order_relaxed);
  if (index >= TN_TLS_SLOTS) fatal("tarnwick: out of per-thread slots (TN_TLS_SLOTS)");
  return index;
}

TlsSlot* tls_slots(int32_t create) noexcept {
  pthread_once(&g_key_once, make_key);
  auto* table = static_cast<TlsSlot*>(pthread_getspecific(g_key));
  if (table != nullptr || create == 0) return table;
  table = static_cast<TlsSlot*>(std::calloc(TN_TLS_SLOTS, sizeof(TlsSlot)));
  if (table == nullptr) fatal("tarnwick: cannot allocate per-thread state");
  if (pthread_setspecific(g_key, table) != 0) {
    std::free(table);
    fatal("tarnwick: cannot allocate per-thread state");
  }
  return table;
}

}  // namespace tn
