/*
 * Keeps one recording per thread and turns each recorded call into a JSON record with SHA-256
 * digests of its arrays. Use runs from recording_start through record_call to recording_take or
 * recording_discard. Each array becomes a byte view that is hashed into the record text, and its
 * hex digest then feeds one of two running hashes, so the final digests depend on the order of
 * calls and arrays. The state sits in a thread slot and outlives a recording, so nesting, label
 * and certificate carry over from one start to the next.
 */
#include "recording.h"

#include <charconv>
#include <new>

#include "frame.h"
#include "json_text.h"
#include "tls_slots.h"

namespace tn {
namespace {

const int32_t kSlot = tls_slot_index_new();

void delete_state(void* p) noexcept {
  delete static_cast<RecordingState*>(p);
}

enum class Kind { absent, f64, i32 };

struct ArrayView {
  Kind kind;
  const unsigned char* bytes;
  int64_t len;
  std::size_t width;
};

// A negative length counts as 0, and an absent array gets length 0 whatever its len field says.
ArrayView view_of(const RecordedArray& a) {
  debug_check(a.f64 == nullptr || a.i32 == nullptr, "tarnwick: recorded array with both data pointers set");
  int64_t len = a.len < 0 ? 0 : a.len;
  if (a.f64 != nullptr) return {Kind::f64, reinterpret_cast<const unsigned char*>(a.f64), len, 8};
  if (a.i32 != nullptr) return {Kind::i32, reinterpret_cast<const unsigned char*>(a.i32), len, 4};
  return {Kind::absent, nullptr, 0, 0};
}

// first and count are in values, not bytes: with width 8, first = 4096 starts at byte 32768. A
// count of 0 yields the digest of the empty message and never touches bytes, which is null for an
// absent array.
std::string digest_of(const ArrayView& v, int64_t first, int64_t count) {
  Sha256 h;
  if (count > 0)
    h.update(v.bytes + static_cast<std::size_t>(first) * v.width, static_cast<std::size_t>(count) * v.width);
  return h.final_hex();
}

// The longest int64 text, a minus sign and 19 digits, takes 20 characters, so the conversion
// cannot run out of room.
void append_int(std::string& out, int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// Appends {"name":..,"type":..,"len":..,"sha256":".."[,"blocks":[..]]} and returns the array digest.
std::string append_array(std::string& out, const RecordedArray& a, bool with_blocks) {
  ArrayView v = view_of(a);
  std::string digest = digest_of(v, 0, v.len);
  out += "{\"name\":\"";
  json_escape_append(out, a.name != nullptr ? a.name : "");
  out += "\",\"type\":";
  out += v.kind == Kind::f64 ? "\"f64\"" : v.kind == Kind::i32 ? "\"i32\"" : "null";
  out += ",\"len\":";
  append_int(out, v.len);
  out += ",\"sha256\":\"";
  out += digest;
  out += '"';
  if (with_blocks) {
    out += ",\"blocks\":[";
    // The last block holds what is left: 10000 values give blocks of 4096, 4096 and 1808. A length
    // of 0 gives an empty list.
    for (int64_t first = 0; first < v.len; first += kRecordBlockValues) {
      if (first > 0) out += ',';
      int64_t count = v.len - first < kRecordBlockValues ? v.len - first : kRecordBlockValues;
      out += '"';
      out += digest_of(v, first, count);
      out += '"';
    }
    out += ']';
  }
  out += '}';
  return digest;
}

}  // namespace

RecordingState* recording_state(bool create) noexcept {
  TlsSlot* table = tls_slots(create ? 1 : 0);
  if (table == nullptr) return nullptr;
  auto* state = static_cast<RecordingState*>(table[kSlot].value);
  if (state != nullptr || !create) return state;
  // The two digest members allocate in their constructors, so the try covers them as well as the
  // state itself.
  try {
    state = new RecordingState();
  } catch (const std::bad_alloc&) {
    fatal("tarnwick: cannot allocate per-thread state");
  }
  table[kSlot].deleter = delete_state;
  table[kSlot].value = state;
  return state;
}

bool recording_active() noexcept {
  RecordingState* s = recording_state(false);
  return s != nullptr && s->active && s->nesting == 0;
}

void recording_nest(int32_t delta) noexcept {
  recording_state(true)->nesting += delta;
}

std::string recorded_array_digest(const RecordedArray& a) {
  ArrayView v = view_of(a);
  return digest_of(v, 0, v.len);
}

void record_call(const char* function, int64_t n, std::span<const RecordedArray> inputs,
                 std::string_view params, std::span<const RecordedArray> outputs, const char* path) noexcept {
  if (!recording_active()) return;
  RecordingState& s = *recording_state(false);
  try {
    // The record grows in a local string, so an allocation failure while building it leaves calls,
    // paths and digests as they were.
    std::string record = "{\"seq\":";
    append_int(record, s.next_seq);
    record += ",\"function\":\"";
    json_escape_append(record, function != nullptr ? function : "");
    record += "\",\"n\":";
    append_int(record, n);
    record += ",\"params\":{";
    record += sanitize_params_fragment(params);
    record += "},\"path\":\"";
    std::string path_text = json_escape(path != nullptr ? path : "");
    record += path_text;
    record += "\",\"inputs\":[";
    std::vector<std::string> in_digests, out_digests;
    in_digests.reserve(inputs.size());
    out_digests.reserve(outputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      if (i > 0) record += ',';
      in_digests.push_back(append_array(record, inputs[i], false));
    }
    record += "],\"outputs\":[";
    for (std::size_t i = 0; i < outputs.size(); ++i) {
      if (i > 0) record += ',';
      out_digests.push_back(append_array(record, outputs[i], true));
    }
    record += "]}";

    // Everything that can fail is done; now commit. (A failing digest update still marks it broken.)
    bool new_path = true;
    // The comparison uses the escaped text, because that is the form paths stores.
    for (const std::string& p : s.paths) new_path = new_path && p != path_text;
    if (new_path) s.paths.push_back(path_text);
    // Room for the record and its comma is taken first, so neither append below can throw and
    // calls never ends in half a record.
    s.calls.reserve(s.calls.size() + record.size() + 1);
    if (!s.calls.empty()) s.calls += ',';
    s.calls += record;
    for (const std::string& d : in_digests) s.input_digest.update(d.data(), d.size());
    for (const std::string& d : out_digests) s.result_digest.update(d.data(), d.size());
    ++s.next_seq;
  } catch (const std::bad_alloc&) {
    s.broken = true;
  }
}

void recording_start() {
  RecordingState& s = *recording_state(true);
  Sha256 in, out;  // may throw: done before anything changes
  // The swap gives the old buffer back, where clear() would keep its capacity.
  std::string().swap(s.calls);
  s.paths.clear();
  s.input_digest = std::move(in);
  s.result_digest = std::move(out);
  s.next_seq = 0;
  s.broken = false;
  s.active = true;
}

RecordingResult recording_take() {
  RecordingState& s = *recording_state(true);
  RecordingResult r;
  r.broken = s.broken;
  // Both digests come before the moves: if one throws, calls and paths are still in the state and
  // the recording stays active.
  r.input_digest = s.input_digest.final_hex();
  r.result_digest = s.result_digest.final_hex();
  r.calls = std::move(s.calls);
  r.paths = std::move(s.paths);
  // A moved-from string or vector has an unspecified value, so both are emptied explicitly.
  s.calls.clear();
  s.paths.clear();
  s.active = false;
  s.broken = false;
  s.next_seq = 0;
  return r;
}

// The running digests keep what they absorbed, and recording_start replaces them before the next
// use. The certificate text stays too.
void recording_discard() noexcept {
  RecordingState* s = recording_state(false);
  if (s == nullptr) return;
  std::string().swap(s->calls);
  std::vector<std::string>().swap(s->paths);
  std::string().swap(s->label);
  s->active = false;
  s->broken = false;
  s->next_seq = 0;
}

}  // namespace tn
