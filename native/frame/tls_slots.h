// Per-thread slots: 64 {value, deleter} pairs per thread that hold the last error, the recording state and
// kernel scratch memory. Deleters run at thread exit, slot 63 down to 0.
#pragma once

#include <cstdint>

namespace tn {

struct TlsSlot {
  void* value;
  void (*deleter)(void*);
};

inline constexpr int TN_TLS_SLOTS = 64;

// A new slot index, process-wide. Safe from static initialisers. Aborts when all 64 are taken.
int32_t tls_slot_index_new() noexcept;

// The calling thread's slot table. With create non-zero a missing table is made (abort on failure);
// with create 0 a missing table gives NULL.
TlsSlot* tls_slots(int32_t create) noexcept;

}  // namespace tn
