// The console fuzz bodies over seeded mutations of their seeds: the same inputs on every run, so the
// sanitizer build of the ordinary tests repeats what the fuzzers look for.
#include <gtest/gtest.h>

#include "screens/console/model/fuzz/console_fuzz_bodies.h"
#include "tn_core/rng.h"

namespace tn {
namespace {

// Applies 1 to 8 edits to its own copy of s. The position may equal the length, which allows
// inserting at the end; overwriting and erasing skip that position, so an edit can leave the text
// unchanged.
std::string mutate(std::string s, SplitMix64& g, const std::vector<std::string>& pool) {
  static const char kBytes[] = ",\"\r\n 0123456789.-+eExX[]{}:nulltrue\xC3\xA9";
  const int edits = 1 + static_cast<int>(g.next() % 8);
  for (int i = 0; i < edits; ++i) {
    const size_t at = s.empty() ? 0 : g.next() % (s.size() + 1);
    switch (g.next() % 5) {
      case 0:
        // The size less one keeps the literal's terminating zero out of the draw.
        if (at < s.size()) s[at] = kBytes[g.next() % (sizeof kBytes - 1)];
        break;
      case 1:
        s.insert(at, 1, kBytes[g.next() % (sizeof kBytes - 1)]);
        break;
      case 2:
        if (at < s.size()) s.erase(at, 1 + g.next() % 4);
        break;
      case 3: {
        const std::string& other = pool[g.next() % pool.size()];
        const size_t from = other.empty() ? 0 : g.next() % other.size();
        // Splices in 1 to 24 bytes of another seed; substr clips the piece at that seed's end.
        s.insert(at, other.substr(from, 1 + g.next() % 24));
        break;
      }
      default:
        if (at < s.size()) s[at] = static_cast<char>(g.next());
        break;
    }
  }
  return s;
}

TEST(ConsoleFuzzReplay, CsvRenderersAndInputsOverSeededMutations) {
  const std::pair<const char*, void (*)(const uint8_t*, size_t)> targets[] = {
      {"console_csv_fuzz", fuzz::consoleCsv},
      {"console_render_fuzz", fuzz::consoleRender},
      {"console_inputs_fuzz", fuzz::consoleInputs}};
  for (const auto& [name, body] : targets) {
    const std::vector<std::string> seeds = fuzz::consoleSeeds(name);
    // Restarted for each target, so one target's inputs do not depend on how many draws another
    // made.
    SplitMix64 g(31);
    for (const std::string& s : seeds) body(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    for (int i = 0; i < 3000; ++i) {
      // Needs at least one seed, since the index is taken modulo their number.
      const std::string in = mutate(seeds[g.next() % seeds.size()], g, seeds);
      body(reinterpret_cast<const uint8_t*>(in.data()), in.size());
    }
  }
  // There is no result to compare: the test passes when the bodies return without a crash or a
  // sanitizer report.
  SUCCEED();
}

}  // namespace
}  // namespace tn
