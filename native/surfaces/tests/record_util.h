// Call records of the surfaces exports as the tests read them: the thread's recording taken as JSON, and
// a one-line shape of a record (function, n, params, each array's name, type and length).
#pragma once

#include <nlohmann/json.hpp>

#include <string>

#include "recording.h"

namespace tn::surfaces::testing {

inline nlohmann::ordered_json take_records() {
  const tn::RecordingResult r = tn::recording_take();
  return nlohmann::ordered_json::parse("[" + r.calls + "]");
}

inline std::string arrays_shape(const nlohmann::ordered_json& list) {
  std::string out;
  for (const auto& a : list) {
    if (!out.empty()) out += ",";
    out += a["name"].get<std::string>() + ":" + (a["type"].is_null() ? "-" : a["type"].get<std::string>()) + ":" +
           std::to_string(a["len"].get<int64_t>());
  }
  return out;
}

// "function n {params} | inputs | outputs", path "cpu" checked by the caller through the shape.
inline std::string record_shape(const nlohmann::ordered_json& rec) {
  return rec["function"].get<std::string>() + " " + std::to_string(rec["n"].get<int64_t>()) + " " +
         rec["params"].dump() + " " + rec["path"].get<std::string>() + " | " + arrays_shape(rec["inputs"]) +
         " | " + arrays_shape(rec["outputs"]);
}

// The digest of a recorded array, for comparing what was recorded with what was written.
inline std::string digest_of(const nlohmann::ordered_json& list, const std::string& name) {
  for (const auto& a : list)
    if (a["name"] == name) return a["sha256"].get<std::string>();
  return "";
}

}  // namespace tn::surfaces::testing
