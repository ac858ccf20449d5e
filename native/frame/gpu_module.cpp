// Search for the GPU module: the directory of this library (from the dynamic loader), then the loader's
// own search, for "libtarnwick_cuda.so" and then "libtarnwick_cuda.dylib". Handles stay open.
#include "gpu_module.h"

#include <dlfcn.h>

#include <string>

namespace tn {
namespace {

std::string library_directory() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&gpu_module_symbol), &info) == 0 || info.dli_fname == nullptr) return {};
  std::string path = info.dli_fname;
  const std::string::size_type slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

void* gpu_module_symbol(const char* name) noexcept {
  try {
    const std::string dir = library_directory();
    for (const char* file : {"libtarnwick_cuda.so", "libtarnwick_cuda.dylib"}) {
      void* handle = dlopen((dir + file).c_str(), RTLD_NOW | RTLD_LOCAL);
      if (handle == nullptr) handle = dlopen(file, RTLD_NOW | RTLD_LOCAL);
      if (handle == nullptr) continue;
      if (void* sym = dlsym(handle, name)) return sym;
    }
  } catch (...) {
    // Out of memory while building a path: no module.
  }
  return nullptr;
}

}  // namespace tn
