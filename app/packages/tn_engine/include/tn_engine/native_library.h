// The opened native library and its exports, each typed from the C declarations so that a changed
// signature fails to compile.
#pragma once

#include <filesystem>
#include <string>

#include "tn_engine/pending_exports.h"

namespace tn {

struct Exports {
  // Frame (required).
  decltype(&tn_version) version = nullptr;
  decltype(&tn_abi_version) abiVersion = nullptr;
  decltype(&tn_last_error) lastError = nullptr;
  decltype(&tn_cpu_path) cpuPath = nullptr;
  // Certificates (required).
  decltype(&tn_cert_begin) certBegin = nullptr;
  decltype(&tn_cert_end) certEnd = nullptr;
  decltype(&tn_cert_abort) certAbort = nullptr;
  decltype(&tn_cert_load_key_from_memory) certLoadKeyFromMemory = nullptr;
  decltype(&tn_cert_verify_signature) certVerifySignature = nullptr;
  // European (required).
  decltype(&tn_iv_european_spot) ivEuropeanSpot = nullptr;
  decltype(&tn_greeks_named_count) greeksNamedCount = nullptr;
  decltype(&tn_greeks_named_name) greeksNamedName = nullptr;
  decltype(&tn_greeks_european_named) greeksEuropeanNamed = nullptr;
  decltype(&tn_greeks_ncoef) greeksNcoef = nullptr;
  decltype(&tn_greeks_monomial) greeksMonomial = nullptr;
  decltype(&tn_greeks_european) greeksEuropean = nullptr;
  decltype(&tn_greeks_american_named) greeksAmericanNamed = nullptr;
  // American (optional).
  decltype(&tn_iv_american) ivAmerican = nullptr;
  decltype(&tn_price_american) priceAmerican = nullptr;
  decltype(&tn_greeks_american_alo) greeksAmericanAlo = nullptr;
  // Surfaces (optional).
  decltype(&tn_surface_fit_svi) surfaceFitSvi = nullptr;
  decltype(&tn_svi_calendar_violations) sviCalendarViolations = nullptr;
  decltype(&tn_surface_fit_ssvi) surfaceFitSsvi = nullptr;
  // Exposure (optional).
  decltype(&tn_gex_exposure) gexExposure = nullptr;
  // Exact indicators (optional).
  decltype(&tn_indicators_rolling_var) indicatorsRollingVar = nullptr;
};

// A dlopen handle, closed on destruction. The library is linked -z nodelete, so closing never unmaps code
// that its pool threads still run.
class NativeLibrary {
 public:
  // Opens an absolute path with RTLD_NOW | RTLD_LOCAL and binds every export; throws EngineException
  // (-10 cannot be opened or wrong interface version, -11 a required export is missing).
  explicit NativeLibrary(const std::filesystem::path& absolutePath);
  ~NativeLibrary();
  NativeLibrary(const NativeLibrary&) = delete;
  NativeLibrary& operator=(const NativeLibrary&) = delete;

  void* handle() const { return handle_; }
  void* symbol(const char* name) const;
  const Exports& exports() const { return x_; }

 private:
  void* handle_ = nullptr;
  Exports x_;
};

}  // namespace tn
