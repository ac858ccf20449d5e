// The stream exports: the handle, parameter defaults and checks, and the input screen of every update.
// The per-kind state and arithmetic belong to the row's slots 1 to 3, fixed at creation.
#include <cstdint>
#include <cstring>

#include "frame.h"
#include "kernel.h"
#include "scalar/stream_state.h"

struct IndStream {
  int32_t kind;
  int32_t nout;
  int64_t nsym;
  const tn::ind::IndKernel* row;
  tn::ind::IndStreamState* state;
};

namespace tn::ind {
namespace {

int32_t nout_of(int32_t kind) noexcept {
  static constexpr int32_t kTable[13] = {3, 3, 1, 1, 3, 2, 1, 3, 3, 3, 1, 1, 2};  // kinds 4..16
  if (kind >= 4 && kind <= 16) return kTable[kind - 4];
  return 1;
}

constexpr uint64_t kTickBound = uint64_t{1} << 46;

bool tick_ok(int64_t v) noexcept {
  const uint64_t u = static_cast<uint64_t>(v);
  return (v < 0 ? uint64_t{0} - u : u) < kTickBound;
}

bool column_ok(const int64_t* c, int64_t n) noexcept {
  for (int64_t i = 0; i < n; ++i) {
    if (!tick_ok(c[i])) return false;
  }
  return true;
}

}  // namespace
}  // namespace tn::ind

namespace ti = tn::ind;

extern "C" TN_API int32_t tn_indicators_stream_create(int32_t kind, int64_t nsym, int64_t scale,
                                                      const int32_t* iparams, int32_t niparams,
                                                      const double* rparams, int32_t nrparams, IndStream** out) {
  return tn::guard("stream", [&]() -> int32_t {
    if (static_cast<uint32_t>(nrparams) > 4 || static_cast<uint32_t>(niparams) > 4 || scale < 1 || nsym < 1 ||
        out == nullptr || (niparams > 0 && iparams == nullptr) || (nrparams > 0 && rparams == nullptr)) {
      return tn::set_last_error(TN_ERR_BAD_ARG, "stream: bad argument");
    }
    int32_t ip[4] = {0, 0, 0, 0};
    double rp[4] = {0, 0, 0, 0};
    for (int32_t i = 0; i < niparams; ++i) ip[i] = iparams[i];
    for (int32_t i = 0; i < nrparams; ++i) rp[i] = rparams[i];
    int32_t nwin = 1;
    switch (kind) {
      case ti::kBbands:
        if (nrparams < 2) rp[0] = rp[1] = 2.0;
        break;
      case ti::kMacd:
        if (niparams < 3) ip[0] = 12, ip[1] = 26, ip[2] = 9;
        nwin = 3;
        break;
      case ti::kStoch:
        if (niparams < 3) ip[0] = 5, ip[1] = 3, ip[2] = 3;
        nwin = 3;
        break;
      case ti::kKeltner:
        if (niparams < 2) ip[0] = 20, ip[1] = 10;
        if (nrparams < 1) rp[0] = 2.0;
        nwin = 2;
        break;
      case ti::kObv:
        ip[0] = 1;
        nwin = 0;
        break;
      case ti::kVwap:
        nwin = ip[0] == 0 ? 0 : 1;
        break;
      case ti::kRvClose:
        if (nrparams < 1) rp[0] = 98280.0;
        break;
      default:
        break;
    }
    for (int32_t i = 0; i < nwin; ++i) {
      if (ip[i] < 1 || ip[i] > 65536) return tn::set_last_error(TN_ERR_BAD_ARG, "stream: window must be in [1, 65536]");
    }
    if (kind == ti::kRollingVar) {
      if (static_cast<uint32_t>(ip[1]) > 1) return tn::set_last_error(TN_ERR_BAD_ARG, "stream: ddof must be 0 or 1");
      if (ip[1] == 1 && ip[0] < 2) return tn::set_last_error(TN_ERR_BAD_ARG, "stream: ddof 1 needs w >= 2");
    }
    if (kind == ti::kRvClose && !(rp[0] > 0)) return tn::set_last_error(TN_ERR_BAD_ARG, "stream: annual > 0");
    const ti::IndKernel* row = ti::ind_variant_for_kind(0);
    ti::IndStreamState* state = nullptr;
    const int32_t st = row->stream_new(kind, nsym, scale, ip, rp, &state);
    if (st == 1) return tn::set_last_error(TN_ERR_BAD_ARG, "stream: unsupported kind");
    if (st != 0) return tn::set_last_error(TN_ERR_NO_MEMORY, "stream: out of memory");
    auto* s = static_cast<IndStream*>(tn::xmalloc(sizeof(IndStream)));
    if (s == nullptr) {
      row->stream_free(state);
      return tn::set_last_error(TN_ERR_NO_MEMORY, "stream: out of memory");
    }
    *s = IndStream{kind, ti::nout_of(kind), nsym, row, state};
    *out = s;
    tn::clear_last_error();
    return TN_OK;
  });
}

