// What the exact-indicator exports hand to the call recorder: their arrays as recorded views and the
// members "nsym", "nbar", "scale" before the caller's own. Runs on the exporting thread after a successful
// run only; allocations may throw std::bad_alloc into the export's guard.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "job.h"
#include "recording.h"

namespace tn::ind {

// An int64 series of n values as the recorder sees it: 2n little-endian 32-bit words.
inline RecordedArray ticks_view(const char* name, const int64_t* data, int64_t n) noexcept {
  return {name, nullptr, reinterpret_cast<const int32_t*>(data), 2 * n};
}
inline RecordedArray real_view(const char* name, const double* data, int64_t n) noexcept {
  return {name, data, nullptr, n};
}

// Appends ",<member>" pieces; the first piece has no comma.
std::string join_members(std::initializer_list<std::string> members);

// The record of one batch export: outputs out0..out<nout-1> that are not NULL, members nsym, nbar, scale
// then params, path of the kind-0 row.
void ind_record_call(const char* name, const Job& job, std::initializer_list<RecordedArray> inputs,
                     const std::string& params, int32_t nout);

}  // namespace tn::ind
