// Exits while pool threads are inside slot-4 kernels: the process must end cleanly (the node tables are
// never freed, the pool threads are never joined).
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "tarnwick.h"

int main(int argc, char** argv) {
  const int delay_ms = argc > 1 ? std::atoi(argv[1]) : 20;
  const int64_t n = 4096;
  // Never freed: the kernels still read them while the process ends.
  auto& S = *new std::vector<double>(n);
  auto& K = *new std::vector<double>(n, 100);
  auto& T = *new std::vector<double>(n, 1);
  auto& r = *new std::vector<double>(n, 0.05);
  auto& q = *new std::vector<double>(n, 0.01);
  auto& sigma = *new std::vector<double>(n);
  auto& out = *new std::vector<double>(9 * n);
  auto& call = *new std::vector<int32_t>(n);
  for (int64_t i = 0; i < n; ++i) {
    S[i] = 80 + (i % 41);
    sigma[i] = 0.15 + 0.01 * (i % 30);
    call[i] = i % 2;
  }
  std::thread([&] {
    tn_greeks_american_alo(n, S.data(), K.data(), T.data(), r.data(), q.data(), sigma.data(), call.data(), 0,
                           out.data());
  }).detach();
  std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
  return 0;
}
