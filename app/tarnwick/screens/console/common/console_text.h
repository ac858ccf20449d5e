// The console pages' short spelling of qs: nearly every cell and line they draw is a server text.
#pragma once

#include <QString>
#include <string_view>

#include "tn_design_system/std_text.h"

namespace tn::console {

inline QString q(std::string_view s) {
  return qs(s);
}

}  // namespace tn::console
