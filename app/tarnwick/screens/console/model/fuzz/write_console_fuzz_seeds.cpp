// Writes the seeds of the console fuzz targets into <corpus>/<target>/.
#include "console_fuzz_bodies.h"
#include "tn_core/fuzz/seed_files.h"

int main(int argc, char** argv) {
  return tn::fuzz::writeSeedFiles(
      argc, argv, {"console_csv_fuzz", "console_render_fuzz", "console_inputs_fuzz"}, tn::fuzz::consoleSeeds);
}
