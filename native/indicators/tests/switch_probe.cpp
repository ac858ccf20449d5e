// Prints the switches and rows this process chose: the environment is read once per process, so each
// configuration runs the probe in a process of its own. "scalar" as the argument selects that path first.
#include <cstdio>
#include <cstring>

#include "kernel.h"
#include "tarnwick.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "scalar") == 0 && tn_set_cpu_path("scalar") != 0) return 2;
  using namespace tn::ind;
  std::printf("tile=%d fin=%d sma=%s ema=%s stream=%s\n", tile_size(), fin_setting(), ind_variant_for_kind(1)->name,
              ind_variant_for_kind(2)->name, ind_variant_for_kind(0)->name);
  return 0;
}
