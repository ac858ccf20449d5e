// Call recording: between the begin and end of a recording, every export that succeeds on the recording
// thread appends one call record (digests of its inputs and outputs). Pool workers never record.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sha256.h"

namespace tn {

// One input or output array of a recorded call. A present array sets exactly one of f64/i32; both NULL is
// an absent array. int64 series are handed in as i32 data of twice the length.
struct RecordedArray {
  const char* name;
  const double* f64;
  const int32_t* i32;
  int64_t len;
};

// Values per digest block of an output.
inline constexpr int64_t kRecordBlockValues = 4096;

// The per-thread state of a recording, in a slot of its own.
struct RecordingState {
  bool active = false;
  int32_t nesting = 0;
  bool broken = false;  // an allocation failed inside record_call: the call list is incomplete
  int64_t next_seq = 0;
  std::string calls;               // call records joined by commas
  std::vector<std::string> paths;  // distinct, first-seen order, already JSON-escaped
  Sha256 input_digest;             // absorbs the hex digest of every input, in call and list order
  Sha256 result_digest;            // absorbs the hex digest of every output
  std::string label;               // set by tn_cert_begin
  std::string certificate;         // the last text returned by tn_cert_end
};

// The thread's state; NULL without one when create is false. Creating it aborts on failure.
RecordingState* recording_state(bool create) noexcept;

// Active and not nested; never creates state.
bool recording_active() noexcept;
// +1 / -1 around inner calls that must not be recorded; creates the state when absent.
void recording_nest(int32_t delta) noexcept;

// Appends one record when recording_active(); otherwise does nothing. Never changes the caller's status:
// an allocation failure marks the recording broken and drops the record.
void record_call(const char* function, int64_t n, std::span<const RecordedArray> inputs,
                 std::string_view params, std::span<const RecordedArray> outputs, const char* path) noexcept;

// Starts a fresh recording on this thread (sequence 0, no calls, no paths, empty digests, not broken);
// the nesting counter is left as it is. Throws std::bad_alloc.
void recording_start();

struct RecordingResult {
  std::string calls;  // records joined by commas
  std::vector<std::string> paths;
  std::string input_digest;   // 64 hex
  std::string result_digest;  // 64 hex
  bool broken = false;
};
// Ends the thread's recording and hands over what it holds. Throws std::bad_alloc.
RecordingResult recording_take();

// Ends the thread's recording, if any, and drops what it holds; the nesting counter stays. Never creates
// state.
void recording_discard() noexcept;

// Hex SHA-256 of an array's raw little-endian bytes, and of its 4096-value blocks.
std::string recorded_array_digest(const RecordedArray& a);

}  // namespace tn
