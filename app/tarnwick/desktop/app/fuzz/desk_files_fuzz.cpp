// libFuzzer target of the desk folder's files (clang, fuzz preset): the bytes, cut at each "\n--\n", are a
// job's job.json and certificate.json and the folder's layout.json. The jobs and the layout read without a
// crash (a job that does not pass is skipped with a warning, a bad layout is kept aside), a read job is
// done or failed, and the layout is written back and reads the same.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "desktop/app/desk_files.h"

namespace fs = std::filesystem;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fs::path desk = fs::temp_directory_path() / ("tn_desk_files_fuzz_" + std::to_string(getpid()));
  fs::remove_all(desk);
  const fs::path job = desk / "jobs" / "20261201T204500Z-00af";
  fs::create_directories(job);
  const char* names[] = {"job.json", "certificate.json", "layout.json"};
  const fs::path places[] = {job, job, desk};
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  for (int i = 0; i < 3 && !rest.empty(); ++i) {
    const std::size_t cut = rest.find("\n--\n");
    std::ofstream(places[i] / names[i], std::ios::binary) << rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 4);
  }
  const tn::desk::JobsRead jobs = tn::desk::readJobs(desk / "jobs");
  check(jobs.jobs.size() + jobs.warnings.size() == 1);
  for (const tn::desk::DeskJob& j : jobs.jobs) check(j.status == "done" || j.status == "failed");
  const tn::desk::LayoutRead layout = tn::desk::readLayoutFile(desk);
  const QByteArray written = tn::desk::layoutBytes(layout.map);
  std::ofstream(desk / "layout.json", std::ios::binary | std::ios::trunc)
      .write(written.constData(), written.size());
  const tn::desk::LayoutRead again = tn::desk::readLayoutFile(desk);
  check(!again.keptBad && again.map == layout.map);
  return 0;
}
