// Exception boundaries of the model exports. tn::guard composes "<op>: out of memory"; the calibrations
// report "<op>: allocation failed" and the surrogate exports a bare "out of memory", so each family wraps
// its bodies here. Any other exception is a library fault and ends the process.
#pragma once

#include <exception>
#include <new>

#include "frame.h"
#include "recording.h"

namespace tn::models {

template <class F>
int32_t calib_guard(const char* op, F&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return set_last_error(TN_ERR_NO_MEMORY, op, "allocation failed");
  } catch (const std::exception& e) {
    fatal_unexpected(op, e.what());
  } catch (...) {
    fatal_unexpected(op, "unknown exception");
  }
}

template <class F>
int32_t surrogate_guard(const char* op, F&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return set_last_error(TN_ERR_NO_MEMORY, "out of memory");
  } catch (const std::exception& e) {
    fatal_unexpected(op, e.what());
  } catch (...) {
    fatal_unexpected(op, "unknown exception");
  }
}

inline RecordedArray rec_f64(const char* name, const double* p, int64_t len) noexcept {
  return RecordedArray{name, p, nullptr, p != nullptr ? len : 0};
}
inline RecordedArray rec_i32(const char* name, const int32_t* p, int64_t len) noexcept {
  return RecordedArray{name, nullptr, p, p != nullptr ? len : 0};
}

// Maximum and minimum that ignore a NaN operand (a NaN pair stays NaN).
inline double max_ignore_nan(double a, double b) noexcept {
  if (a != a) return b;
  if (b != b) return a;
  return b > a ? b : a;
}
inline double min_ignore_nan(double a, double b) noexcept {
  if (a != a) return b;
  if (b != b) return a;
  return b < a ? b : a;
}

}  // namespace tn::models
