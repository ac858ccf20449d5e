// The market-analytics part of the digest: the portable functions in one, two and four lanes.
#include <vector>

#include "digest.h"
#include "lane.h"
#include "nan.h"
#include "portable/portable.h"

namespace tn::digest {
namespace {

namespace L = tn::lane;
using namespace tn::surfaces;

std::vector<double> portable_inputs() {
  std::vector<double> xs = {0.0, -0.0, 1.0, -1.0, 709.79, 709.78, -745.0, -745.0000001, -746.0,
                            __builtin_inf(), -__builtin_inf(), __builtin_nan(""), 1e-310,
                            2.2250738585072014e-308, 0.7071067811865476, 11.999, -11.999, 12.0};
  Lcg g(0x51);
  for (int i = 0; i < 2048; ++i) xs.push_back(g.in(-750.0, 712.0));
  for (int i = 0; i < 2048; ++i) xs.push_back(g.in(-14.0, 14.0));
  for (int i = 0; i < 2048; ++i) xs.push_back(g.in(1e-6, 1e6));
  while (xs.size() % 4 != 0) xs.push_back(0.5);
  return xs;
}

template <int N>
void portable_lanes(Sink& sink, const std::vector<double>& xs) {
  std::vector<double> out(xs.size() * 3);
  for (size_t i = 0; i < xs.size(); i += N) {
    const L::Vec<N> v = L::loadu<N>(&xs[i]);
    L::storeu<N>(&out[i], L::canon_nan(portable_exp(v)));
    L::storeu<N>(&out[xs.size() + i], L::canon_nan(portable_log(v)));
    L::storeu<N>(&out[2 * xs.size() + i], L::canon_nan(portable_norm_cdf(v)));
  }
  sink.values(out);
}

}  // namespace

void analytics_part(Sink& sink) {
  const std::vector<double> xs = portable_inputs();
  portable_lanes<1>(sink, xs);
  portable_lanes<2>(sink, xs);
  portable_lanes<4>(sink, xs);
}

}  // namespace tn::digest
