// Writes the seed inputs of every fuzz target into <corpus>/<target>_fuzz/, so that the fuzzers start
// from valid files rather than from nothing.
#include <filesystem>
#include <fstream>
#include <iostream>

#include "fuzz_bodies.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: write_seeds <corpus folder>\n";
    return 2;
  }
  const std::pair<const char*, const char*> targets[] = {
      {"csv", "csv_load_fuzz"}, {"iso", "iso_fuzz"}, {"osi", "osi_fuzz"}, {"json", "json_records_fuzz"}};
  for (const auto& [seedSet, name] : targets) {
    const std::filesystem::path dir = std::filesystem::path(argv[1]) / name;
    std::filesystem::create_directories(dir);
    int i = 0;
    for (const auto& s : tn::fuzz::seeds(seedSet)) {
      std::ofstream out(dir / ("seed_" + std::to_string(i++)), std::ios::binary);
      out << s;
    }
  }
  return 0;
}
