// One book run of the desk: what the jobs screen lists and what is kept in the desk folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "tn_core/models.h"
#include "tn_core/time.h"

namespace tn::desk {

struct DeskJob {
  std::string id, datasetName, source;
  std::int64_t rows = 0;
  Time started;
  std::string status;  // "running", "done", "failed"
  double millis = 0;
  std::int64_t solved = 0;
  std::optional<std::string> certificate, error;
  std::shared_ptr<Dataset> dataset;  // only for jobs run since the start
  // The results kept in the job's folder (job_results.h), once written; what "Export results…" reads.
  std::optional<std::filesystem::path> results;
  bool hosted = false;               // the certificate came from the hosted engine
  std::string engine;                // the engine's label, as recorded
};

}  // namespace tn::desk
