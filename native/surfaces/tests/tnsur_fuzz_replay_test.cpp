// Replays the .tnsur fuzz body over fixed-seed mutations of the corpus, so every build (the sanitizer
// build included) runs the reader and the evaluations on malformed files.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tnsur_fuzz_bodies.h"
#include "tnsur_writer.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
// Applies one to four random edits to a random corpus file, hands the result to the fuzz body, and
// repeats for kRounds rounds. Gen supplies each choice from a fixed seed, so a failing round comes
// back on the next run. The unedited corpus goes through last. No result is compared: the test
// passes if the body returns for every input.
constexpr int kRounds = 1500;
#else
constexpr int kRounds = 6000;
#endif

struct Gen {
  uint64_t s;
  uint64_t next() {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return s >> 17;
  }
  // The zero case avoids a division by zero.
  uint64_t below(uint64_t n) { return n == 0 ? 0 : next() % n; }
};

TEST(TnsurFuzzReplay, MutatedCorpusLoadsOrFailsCleanly) {
  const auto corpus = tn::tnsur::corpus();
  Gen g{20261227};
  const char kBytes[] = "0123456789-+.eEnaix \n\r\t,kindmsgrTlohf_";
  for (int round = 0; round < kRounds; ++round) {
    std::vector<uint8_t> b = corpus[g.below(corpus.size())].second;
    const int edits = 1 + static_cast<int>(g.below(4));
    // An erase or a resize to 0 can empty the file, and b[at] needs at least one byte.
    for (int e = 0; e < edits && !b.empty(); ++e) {
      const size_t header_end = std::min<size_t>(b.size(), 12 + 600);
      // One draw in three covers the whole file; the others stay within the first 612 bytes, where
      // the header text is.
      const size_t at = g.below(g.below(3) == 0 ? b.size() : header_end);
      switch (g.below(6)) {
        case 0:
          b[at] = static_cast<uint8_t>(g.next());
          break;
        case 1:
          // The minus 1 leaves out the string's closing NUL.
          b[at] = static_cast<uint8_t>(kBytes[g.below(sizeof kBytes - 1)]);
          break;
        case 2:
          b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), static_cast<uint8_t>(kBytes[g.below(sizeof kBytes - 1)]));
          break;
        case 3:
          b.erase(b.begin() + static_cast<std::ptrdiff_t>(at));
          break;
        case 4:
          b.resize(at);
          break;
        default:
          // Bytes 8 to 11 hold the header length.
          if (b.size() >= 12) b[8 + g.below(4)] = static_cast<uint8_t>(g.next());
          break;
      }
    }
    tn::fuzz::tnsur_load_body(b.data(), b.size());
  }
  for (const auto& [name, bytes] : corpus) tn::fuzz::tnsur_load_body(bytes.data(), bytes.size());
  SUCCEED();
}

}  // namespace
