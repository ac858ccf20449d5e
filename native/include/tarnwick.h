/*
 * Tarnwick native analytics library: the exported C interface.
 *
 * Arrays are caller-owned pointers with a count; results go into caller-owned arrays. Every computation
 * returns a 32-bit status (0 success, negative failure) and keeps a per-thread message readable with
 * tn_last_error(). Every NaN the library writes is the quiet pattern 0x7ff8000000000000.
 */
#ifndef TARNWICK_H
#define TARNWICK_H

#include <stdint.h>

#if defined(TN_BUILDING_LIBRARY)
#define TN_API __attribute__((visibility("default")))
#else
#define TN_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Version of the exported interface; raised on any incompatible change. */
#define TN_ABI_VERSION 1

/* Status codes. */
#define TN_OK 0                /* success */
#define TN_ERR_NOT_ENDORSED (-1) /* a signing key that the certificate root does not endorse */
#define TN_ERR_BAD_ARG (-2)    /* bad argument */
#define TN_ERR_GPU (-3)        /* GPU module missing or failed */
#define TN_ERR_NO_MEMORY (-4)  /* out of memory */

/* ---- Frame ---------------------------------------------------------------------------------------- */

/* Project version text, static. */
TN_API const char* tn_version(void);
/* TN_ABI_VERSION of the built library. */
TN_API int32_t tn_abi_version(void);
/* The calling thread's last error text ("operation: reason"); never NULL; valid until the thread's next
 * call that sets or clears it. */
TN_API const char* tn_last_error(void);
/* Name of the active kernel row: "neon2x2" (four lanes) or "scalar". */
TN_API const char* tn_cpu_path(void);
/* Selects the kernel row by name ("neon2x2" or "scalar"); -2 for NULL or an unknown name. */
TN_API int32_t tn_set_cpu_path(const char* name);
/* n >= 1 caps the participants of every later parallel region; 0 removes the cap; -2 for n < 0. */
TN_API int32_t tn_set_threads(int32_t n);
/* Participants a call with thread limit 0 gets now: min(cap, pool size). */
TN_API int32_t tn_get_threads(void);
/* SHA-256 of len bytes as 64 lowercase hex digits and a NUL (65 bytes) in hex_out. */
TN_API int32_t tn_sha256(const void* data, int64_t len, char* hex_out);

/* ---- Early exercise under discrete cash dividends ---------------------------------------------------
 * Batches of n options, each with its own dividend schedule in compressed rows: option i owns entries
 * div_offsets[i] .. div_offsets[i+1]-1 of div_t (ex-date, years from now) and div_amount (cash per share),
 * in listed order. steps: lattice time steps, 3..100000. An option that cannot be evaluated gets NaN
 * outputs (should = -1); the call still returns 0. -2 for bad arguments, -4 when memory runs out (all
 * outputs NaN then). */

/* out: five values per option (exercise, hold, boundary, value, delta); should: 1 exercise, 0 hold, -1 not
 * evaluated. d_ovn may be NULL (no call is evaluated then); div_t/div_amount may be NULL when there are no
 * dividends. */
TN_API int32_t tn_exercise_decision(int64_t n, const double* S, const double* K, const double* sigma,
                                    const double* r, const double* T, const int32_t* is_call, const double* h,
                                    const double* d_ovn, const int64_t* div_offsets, const double* div_t,
                                    const double* div_amount, int32_t steps, double* out, int32_t* should);
/* American value and delta (delta may be NULL); div_offsets may be NULL (no dividends). */
TN_API int32_t tn_exercise_value(int64_t n, const double* S, const double* K, const double* sigma,
                                 const double* r, const double* T, const int32_t* is_call,
                                 const int64_t* div_offsets, const double* div_t, const double* div_amount,
                                 int32_t steps, double* value, double* delta);
/* Volatility in (0.01, 3) at which the American value equals price, by iters (1..60) bisection rounds;
 * NaN where none. */
TN_API int32_t tn_exercise_iv(int64_t n, const double* price, const double* S, const double* K, const double* r,
                              const double* T, const int32_t* is_call, const int64_t* div_offsets,
                              const double* div_t, const double* div_amount, int32_t steps, int32_t iters,
                              double* sigma);

#ifdef __cplusplus
}
#endif

#endif /* TARNWICK_H */
