// Runs a program in a child process with a chosen environment and collects its output: for behaviour that
// is chosen once per process (environment variables read at first use).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tn::testing {

struct ChildResult {
  int exit_code = -1;  // -1 when killed by a signal
  int signal = 0;
  std::string out;
  std::string err;
};

// Environment changes: a value sets the variable, std::nullopt removes it. Everything else is inherited.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

ChildResult run_child(const std::string& program, const std::vector<std::string>& args, const EnvChanges& env,
                      int timeout_seconds = 60);

// Directory of the running test executable (where the probes are built).
std::string executable_dir();

}  // namespace tn::testing
