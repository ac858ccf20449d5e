// The 900 options of the American benchmark grid, shared by the tests, the benchmark and the digest tool:
// S = 100; K 80..120; T 1/12..2; r 0.01, 0.04, 0.08; q 0, 0.03; σ 0.15, 0.3, 0.6; a call, then a put.
#pragma once

namespace tn::testref {

// Calls add(is_call, S, K, T, r, q, sigma) for every option, always in the same order.
template <class Add>
void for_each_grid900(Add&& add) {
  for (double K : {80.0, 90.0, 100.0, 110.0, 120.0})
    for (double T : {1.0 / 12, 0.25, 0.5, 1.0, 2.0})
      for (double r : {0.01, 0.04, 0.08})
        for (double q : {0.0, 0.03})
          for (double sigma : {0.15, 0.3, 0.6})
            for (bool call : {true, false}) add(call, 100.0, K, T, r, q, sigma);
}

}  // namespace tn::testref
