// The tn_ta_* exports: catalogue queries, lookback, batch call and streams. Each reads the active CPU path
// once, takes its catalogue instance and runs inside tn::guard.
#include <cstddef>
#include <cstring>

#include "catalogue.h"
#include "frame.h"
#include "stream.h"

namespace tn::ta {
namespace {

// Opens the indicator catalogue to C callers, who find an id by name, read the records that
// describe it, and then run it over whole columns or row by row through a stream. ta_entry turns
// an id into its catalogue entry, and null stands for a bad id. Parameter parsing and calculation
// are left to ta_parse_params, ta_call_def and the ta_stream functions. A stream comes from create
// or clone and is given back through tn_ta_stream_free.
static_assert(sizeof(IndShape) == 32);
// Callers of the C interface depend on these sizes and offsets, so a moved or resized field has to
// stop the build here instead of shifting their data.
static_assert(sizeof(TaInputColumns) == 128 && offsetof(TaInputColumns, real0) == 56 &&
              offsetof(TaInputColumns, bid) == 80 && offsetof(TaInputColumns, session) == 112 &&
              offsetof(TaInputColumns, x1_shared) == 120);
static_assert(sizeof(TaInfoRecord) == 72 && offsetof(TaInfoRecord, name) == 8 && offsetof(TaInfoRecord, inputs) == 32 &&
              offsetof(TaInfoRecord, flags) == 48 && offsetof(TaInfoRecord, reserved) == 52);
static_assert(sizeof(TaParamRecord) == 48 && offsetof(TaParamRecord, def) == 16 && offsetof(TaParamRecord, max) == 32);
static_assert(sizeof(TaOutputRecord) == 24 && offsetof(TaOutputRecord, kind) == 8);

// Changes ASCII letters only and does not depend on the locale.
inline char upper(char c) noexcept { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The terminator is compared like any other character, so the loop never runs past the shorter
// name: ROC against ROCP ends at the fourth position with false, while rsi matches RSI.
bool same_name(const char* a, const char* b) noexcept {
  for (;; ++a, ++b) {
    if (upper(*a) != upper(*b)) return false;
    if (*a == '\0') return true;
  }
}

}  // namespace
}  // namespace tn::ta

using namespace tn::ta;

extern "C" {

TN_API int32_t tn_ta_count(void) {
  return tn::guard("ta_count", [] { return ta_catalogue()->count; });
}

TN_API int32_t tn_ta_info(int32_t id, TaInfoRecord* out) {
  return tn::guard("ta_info", [&] {
    const TaFunctionDef* e = ta_entry(ta_catalogue(), id);
    if (e == nullptr || out == nullptr) return tn::set_last_error(TN_ERR_BAD_ARG, "ta_info: bad id");
    // Clears the reserved field and any padding too, so the caller gets no leftover bytes.
    std::memset(static_cast<void*>(out), 0, sizeof(*out));
    out->id = id;
    // The strings are handed out as the catalogue's own pointers, so the caller must not free
    // them.
    out->name = e->name;
    out->group = e->group;
    out->description = e->description;
    out->inputs = e->inputs;
    out->nparams = e->nparams;
    out->noutputs = e->noutputs;
    out->exactness = e->exactness;
    out->flags = e->flags;
    return 0;
  });
}

TN_API int32_t tn_ta_param(int32_t id, int32_t index, TaParamRecord* out) {
  return tn::guard("ta_param", [&] {
    const TaFunctionDef* e = ta_entry(ta_catalogue(), id);
    // nparams bounds the index before params is read; an entry without parameters refuses every
    // index.
    if (e == nullptr || out == nullptr || index < 0 || index >= e->nparams) {
      return tn::set_last_error(TN_ERR_BAD_ARG, "ta_param: bad id or index");
    }
    std::memset(static_cast<void*>(out), 0, sizeof(*out));
    const TaParamDef& d = e->params[index];
    out->name = d.name;
    out->kind = d.kind;
    out->def = d.def;
    out->min = d.min;
    out->max = d.max;
    return 0;
  });
}

TN_API int32_t tn_ta_output(int32_t id, int32_t index, TaOutputRecord* out) {
  return tn::guard("ta_output", [&] {
    const TaFunctionDef* e = ta_entry(ta_catalogue(), id);
    if (e == nullptr || out == nullptr || index < 0 || index >= e->noutputs) {
      return tn::set_last_error(TN_ERR_BAD_ARG, "ta_output: bad id or index");
    }
    std::memset(static_cast<void*>(out), 0, sizeof(*out));
    out->name = e->outputs[index].name;
    out->kind = e->outputs[index].kind;
    return 0;
  });
}

// Returns the position in the catalogue, or -1 for a null or unknown name. The -1 is an answer and
// sets no error message here.
TN_API int32_t tn_ta_find(const char* name) {
  return tn::guard("ta_find", [&] {
    if (name == nullptr) return -1;
    const TaCatalogue* c = ta_catalogue();
    for (int32_t i = 0; i < c->count; ++i) {
      if (same_name(name, c->entries[i].name)) return i;
    }
    return -1;
  });
}

TN_API int32_t tn_ta_lookback(int32_t id, const double* params, int32_t nparams, int32_t* out) {
  return tn::guard("ta_lookback", [&] {
    const TaFunctionDef* e = ta_entry(ta_catalogue(), id);
    if (e == nullptr || out == nullptr) return tn::set_last_error(TN_ERR_BAD_ARG, "ta_lookback: bad id");
    // Placeholders are refused before the parameters are parsed, so they report the same failure
    // whatever values come with them.
    if (e->placeholder) return ta_fail_placeholder(e);
    TaParams p;
    int32_t rc = ta_parse_params(e, params, nparams, &p);
    if (rc != 0) return rc;
    *out = e->slots.lookback(&p);
    tn::clear_last_error();
    return 0;
  });
}

TN_API int32_t tn_ta_call(int32_t id, const IndShape* shape, const TaInputColumns* inputs, const double* params,
                          int32_t nparams, double** outputs) {
  return tn::guard("ta_call", [&] {
    const TaCatalogue* c = ta_catalogue();
    const TaFunctionDef* e = ta_entry(c, id);
    if (e == nullptr) return tn::set_last_error(TN_ERR_BAD_ARG, "ta_call: bad id");
    // The entry and the path come from the same catalogue pointer, so they cannot belong to
    // different instances. Shape, columns and outputs go on unchecked to ta_call_def.
    return ta_call_def(e, c->path, shape, inputs, params, nparams, outputs);
  });
}

TN_API int32_t tn_ta_stream_create(int32_t id, int64_t nsym, int64_t scale, const double* params, int32_t nparams,
                                   TaStream** out) {
  return tn::guard("ta_stream_create", [&] {
    // The looked-up entry is passed on without a test here, so a bad id has to be refused inside
    // ta_stream_create.
    return ta_stream_create(ta_entry(ta_catalogue(), id), nsym, scale, params, nparams, out);
  });
}

TN_API int32_t tn_ta_stream_update(TaStream* s, const TaInputColumns* row, double* out) {
  return tn::guard("ta_stream_update", [&] { return ta_stream_update(s, row, out); });
}

// Takes the stream as non-const, unlike clone and nout, so the signature does not promise that it
// stays untouched during the call.
TN_API int32_t tn_ta_stream_peek(TaStream* s, const TaInputColumns* row, double* out) {
  return tn::guard("ta_stream_peek", [&] { return ta_stream_peek(s, row, out); });
}

TN_API int32_t tn_ta_stream_clone(const TaStream* s, TaStream** out) {
  return tn::guard("ta_stream_clone", [&] { return ta_stream_clone(s, out); });
}

TN_API int32_t tn_ta_stream_nout(const TaStream* s) {
  return tn::guard("ta_stream_nout", [&] { return ta_stream_nout(s); });
}

// Called without tn::guard and without a status, so ta_stream_free itself must not let an
// exception out.
TN_API void tn_ta_stream_free(TaStream* s) { ta_stream_free(s); }

}  // extern "C"
