// What every part of tn_surfaces_digest shares: the running digest and a fixed-seed generator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sha256.h"

namespace tn::digest {

// Absorbs output bytes and statuses into the one running SHA-256.
class Sink {
 public:
  explicit Sink(Sha256& sha) : sha_(sha) {}
  void bytes(const void* p, std::size_t n) { sha_.update(p, n); }
  void values(const std::vector<double>& v) { bytes(v.data(), v.size() * sizeof(double)); }
  void status(int64_t s) { bytes(&s, sizeof s); }

 private:
  Sha256& sha_;
};

// A small deterministic generator: the same numbers on every machine and build.
struct Lcg {
  uint64_t s;
  explicit Lcg(uint64_t seed) : s(seed) {}
  double next() {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(s >> 11) * (1.0 / 9007199254740992.0);
  }
  double in(double lo, double hi) { return lo + (hi - lo) * next(); }
};

// One part of the tool, selected by its option (no option runs every part).
void analytics_part(Sink& sink);
void models_part(Sink& sink);

}  // namespace tn::digest
