// Finding and opening the library: the lookup rules, the −10/−11 texts of broken builds and the −11 text of
// an operation whose optional family the build lacks.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "engine_test_support.h"
#include "tarnwick.h"
#include "tn_engine/locate.h"

namespace tn {
namespace {

namespace fs = std::filesystem;
using namespace tn::testing;

// Runs body with the current directory set to dir.
template <class F>
void inDirectory(const fs::path& dir, F body) {
  // The current directory belongs to the whole process, so it is put back both on normal return
  // and when body throws. Otherwise later relative lookups in the same process would resolve
  // against dir.
  const fs::path before = fs::current_path();
  fs::current_path(dir);
  try {
    body();
  } catch (...) {
    fs::current_path(before);
    throw;
  }
  fs::current_path(before);
}

// The cast takes its function type from the header's declaration, and the address is called
// directly, so handle must belong to a library that exports tn_version.
std::string versionOf(void* handle) {
  return reinterpret_cast<decltype(&tn_version)>(dlsym(handle, "tn_version"))();
}

// Gives the text of the EngineException that Engine::open throws, or "opened" if it throws none.
// code is written only on such a failure, so callers start it at 0 to tell an untouched value from
// a status. An engine that does open is dropped at once.
std::string openError(const std::string& path, int32_t* code = nullptr) {
  try {
    Engine::open(path);
  } catch (const EngineException& e) {
    if (code != nullptr) *code = e.code();
    return e.what();
  }
  return "opened";
}

TEST(Opening, LookupAndOpenTable) {
  const fs::path libDir = fs::path(kRealLibrary).parent_path();
  const fs::path empty = tempPath("empty_dir");
  fs::create_directories(empty);

  // A valid path.
  auto engine = Engine::open(kRealLibrary);
  EXPECT_EQ(engine->path(), fs::path(kRealLibrary));
  EXPECT_FALSE(engine->version().empty());
  // The wrapper's version is compared with the raw export called through the same handle.
  EXPECT_EQ(engine->version(), versionOf(engine->handle()));
  EXPECT_EQ(engine->symbol("tn_version"), dlsym(engine->handle(), "tn_version"));
  // An unknown name yields null here rather than an exception.
  EXPECT_EQ(engine->symbol("tn_no_such_export"), nullptr);
  EXPECT_TRUE(engine->cpuPath() == "neon2x2" || engine->cpuPath() == "scalar") << engine->cpuPath();

  // TARNWICK_LIB empty: the library beside the executable's bin/ folder (the build tree mirrors an install).
  const std::string located = locateLibrary(libraryCandidates("", executableDir()));
  // The lib candidate is spelled with a /../ step, so both paths are normalised before they are
  // compared.
  EXPECT_EQ(fs::weakly_canonical(located), fs::weakly_canonical(kRealLibrary));
  EXPECT_EQ(Engine::open(located)->version(), engine->version());

  // A relative value is resolved against the current directory, never searched for by the loader.
  inDirectory(libDir, [&] {
    const std::string path = locateLibrary(libraryCandidates("libtarnwick.so", executableDir()));
    EXPECT_EQ(path, (libDir / "libtarnwick.so").string());
    EXPECT_EQ(Engine::open(path)->path(), libDir / "libtarnwick.so");
    // open gets the bare name this time, so the absolute path it reports must come from open
    // itself.
    EXPECT_EQ(Engine::open("libtarnwick.so")->path(), libDir / "libtarnwick.so");
  });
  inDirectory(empty, [&] {
    // Built from current_path() after the change, not from empty, because the system may spell the
    // folder differently, for example when the temporary folder is reached through a symlink.
    const std::string where = (fs::current_path() / "libtarnwick.so").string();
    EXPECT_EQ(locateLibrary(libraryCandidates("libtarnwick.so", executableDir())), where);
    int32_t code = 0;
    // The path appears twice: once in the engine's own sentence and once at the start of the
    // loader's message in brackets.
    EXPECT_EQ(openError("libtarnwick.so", &code),
              "The Tarnwick engine could not be opened from " + where + " (" + where +
                  ": cannot open shared object file: No such file or directory). Set TARNWICK_LIB to the "
                  "library's path, or reinstall Tarnwick.");
    EXPECT_EQ(code, -10);
  });

  struct Case {
    std::string path;
    int32_t code;
    std::string text;
  };
  // The rows fail at successive stages: the file cannot be loaded, it loads but reports interface
  // version 2, or it gets past the version check and lacks an export. The first two share code
  // -10; the missing export gives -11.
  const Case cases[] = {
      {"/nonexistent/libtarnwick.so", -10,
       "The Tarnwick engine could not be opened from /nonexistent/libtarnwick.so "
       "(/nonexistent/libtarnwick.so: "
       "cannot open shared object file: No such file or directory). Set TARNWICK_LIB to the library's path, "
       "or "
       "reinstall Tarnwick."},
      {kAbi2Library, -10,
       "The Tarnwick engine at " + kAbi2Library +
           " has interface version 2; this Tarnwick needs version 1. Install the matching engine."},
      {kFrameOnlyLibrary, -11,
       "The Tarnwick engine at " + kFrameOnlyLibrary +
           " has no tn_cert_begin. Install a complete engine build."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Reset for each row, so a row that opens by mistake leaves 0 instead of the previous row's
    // code.
    int32_t code = 0;
    EXPECT_EQ(openError(c.path, &code), c.text);
    EXPECT_EQ(code, c.code);
  }
  fs::remove_all(empty);
}

TEST(Opening, MissingOptionalFamilyFailsTheOperationThatNeedsIt) {
  // The stub build has every required export and no American, surface or indicator family.
  auto engine = Engine::open(kGexFailsLibrary);
  EXPECT_FALSE(engine->has(Family::American));
  EXPECT_FALSE(engine->has(Family::Surfaces));
  EXPECT_TRUE(engine->has(Family::Exposure));
  // One ordinary row with all lists of length 1, so the length checks pass and the missing export
  // is what stops each operation.
  OptionColumns one{{100}, {100}, {0.5}, {0.01}, {0}, {0.2}, {1}};
  // ADD_FAILURE records the problem without throwing, so the operations after it are still
  // checked.
  const auto expectMissing = [](auto&& op, const std::string& text) {
    try {
      op();
      ADD_FAILURE() << "no failure";
    } catch (const EngineException& e) {
      EXPECT_EQ(e.code(), -11);
      EXPECT_EQ(e.message(), text);
    }
  };
  expectMissing(
      [&] { engine->values(one, {1}); },
      "This engine build has no tn_price_american, which pricing American contracts needs. Install an "
      "engine build that includes American options.");
  expectMissing([&] { engine->impliedVol({10}, one, true); },
                "This engine build has no tn_iv_american, which solving American implied volatilities needs. "
                "Install an engine build that includes American options.");
  expectMissing(
      [&] { engine->fitSvi({{0.0}}, {{0.2}}, {0.5}); },
      "This engine build has no tn_surface_fit_svi, which fitting volatility smiles needs. Install an "
      "engine build that includes volatility surfaces.");
  expectMissing(
      [&] { engine->fitSsvi({{0.0}}, {{0.2}}, {0.5}); },
      "This engine build has no tn_surface_fit_ssvi, which fitting a volatility surface needs. Install "
      "an engine build that includes volatility surfaces.");
}

TEST(Errors, TextForm) {
  // An empty message makes what() fall back to a text with the code, while message() stays empty.
  EXPECT_STREQ(EngineException(-4, "").what(), "Engine error -4");
  EXPECT_STREQ(EngineException(-2, "iv: bad").what(), "iv: bad");
  EXPECT_EQ(EngineException(-2, "").message(), "");
  // A bad sequence costs one replacement character per byte, not one per sequence: the lone FF
  // gives one, the cut-off E2 82 gives two and the encoded surrogate ED A0 80 gives three. The
  // valid C3 A9 passes through unchanged.
  EXPECT_EQ(utf8Lossy("ok \xC3\xA9 \xFF \xE2\x82 \xED\xA0\x80"),
            "ok \xC3\xA9 \xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD "
            "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(utf8Lossy(static_cast<const char*>(nullptr)), "");
}

// Both threads use one engine and keep provoking failures with different texts, so a last error
// kept in shared storage would be likely to show up in the wrong thread within the 300 rounds.
TEST(Errors, EachThreadReadsItsOwnLastError) {
  auto engine = realEngine();
  const int rounds = 300;
  std::string errA, errB;
  // Each thread writes only its own string, and both strings are read after the joins, so no lock
  // is needed.
  std::thread a([&] {
    for (int i = 0; i < rounds; ++i) {
      try {
        engine->certEnd();
      } catch (const EngineException& e) {
        if (e.message() != "cert_end: no recording on this thread") errA = e.message();
      }
    }
  });
  std::thread b([&] {
    for (int i = 0; i < rounds; ++i) {
      // The raw export only returns a status. fail then turns it into an exception on the same
      // thread, where the text set by this call can still be read.
      const int32_t st = engine->exports().greeksNcoef(9, 1);
      try {
        engine->fail(st);
      } catch (const EngineException& e) {
        // rfind with position 0 tests the prefix alone, so the rest of the message may vary.
        if (e.message().rfind("greeks_ncoef: ", 0) != 0) errB = e.message();
      }
    }
  });
  a.join();
  b.join();
  EXPECT_EQ(errA, "");
  EXPECT_EQ(errB, "");
}

}  // namespace
}  // namespace tn
