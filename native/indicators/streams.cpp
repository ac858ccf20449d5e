// The stream exports: the handle, parameter defaults and checks, and the input screen of every update.
// A stream refuses what the batch export of its kind refuses, with the same status and text: at creation
// the scale and the kind's parameters, at every update the bar's ticks against the kind's bounds. The
// per-kind state and arithmetic belong to the row's slots 1 to 3, fixed at creation.
#include <cstdint>
#include <cstring>

#include "frame.h"
#include "fronts.h"
#include "kernel.h"
#include "scalar/stream_state.h"

namespace tn::ind {

// The tick bound of a kind as its batch export reports it: the text after "name: ", and the window that
// multiplies the largest |tick| (0: only 2^46).
struct StreamBound {
  const char* name;
  const char* text;
  int64_t window;
};

}  // namespace tn::ind

// The handle owns state, which must go back through the stream_free of the same row that built it;
// row itself is only borrowed. Nothing here changes after creation, so an update reads its kind,
// symbol count and bound straight from the handle.
struct IndStream {
  int32_t kind;
  int32_t nout;
  int64_t nsym;
  const tn::ind::IndKernel* row;
  tn::ind::IndStreamState* state;
  tn::ind::StreamBound bound;
};

namespace tn::ind {
namespace {

int32_t nout_of(int32_t kind) noexcept {
  static constexpr int32_t kTable[13] = {3, 3, 1, 1, 3, 2, 1, 3, 3, 3, 1, 1, 2};  // kinds 4..16
  if (kind >= 4 && kind <= 16) return kTable[kind - 4];
  return 1;
}

// The batch bound of each kind, with its windows ip (after the defaults).
StreamBound bound_of(int32_t kind, const int32_t ip[4]) noexcept {
  const int64_t w = ip[0];
  switch (kind) {
    case kSma:
      return {"ind_sma", kTickText, 0};
    case kEma:
      return {"ind_ema", kRecurrenceText, w};
    case kWma:
      return {"ind_wma", kTickText, 0};
    case kRollingVar:
      return {"ind_rolling_var", kTickText, 0};
    case kBbands:
      return {"ind_bbands", kTickText, 0};
    case kZscore:
      return {"ind_zscore", kTickText, 0};
    case kRsi:
      return {"ind_rsi", kRecurrenceText, w};
    case kMacd:
      // The longer of the first two windows sets the bound, 26 for 12 and 26; the third window
      // does not enter it.
      return {"macd", kRecurrenceText, ip[0] > ip[1] ? ip[0] : ip[1]};
    case kStoch:
      return {"ind_stoch", kBarText, 0};
    case kAtr:
      // 2^53 / 2^46 is 128, so this window tightens the tick bound only once it exceeds 128. At w
      // = 63 it is exactly 128 and 2^46 still decides; at w = 64 it is 130 and the limit on |tick|
      // drops below 2^46.
      return {"ind_atr", kBarText, 2 * w + 2};
    case kAdx:
      return {"ind_adx", kBarText, 2 * w + 2};
    case kKeltner:
      return {"ind_keltner", kBarText, 2 * static_cast<int64_t>(ip[0] > ip[1] ? ip[0] : ip[1]) + 2};
    case kDonchian:
      return {"ind_donchian", kBarText, 0};
    case kObv:
      return {"obv", "|ticks| and |volume| must be below 2^46", 0};
    case kVwap:
      return {"vwap", kTickText, 0};
    case kCorrel:
      return {"correl", "|x| and |y| must be below 2^46", 0};
    // Any kind without a case lands here, kRvClose among them. Creation calls this only after
    // stream_new has accepted the kind.
    default:
      return {"rv_close", kTickText, 0};
  }
}

// Every |value| below 2^46 and, with a window, window x |value| below 2^53 (in double, as the batch).
bool column_ok(const int64_t* c, int64_t n, int64_t window) noexcept {
  for (int64_t i = 0; i < n; ++i) {
    const uint64_t u = static_cast<uint64_t>(c[i]);
    // The magnitude is taken in unsigned arithmetic because negating the smallest int64 would
    // overflow. That value becomes 2^63 and fails the next test.
    const uint64_t m = c[i] < 0 ? uint64_t{0} - u : u;
    if (m >= (uint64_t{1} << 46)) return false;
    // The largest window passed here is 2 x 65536 + 2, and its product with a value just under
    // 2^46 exceeds the int64 range, which a double holds without overflow.
    if (window >= 1 && static_cast<double>(window) * static_cast<double>(m) >= 9007199254740992.0)
      return false;
  }
  return true;
}

// The parameter checks of the kind's batch export that the window check does not cover.
int32_t check_params(int32_t kind, const int32_t ip[4], const double rp[4]) noexcept {
  if (kind == kRollingVar) {
    // The unsigned cast turns a negative ddof into a large number, so one comparison rejects both
    // sides.
    if (static_cast<uint32_t>(ip[1]) > 1)
      return set_last_error(TN_ERR_BAD_ARG, "rolling_var: ddof must be 0 or 1");
    if (ip[1] == 1 && ip[0] < 2) return set_last_error(TN_ERR_BAD_ARG, "rolling_var: ddof 1 needs w >= 2");
  }
  if (kind == kRsi && ip[0] < 2) return set_last_error(TN_ERR_BAD_ARG, "rsi: w >= 2");
  if (kind == kAdx && ip[0] < 2) return set_last_error(TN_ERR_BAD_ARG, "adx: w >= 2");
  // Written as a negated comparison so that NaN is refused too.
  if (kind == kRvClose && !(rp[0] > 0)) return set_last_error(TN_ERR_BAD_ARG, "rv_close: annual > 0");
  return 0;
}

}  // namespace
}  // namespace tn::ind

