// Prints the switches and rows this process chose: the environment is read once per process, so each
// configuration runs the probe in a process of its own. "scalar" as the argument selects that path first;
// "rows" prints every row's own cached switches instead; "stream" shows that a stream keeps its row.
#include <cstdio>
#include <cstring>

#include "kernel.h"
#include "tarnwick.h"

int main(int argc, char** argv) {
  using namespace tn::ind;
  if (argc > 1 && std::strcmp(argv[1], "rows") == 0) {
    for (const IndKernel* row : {ind_get_neon2x2(), ind_get_neon1x4(), ind_get_scalar()}) {
      int32_t s[4];
      testing::row_switches(row, s);
      std::printf("%s tile=%d fin=%d pf=%d nt=%d;", row->name, s[0], s[1], s[2], s[3]);
    }
    std::printf("\n");
    return 0;
  }
  if (argc > 1 && std::strcmp(argv[1], "stream") == 0) {
    // An EMA stream made under the process's switches, then the path turned to "scalar": the stream keeps
    // its row and still updates.
    IndStream* s = nullptr;
    const int32_t w = 3;
    if (tn_indicators_stream_create(2, 5, 100, &w, 1, nullptr, 0, &s) != 0) return 3;
    const char* made = testing::stream_row(s)->name;
    if (tn_set_cpu_path("scalar") != 0) return 2;
    const int64_t close[5] = {100, 200, 300, 400, 500};
    double out[5];
    for (int b = 0; b < 3; ++b) {
      if (tn_indicators_stream_update(s, nullptr, nullptr, nullptr, close, nullptr, nullptr, 0, out) != 0) return 4;
    }
    std::printf("made=%s now=%s kept=%s value=%.17g\n", made, ind_variant_for_kind(0)->name,
                testing::stream_row(s)->name, out[4]);
    tn_indicators_stream_free(s);
    return 0;
  }
  if (argc > 1 && std::strcmp(argv[1], "scalar") == 0 && tn_set_cpu_path("scalar") != 0) return 2;
  std::printf("tile=%d fin=%d sma=%s ema=%s stream=%s\n", tile_size(), fin_setting(), ind_variant_for_kind(1)->name,
              ind_variant_for_kind(2)->name, ind_variant_for_kind(0)->name);
  return 0;
}
