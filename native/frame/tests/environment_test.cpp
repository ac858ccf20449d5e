// Choices made once per process, read from the environment: each case runs the probe in a child process.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>

#include "child_process.h"

namespace {

struct ProbeFacts {
  int pool = 0, threads = 0;
  std::string path;
  unsigned hw = 0;
};

// Starts frame_probe with the given environment changes and reads the facts it prints. A child
// process is needed because this process has already made its own choice. If the output doesn't
// match, the failure is recorded and zeros are returned, so the caller's comparisons still run.
ProbeFacts probe(const tn::testing::EnvChanges& env) {
  auto r = tn::testing::run_child(tn::testing::executable_dir() + "/frame_probe", {"env"}, env);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::smatch m;
  ProbeFacts f;
  if (std::regex_search(r.out, m, std::regex("pool=(\\d+) threads=(\\d+) path=(\\S+) hw=(\\d+)"))) {
    f.pool = std::stoi(m[1]);
    f.threads = std::stoi(m[2]);
    f.path = m[3];
    f.hw = static_cast<unsigned>(std::stoul(m[4]));
  } else {
    ADD_FAILURE() << "probe printed: " << r.out;
  }
  return f;
}

TEST(Environment, ThreadsVariable) {
  struct Case {
    // nullopt removes the variable, while "" sets it to an empty value; both must give the
    // default.
    std::optional<std::string> value;
    int expected;  // 0: the hardware concurrency
  };
  for (const Case& c : {Case{"4", 4},
                        {"1", 1},
                        {" 3 ", 3},
                        {"0", 0},
                        {"-2", 0},
                        {"abc", 0},
                        {"4x", 0},
                        {"", 0},
                        {std::nullopt, 0}}) {
    SCOPED_TRACE(c.value.value_or("<unset>"));
    ProbeFacts f = probe({{"TARNWICK_THREADS", c.value}});
    // Blanks around a number are accepted, but "4x" is refused as a whole rather than read as 4.
    // The hardware count may be reported as 0, so the default is at least 1.
    int expected = c.expected != 0 ? c.expected : static_cast<int>(std::max(1u, f.hw));
    EXPECT_EQ(f.pool, expected);
    EXPECT_EQ(f.threads, expected);
  }
}

TEST(Environment, CpuPathVariable) {
  struct Case {
    std::optional<std::string> value;
    const char* expected;
  };
  // Names must match exactly: "SCALAR" gives the same path as an unset variable.
  for (const Case& c : {Case{std::nullopt, "neon2x2"},
                        {"", "neon2x2"},
                        {"scalar", "scalar"},
                        {"SCALAR", "neon2x2"},
                        {"neon1x4", "neon2x2"},
                        {"bogus", "neon2x2"},
                        {"neon2x2", "neon2x2"}}) {
    SCOPED_TRACE(c.value.value_or("<unset>"));
    EXPECT_EQ(probe({{"TARNWICK_CPU_PATH", c.value}}).path, c.expected);
  }
}

}  // namespace
