// Padding on four sides, as the page and panel blocks take it.
#pragma once

namespace tn::detail {
struct Padding {
  double left, top, right, bottom;
};
}  // namespace tn::detail