namespace ti = tn::ind;

// Checks run from cheap to costly: arguments, defaults, windows, scale, kind parameters, then the
// two allocations. The handle is stored in out only after all of them succeed, so a failed call
// leaves the caller's pointer as it was.
extern "C" TN_API int32_t tn_indicators_stream_create(int32_t kind, int64_t nsym, int64_t scale,
                                                      const int32_t* iparams, int32_t niparams,
                                                      const double* rparams, int32_t nrparams, IndStream** out) {
  return tn::guard("stream", [&]() -> int32_t {
    // The casts reject negative counts together with those above 4, the room in ip and rp. A null
    // array is accepted when its count is zero.
    if (static_cast<uint32_t>(nrparams) > 4 || static_cast<uint32_t>(niparams) > 4 || scale < 1 || nsym < 1 ||
        out == nullptr || (niparams > 0 && iparams == nullptr) || (nrparams > 0 && rparams == nullptr)) {
      return tn::set_last_error(TN_ERR_BAD_ARG, "stream: bad argument");
    }
    // Parameters not passed stay zero. For a kind without a default window, such as kSma, that
    // zero then fails the window range check.
    int32_t ip[4] = {0, 0, 0, 0};
    double rp[4] = {0, 0, 0, 0};
    for (int32_t i = 0; i < niparams; ++i) ip[i] = iparams[i];
    for (int32_t i = 0; i < nrparams; ++i) rp[i] = rparams[i];
    int32_t nwin = 1;
    switch (kind) {
      case ti::kBbands:
        // Defaults replace the list as a whole: a single value of 3.0 still ends as 2.0 and 2.0.
        // The same holds for the window lists of the kinds below.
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
        // Window 0 selects the running average per session, as in vwap_kernel, so there is no
        // window to range-check.
        nwin = ip[0] == 0 ? 0 : 1;
        break;
      case ti::kRvClose:
        if (nrparams < 1) rp[0] = 98280.0;
        break;
      default:
        break;
    }
    for (int32_t i = 0; i < nwin; ++i) {
      if (ip[i] < 1 || ip[i] > 65536)
        return tn::set_last_error(TN_ERR_BAD_ARG, "stream: window must be in [1, 65536]");
    }
    // Past 2^31 ticks per unit the variance divisor w^2 scale^2 leaves 128 bits.
    if (static_cast<uint64_t>(scale) > (uint64_t{1} << 31)) {
      return tn::set_last_error(TN_ERR_BAD_ARG, "indicators: scale must be in [1, 2^31]");
    }
    // Runs after the defaults are filled in, so it judges the values the stream will use.
    if (int32_t st = ti::check_params(kind, ip, rp)) return st;
    const ti::IndKernel* row = ti::ind_variant_for_kind(0);
    ti::IndStreamState* state = nullptr;
    const int32_t st = row->stream_new(kind, nsym, scale, ip, rp, &state);
    if (st == 1) return tn::set_last_error(TN_ERR_BAD_ARG, "stream: unsupported kind");
    if (st != 0) return tn::set_last_error(TN_ERR_NO_MEMORY, "stream: out of memory");
    auto* s = static_cast<IndStream*>(tn::xmalloc(sizeof(IndStream)));
    if (s == nullptr) {
      // No handle exists yet to own the state, so it has to be released here or it would leak.
      row->stream_free(state);
      return tn::set_last_error(TN_ERR_NO_MEMORY, "stream: out of memory");
    }
    *s = IndStream{kind, ti::nout_of(kind), nsym, row, state, ti::bound_of(kind, ip)};
    *out = s;
    tn::clear_last_error();
    return TN_OK;
  });
}

