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
#define TN_OK 0                  /* success */
#define TN_ERR_NOT_ENDORSED (-1) /* a signing key that the certificate root does not endorse */
#define TN_ERR_BAD_ARG (-2)      /* bad argument */
#define TN_ERR_GPU (-3)          /* GPU module missing or failed */
#define TN_ERR_NO_MEMORY (-4)    /* out of memory */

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

/* ---- Result certificates --------------------------------------------------------------------------- */

/* Starts recording the calling thread's calls under a label (an unfinished recording is discarded). Loads
 * TARNWICK_CERT_KEY at the first begin when no key was loaded; while that load has failed and no explicit load
 * has succeeded, returns its status (-1 or -2) and starts nothing. */
TN_API int32_t tn_cert_begin(const char* label);
/* Ends the thread's recording; *json_out is the certificate text (signed when a key is loaded), owned by the
 * library and valid until the thread's next tn_cert_begin, tn_cert_end or tn_cert_abort, or its exit. -2 without
 * a recording, -4 when memory ran out while recording or building (then *json_out is NULL). */
TN_API int32_t tn_cert_end(const char** json_out);
/* Discards the thread's recording and its last certificate text; always 0. */
TN_API int32_t tn_cert_abort(void);
/* Loads the process-wide signing key from a key file or from key text ("tarnwick-certkey-1" format); -1 when
 * the certificate root does not endorse it, -2 for unreadable or malformed text. A failure keeps the previous
 * key. */
TN_API int32_t tn_cert_load_key(const char* path);
TN_API int32_t tn_cert_load_key_from_memory(const char* text, int64_t len);
/* Verifies a certificate: 0 when its signature and the root's endorsement of its key verify, -1 when only the
 * signature does, -2 otherwise. Writes {"signature_valid":..,"key_endorsed_by_root":..,"signer_key":"..",
 * "result_digest":".."} into details (details_cap bytes, NUL-terminated; "{}" or the empty text when it does
 * not fit; details may be NULL when details_cap is 0). */
TN_API int32_t tn_cert_verify_signature(const char* text, char* details, int32_t details_cap);

#ifdef __cplusplus
}
#endif

#endif /* TARNWICK_H */
