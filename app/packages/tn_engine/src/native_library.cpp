/*
 * Opens the engine with dlopen and fills the function table x_ from its exports. Construction
 * either completes or throws an EngineException: for a failed open, a different interface version
 * or an absent required export. Optional exports may stay null, so their slots need a test before
 * use. Pointers taken from the library must not outlive this object, whose destructor closes the
 * handle.
 */
#include "tn_engine/native_library.h"

#include <dlfcn.h>

#include "tn_engine/engine_error.h"

namespace tn {

namespace {

template <class F>
void bind(void* handle, F& slot, const char* name) {
  // An absent name gives a null slot, not an error; the caller decides whether that matters.
  slot = reinterpret_cast<F>(dlsym(handle, name));
}

}  // namespace

NativeLibrary::NativeLibrary(const std::filesystem::path& path) {
  const std::string where = path.string();
  dlerror();
  handle_ = dlopen(where.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* err = dlerror();
    throw EngineException(kEngineUnusable,
                          "The Tarnwick engine could not be opened from " + where + " (" +
                              utf8Lossy(err != nullptr ? err : "unknown loader error") +
                              "). Set TARNWICK_LIB to the library's path, or reinstall Tarnwick.");
  }
  // The destructor does not run when the constructor throws, so the handle has to be closed here
  // first.
  const auto missing = [&](const char* name) {
    dlclose(handle_);
    handle_ = nullptr;
    throw EngineException(kEngineNoExport, "The Tarnwick engine at " + where + " has no " + name +
                                               ". Install a complete engine build.");
  };
// TN_REQUIRE(version, tn_version) looks up "tn_version" into x_.version, and the same identifier
// appears in the error text.
#define TN_REQUIRE(slot, name)   \
  bind(handle_, x_.slot, #name); \
  if (x_.slot == nullptr) missing(#name)

  // These four precede the version test, so an engine of another version that lacks a later export
  // is reported as a mismatch, not as incomplete.
  TN_REQUIRE(version, tn_version);
  TN_REQUIRE(abiVersion, tn_abi_version);
  TN_REQUIRE(lastError, tn_last_error);
  TN_REQUIRE(cpuPath, tn_cpu_path);
  const int32_t abi = x_.abiVersion();
  if (abi != TN_ABI_VERSION) {
    dlclose(handle_);
    handle_ = nullptr;
    throw EngineException(kEngineUnusable, "The Tarnwick engine at " + where + " has interface version " +
                                               std::to_string(abi) + "; this Tarnwick needs version " +
                                               std::to_string(TN_ABI_VERSION) +
                                               ". Install the matching engine.");
  }
  TN_REQUIRE(certBegin, tn_cert_begin);
  TN_REQUIRE(certEnd, tn_cert_end);
  TN_REQUIRE(certAbort, tn_cert_abort);
  TN_REQUIRE(certLoadKeyFromMemory, tn_cert_load_key_from_memory);
  TN_REQUIRE(certVerifySignature, tn_cert_verify_signature);
  TN_REQUIRE(ivEuropeanSpot, tn_iv_european_spot);
  TN_REQUIRE(greeksNamedCount, tn_greeks_named_count);
  TN_REQUIRE(greeksNamedName, tn_greeks_named_name);
  TN_REQUIRE(greeksEuropeanNamed, tn_greeks_european_named);
  TN_REQUIRE(greeksNcoef, tn_greeks_ncoef);
  TN_REQUIRE(greeksMonomial, tn_greeks_monomial);
  TN_REQUIRE(greeksEuropean, tn_greeks_european);
  TN_REQUIRE(greeksAmericanNamed, tn_greeks_american_named);
#undef TN_REQUIRE

  // No null test follows these: an engine without them still opens.
  bind(handle_, x_.ivAmerican, "tn_iv_american");
  bind(handle_, x_.priceAmerican, "tn_price_american");
  bind(handle_, x_.greeksAmericanAlo, "tn_greeks_american_alo");
  bind(handle_, x_.surfaceFitSvi, "tn_surface_fit_svi");
  bind(handle_, x_.sviCalendarViolations, "tn_svi_calendar_violations");
  bind(handle_, x_.surfaceFitSsvi, "tn_surface_fit_ssvi");
  bind(handle_, x_.gexExposure, "tn_gex_exposure");
  bind(handle_, x_.indicatorsRollingVar, "tn_indicators_rolling_var");
}

NativeLibrary::~NativeLibrary() {
  if (handle_ != nullptr) dlclose(handle_);
}

void* NativeLibrary::symbol(const char* name) const {
  return handle_ == nullptr ? nullptr : dlsym(handle_, name);
}

}  // namespace tn
