// Writes the seeds of the core fuzz targets into <corpus>/<target>/.
#include <filesystem>
#include <fstream>
#include <iostream>

#include "core_fuzz_bodies.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: write_core_fuzz_seeds <corpus folder>\n";
    return 2;
  }
  for (const char* name : {"json_decode_fuzz", "modules_fuzz"}) {
    const std::filesystem::path dir = std::filesystem::path(argv[1]) / name;
    std::filesystem::create_directories(dir);
    int i = 0;
    for (const std::string& s : tn::fuzz::coreSeeds(name))
      std::ofstream(dir / ("seed_" + std::to_string(i++)), std::ios::binary) << s;
  }
  return 0;
}
