/*
 * Picks a thread count from an environment variable, then the CPUs in the affinity mask, then the
 * hardware count. A source without a positive answer passes to the next, and 1 is the last resort.
 */
#include "tn_core/thread_budget.h"

#include <sched.h>

#include <charconv>
#include <cstdlib>
#include <thread>

namespace tn {

int parseThreadCount(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  if (text.empty() || text.front() == '+' || text.front() == '-') return 0;
  int value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Overflow, trailing text and values below 1 give 0, so "8x" is not read as 8.
  if (ec != std::errc() || ptr != text.data() + text.size() || value < 1) return 0;
  return value;
}

int threadBudget() {
  if (const char* env = std::getenv("TARNWICK_THREADS")) {
    if (const int n = parseThreadCount(env); n > 0) return n;
  }
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  const unsigned hw = std::thread::hardware_concurrency();
  return hw > 0 ? static_cast<int>(hw) : 1;
}

}  // namespace tn
