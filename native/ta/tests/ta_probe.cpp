// Probe run in child processes by the technical-analysis tests, for choices made once per process.
//   ta_probe routes   prints "off" or "on" (TN_TA_NO_ROUTES)
//   ta_probe path     prints the path of the active catalogue (TARNWICK_CPU_PATH)
#include <cstdio>
#include <cstring>

#include "catalogue.h"
#include "route.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  if (std::strcmp(argv[1], "routes") == 0) {
    std::printf("%s\n", tn::ta::ta_routes_disabled() ? "off" : "on");
    return 0;
  }
  if (std::strcmp(argv[1], "path") == 0) {
    std::printf("%s\n", tn::ta::ta_catalogue()->path);
    return 0;
  }
  return 2;
}
