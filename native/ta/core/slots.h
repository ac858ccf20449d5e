// The slot toolkit shared by every catalogue state: counted allocation wrappers, owned buffers with
// clone/copy rules, the generic batch loops and the adapters that turn a state class into the nine slots.
// A state class S provides: bool init(const TaParams*, int64_t scale) (false: out of memory, after
// releasing what it made), void update(const TaRow*, double* out), void release(), and
// int32_t copy_from(const S&) (0, or -4 with the destination still valid). No exception leaves a slot.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>

#include "catalogue.h"

namespace tn::ta {

// State memory: tn::xmalloc / xcalloc / xfree, so allocation-failure injection reaches it.
void* ta_alloc(size_t bytes) noexcept;
void* ta_calloc(size_t count, size_t size) noexcept;
void ta_free(void* p) noexcept;

#if TN_TA_COUNTERS
namespace testing {
int64_t allocation_count() noexcept;
int64_t allocated_bytes() noexcept;
}  // namespace testing
#endif

// An owned (pointer, length) pair, zero-filled when allocated.
template <class T>
struct TaBuffer {
  T* data = nullptr;
  int64_t len = 0;

  // false when memory runs out (or the byte count overflows); the buffer is then empty.
  bool allocate(int64_t n) noexcept {
    release();
    if (n <= 0) return true;
    data = static_cast<T*>(ta_calloc(static_cast<size_t>(n), sizeof(T)));
    if (data == nullptr) return false;
    len = n;
    return true;
  }
  void release() noexcept {
    ta_free(data);
    data = nullptr;
    len = 0;
  }
};

// dst becomes an independent copy of src (dst empty before); false when memory runs out.
template <class T>
bool clone_buffer(TaBuffer<T>* dst, const TaBuffer<T>& src) noexcept {
  dst->data = nullptr;
  dst->len = 0;
  if (src.len == 0) return true;
  if (!dst->allocate(src.len)) return false;
  std::memcpy(dst->data, src.data, static_cast<size_t>(src.len) * sizeof(T));
  return true;
}

// dst takes src's contents, reusing its memory when the lengths agree; 0, or -4 when a reallocation fails.
template <class T>
int32_t copy_buffer(TaBuffer<T>* dst, const TaBuffer<T>& src) noexcept {
  if (dst == &src) return 0;
  if (src.len == 0) {
    dst->release();
    return 0;
  }
  if (dst->len != src.len && !dst->allocate(src.len)) return -4;
  std::memcpy(dst->data, src.data, static_cast<size_t>(src.len) * sizeof(T));
  return 0;
}

// Bar b of a series as a row: every present column copied, absent ones 0; session from its column.
inline void ta_fill_row(const TaSeries* s, int64_t b, TaRow* r) noexcept {
  *r = TaRow{};
  if (s->open) r->open = s->open[b];
  if (s->high) r->high = s->high[b];
  if (s->low) r->low = s->low[b];
  if (s->close) r->close = s->close[b];
  if (s->volume) r->volume = s->volume[b];
  if (s->x0) r->x0 = s->x0[b];
  if (s->x1) r->x1 = s->x1[b];
  if (s->bid) r->bid = s->bid[b];
  if (s->ask) r->ask = s->ask[b];
  if (s->bid_size) r->bid_size = s->bid_size[b];
  if (s->ask_size) r->ask_size = s->ask_size[b];
  if (s->real0) r->real0 = s->real0[b];
  if (s->real1) r->real1 = s->real1[b];
  if (s->periods) r->periods = s->periods[b];
  if (s->session) r->session = s->session[b];
}

// Bar b of the columns in Cols (input-mask bits of the int64 columns) only; the row's other fields keep
// their zeros. For a function that reads only those columns it is the row of ta_fill_row.
template <uint32_t Cols>
inline void ta_fill_cols(const TaSeries* s, int64_t b, TaRow* r) noexcept {
  if constexpr ((Cols & kInOpen) != 0) r->open = s->open ? s->open[b] : 0;
  if constexpr ((Cols & kInHigh) != 0) r->high = s->high ? s->high[b] : 0;
  if constexpr ((Cols & kInLow) != 0) r->low = s->low ? s->low[b] : 0;
  if constexpr ((Cols & kInClose) != 0) r->close = s->close ? s->close[b] : 0;
  if constexpr ((Cols & kInVolume) != 0) r->volume = s->volume ? s->volume[b] : 0;
  if constexpr ((Cols & kInX0) != 0) r->x0 = s->x0 ? s->x0[b] : 0;
  if constexpr ((Cols & kInX1) != 0) r->x1 = s->x1 ? s->x1[b] : 0;
}

// The row of bar b: every column (Cols 0), or only those of Cols.
template <uint32_t Cols>
inline void ta_fill_bar(const TaSeries* s, int64_t b, TaRow* r) noexcept {
  if constexpr (Cols == 0) {
    ta_fill_row(s, b, r);
  } else {
    ta_fill_cols<Cols>(s, b, r);
  }
}

// The generic batch: a state in automatic storage, one row and update per bar, outputs stored where
// their pointers are present; 1, or -4 when the state cannot be built. Cols as in ta_fill_bar.
template <class S, uint32_t Cols = 0>
int32_t ta_generic_batch(const TaSeries* s, const TaParams* p, int64_t scale, int64_t nbar) noexcept {
  S state{};
  if (!state.init(p, scale)) return -4;
  TaRow row{};
  double out[kTaMaxOutputs] = {0, 0, 0, 0};
  for (int64_t b = 0; b < nbar; ++b) {
    ta_fill_bar<Cols>(s, b, &row);
    state.update(&row, out);
    for (int k = 0; k < kTaMaxOutputs; ++k) {
      if (s->out[k]) s->out[k][b] = out[k];
    }
  }
  state.release();
  return 1;
}

// The single-column batch of an element function f of real0: out0 = f, further present outputs 0.0.
template <double (*F)(double)>
int32_t ta_single_column_batch(const TaSeries* s, const TaParams*, int64_t, int64_t nbar) noexcept {
  for (int64_t b = 0; b < nbar; ++b) {
    double x = s->real0 ? s->real0[b] : 0.0;
    if (s->out[0]) s->out[0][b] = F(x);
    for (int k = 1; k < kTaMaxOutputs; ++k) {
      if (s->out[k]) s->out[k][b] = 0.0;
    }
  }
  return 1;
}

// The slots of a state class S (see the head of this file); Cols as in ta_fill_bar.
template <class S, uint32_t Cols = 0>
struct TaStateSlots {
  static void* create(const TaParams* p, int64_t scale) noexcept {
    void* mem = ta_calloc(1, sizeof(S));
    if (mem == nullptr) return nullptr;
    S* s = new (mem) S{};
    if (!s->init(p, scale)) {
      s->~S();
      ta_free(mem);
      return nullptr;
    }
    return s;
  }
  static void update(void* st, const TaRow* r, double* out) noexcept { static_cast<S*>(st)->update(r, out); }
  static void free(void* st) noexcept {
    if (st == nullptr) return;
    S* s = static_cast<S*>(st);
    s->release();
    s->~S();
    ta_free(st);
  }
  static void* clone(const void* src) noexcept {
    void* mem = ta_calloc(1, sizeof(S));
    if (mem == nullptr) return nullptr;
    S* s = new (mem) S{};
    if (s->copy_from(*static_cast<const S*>(src)) != 0) {
      s->release();
      s->~S();
      ta_free(mem);
      return nullptr;
    }
    return s;
  }
  static int32_t copy(void* dst, const void* src) noexcept {
    if (dst == src) return 0;
    return static_cast<S*>(dst)->copy_from(*static_cast<const S*>(src));
  }
  static int32_t batch(const TaSeries* s, const TaParams* p, int64_t scale, int64_t nbar) noexcept {
    return ta_generic_batch<S, Cols>(s, p, scale, nbar);
  }
};

// create/free/clone/copy for a flat record F (no owned memory): byte copies. F provides
// void init(const TaParams*, int64_t scale).
template <class F>
struct TaFlatSlots {
  static void* create(const TaParams* p, int64_t scale) noexcept {
    void* mem = ta_calloc(1, sizeof(F));
    if (mem == nullptr) return nullptr;
    static_cast<F*>(mem)->init(p, scale);
    return mem;
  }
  static void free(void* st) noexcept { ta_free(st); }
  static void* clone(const void* src) noexcept {
    void* mem = ta_alloc(sizeof(F));
    if (mem != nullptr) std::memcpy(mem, src, sizeof(F));
    return mem;
  }
  static int32_t copy(void* dst, const void* src) noexcept {
    if (dst != src) std::memcpy(dst, src, sizeof(F));
    return 0;
  }
};

}  // namespace tn::ta
