// Where App finds the native library: TARNWICK_LIB when set and not empty (only that path), else
// <executable dir>/../lib/libtarnwick.so, else <executable dir>/libtarnwick.so.
#pragma once

#include <string>
#include <vector>

namespace tn {

// The candidate paths in the order they are tried. tarnwick_lib is the variable's value (NULL when unset);
// exe_dir the directory of the running executable. A relative TARNWICK_LIB is made absolute against the
// current directory.
std::vector<std::string> libraryCandidates(const char* tarnwick_lib, const std::string& exe_dir);

// Directory of the running executable.
std::string executableDir();

// The path to open: the first candidate that exists, else the first one (where the library is expected).
std::string locateLibrary(const std::vector<std::string>& candidates);
// The same for this process's environment and executable.
std::string locateLibrary();

struct OpenedLibrary {
  void* handle = nullptr;  // dlopen handle, NULL when nothing could be opened
  std::string path;        // the path opened, or the first one tried when none opened
  std::string error;       // the loader's error for that path when nothing could be opened
};

// Opens the first candidate that loads (RTLD_NOW | RTLD_LOCAL). With TARNWICK_LIB set only that path is
// tried. Reads the environment and the executable's location.
OpenedLibrary openNativeLibrary();
OpenedLibrary openNativeLibrary(const std::vector<std::string>& candidates);

}  // namespace tn