extern "C" TN_API int32_t tn_indicators_stream_nout(const IndStream* s) {
  return s == nullptr ? 0 : s->nout;
}

extern "C" TN_API int32_t tn_indicators_stream_update(IndStream* s, const int64_t* col, const int64_t* high,
                                                      const int64_t* low, const int64_t* close,
                                                      const int64_t* volume, const int64_t* x2, int32_t session,
                                                      double* out) {
  return tn::guard("stream_update", [&]() -> int32_t {
    if (s == nullptr || out == nullptr) return tn::set_last_error(TN_ERR_BAD_ARG, "stream_update: NULL argument");
    const int32_t k = s->kind;
    const bool bars = k >= ti::kStoch && k <= ti::kDonchian;
    if ((close == nullptr && k != ti::kDonchian) ||
        ((bars || (k == ti::kVwap && x2 == nullptr)) && (high == nullptr || low == nullptr)) ||
        ((k == ti::kObv || k == ti::kVwap) && volume == nullptr) || (k == ti::kCorrel && x2 == nullptr)) {
      return tn::set_last_error(TN_ERR_BAD_ARG, "stream_update: missing input");
    }
    // The columns the kind reads, screened before any state changes.
    const int64_t n = s->nsym;
    const int64_t* cols[3] = {nullptr, nullptr, nullptr};
    if (k == ti::kVwap) {
      if (x2 != nullptr) {
        cols[0] = x2;
      } else {
        cols[0] = high, cols[1] = low, cols[2] = close;
      }
    } else if (bars) {
      cols[0] = high, cols[1] = low, cols[2] = k == ti::kDonchian ? nullptr : close;
    } else {
      cols[0] = close;
      if (k == ti::kCorrel) cols[1] = x2;
    }
    for (const int64_t* c : cols) {
      if (c != nullptr && !ti::column_ok(c, n)) {
        return tn::set_last_error(TN_ERR_BAD_ARG, "stream_update: |ticks| must be below 2^46");
      }
    }
    if (k == ti::kVwap) {
      for (int64_t i = 0; i < n; ++i) {
        if (static_cast<uint64_t>(volume[i]) >= (uint64_t{1} << 40)) {
          return tn::set_last_error(TN_ERR_BAD_ARG, "stream_update: volume must be in [0, 2^40)");
        }
      }
      if (ti::ind_stream_session_full(s->state, session)) {
        return tn::set_last_error(TN_ERR_BAD_ARG, "stream_update: vwap session longer than 2^39 bars");
      }
    }
    if (k == ti::kObv && !ti::column_ok(volume, n)) {
      return tn::set_last_error(TN_ERR_BAD_ARG, "stream_update: |ticks| and |volume| must be below 2^46");
    }
    if (k == ti::kRvClose) {
      for (int64_t i = 0; i < n; ++i) {
        if (close[i] < 1) return tn::set_last_error(TN_ERR_BAD_ARG, "stream_update: prices must be positive");
      }
    }
    s->row->stream_update(s->state, col, high, low, close, volume, x2, session, out);
    return TN_OK;
  });
}

extern "C" TN_API void tn_indicators_stream_free(IndStream* s) {
  if (s == nullptr) return;
  s->row->stream_free(s->state);
  tn::xfree(s);
}

const tn::ind::IndKernel* tn::ind::testing::stream_row(const IndStream* s) noexcept {
  return s == nullptr ? nullptr : s->row;
}
