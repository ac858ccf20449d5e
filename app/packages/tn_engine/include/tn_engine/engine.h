// Engine: the bound native library, called synchronously on the calling thread. Every native call and the
// read of its last error happen on that thread; buffers are App-owned vectors.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tn_core/models.h"
#include "tn_engine/engine_error.h"
#include "tn_engine/native_library.h"
#include "tn_engine/records.h"

namespace tn {

class Engine {
 public:
  // Opens the library at path (made absolute against the current directory first, so the loader never
  // searches its path list). Throws EngineException -10 or -11 with a sentence naming the path.
  static std::unique_ptr<Engine> open(const std::filesystem::path& path);

  const std::filesystem::path& path() const { return path_; }
  void* handle() const { return lib_->handle(); }
  void* symbol(const char* name) const { return lib_->symbol(name); }
  const Exports& exports() const { return lib_->exports(); }
  const std::string& version() const { return version_; }
  std::string cpuPath() const;
  bool has(Family family) const;

  std::vector<double> values(const OptionColumns& in, const std::vector<int32_t>& american) const;
  std::vector<double> probItm(const OptionColumns& in) const;
  NamedSeries greeksNamed(const OptionColumns& in, bool american) const;
  std::vector<double> impliedVol(const std::vector<double>& prices, const OptionColumns& in,
                                 bool american) const;
  Partials partials(const std::vector<Quote>& quotes, const std::vector<double>& vols) const;
  SviResult fitSvi(const std::vector<std::vector<double>>& k, const std::vector<std::vector<double>>& iv,
                   const std::vector<double>& T) const;
  SsviFit fitSsvi(const std::vector<std::vector<double>>& k, const std::vector<std::vector<double>>& iv,
                  const std::vector<double>& T) const;

  void certBegin(const std::string& label) const;
  std::string certEnd() const;
  void certAbort() const noexcept;
  KeyLoad loadCertKey(const std::filesystem::path& file) const;
  CertVerdict verifyCertificate(std::string_view text) const;

  // The names of a named set (0 European, 1 American) as the library reports them.
  std::vector<std::string> namedSet(int32_t set) const;

  // Throws EngineException(status, the calling thread's last-error text).
  [[noreturn]] void fail(int32_t status) const;
  // Throws the −11 text of an optional export: "This engine build has no <name>, which <what> needs. ...".
  [[noreturn]] static void missing(std::string_view exportName, std::string_view what, Family family);

 private:
  Engine(std::filesystem::path path, std::unique_ptr<NativeLibrary> lib);

  std::filesystem::path path_;
  std::unique_ptr<NativeLibrary> lib_;
  std::string version_;
};

// σ as both engines report it: NaN unless finite and above 0.
double normaliseSigma(double sigma);

// Pointer for a native call: never NULL, also for an empty list.
template <class T>
const T* nonNull(const std::vector<T>& v) {
  static const T kOne{};
  return v.empty() ? &kOne : v.data();
}
template <class T>
T* nonNull(std::vector<T>& v) {
  thread_local T scratch{};
  return v.empty() ? &scratch : v.data();
}

}  // namespace tn
