/*
 * Turns TARNWICK_LIB and the executable's directory into an ordered list of paths and picks one.
 * The two pickers differ: locateLibrary takes the first path that exists without loading it, while
 * openNativeLibrary takes the first that dlopen accepts. A present but unloadable file can
 * therefore win in one and be passed over in the other.
 */
#include "tn_engine/locate.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace tn {

std::vector<std::string> libraryCandidates(const char* tarnwick_lib, const std::string& exe_dir) {
  // A set value is the sole candidate, with no fallback to the places below; an empty one counts
  // as unset.
  if (tarnwick_lib != nullptr && tarnwick_lib[0] != '\0') {
    // Always a path, never a bare name: the loader would search its path list for a name.
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(tarnwick_lib, ec);
    return {ec ? std::string(tarnwick_lib) : absolute.string()};
  }
  return {exe_dir + "/../lib/libtarnwick.so", exe_dir + "/libtarnwick.so"};
}

std::string executableDir() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  // readlink adds no terminating NUL, so the length must come from n.
  std::string path(buf, static_cast<std::size_t>(n));
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

OpenedLibrary openNativeLibrary(const std::vector<std::string>& candidates) {
  OpenedLibrary failed;  // reports the first path tried: where the library is expected
  for (const std::string& path : candidates) {
    dlerror();
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // The handle passes to the caller; nothing here closes it.
    if (handle != nullptr) return {handle, path, {}};
    if (failed.path.empty()) {
      const char* err = dlerror();
      failed.path = path;
      failed.error = err != nullptr ? err : "unknown loader error";
    }
  }
  return failed;
}

std::string locateLibrary(const std::vector<std::string>& candidates) {
  for (const std::string& path : candidates) {
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) return path;
  }
  return candidates.empty() ? std::string() : candidates.front();
}

std::string locateLibrary() {
  return locateLibrary(libraryCandidates(std::getenv("TARNWICK_LIB"), executableDir()));
}

OpenedLibrary openNativeLibrary() {
  return openNativeLibrary(libraryCandidates(std::getenv("TARNWICK_LIB"), executableDir()));
}

}  // namespace tn
