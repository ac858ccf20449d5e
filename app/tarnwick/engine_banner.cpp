/*
 * Turns an opened library into one status line, looking up two functions by name with dlsym and
 * calling both for the text.
 */
#include "engine_banner.h"

#include <dlfcn.h>

#include "tarnwick.h"

namespace tn {

std::string engineBanner(const OpenedLibrary& library) {
  if (library.handle == nullptr) return "Engine not found: " + library.path + " (" + library.error + ")";
  auto version = reinterpret_cast<decltype(&tn_version)>(dlsym(library.handle, "tn_version"));
  auto cpu_path = reinterpret_cast<decltype(&tn_cpu_path)>(dlsym(library.handle, "tn_cpu_path"));
  if (version == nullptr || cpu_path == nullptr) {
    // When both symbols are absent, the line names tn_version alone.
    return "Engine not found: " + library.path + " (" +
           (version == nullptr ? "no tn_version" : "no tn_cpu_path") + ")";
  }
  return std::string("Engine ") + version() + " \xC2\xB7 CPU path " + cpu_path();
}

}  // namespace tn
