// Writes the .tnsur corpus (one valid file per kind and the format's edge files) into a folder.
#include <cstdio>
#include <string>

#include "tnsur_writer.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_tnsur_seeds DIR\n");
    return 2;
  }
  for (const auto& [name, bytes] : tn::tnsur::corpus()) {
    const std::string path = std::string(argv[1]) + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
      std::fprintf(stderr, "write_tnsur_seeds: cannot write %s\n", path.c_str());
      return 1;
    }
    std::fclose(f);
  }
  return 0;
}
