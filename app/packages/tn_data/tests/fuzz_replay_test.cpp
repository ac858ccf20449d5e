// The fuzz bodies over seeded mutations of their seeds: the same inputs on every run, so a sanitizer
// build of the ordinary tests repeats what the fuzzers look for.
#include <gtest/gtest.h>

#include "fuzz_bodies.h"
#include "tn_core/rng.h"

namespace tn {
namespace {

// Makes 1 to 8 random edits, each at a position from 0 to s.size(). The end position suits the
// inserts, but the cases that overwrite, erase or repeat must skip it. pool must not be empty.
// Taking g by reference moves its sequence on, so the next call draws new edits.
std::string mutate(std::string s, SplitMix64& g, const std::vector<std::string>& pool) {
  static const char kBytes[] = ",;\t\"\r\n 0123456789.-+eE:TZOCP{}[]\xEF\xBB\xBF\xC2\xA0";
  const int edits = 1 + static_cast<int>(g.next() % 8);
  for (int i = 0; i < edits; ++i) {
    const size_t at = s.empty() ? 0 : g.next() % (s.size() + 1);
    switch (g.next() % 6) {
      case 0:
        // sizeof counts the closing NUL, so 1 is taken off to keep it out of the choice.
        if (!s.empty() && at < s.size()) s[at] = kBytes[g.next() % (sizeof kBytes - 1)];
        break;
      case 1:
        s.insert(at, 1, kBytes[g.next() % (sizeof kBytes - 1)]);
        break;
      case 2:
        if (at < s.size()) s.erase(at, 1 + g.next() % 4);
        break;
      case 3:
        if (!s.empty() && at < s.size()) s[at] = static_cast<char>(g.next());
        break;
      case 4: {
        const std::string& other = pool[g.next() % pool.size()];
        const size_t from = other.empty() ? 0 : g.next() % other.size();
        s.insert(at, other.substr(from, 1 + g.next() % 24));
        break;
      }
      default:
        if (at < s.size()) s.insert(at, s.substr(at, 1 + g.next() % 16));
        break;
    }
  }
  return s;
}

#ifdef TN_SANITIZED
constexpr int kRounds = 1500;
#else
constexpr int kRounds = 6000;
#endif

void replay(const std::string& target, void (*body)(const uint8_t*, size_t)) {
  const auto seeds = fuzz::seeds(target);
  // Seeding from the target's name gives each target a fixed sequence of its own, whatever order
  // the tests run in.
  SplitMix64 g(fnv1a64(target));
  for (const auto& s : seeds) body(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  for (int i = 0; i < kRounds; ++i) {
    std::string input = seeds[g.next() % seeds.size()];
    const int generations = 1 + static_cast<int>(g.next() % 3);
    // Up to three generations of up to 8 edits put at most 24 edits between an input and its seed.
    for (int k = 0; k < generations; ++k) input = mutate(std::move(input), g, seeds);
    body(reinterpret_cast<const uint8_t*>(input.data()), input.size());
  }
}

TEST(FuzzReplay, CsvLoad) {
  replay("csv", fuzz::csvLoad);
}
TEST(FuzzReplay, Iso) {
  replay("iso", fuzz::iso);
}
TEST(FuzzReplay, Osi) {
  replay("osi", fuzz::osi);
}
TEST(FuzzReplay, JsonRecords) {
  replay("json", fuzz::jsonRecords);
}

}  // namespace
}  // namespace tn
