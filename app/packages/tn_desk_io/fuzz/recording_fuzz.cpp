// libFuzzer target of the quote recordings (clang, fuzz preset): the bytes, cut at each "\n--\n" into up to
// three chain files of one recording folder, are joined by readRecording. A file that does not read is
// refused with its reader's failure; nothing else escapes, and a joined table is rectangular.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "tn_data/parquet/parquet.h"
#include "tn_desk_io/recording.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fs::path folder = [] {
    const fs::path f = fs::temp_directory_path() / ("tn_recording_fuzz_" + std::to_string(getpid())) /
                       "alpaca_SPY_20261201T204500Z";
    fs::create_directories(f);
    return f;
  }();
  for (const auto& e : fs::directory_iterator(folder)) fs::remove(e.path());
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  for (int i = 0; i < 3 && !rest.empty(); ++i) {
    const std::size_t cut = rest.find("\n--\n");
    const std::string_view part = rest.substr(0, cut);
    std::ofstream(folder / ("20261201T20451" + std::to_string(i) + "Z.parquet"), std::ios::binary) << part;
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 4);
  }
  try {
    const tn::recording::RecordingTable t = tn::recording::readRecording(folder);
    for (std::size_t c = 0; c < t.columns().size(); ++c)
      for (std::size_t r = 0; r < t.rowCount(); ++r) (void)t.value(r, c);
  } catch (const tn::ParquetError&) {
  } catch (const std::runtime_error&) {
  }
  return 0;
}
