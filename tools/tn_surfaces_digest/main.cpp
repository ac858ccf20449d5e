// tn_surfaces_digest: runs the surfaces and market-analytics code on a fixed input set (a fixed-seed
// generator plus edge rows) and prints one SHA-256 over all output bytes and statuses. Every build
// (default, sanitizers, baseline, and the -O0 plain x86-64 probe) must print the same digest.
//
// Usage: tn_surfaces_digest [--analytics | --models]   (no option: every part)
#include <cstdio>
#include <cstring>

#include "digest.h"
#include "sha256.h"

namespace {

struct Part {
  const char* option;
  void (*run)(tn::digest::Sink&);
};

const Part kParts[] = {
    {"--analytics", tn::digest::analytics_part},
    {"--models", tn::digest::models_part},
};

}  // namespace

int main(int argc, char** argv) {
  const Part* only = nullptr;
  if (argc > 2) {
    std::fprintf(stderr, "usage: tn_surfaces_digest [--analytics | --models]\n");
    return 2;
  }
  if (argc == 2) {
    for (const Part& p : kParts)
      if (std::strcmp(argv[1], p.option) == 0) only = &p;
    if (only == nullptr) {
      std::fprintf(stderr, "tn_surfaces_digest: unknown option %s\n", argv[1]);
      return 2;
    }
  }
  tn::Sha256 sha;
  tn::digest::Sink sink(sha);
  for (const Part& p : kParts)
    if (only == nullptr || only == &p) p.run(sink);
  std::printf("%s\n", sha.final_hex().c_str());
  return 0;
}
