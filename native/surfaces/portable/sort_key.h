// The one order for sort keys that may be NaN: numbers ascending (-0 equal to +0), every NaN after every
// number, NaNs equal to each other. Plain `<` is not a strict weak ordering once a NaN appears, and the
// standard sorts may then misbehave; with this order and a stable sort, ties keep their index order.
#pragma once

namespace tn::surfaces {

inline bool nan_last_less(double a, double b) noexcept {
  if (a != a) return false;
  if (b != b) return true;
  return a < b;
}

}  // namespace tn::surfaces
