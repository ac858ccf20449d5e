// The frame's query exports.
#include "build_info.h"
#include "frame.h"
#include "tn_build_info.h"

namespace tn {
const char* build_hash() noexcept {
  return TN_BUILD_HASH;
}
}  // namespace tn

// These two queries neither set nor clear the calling thread's last error, unlike tn_set_cpu_path.
extern "C" TN_API const char* tn_version(void) {
  return TN_VERSION_TEXT;
}

extern "C" TN_API int32_t tn_abi_version(void) {
  return TN_ABI_VERSION;
}
