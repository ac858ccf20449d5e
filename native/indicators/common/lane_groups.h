// The lane groups of a symbol range: whole groups of G symbols in vectors of W lanes, then the short end
// in the narrowest group of 1, 2, 4, 8 or G lanes that holds it (vectors no wider than the group), so that
// a lone symbol runs one lane instead of G copies of itself. Per lane the arithmetic is the same at every
// width, so the grouping changes no bit.
#pragma once

#include <cstdint>

namespace tn::ind {

// run.template operator()<g, w>(a, b) computes symbols [a, b) in groups of g lanes, vectors of w.
template <int G, int W, class Run>
void in_lane_groups(int64_t first, int64_t end, Run&& run) noexcept {
  const int64_t full = first + (end - first) / G * G;
  if (full > first) run.template operator()<G, W>(first, full);
  const int64_t r = end - full;
  if (r <= 0) return;
  if (r == 1) {
    run.template operator()<1, 1>(full, end);
  } else if (r == 2) {
    run.template operator()<2, (W < 2 ? W : 2)>(full, end);
  } else if (r <= 4) {
    run.template operator()<4, (W < 4 ? W : 4)>(full, end);
  } else if (G > 8 && r <= 8) {
    run.template operator()<(G > 8 ? 8 : G), (W < 8 ? W : 8)>(full, end);
  } else {
    run.template operator()<G, W>(full, end);
  }
}

}  // namespace tn::ind
