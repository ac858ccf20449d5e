// The desk's fuzz bodies on a fixed, seeded set of inputs: the committed fixtures, their random mutations and
// random event-stream scripts, so every test run covers what the fuzz build explores at length.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fenwold_desk/model/fuzz/fuzz_bodies.h"

namespace tn::fenwold {
namespace {

// Reads in binary mode so the bytes reach the parser unchanged. A file that cannot be opened gives
// an empty string, so each name used needs its fixture.
std::string fixture(const char* name) {
  std::ifstream f(std::string(TN_FD_FIXTURES) + "/" + name + ".json", std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Returns the seed itself followed by n variants, each with one to eight edits that build on one
// another.
std::vector<std::string> mutations(const std::string& seed, std::mt19937& rng, int n) {
  std::vector<std::string> out{seed};
  for (int i = 0; i < n; ++i) {
    std::string s = seed;
    const int edits = 1 + static_cast<int>(rng() % 8);
    // An erase or a cut can empty the string, and the modulo by its size would then divide by
    // zero.
    for (int e = 0; e < edits && !s.empty(); ++e) {
      const std::size_t at = rng() % s.size();
      switch (rng() % 4) {
        case 0: s[at] = static_cast<char>(rng()); break;
        case 1: s.erase(at, 1 + rng() % 16); break;
        // Inserts one to four copies of a character that has meaning in JSON, which reaches deeper
        // into the parser than random bytes do.
        case 2: s.insert(at, std::string(1 + rng() % 4, "[{\"0-e.9:,]}"[rng() % 12])); break;
        default: s = s.substr(0, at); break;
      }
    }
    out.push_back(std::move(s));
  }
  return out;
}

void feed(void (*body)(const std::uint8_t*, std::size_t), const std::string& s) {
  body(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

// There are no expectations here: the test passes when the bodies return for each input. One
// generator serves all names, so reordering the list changes the mutations each fixture gets.
TEST(DeskFuzzReplay, SectionsAndResearchRecordsNeverFail) {
  std::mt19937 rng(20261227);
  for (const char* name : {"summary", "pnl", "positions", "orders", "fills", "strategy", "data", "futures", "analytics",
                           "alerts", "research", "study_skew", "study_idea"}) {
    SCOPED_TRACE(name);
    for (const std::string& s : mutations(fixture(name), rng, 40)) {
      feed(fuzz::sections, s);
      feed(fuzz::researchValues, s);
    }
  }
  for (const char* s : {"null", "1e999", "\"NaN\"", "[[[[[[[[]]]]]]]]", "{\"rows\":[[1e308,-1e308,\"Infinity\"]]}"}) {
    feed(fuzz::sections, s);
    feed(fuzz::researchValues, s);
  }
}

TEST(DeskFuzzReplay, StreamScriptsGiveOneOutcomeHoweverSplit) {
  std::mt19937 rng(7);
  // The pieces include line endings that can meet as "\r" and "\n", a three-byte character cut in
  // two, and sequences that are not valid UTF-8. The NUL is built by length because a literal
  // would end at it.
  const std::string pieces[] = {"event: ", "data: ", "id: ", "data:x", "retry: 5", ": c", "\n", "\r", "\r\n", "bye", "hello",
                                "{}", "\xEF\xBB\xBF", "\xE2\x82", "\xAC", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                                std::string(70, 'x'), std::string(1, '\0')};
  for (int i = 0; i < 3000; ++i) {
    std::string s(1, static_cast<char>(rng()));
    const int n = 1 + static_cast<int>(rng() % 30);
    for (int k = 0; k < n; ++k) s += pieces[rng() % (sizeof pieces / sizeof *pieces)];
    feed(fuzz::sseStream, s);
  }
}

}  // namespace
}  // namespace tn::fenwold
