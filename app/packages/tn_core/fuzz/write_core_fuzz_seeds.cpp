// Writes the seeds of the core fuzz targets into <corpus>/<target>/.
#include "core_fuzz_bodies.h"
#include "tn_core/fuzz/seed_files.h"

int main(int argc, char** argv) {
  return tn::fuzz::writeSeedFiles(argc, argv, {"json_decode_fuzz", "modules_fuzz"}, tn::fuzz::coreSeeds);
}
