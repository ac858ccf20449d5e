// Writes the seeds of the console fuzz targets into <corpus>/<target>/.
#include <filesystem>
#include <fstream>
#include <iostream>

#include "console_fuzz_bodies.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: write_console_fuzz_seeds <corpus folder>\n";
    return 2;
  }
  for (const char* name : {"console_csv_fuzz", "console_render_fuzz", "console_inputs_fuzz"}) {
    const std::filesystem::path dir = std::filesystem::path(argv[1]) / name;
    std::filesystem::create_directories(dir);
    int i = 0;
    for (const std::string& s : tn::fuzz::consoleSeeds(name))
      std::ofstream(dir / ("seed_" + std::to_string(i++)), std::ios::binary) << s;
  }
  return 0;
}
