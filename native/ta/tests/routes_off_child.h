// The routing switch TN_TA_NO_ROUTES is read once per process, so routing switched off through it is only
// seen in a fresh process: these helpers run one disabled test of this binary as a child with the variable
// set, and carry the doubles it computed back to the parent through a file.
#pragma once

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ta/route.h"

extern char** environ;

namespace tn::ta::testing {

// The child's side: writes `all` to the file the parent named in TN_TA_ROUTED_OUT.
inline void write_for_parent(const std::vector<double>& all) {
  const char* path = std::getenv("TN_TA_ROUTED_OUT");
  ASSERT_NE(path, nullptr);
  ASSERT_TRUE(ta_routes_disabled()) << "TN_TA_NO_ROUTES did not reach the child";
  FILE* f = std::fopen(path, "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(all.data(), 8, all.size(), f), all.size());
  ASSERT_EQ(std::fclose(f), 0);
}

// The parent's side: runs the disabled test `child_test` (Suite.DISABLED_Name) with TN_TA_NO_ROUTES=1 and
// returns what it wrote.
inline void run_child_without_routes(const std::string& child_test, std::vector<double>* got) {
  std::string path = ::testing::TempDir() + "tn_ta_routed_" + std::to_string(getpid()) + ".bin";
  std::vector<std::string> env_text = {"TN_TA_NO_ROUTES=1", "TN_TA_ROUTED_OUT=" + path};
  std::vector<char*> envp;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "TN_TA_NO_ROUTES=", 16) != 0 && std::strncmp(*e, "TN_TA_ROUTED_OUT=", 17) != 0) {
      envp.push_back(*e);
    }
  }
  for (auto& t : env_text) envp.push_back(t.data());
  envp.push_back(nullptr);
  std::string exe = "/proc/self/exe";
  std::string filter = "--gtest_filter=" + child_test;
  std::string disabled = "--gtest_also_run_disabled_tests";
  char* argv[] = {exe.data(), filter.data(), disabled.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  got->clear();
  double buf[4096];
  for (size_t n; (n = std::fread(buf, 8, 4096, f)) > 0;) got->insert(got->end(), buf, buf + n);
  std::fclose(f);
  std::remove(path.c_str());
}

}  // namespace tn::ta::testing
