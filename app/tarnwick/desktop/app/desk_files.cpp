/*
 * Stores the desk's layout and recorded jobs below one data folder. Files are written through a
 * temporary one, so a reader meets the old or the new content and not a part of it. A job is
 * written as certificates first and job.json last; reading goes the other way, from job.json to
 * the first certificate, and skips a folder that fails a check with a warning. Failed writes and
 * removals come back as a text, while deskFolder, deskPath and deskFileName throw.
 */
#include "desktop/app/desk_files.h"

#include <sys/stat.h>

#include <QSaveFile>
#include <QStandardPaths>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <regex>
#include <stdexcept>

#include "desktop/app/job_results.h"
#include "tn_core/time.h"

namespace tn::desk {

namespace fs = std::filesystem;

namespace {

bool allowedNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == '=' || c == '-';
}

// Gives the bytes only for a regular file within the limit. symlink_status does not follow a link,
// so a link is refused even when it points at a regular file. A file that shrinks between the size
// check and the read gives fewer bytes than expected and counts as unreadable.
std::optional<std::string> readSmallFile(const fs::path& file, std::uintmax_t limit) {
  std::error_code ec;
  const auto st = fs::symlink_status(file, ec);
  if (ec || !fs::is_regular_file(st)) return std::nullopt;
  const auto size = fs::file_size(file, ec);
  if (ec || size > limit) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(size), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(size));
  if (static_cast<std::uintmax_t>(in.gcount()) != size) return std::nullopt;
  return bytes;
}

}  // namespace

std::optional<std::string> makePrivateFolder(const fs::path& folder) {
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return std::nullopt;
  // Collected from the deepest folder upwards and made in reverse, parents first. With only /a
  // present, /a/b/c gives the list /a/b/c, /a/b, and /a/b is made first. Folders that exist keep
  // their mode.
  std::vector<fs::path> missing;
  for (fs::path at = folder; !at.empty() && !fs::exists(at, ec); at = at.parent_path()) {
    missing.push_back(at);
    if (at == at.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // Another process may have made the folder in the meantime, so EEXIST passes here and the
    // check after the loop decides whether it really is a folder.
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return std::string(std::strerror(errno));
  }
  if (!fs::is_directory(folder, ec)) return std::string("it is not a folder");
  return std::nullopt;
}

fs::path deskFolder() {
  const QString loc = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  const fs::path folder = fs::path(loc.toStdString());
  if (loc.isEmpty()) throw std::runtime_error("Tarnwick could not find a place for its data folder.");
  if (auto err = makePrivateFolder(folder))
    throw std::runtime_error("Tarnwick could not create its data folder " + folder.string() + " (" + *err +
                             "). Check that your home folder is writable.");
  return folder;
}

fs::path deskPath(std::string_view relative) {
  const fs::path rel{std::string(relative)};
  bool bad = rel.is_absolute() || (!relative.empty() && relative.front() == '/');
  // Compares whole segments, so "a/../b" is refused while "a..b" passes as a plain name.
  for (const auto& part : rel)
    if (part == "..") bad = true;
  if (bad) throw std::invalid_argument(std::string(relative) + " is not a path inside the desk folder.");
  const std::string folder = deskFolder().string();
  std::string out = folder;
  if (out.empty() || out.back() != '/') out += '/';
  out += relative;
  return fs::path(out);
}

// "My desk (v2)" becomes "My-desk-v2-". The test goes byte by byte, so a letter of several UTF-8
// bytes also gives a single "-". Different texts can give the same name.
std::string deskFileName(std::string_view text) {
  std::string out;
  bool inRun = false;
  for (char c : text) {
    if (allowedNameChar(c)) {
      out.push_back(c);
      inRun = false;
    } else if (!inRun) {
      out.push_back('-');
      inRun = true;
    }
  }
  if (out.empty() || out == "." || out == "..")
    throw std::invalid_argument(std::string(text) + " cannot be used as a file name.");
  return out;
}

// The file under the final name is untouched until commit renames the temporary one; a short write
// cancels, and the error text is taken before that.
std::optional<std::string> writeFileAtomic(const fs::path& file, const QByteArray& bytes) {
  QSaveFile out(QString::fromStdString(file.string()));
  if (!out.open(QIODevice::WriteOnly)) return out.errorString().toStdString();
  if (out.write(bytes) != bytes.size()) {
    const std::string err = out.errorString().toStdString();
    out.cancelWriting();
    return err;
  }
  if (!out.commit()) return out.errorString().toStdString();
  return std::nullopt;
}

QByteArray layoutBytes(const Json& map) {
  const std::string text = map.dump(2) + "\n";
  return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

LayoutRead readLayoutFile(const fs::path& folder) {
  LayoutRead r;
  const fs::path file = folder / "layout.json";
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(file, ec))) return r;
  std::optional<std::string> bytes = readSmallFile(file, 64u << 20);
  std::optional<Json> doc;
  if (bytes) doc = parseJsonBounded(*bytes);
  if (doc && doc->is_object()) {
    r.map = std::move(*doc);
    return r;
  }
  // Moving the file away keeps its content from being overwritten by a later save under the same
  // name.
  fs::rename(file, folder / "layout.json.bad", ec);
  r.keptBad = true;
  return r;
}

std::string newJobId(Time started, const fs::path& jobsFolder, std::mt19937_64& random) {
  std::string stamp = isoUtc(started, 0);  // YYYY-MM-DDTHH:MM:SSZ
  // "2024-05-06T07:08:09Z" becomes "20240506T070809Z", the form validJobId expects before the "-".
  std::string compact;
  for (char c : stamp)
    if (c != '-' && c != ':') compact.push_back(c);
  static const char* hex = "0123456789abcdef";
  std::error_code ec;
  for (;;) {
    const auto v = random();
    std::string id = compact + "-";
    // Takes the low 16 bits, lowest digit first: a draw ending in hex 1a2b gives "b2a1".
    for (int i = 0; i < 4; ++i) id.push_back(hex[(v >> (4 * i)) & 0xF]);
    if (!fs::exists(jobsFolder / id, ec)) return id;
  }
}

