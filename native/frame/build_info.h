// Facts of this build: version text and the short commit hash ("unknown" without git).
#pragma once

namespace tn {
const char* build_hash() noexcept;
}  // namespace tn
