// Deterministic replay of the Parquet fuzz bodies: seeded mutations of real files (run under ASan by
// make test-asan) and random tables through the round trip.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "parquet_fuzz_bodies.h"
#include "pq_tables.h"
#include "tn_data/parquet/parquet.h"

namespace tn {
namespace {

#ifdef TN_SANITIZED
// The number of mutated copies per seed file, and also the total number of random tables.
// Sanitizer checks slow each run, so this build does a fifth of the work.
constexpr int kMutations = 60;
#else
constexpr int kMutations = 300;
#endif

// The fixture files plus one table from this library's own writer, so both writers' layouts get
// mutated.
std::vector<std::vector<uint8_t>> seeds() {
  std::vector<std::vector<uint8_t>> out;
  for (const auto& e : std::filesystem::directory_iterator(TN_PQ_FIXTURES)) {
    if (e.path().extension() != ".parquet") continue;
    std::ifstream f(e.path(), std::ios::binary);
    out.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  const testing::PqSource r = testing::recordingTable(50, 2);
  out.push_back(writeParquet(r.columns, r.kinds, r.rows));
  return out;
}

TEST(ParquetFuzzReplay, MutatedFilesNeverCrash) {
  // One generator runs on across the seeds, so the edits a file receives depend on its position in
  // the list.
  std::mt19937_64 rng(2026);
  for (const auto& seed : seeds()) {
    for (int m = 0; m < kMutations; ++m) {
      // Each round starts from the intact seed, so damage is limited to 1 to 8 edits and does not
      // pile up.
      std::vector<uint8_t> b = seed;
      const int edits = 1 + static_cast<int>(rng() % 8);
      for (int e = 0; e < edits; ++e) {
        // Needs a non-empty seed. Edits replace or insert bytes but never remove any, so the size
        // cannot drop to 0.
        const size_t at = rng() % b.size();
        switch (rng() % 4) {
          case 0:
            b[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
            break;
          case 1:
            b[at] = static_cast<uint8_t>(rng());
            break;
          case 2:  // an interesting number: 0, 0x7F, 0x80, 0xFF
            b[at] = std::array<uint8_t, 4>{0, 0x7F, 0x80, 0xFF}[rng() % 4];
            break;
          default:
            b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), static_cast<uint8_t>(rng()));
        }
      }
      // No result is compared here.
      fuzz::parquetRead(b.data(), b.size());
    }
  }
}

TEST(ParquetFuzzReplay, RandomTablesRoundTrip) {
  std::mt19937_64 rng(99);
  for (int i = 0; i < kMutations; ++i) {
    // Lengths run from 0 to 1999, so empty input can occur.
    std::vector<uint8_t> b(rng() % 2000);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    fuzz::parquetRoundTrip(b.data(), b.size());
  }
}

}  // namespace
}  // namespace tn
