// Stream state tables and the update, peek and clone rules. Every failing path leaves the stream as it
// was; state tables are TaBuffer (an absurd series count becomes an out-of-memory answer, never an
// exception).
#include "stream.h"

#include "frame.h"
#include "nan.h"
#include "slots.h"

// Runs one indicator over nsym independent series, holding an opaque state per series that is
// reached only through the definition's slots. Create and clone build a complete stream before
// publishing it, and destroy undoes a partial one. Update and peek share the same path, binding
// the columns, checking the ticks and then advancing every series; update works on the live states
// and peek on scratch copies. Since bars moves only after an update, a peek shows what an update
// with the same row would return.
struct TaStream {
  const tn::ta::TaFunctionDef* def;
  tn::ta::TaParams params;
  int64_t nsym;
  int64_t scale;
  // Rows taken by update; compared with lookback to decide whether outputs are still masked.
  int64_t bars;
  int32_t lookback;
  tn::ta::TaBuffer<void*> states;
  // Empty until the first peek, then kept and refilled by later ones.
  tn::ta::TaBuffer<void*> scratch;
};

namespace tn::ta {

namespace {

// Every integer up to 2^52 is exact in a double, so converting the scale to double loses nothing.
constexpr int64_t kMaxScale = int64_t{1} << 52;

void release_states(const TaFunctionDef* def, TaBuffer<void*>* b) noexcept {
  // The states go first because the array holds the pointers needed to free them.
  for (int64_t i = 0; i < b->len; ++i) def->slots.free(b->data[i]);
  b->release();
}

void destroy(TaStream* s) noexcept {
  release_states(s->def, &s->states);
  release_states(s->def, &s->scratch);
  // The object was built by placement new in ta_calloc memory, so its destructor is called by hand
  // and the memory goes back through ta_free, not delete.
  s->~TaStream();
  ta_free(s);
}

TaStream* new_stream() noexcept {
  void* mem = ta_calloc(1, sizeof(TaStream));
  // def is null in the new stream, so callers set it before creating states, which destroy frees
  // through it.
  return mem ? new (mem) TaStream{} : nullptr;
}

bool row_ticks_ok(int32_t mask, const TaBoundColumns& in, int64_t n) noexcept {
  const int64_t* masked[] = {in.open, in.high, in.low, in.close, in.volume, in.bid, in.ask, in.bid_size, in.ask_size};
  const int32_t bits[] = {kInOpen, kInHigh, kInLow, kInClose, kInVolume, kInBid, kInAsk, kInBidSize, kInAskSize};
  // All series are checked before any state moves, so a bad tick in the last one cannot leave the
  // earlier ones a bar ahead. Masked columns count only if the function asks for them and they are
  // bound; x0 and x1 are checked whenever bound.
  for (int64_t i = 0; i < n; ++i) {
    for (int c = 0; c < 9; ++c) {
      if ((mask & bits[c]) && masked[c] && !ta_tick_ok(masked[c][i])) return false;
    }
    if (in.x0 && !ta_tick_ok(in.x0[i])) return false;
    if (in.x1 && !ta_tick_ok(in.x1[i])) return false;
  }
  return true;
}

void fill_series_row(const TaBoundColumns& in, int64_t i, int32_t session, TaRow* r) noexcept {
  *r = TaRow{};
  // The row was just cleared, so an unbound column reads as 0 and not as the previous series'
  // value.
  if (in.open) r->open = in.open[i];
  if (in.high) r->high = in.high[i];
  if (in.low) r->low = in.low[i];
  if (in.close) r->close = in.close[i];
  if (in.volume) r->volume = in.volume[i];
  if (in.x0) r->x0 = in.x0[i];
  if (in.x1) r->x1 = in.x1[i];
  if (in.bid) r->bid = in.bid[i];
  if (in.ask) r->ask = in.ask[i];
  if (in.bid_size) r->bid_size = in.bid_size[i];
  if (in.ask_size) r->ask_size = in.ask_size[i];
  if (in.real0) r->real0 = in.real0[i];
  if (in.real1) r->real1 = in.real1[i];
  if (in.periods) r->periods = in.periods[i];
  r->session = session;
}

// Binding and the tick check shared by update and peek; 0 or the failure.
int32_t prepare(TaStream* s, const TaInputColumns* row, const char* ticks_message, TaBoundColumns* in) noexcept {
  int32_t rc = ta_bind_inputs(s->def, row, in);
  if (rc != 0) return rc;
  in->x1_shared = 0;
  if (!row_ticks_ok(s->def->inputs, *in, s->nsym)) return tn::set_last_error(TN_ERR_BAD_ARG, ticks_message);
  return 0;
}

void advance(TaStream* s, void* const* states, const TaBoundColumns& in, int32_t session, double* out) noexcept {
  const TaFunctionDef* def = s->def;
  TaRow r;
  double tmp[kTaMaxOutputs];
  // Tested against the count before this row: with a lookback of 3, bars 0, 1 and 2 are masked and
  // the fourth row is the first shown. The states are updated during warm-up all the same.
  bool warm = s->bars < s->lookback;
  for (int64_t i = 0; i < s->nsym; ++i) {
    fill_series_row(in, i, session, &r);
    // Cleared for each series so that an output the update leaves alone does not carry over from
    // the series before.
    tmp[0] = tmp[1] = tmp[2] = tmp[3] = 0.0;
    def->slots.update(states[i], &r, tmp);
    // Outputs are stored one after another, each nsym long: with 3 series, output 1 of series 2
    // lands at 1·3 + 2 = 5.
    for (int32_t k = 0; k < def->noutputs; ++k) out[k * s->nsym + i] = warm ? quiet_nan() : tmp[k];
  }
  tn::canon_nan_array(out, def->noutputs * s->nsym);
}

}  // namespace

int32_t ta_stream_create(const TaFunctionDef* def, int64_t nsym, int64_t scale, const double* params,
                         int32_t nparams, TaStream** out) noexcept {
  if (def == nullptr || scale < 1 || scale > kMaxScale || nsym < 1 || out == nullptr) {
    return tn::set_last_error(TN_ERR_BAD_ARG, "ta_stream_create: bad argument");
  }
  if (def->placeholder) return ta_fail_placeholder(def);
  // Bit 0 of flags marks functions that can run bar by bar.
  if ((def->flags & 1) == 0) return tn::set_last_error(TN_ERR_BAD_ARG, def->name, "has no streaming form (it looks ahead)");
  TaParams p;
  int32_t rc = ta_parse_params(def, params, nparams, &p);
  if (rc != 0) return rc;
  TaStream* s = new_stream();
  if (s == nullptr) return tn::set_last_error(TN_ERR_NO_MEMORY, "ta_stream_create: out of memory");
  s->def = def;
  s->params = p;
  s->nsym = nsym;
  s->scale = scale;
  s->bars = 0;
  // Lookback and create are given the stream's own copy of the parameters, so that copy is stored
  // first.
  s->lookback = def->slots.lookback(&s->params);
  if (!s->states.allocate(nsym)) {
    destroy(s);
    return tn::set_last_error(TN_ERR_NO_MEMORY, "ta_stream_create: out of memory");
  }
  for (int64_t i = 0; i < nsym; ++i) {
    s->states.data[i] = def->slots.create(&s->params, scale);
    if (s->states.data[i] == nullptr) {
      // Frees the states made so far; the caller's out pointer is not written on any failing path.
      destroy(s);
      return tn::set_last_error(TN_ERR_NO_MEMORY, "ta_stream_create: out of memory");
    }
  }
  *out = s;
  tn::clear_last_error();
  return 0;
}

int32_t ta_stream_update(TaStream* s, const TaInputColumns* row, double* out) noexcept {
  if (s == nullptr || row == nullptr || out == nullptr) {
    return tn::set_last_error(TN_ERR_BAD_ARG, "ta_stream_update: NULL argument");
  }
  TaBoundColumns in;
  int32_t rc = prepare(s, row, "ta_stream_update: |ticks| must be below 2^46", &in);
  if (rc != 0) return rc;
  advance(s, s->states.data, in, row->session ? *row->session : 0, out);
  // Counted after advance, which needs the number of earlier rows for its warm-up test.
  s->bars += 1;
  return 0;
}

int32_t ta_stream_peek(TaStream* s, const TaInputColumns* row, double* out) noexcept {
  if (s == nullptr || row == nullptr || out == nullptr) {
    return tn::set_last_error(TN_ERR_BAD_ARG, "ta_stream_peek: NULL argument");
  }
  TaBoundColumns in;
  int32_t rc = prepare(s, row, "ta_stream_peek: |ticks| must be below 2^46", &in);
  if (rc != 0) return rc;
  const TaSlots& slots = s->def->slots;
  if (s->scratch.len == 0) {
    // The clones are collected in a local buffer, so a failure halfway leaves scratch empty and
    // the next peek starts over.
    TaBuffer<void*> made;
    if (!made.allocate(s->nsym)) return tn::set_last_error(TN_ERR_NO_MEMORY, "ta_stream_peek: out of memory");
    for (int64_t i = 0; i < s->nsym; ++i) {
      made.data[i] = slots.clone(s->states.data[i]);
      if (made.data[i] == nullptr) {
        release_states(s->def, &made);
        return tn::set_last_error(TN_ERR_NO_MEMORY, "ta_stream_peek: out of memory");
      }
    }
    // Ownership of the clones passes to scratch; made is not released after this point.
    s->scratch = made;
  } else {
    for (int64_t i = 0; i < s->nsym; ++i) {
      // Each peek overwrites the scratch states with the live ones, which wipes out the bar the
      // previous peek applied to them.
      if (slots.copy(s->scratch.data[i], s->states.data[i]) != 0) {
        return tn::set_last_error(TN_ERR_NO_MEMORY, "ta_stream_peek: out of memory");
      }
    }
  }
  // bars is left alone, so repeated peeks see the same warm-up state.
  advance(s, s->scratch.data, in, row->session ? *row->session : 0, out);
  tn::clear_last_error();
  return 0;
}

int32_t ta_stream_clone(const TaStream* s, TaStream** out) noexcept {
  if (s == nullptr || out == nullptr) return tn::set_last_error(TN_ERR_BAD_ARG, "ta_stream_clone: NULL argument");
  TaStream* c = new_stream();
  if (c == nullptr) return tn::set_last_error(TN_ERR_NO_MEMORY, "ta_stream_clone: out of memory");
  c->def = s->def;
  c->params = s->params;
  c->nsym = s->nsym;
  c->scale = s->scale;
  // Copying the count lets the clone resume at the same point of the warm-up. Scratch is not
  // copied; the clone makes its own on its first peek.
  c->bars = s->bars;
  c->lookback = s->lookback;
  if (!c->states.allocate(s->nsym)) {
    destroy(c);
    return tn::set_last_error(TN_ERR_NO_MEMORY, "ta_stream_clone: out of memory");
  }
  for (int64_t i = 0; i < s->nsym; ++i) {
    c->states.data[i] = s->def->slots.clone(s->states.data[i]);
    if (c->states.data[i] == nullptr) {
      destroy(c);
      return tn::set_last_error(TN_ERR_NO_MEMORY, "ta_stream_clone: out of memory");
    }
  }
  *out = c;
  tn::clear_last_error();
  return 0;
}

int32_t ta_stream_nout(const TaStream* s) noexcept { return s ? s->def->noutputs : 0; }

void ta_stream_free(TaStream* s) noexcept {
  if (s != nullptr) destroy(s);
}

}  // namespace tn::ta