bool validJobId(std::string_view id) {
  static const std::regex re("^[0-9]{8}T[0-9]{6}Z-[0-9a-f]{4}$");
  return std::regex_match(id.begin(), id.end(), re);
}

Json jobJson(const DeskJob& job, int certificateCount) {
  Json j = Json::object();
  j["format"] = "tarnwick-desk-job-1";
  j["id"] = job.id;
  j["dataset"] = job.datasetName;
  j["source"] = job.source;
  j["rows"] = job.rows;
  j["started"] = isoUtc(job.started, 3);
  j["status"] = job.status;
  j["millis"] = job.millis;
  j["solved"] = job.solved;
  j["engine"] = job.engine;
  j["hosted"] = job.hosted;
  j["certificates"] = certificateCount;
  j["error"] = job.error ? Json(*job.error) : Json(nullptr);
  return j;
}

std::optional<std::string> writeJobFiles(const fs::path& jobsFolder, const DeskJob& job,
                                         const std::vector<std::string>& certificates) {
  const fs::path folder = jobsFolder / job.id;
  if (auto err = makePrivateFolder(folder)) return err;
  for (std::size_t i = 0; i < certificates.size(); ++i) {
    const std::string name = i == 0 ? "certificate.json" : "certificate-" + std::to_string(i + 1) + ".json";
    const QByteArray bytes(certificates[i].data(), static_cast<qsizetype>(certificates[i].size()));
    if (auto err = writeFileAtomic(folder / name, bytes)) return err;
  }
  // Written last because readJobs skips a folder without job.json, so a new job whose certificates
  // failed part way is not listed.
  const std::string text = jobJson(job, static_cast<int>(certificates.size())).dump(2) + "\n";
  return writeFileAtomic(folder / "job.json", QByteArray(text.data(), static_cast<qsizetype>(text.size())));
}

std::optional<std::string> removeJobFiles(const fs::path& jobsFolder, std::string_view id) {
  // Checked before the path is built, as remove_all deletes whole trees and an id such as ".."
  // would lead out of the jobs folder. A job folder that is already gone is no error.
  if (!validJobId(id)) return std::string(id) + " is not a job id";
  std::error_code ec;
  fs::remove_all(jobsFolder / std::string(id), ec);
  if (ec) return ec.message();
  return std::nullopt;
}

JobsRead readJobs(const fs::path& jobsFolder, std::size_t keep) {
  JobsRead r;
  std::error_code ec;
  if (!fs::is_directory(jobsFolder, ec)) return r;
  // An error while listing ends the loop, and the jobs read so far are still returned.
  for (fs::directory_iterator it(jobsFolder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path folder = it->path();
    const std::string name = folder.filename().string();
    auto skip = [&](const std::string& why) {
      r.warnings.push_back("The job folder " + name + " was skipped: " + why + ".");
    };
    std::error_code e2;
    const auto st = fs::symlink_status(folder, e2);
    if (e2 || fs::is_symlink(st) || !fs::is_directory(st)) {
      skip("it is not a folder");
      continue;
    }
    if (!validJobId(name)) {
      skip("its name is not a job id");
      continue;
    }
    const auto bytes = readSmallFile(folder / "job.json", kMaxJobJsonBytes);
    if (!bytes) {
      skip("its job.json is missing, not a file or larger than 1 MiB");
      continue;
    }
    const std::optional<Json> decoded = parseJsonBounded(*bytes);
    const Json& j = decoded ? *decoded : emptyJsonObject();
    if (!j.is_object() || jTextOr(j, "format", "") != "tarnwick-desk-job-1") {
      skip("its job.json is not a job record");
      continue;
    }
    // A folder copied under another valid id is not listed as a second job.
    if (jTextOr(j, "id", "") != name) {
      skip("its job.json names another job");
      continue;
    }
    DeskJob job;
    job.id = name;
    job.status = jTextOr(j, "status", "");
    if (job.status != "done" && job.status != "failed") {
      skip("its status is neither done nor failed");
      continue;
    }
    const auto started = parseIso(jTextOr(j, "started", ""));
    if (!started) {
      skip("its start time cannot be read");
      continue;
    }
    job.started = *started;
    job.datasetName = jTextOr(j, "dataset", "");
    job.source = jTextOr(j, "source", "");
    job.rows = jWhole(j, "rows").value_or(0);
    job.millis = jNum(j, "millis").value_or(0);
    job.solved = jWhole(j, "solved").value_or(0);
    job.engine = jTextOr(j, "engine", "");
    job.hosted = jFlag(j, "hosted");
    job.error = jText(j, "error");
    // May be empty; a missing, linked or too large certificate leaves the job in the list without
    // a warning.
    job.certificate = readSmallFile(folder / "certificate.json", kMaxCertificateBytes);
    if (fs::is_regular_file(fs::symlink_status(folder / kJobResultsFile, e2)))
      job.results = folder / kJobResultsFile;
    r.jobs.push_back(std::move(job));
  }
  // Sorting must come before the cut, so that the oldest jobs fall off. Equal start times are
  // ordered by id, which keeps the order the same at each read.
  std::sort(r.jobs.begin(), r.jobs.end(), [](const DeskJob& a, const DeskJob& b) {
    if (a.started != b.started) return a.started > b.started;
    return a.id > b.id;
  });
  if (r.jobs.size() > keep) r.jobs.resize(keep);
  return r;
}

}  // namespace tn::desk
