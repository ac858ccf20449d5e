// Writes the seed of the recording fuzz target: two chain files of one small recording, joined by "\n--\n".
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include "tn_desk_io/recording.h"

namespace fs = std::filesystem;

// Records one single-quote chain twice through the real Recorder in a scratch folder, then packs
// the Parquet files into one seed under the folder given as the argument.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: write_recording_seeds <corpus folder>\n";
    return 2;
  }
  const fs::path work = fs::temp_directory_path() / "tn_recording_seeds";
  fs::remove_all(work);
  tn::Quote q;
  q.underlying = "SPY";
  q.expiry = "2027-01-15";
  q.strike = 100;
  q.call = true;
  q.price = 2.5;
  q.bid = 2.4;
  q.ask = 2.6;
  q.spot = 100;
  q.T = 0.125;
  q.r = 0.04;
  q.contract = "SPY270115C00100000";
  const tn::Dataset chain("SPY live", {q}, "alpaca", "Alpaca indicative");
  tn::recording::Recorder rec(work, "alpaca_SPY", *tn::parseIso("2026-12-01T20:45:00Z"));
  // The write time names the file to the second, here 20261201T204510Z and then 20261201T204520Z;
  // equal times would rename the second file over the first and leave a single frame.
  rec.add(chain, *tn::parseIso("2026-12-01T20:45:10Z"));
  rec.add(chain, *tn::parseIso("2026-12-01T20:45:20Z"));
  std::string seed;
  for (const auto& e : fs::directory_iterator(rec.folder())) {
    std::ifstream in(e.path(), std::ios::binary);
    // Goes only between files: the fuzz target cuts at these same four bytes, so a leading one
    // would make its first chain file empty.
    if (!seed.empty()) seed += "\n--\n";
    seed.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  fs::create_directories(fs::path(argv[1]) / "recording_fuzz");
  std::ofstream(fs::path(argv[1]) / "recording_fuzz" / "seed", std::ios::binary) << seed;
  fs::remove_all(work);
  return 0;
}
