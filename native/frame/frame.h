// Common frame of the native library: status codes, the per-thread last error, the exception boundary of
// every export and the allocation helpers that tests can make fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <new>

#include "tarnwick.h"

namespace tn {

// Stores msg (NULL stores the empty text) as the calling thread's last error; returns code unchanged.
int32_t set_last_error(int32_t code, const char* msg) noexcept;

// Stores "<op>: <reason>" as the last error (composed without allocating); returns code unchanged.
int32_t set_last_error(int32_t code, const char* op, const char* reason) noexcept;

// Empties the thread's text when it has one; never creates per-thread state.
void clear_last_error() noexcept;

// Writes one line to standard error and aborts: for failures that cannot be reported as a status.
[[noreturn]] void fatal(const char* line) noexcept;

[[noreturn]] void fatal_unexpected(const char* op, const char* what) noexcept;

// Runs the body of an export. std::bad_alloc becomes -4 "<op>: out of memory"; any other exception is a
// fault of the library and aborts. No exception crosses the C interface.
template <class F>
int32_t guard(const char* op, F&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return set_last_error(TN_ERR_NO_MEMORY, op, "out of memory");
  } catch (const std::exception& e) {
    fatal_unexpected(op, e.what());
  } catch (...) {
    fatal_unexpected(op, "unknown exception");
  }
}

// Internal allocations: NULL on failure (including injected failures in tests).
void* xmalloc(std::size_t bytes) noexcept;
void* xcalloc(std::size_t count, std::size_t size) noexcept;
void xfree(void* p) noexcept;
// Aligned block of max(bytes, align) bytes (align a power of two, at least sizeof(void*)); free with xfree.
void* xaligned_alloc(std::size_t align, std::size_t bytes) noexcept;

// Debug builds check callers' contracts (a malformed params fragment, an array with both data pointers):
// a broken one aborts with the line. Release builds, and tests that exercise the fallback, skip it.
void debug_check(bool ok, const char* line) noexcept;

namespace testing {
// Turns the debug contract checks off or on (on by default in builds with assertions).
void set_debug_checks(bool enabled) noexcept;
// Makes the (k+1)-th allocation from now on fail, once; k < 0 turns injection off.
void fail_allocations_after(int64_t k) noexcept;
// True when the current allocation must fail (consumes the injected failure).
bool allocation_should_fail() noexcept;
// a*b + c compiled with the library's flags (proves that contraction is off).
double mul_add_probe(double a, double b, double c) noexcept;
}  // namespace testing

}  // namespace tn
