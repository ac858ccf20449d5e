// The results a desk job keeps beside its files, jobs/<id>/results.parquet: the table "Export results…"
// writes (the export's fixed columns, then the run's values but "iv"), so that the job's results can still
// be exported after a restart, and are always this job's own even when a later run replaced the dataset's
// values. The file is made and written on workers, from the rows and values the engine handed back, and read
// back the same way.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/export.h"
#include "tn_core/models.h"

namespace tn::desk {

inline constexpr const char* kJobResultsFile = "results.parquet";

// The value columns of a job's export: the dataset's computed series but "iv", which is a fixed column.
std::vector<std::string> jobResultKeys(const Dataset& dataset);

// The results file of a run: the export table of its rows and values as Parquet. Throws the encoder's
// exception. Off the UI thread: for a large book it is the most work of keeping the results.
std::vector<std::uint8_t> encodeJobResults(const Dataset& dataset);
// Writes the file into the job's folder, atomically; the reason when it could not.
std::optional<std::string> writeJobResults(const std::filesystem::path& jobFolder,
                                           const std::vector<std::uint8_t>& bytes);

// The table kept in a results file. Throws std::runtime_error with a sentence when the file cannot be read.
tn::app::ExportRowsTable readJobResults(const std::filesystem::path& file);

}  // namespace tn::desk
