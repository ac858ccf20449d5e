// Tiny stand-ins for faulty engine builds, built only for the tests:
//   TN_FAKE_ABI       the value tn_abi_version returns
//   TN_FAKE_COMPLETE  every required export (stubs) plus a tn_gex_exposure that always fails and a
//                     tn_indicators_rolling_var that counts its calls and fails
#include <stdint.h>

#include "tarnwick.h"

namespace {
// Starts as an empty text, so tn_last_error has something readable to return before the first
// failure.
const char* g_last = "";
// Stores the pointer, not a copy, so text must outlive the call, as string literals do. Returning
// the status lets a stub record its text and fail in one statement.
int32_t fail(const char* text) {
  g_last = text;
  return -2;
}
}  // namespace

// For fake libraries built on these stubs: the text tn_last_error gives next (a static string).
int32_t tnFakeFail(int32_t status, const char* text) {
  // Unlike fail, this function has external linkage and lets the caller choose the status, so
  // other sources linked into a fake library can use it.
  g_last = text;
  return status;
}

extern "C" {

// This export and the next three are compiled into each variant, so even a build without the stubs
// below can be loaded and asked for its version.
TN_API const char* tn_version(void) {
  return "0.0.0-fake";
}
TN_API int32_t tn_abi_version(void) {
  // The value comes from the build definition; Engine::open refuses a library that reports 2 with
  // code -10.
  return TN_FAKE_ABI;
}
TN_API const char* tn_last_error(void) {
  return g_last;
}
TN_API const char* tn_cpu_path(void) {
  return "scalar";
}

#if TN_FAKE_COMPLETE
TN_API int32_t tn_cert_begin(const char*) {
  return fail("cert_begin: fake build");
}
TN_API int32_t tn_cert_end(const char**) {
  return fail("cert_end: fake build");
}
// Reports success and leaves the last text alone, so aborting after a failed call does not hide
// the first error.
TN_API int32_t tn_cert_abort(void) {
  return 0;
}
TN_API int32_t tn_cert_load_key_from_memory(const char*, int64_t) {
  return fail("cert_load_key: fake build");
}
TN_API int32_t tn_cert_verify_signature(const char*, char*, int32_t) {
  return fail("cert_verify: fake build");
}
// Like the other failing stubs, it returns before touching its arguments, so the output arrays
// keep whatever the caller had in them.
TN_API int32_t tn_iv_european_spot(int64_t, const double*, const double*, const double*, const double*,
                                   const double*, const double*, const int32_t*, double*, double*,
                                   const int32_t*) {
  return fail("iv_european_spot: fake build");
}
// The negative status comes back in place of a count, so a caller has to check the sign before
// using it as a size.
TN_API int32_t tn_greeks_named_count(int32_t) {
  return fail("greeks_named_count: fake build");
}
// Null is the only sign of failure here; no text is recorded, so tn_last_error still gives the
// earlier one.
TN_API const char* tn_greeks_named_name(int32_t, int32_t) {
  return nullptr;
}
TN_API int32_t tn_greeks_european_named(int64_t, const double*, const double*, const double*, const double*,
                                        const double*, const double*, const int32_t*, double*,
                                        const int32_t*) {
  return fail("greeks_european_named: fake build");
}
TN_API int32_t tn_greeks_american_named(int64_t, const double*, const double*, const double*, const double*,
                                        const double*, const double*, const int32_t*, double*,
                                        const int32_t*) {
  return fail("greeks_american_named: fake build");
}
TN_API int32_t tn_greeks_ncoef(int32_t, int32_t) {
  return fail("greeks_ncoef: fake build");
}
TN_API int32_t tn_greeks_monomial(int32_t, int32_t, int32_t, int32_t*) {
  return fail("greeks_monomial: fake build");
}
TN_API int32_t tn_greeks_european(int64_t, const double*, const double*, const double*, const double*,
                                  const double*, const double*, const int32_t*, int32_t, int32_t, double*) {
  return fail("greeks_european: fake build");
}
// The symbol exists, so opening the library succeeds and the failure appears only when an exposure
// is computed.
TN_API int32_t tn_gex_exposure(int64_t, double, const double*, const double*, const double*, const double*,
                               const double*, const double*, const double*, const int32_t*, int32_t,
                               const int32_t*, int32_t, double*, double*, double*) {
  return fail("tn_gex_exposure: this test build always fails");
}
// Counts calls since the library was loaded and is never reset, so a test should compare readings
// taken before and after the step it checks.
static int32_t g_rolling_var_calls = 0;
TN_API int32_t tn_indicators_rolling_var(const IndShape*, const int64_t*, int32_t, int32_t, double*, double*,
                                         double*) {
  ++g_rolling_var_calls;
  return fail("rolling_var: fake build");
}
TN_API int32_t tn_fake_rolling_var_calls(void) {
  return g_rolling_var_calls;
}
#endif

}  // extern "C"
