// One load in a fresh process, so that nothing a previous load left in the heap or the page tables helps:
//   load_once csv PATH | parquet PATH   prints "<rows> <seconds>" of one load (file read included)
//   load_once write-csv PATH            writes the 1,000,000-row canonical chain there unless it is there
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>

#include "support/chain_files.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: load_once csv|parquet|write-csv PATH\n");
    return 2;
  }
  try {
    const std::string mode = argv[1], path = argv[2];
    if (mode == "write-csv") {
      tn::bench::ensureCanonicalCsv(path);
      return 0;
    }
    if (mode != "csv" && mode != "parquet") {
      std::fprintf(stderr, "load_once: unknown mode %s\n", argv[1]);
      return 2;
    }
    const auto t0 = std::chrono::steady_clock::now();
    const std::size_t rows = mode == "csv" ? tn::bench::loadCsvFile(path) : tn::bench::readParquetFile(path);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%zu %.6f\n", rows, s);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "load_once: %s\n", e.what());
    return 1;
  }
}
