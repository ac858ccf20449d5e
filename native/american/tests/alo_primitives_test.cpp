#include <gtest/gtest.h>

#include <cstdio>

#include "chains.h"

using namespace tn::alo;

TEST(AloWorkedValues, Smoke) {
  PutRec<double> r{};
  r.K = 100; r.r = 0.03; r.q = 0.05; r.sigma = 0.25; r.T = 1;
  std::printf("seed %.10g six %.10g\n", alo_qd_boundary(r, 1.0, 0), alo_qd_boundary(r, 1.0, 6));
  OptionLanes<double> o{};
  o.S = 100; o.K = 100; o.T = 1; o.r = 0.05; o.q = 0; o.sigma = 0.2; o.call = 0;
  for (int g = 0; g < 7; ++g) std::printf("g%d put %.12f\n", g, alo_price_lanes(o, g));
}
