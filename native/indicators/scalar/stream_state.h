// The state behind one exact-indicator stream of the scalar row: the header, the per-series records of the
// kind and the ring blocks they share. Created by slot 1, advanced by slot 2, freed by slot 3.
#pragma once

#include <cstdint>

namespace tn::ind {

struct IndStreamState {
  int32_t kind;
  int64_t nsym;
  int64_t nrec;
  int64_t scale;
  int32_t p[4];
  double r[4];
  void* series;
  void* series2;
  void* block_a;
  void* block_b;
  void* block_c;
  int64_t session_bars;  // per-session VWAP: bars of the current session so far
  int32_t session_id;
  int32_t in_session;
};

// True when a per-session VWAP stream's current session would reach 2^39 bars with this bar.
bool ind_stream_session_full(const IndStreamState* state, int32_t session) noexcept;

}  // namespace tn::ind
