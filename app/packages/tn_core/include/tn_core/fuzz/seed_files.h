// The whole of a seed writer's main: each target's seeds as the files seed_0, seed_1, ... of
// <corpus>/<target>/, the folders make fuzz and the replay step start from.
#pragma once

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <string>
#include <vector>

namespace tn::fuzz {

inline int writeSeedFiles(int argc, char** argv, std::initializer_list<const char*> targets,
                          std::vector<std::string> (*seeds)(const std::string& target)) {
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " <corpus folder>\n";
    return 2;
  }
  for (const char* name : targets) {
    const std::filesystem::path dir = std::filesystem::path(argv[1]) / name;
    std::filesystem::create_directories(dir);
    int i = 0;
    for (const std::string& s : seeds(name))
      std::ofstream(dir / ("seed_" + std::to_string(i++)), std::ios::binary) << s;
  }
  return 0;
}

}  // namespace tn::fuzz
