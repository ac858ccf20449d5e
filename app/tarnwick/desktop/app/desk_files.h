// The desk folder and its files: paths kept inside the folder, file names made from outside text, atomic
// writes, "layout.json" and the recorded jobs (jobs/<id>/job.json and its certificate files).
#pragma once

#include <QByteArray>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/app/desk_job.h"
#include "tn_core/json.h"

namespace tn::desk {

// The desk folder (the application data location), made with mode 0700 when missing. Throws
// std::runtime_error with a sentence when it cannot be made.
std::filesystem::path deskFolder();
// The folder, "/" and the relative path; "" gives the folder with a final "/". An absolute path or a ".."
// segment throws std::invalid_argument("<text> is not a path inside the desk folder.").
std::filesystem::path deskPath(std::string_view relative);
// Each run of characters other than A-Z, a-z, 0-9, "_", ".", "=" and "-" becomes one "-"; "", "." and ".."
// throw std::invalid_argument("<text> cannot be used as a file name.").
std::string deskFileName(std::string_view text);
// Makes the folder and its parents with mode 0700 where missing; the reason when that failed.
std::optional<std::string> makePrivateFolder(const std::filesystem::path& folder);

// Writes through a temporary file in the same folder, renamed over the old one; the reason on failure.
std::optional<std::string> writeFileAtomic(const std::filesystem::path& file, const QByteArray& bytes);

struct LayoutRead {
  Json map = Json::object();
  bool keptBad = false;  // the file could not be used and was renamed to layout.json.bad
};
// Reads "layout.json" of the folder; a missing file gives an empty map.
LayoutRead readLayoutFile(const std::filesystem::path& folder);
QByteArray layoutBytes(const Json& map);

// "yyyymmddThhmmssZ-hhhh"; the draw repeats while jobs/<id> exists.
std::string newJobId(Time started, const std::filesystem::path& jobsFolder, std::mt19937_64& random);
bool validJobId(std::string_view id);
// certificate.json, certificate-2.json, … then job.json; the reason on failure.
std::optional<std::string> writeJobFiles(const std::filesystem::path& jobsFolder, const DeskJob& job,
                                         const std::vector<std::string>& certificates);
Json jobJson(const DeskJob& job, int certificateCount);
// Removes jobs/<id> and its files; the reason on failure (an id that is no job id removes nothing).
std::optional<std::string> removeJobFiles(const std::filesystem::path& jobsFolder, std::string_view id);

struct JobsRead {
  std::vector<DeskJob> jobs;          // newest first
  std::vector<std::string> warnings;  // one per skipped folder
};
// The recorded jobs that pass every check, the `keep` newest. Nothing is deleted.
JobsRead readJobs(const std::filesystem::path& jobsFolder, std::size_t keep = 200);

inline constexpr std::uintmax_t kMaxJobJsonBytes = 1u << 20;
inline constexpr std::uintmax_t kMaxCertificateBytes = 64u << 20;

}  // namespace tn::desk
