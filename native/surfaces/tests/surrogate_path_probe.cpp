// Child process of the kernel-choice test: prints the network kernel in use and the digest of one
// evaluation, then sets TN_CPU_PATH to the other value and prints the digest of a second evaluation.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "sha256.h"
#include "surrogate/net.h"
#include "tarnwick.h"
#include "tnsur_writer.h"

namespace {
std::string run(tn_surrogate* m) {
  std::vector<double> sets;
  for (int s = 0; s < 67; ++s) {
    const double p[5] = {0.02 + 0.001 * s, 1.0 + 0.05 * s, 0.05, 0.5, -0.5};
    sets.insert(sets.end(), p, p + 5);
  }
  std::vector<double> iv(67 * 204), jac(67 * 1020);
  tn_surrogate_vol_grid(m, 67, sets.data(), iv.data(), jac.data());
  tn::Sha256 sha;
  sha.update(iv.data(), iv.size() * 8);
  sha.update(jac.data(), jac.size() * 8);
  return sha.final_hex();
}
}  // namespace

int main() {
  tn::tnsur::Spec s = tn::tnsur::default_spec(5);
  tn::tnsur::fill(s, tn::tnsur::Weights::Pattern);
  const std::vector<uint8_t> b = tn::tnsur::write(s);
  tn_surrogate* m = nullptr;
  if (tn_surrogate_load_mem(b.data(), static_cast<int64_t>(b.size()), &m) != 0) return 1;
  const std::string first = run(m);
  const char* v = std::getenv("TN_CPU_PATH");
  setenv("TN_CPU_PATH", v != nullptr ? "lane" : "scalar", 1);
  const std::string second = run(m);
  std::printf("%s %s %s\n", tn::surrogate::net_kernel_name(), first.c_str(), second.c_str());
  tn_surrogate_free(m);
  return first == second ? 0 : 3;
}
