// Once-per-process switches, read in child processes: the routing switch and the catalogue of the path.
#include <gtest/gtest.h>

#include <string>

#include "child_process.h"

namespace {

// Starts the ta_probe executable next to this binary with a changed environment, requires exit
// code 0 and returns its printed output, newline included, for the tests to compare.
std::string probe(const char* what, const tn::testing::EnvChanges& env) {
  tn::testing::ChildResult r = tn::testing::run_child(tn::testing::executable_dir() + "/ta_probe", {what}, env);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return r.out;
}

TEST(TaProbe, RoutingSwitchIsReadInTheMannerOfAtoi) {
  EXPECT_EQ(probe("routes", {{"TN_TA_NO_ROUTES", std::nullopt}}), "on\n");
  for (const char* on : {"0", "abc", "-0"}) EXPECT_EQ(probe("routes", {{"TN_TA_NO_ROUTES", on}}), "on\n") << on;
  // 4294967296 is 2^32, whose low 32 bits are zero, so a reading cut to 32 bits would wrongly
  // leave routing on.
  for (const char* off : {"1", "7", " 2x", "4294967296"}) {
    EXPECT_EQ(probe("routes", {{"TN_TA_NO_ROUTES", off}}), "off\n") << off;
  }
}

TEST(TaProbe, CatalogueFollowsTheCpuPath) {
  EXPECT_EQ(probe("path", {{"TARNWICK_CPU_PATH", "scalar"}}), "scalar\n");
  EXPECT_EQ(probe("path", {{"TARNWICK_CPU_PATH", std::nullopt}}), "neon2x2\n");
}

}  // namespace