extern "C" TN_API int32_t tn_indicators_stream_nout(const IndStream* s) {
  return s == nullptr ? 0 : s->nout;
}

// Takes one bar for all symbols: each column the kind reads must hold nsym values. The input
// checks come before the row's stream_update, so a refused bar is not applied and a corrected one
// can be sent in its place.
extern "C" TN_API int32_t tn_indicators_stream_update(IndStream* s, const int64_t* col, const int64_t* high,
                                                      const int64_t* low, const int64_t* close,
                                                      const int64_t* volume, const int64_t* x2,
                                                      int32_t session, double* out) {
  return tn::guard("stream_update", [&]() -> int32_t {
    if (s == nullptr || out == nullptr)
      return tn::set_last_error(TN_ERR_BAD_ARG, "stream_update: NULL argument");
    const int32_t k = s->kind;
    // Relies on the kinds from kStoch to kDonchian being numbered together; a new kind placed
    // between them would be treated as one that reads high and low.
    const bool bars = k >= ti::kStoch && k <= ti::kDonchian;
    // Donchian is the one kind that may omit close. VWAP needs high and low only when x2 does not
    // supply its price, but close is required either way.
    if ((close == nullptr && k != ti::kDonchian) ||
        ((bars || (k == ti::kVwap && x2 == nullptr)) && (high == nullptr || low == nullptr)) ||
        ((k == ti::kObv || k == ti::kVwap) && volume == nullptr) || (k == ti::kCorrel && x2 == nullptr)) {
      return tn::set_last_error(TN_ERR_BAD_ARG, "stream_update: missing input");
    }
    // The columns the kind reads, screened before any state changes, in the batch export's order.
    const int64_t n = s->nsym;
    const ti::StreamBound& b = s->bound;
    auto refuse = [&b](const char* text) { return tn::set_last_error(TN_ERR_BAD_ARG, b.name, text); };
    // Comes ahead of the tick bound, so a bar that breaks both rules is reported as a non-positive
    // price.
    if (k == ti::kRvClose) {
      for (int64_t i = 0; i < n; ++i) {
        if (close[i] < 1) return refuse("prices must be positive");
      }
    }
    const int64_t* cols[4] = {nullptr, nullptr, nullptr, nullptr};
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
      if (k == ti::kObv) cols[1] = volume;
    }
    // Unused slots stay null and are skipped. The first column out of bounds ends the call, and
    // since a kind has one text, the message does not tell which column it was.
    for (const int64_t* c : cols) {
      if (c != nullptr && !ti::column_ok(c, n, b.window)) return refuse(b.text);
    }
    if (k == ti::kVwap) {
      for (int64_t i = 0; i < n; ++i) {
        // As unsigned, a negative volume is at least 2^63, so one comparison covers both ends.
        // With at most 2^39 bars a session, high + low + close times volume sums to less than 3 x
        // 2^46 x 2^40 x 2^39 = 3 x 2^125, which fits a signed 128-bit integer.
        if (static_cast<uint64_t>(volume[i]) >= (uint64_t{1} << 40))
          return refuse("volume must be in [0, 2^40)");
      }
      if (ti::ind_stream_session_full(s->state, session)) {
        return tn::set_last_error(TN_ERR_BAD_ARG, "stream_update: vwap session longer than 2^39 bars");
      }
    }
    s->row->stream_update(s->state, col, high, low, close, volume, x2, session, out);
    return TN_OK;
  });
}

extern "C" TN_API void tn_indicators_stream_free(IndStream* s) {
  if (s == nullptr) return;
  // The state goes first, since the row and state pointers are read from the handle being freed.
  s->row->stream_free(s->state);
  tn::xfree(s);
}

const tn::ind::IndKernel* tn::ind::testing::stream_row(const IndStream* s) noexcept {
  return s == nullptr ? nullptr : s->row;
}
