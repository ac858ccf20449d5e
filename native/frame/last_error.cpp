// The per-thread last-error text, held in a slot of its own.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame.h"
#include "tls_slots.h"

namespace tn {
namespace {

// The holder keeps a small inline buffer, so an error can always be stored (cut short if need be) even
// when the allocator fails: "out of memory" itself must be reportable.
struct ErrorText {
  char* text;
  std::size_t cap;
  char inline_buf[256];
};

const int32_t kSlot = tls_slot_index_new();

void delete_holder(void* p) noexcept {
  auto* h = static_cast<ErrorText*>(p);
  if (h->text != h->inline_buf) std::free(h->text);
  std::free(h);
}

ErrorText* holder(bool create) noexcept {
  TlsSlot* table = tls_slots(create ? 1 : 0);
  if (table == nullptr) return nullptr;
  auto* h = static_cast<ErrorText*>(table[kSlot].value);
  if (h != nullptr || !create) return h;
  h = static_cast<ErrorText*>(std::malloc(sizeof(ErrorText)));
  if (h == nullptr) fatal("tarnwick: cannot allocate per-thread state");
  h->text = h->inline_buf;
  h->cap = sizeof h->inline_buf;
  h->inline_buf[0] = '\0';
  table[kSlot].deleter = delete_holder;
  table[kSlot].value = h;
  return h;
}

// Stores the concatenation of up to three parts.
void store(const char* a, const char* b, const char* c) noexcept {
  ErrorText* h = holder(true);
  std::size_t la = a ? std::strlen(a) : 0, lb = b ? std::strlen(b) : 0, lc = c ? std::strlen(c) : 0;
  std::size_t need = la + lb + lc + 1;
  if (need > h->cap) {
    char* grown = static_cast<char*>(std::malloc(need));
    if (grown != nullptr) {
      if (h->text != h->inline_buf) std::free(h->text);
      h->text = grown;
      h->cap = need;
    }
  }
  std::size_t at = 0;
  auto put = [&](const char* s, std::size_t len) {
    std::size_t room = h->cap - 1 - at;
    if (len > room) len = room;
    if (len > 0) std::memcpy(h->text + at, s, len);
    at += len;
  };
  put(a, la);
  put(b, lb);
  put(c, lc);
  h->text[at] = '\0';
}

}  // namespace

int32_t set_last_error(int32_t code, const char* msg) noexcept {
  store(msg, nullptr, nullptr);
  return code;
}

int32_t set_last_error(int32_t code, const char* op, const char* reason) noexcept {
  store(op, ": ", reason);
  return code;
}

void clear_last_error() noexcept {
  ErrorText* h = holder(false);
  if (h != nullptr) h->text[0] = '\0';
}

void fatal(const char* line) noexcept {
  std::fputs(line, stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::abort();
}

void fatal_unexpected(const char* op, const char* what) noexcept {
  std::fputs("tarnwick: unexpected exception in ", stderr);
  std::fputs(op, stderr);
  std::fputs(": ", stderr);
  std::fputs(what, stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::abort();
}

}  // namespace tn

extern "C" TN_API const char* tn_last_error(void) {
  tn::ErrorText* h = tn::holder(false);
  return h != nullptr ? h->text : "";
}
