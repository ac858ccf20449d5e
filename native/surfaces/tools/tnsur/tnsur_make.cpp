// tnsur_make: writes small .tnsur models with known weights (zero or the test pattern) and reports what the
// library reads from a file.
//
//   tnsur_make --kind K [--dims a,b,...] [--weights zero|pattern] [--ys X] --out FILE
//   tnsur_make --info FILE
//   tnsur_make --corpus DIR
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tarnwick.h"
#include "tnsur_writer.h"

namespace {

// Builds a .tnsur model from command-line options, or prints what the library reads from a file,
// or writes the whole test corpus into a directory. In the building mode the options are checked
// first, then default_spec, fill and write produce the bytes, which go to disk and through the
// library's loader to print their digest. The exit status is 0 on success, 1 when a file or model
// fails and 2 for wrong usage.
const char* kUsage =
    "usage: tnsur_make --kind K [--dims a,b,...] [--weights zero|pattern] [--ys X] --out FILE\n"
    "       tnsur_make --info FILE\n"
    "       tnsur_make --corpus DIR\n";

int usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// Accepts a whole decimal number within a million of zero and leaves *out alone otherwise.
// Trailing characters, as in "16x", fail the *end test, and a number too big for long is clamped
// by strtol and then fails the range test.
bool parse_int(const std::string& s, int* out) {
  char* end = nullptr;
  const long v = std::strtol(s.c_str(), &end, 10);
  if (s.empty() || *end != 0 || v < -1000000 || v > 1000000) return false;
  *out = static_cast<int>(v);
  return true;
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes, bool exclusive) {
  // The x mode makes fopen fail if the file already exists.
  std::FILE* f = std::fopen(path.c_str(), exclusive ? "wbx" : "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose stands first so that it runs even after a short write. It also flushes the buffer, so a
  // full disk may show up only here.
  return std::fclose(f) == 0 && ok;
}

int info(const char* path) {
  tn_surrogate* m = nullptr;
  if (tn_surrogate_load_file(path, &m) != 0) {
    std::printf("%s\n", tn_last_error());
    return 1;
  }
  int32_t kind = 0, nin = 0, nout = 0;
  char sha[65];
  tn_surrogate_info(m, &kind, &nin, &nout, sha);
  std::printf("kind %d\ninputs %d\noutputs %d\nweights_sha256 %s\n", kind, nin, nout, sha);
  tn_surrogate_free(m);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 2 && a[0] == "--info") return info(a[1].c_str());
  if (a.size() == 2 && a[0] == "--corpus") {
    for (const auto& [name, bytes] : tn::tnsur::corpus())
      if (!write_file(a[1] + "/" + name, bytes, false)) {
        std::fprintf(stderr, "tnsur_make: cannot write %s/%s\n", a[1].c_str(), name.c_str());
        return 1;
      }
    return 0;
  }
  int kind = 0;
  std::vector<int> dims;
  std::string weights = "zero", out;
  bool have_ys = false;
  double ys = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Every option takes a value, so a last word without one is an error.
    if (i + 1 >= a.size()) return usage();
    const std::string& v = a[i + 1];
    if (a[i] == "--kind") {
      if (!parse_int(v, &kind)) return usage();
    } else if (a[i] == "--dims") {
      std::size_t p = 0;
      // The test is <= so that a trailing comma gives one more, empty piece, which parse_int
      // refuses: "5,16," ends in usage.
      while (p <= v.size()) {
        const std::size_t q = v.find(',', p);
        int d = 0;
        if (!parse_int(v.substr(p, q == std::string::npos ? std::string::npos : q - p), &d)) return usage();
        dims.push_back(d);
        if (q == std::string::npos) break;
        p = q + 1;
      }
    } else if (a[i] == "--weights") {
      if (v != "zero" && v != "pattern") return usage();
      weights = v;
    } else if (a[i] == "--ys") {
      char* end = nullptr;
      ys = std::strtod(v.c_str(), &end);
      if (v.empty() || *end != 0) return usage();
      have_ys = true;
    } else if (a[i] == "--out") {
      out = v;
    } else {
      return usage();
    }
    ++i;
  }
  // kind starts at 0, so leaving out --kind is caught here as well.
  if (kind < 1 || kind > 7 || out.empty()) return usage();
  tn::tnsur::Spec s = tn::tnsur::default_spec(kind);
  if (!dims.empty()) {
    const std::vector<int> def = tn::tnsur::default_dims(kind);
    // Only the inner widths are free; the first and last must be those of the kind. For kind 3,
    // 5,8,1 passes and 6,8,1 does not.
    if (dims.size() < 2 || dims.size() > 8 || dims.front() != def.front() || dims.back() != def.back())
      return usage();
    for (int d : dims)
      if (d < 1 || d > 65536) return usage();
    s.dims = dims;
  }
  if (have_ys) s.ys = ys;
  // Must follow the change of dims, because default_spec sized the arrays for the default widths.
  tn::tnsur::fill(s, weights == "pattern" ? tn::tnsur::Weights::Pattern : tn::tnsur::Weights::Zero);
  struct stat sb;
  if (::stat(out.c_str(), &sb) == 0) {
    std::fprintf(stderr, "tnsur_make: %s exists; not overwritten\n", out.c_str());
    return 1;
  }
  const std::vector<uint8_t> bytes = tn::tnsur::write(s);
  // The exclusive open also covers a file that appears after the stat above.
  if (!write_file(out, bytes, true)) {
    std::fprintf(stderr, "tnsur_make: cannot write %s\n", out.c_str());
    return 1;
  }
  tn_surrogate* m = nullptr;
  // The reader has the last word on values not checked above: --ys 0 parses as a number and is
  // refused here.
  if (tn_surrogate_load_mem(bytes.data(), static_cast<int64_t>(bytes.size()), &m) != 0) {
    std::fprintf(stderr, "tnsur_make: %s\n", tn_last_error());
    return 1;
  }
  char sha[65];
  tn_surrogate_info(m, nullptr, nullptr, nullptr, sha);
  tn_surrogate_free(m);
  std::printf("weights_sha256 %s\n", sha);
  return 0;
}
