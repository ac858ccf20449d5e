// Helpers of the exports' call records: an int64 offsets array copied as the doubles a record digests, and
// a wrapper that keeps recording from ever changing a call's status.
//
// Both act only while the calling thread records; an allocation that fails marks the recording broken
// (its call list is then incomplete) and the call itself still succeeds.
#pragma once

#include <cstdint>
#include <new>
#include <vector>

#include "recording.h"

namespace tn {

// The count + 1 offsets of a compressed-row array as doubles, made only while recording.
struct OffsetsCopy {
  std::vector<double> values;
  bool ok = true;
  OffsetsCopy(int64_t count, const int64_t* off) noexcept {
    if (off == nullptr || !recording_active()) return;
    try {
      values.resize(static_cast<size_t>(count + 1));
      for (int64_t i = 0; i <= count; ++i) values[i] = static_cast<double>(off[i]);
    } catch (const std::bad_alloc&) {
      ok = false;
      if (RecordingState* st = recording_state(false)) st->broken = true;
    }
  }
  // The recorded input called name; absent when there were no offsets or no copy.
  RecordedArray array(const char* name) const noexcept {
    if (!ok || values.empty()) return RecordedArray{name, nullptr, nullptr, 0};
    return RecordedArray{name, values.data(), nullptr, static_cast<int64_t>(values.size())};
  }
};

// Runs body (which builds and hands over a record) only while recording; an allocation failure inside it
// marks the recording broken.
template <class F>
void record_safely(F&& body) noexcept {
  if (!recording_active()) return;
  try {
    body();
  } catch (const std::bad_alloc&) {
    if (RecordingState* st = recording_state(false)) st->broken = true;
  }
}

}  // namespace tn
