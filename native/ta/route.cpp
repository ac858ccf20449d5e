// The routing table: name, condition and argument mapping of every routed function, then the fallback
// rules that keep a call on the catalogue path wherever the exact engine refuses it or, for a few route
// kinds on one symbol, is the slower path.
#include "route.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tn::ta {

namespace {

constexpr TaRouteTargets kNoTargets{};
std::atomic<const TaRouteTargets*> g_override{nullptr};
std::atomic<const TaRouteTargets*> g_registered{nullptr};
std::atomic<int32_t> g_disabled{-1};

inline uint64_t magnitude(int64_t v) noexcept {
  return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
}

inline int32_t ip(const TaParams* p, int i) noexcept { return static_cast<int32_t>(p->value[i]); }
inline bool window_ok(int32_t w) noexcept { return w >= 1 && w <= 65536; }

// One routing decision: what to call and with which arguments.
struct Decision {
  enum Kind { kNone, kSma, kEma, kWma, kRsi, kAtr, kAdx, kMacd, kVar, kObv, kTwap, kStoch, kCorrel, kRoute } kind = kNone;
  int32_t w[3] = {0, 0, 0};  // export windows
  int32_t adx_slot = 0;      // 0 ADX, 1 +DI, 2 -DI
  int32_t var_slot = 0;      // 0 variance, 1 standard deviation
  int32_t route_kind = 0;
  int32_t rip[4] = {0, 0, 0, 0};
  double rdp[4] = {0, 0, 0, 0};
  int64_t route_window = 0;     // handed to the route entry
  bool reads_hlc = false;       // high, low, close instead of (or beside) x0
  int32_t exact_mantissa = -1;  // parameter whose mantissa is handed over (T3, KC)
};

// A route-kind row: kind, first period T, and the parameter whose exact reading is handed over (-1 none).
Decision kind_row(int32_t kind, int32_t t, const TaParams* p, int32_t mant) noexcept {
  Decision d;
  d.kind = Decision::kRoute;
  d.route_kind = kind;
  d.rip[0] = t;
  // Kinds 45 to 49 and 55 read high, low and close; the others x0.
  bool hlc = (kind >= 45 && kind <= 49) || kind == 55;
  d.reads_hlc = hlc;
  if (kind == 45 || kind == 48 || kind == 49) d.route_window = 2 * static_cast<int64_t>(t) + 2;
  if (kind == 44) d.route_window = t;
  if (mant >= 0) {
    d.exact_mantissa = mant;
    d.rdp[0] = static_cast<double>(p->mantissa[mant]);
    d.rdp[1] = static_cast<double>(p->denominator[mant]);
  }
  return d;
}

Decision decide(const char* name, const TaParams* p, const TaBoundColumns* in) noexcept {
  Decision d;
  int32_t t = ip(p, 0);
  auto is = [name](const char* n) { return std::strcmp(name, n) == 0; };
  auto simple = [&](Decision::Kind k) {
    d.kind = k;
    d.w[0] = t;
  };
  if (is("EMA")) {
    simple(Decision::kEma);
  } else if (is("SMA")) {
    simple(Decision::kSma);
  } else if (is("WMA")) {
    simple(Decision::kWma);
  } else if (is("RSI")) {
    simple(Decision::kRsi);
  } else if (is("ATR")) {
    simple(Decision::kAtr);
    d.reads_hlc = true;
  } else if ((is("ADX") || is("PLUS_DI") || is("MINUS_DI")) && t >= 2) {
    simple(Decision::kAdx);
    d.adx_slot = is("ADX") ? 0 : is("PLUS_DI") ? 1 : 2;
    d.reads_hlc = true;
  } else if (is("MACD")) {
    d.kind = Decision::kMacd;
    d.w[0] = t;
    d.w[1] = ip(p, 1);
    d.w[2] = ip(p, 2);
  } else if (is("VAR")) {
    simple(Decision::kVar);
  } else if (is("STDDEV") && p->mantissa[1] == 1 && p->denominator[1] == 1) {
    simple(Decision::kVar);
    d.var_slot = 1;
  } else if (is("OBV")) {
    d.kind = Decision::kObv;
  } else if (is("MA") && t >= 2 && ip(p, 1) >= 0 && ip(p, 1) <= 2) {
    simple(ip(p, 1) == 0 ? Decision::kSma : ip(p, 1) == 1 ? Decision::kEma : Decision::kWma);
  } else if (is("TWAP")) {
    d.kind = Decision::kTwap;
  } else if (is("STOCH") && ip(p, 2) == 0 && ip(p, 4) == 0) {
    d.kind = Decision::kStoch;
    d.w[0] = t;
    d.w[1] = ip(p, 1);
    d.w[2] = ip(p, 3);
    d.reads_hlc = true;
  } else if (is("CORREL") && in->x1_shared == 0) {
    simple(Decision::kCorrel);
  } else if (is("DEMA")) {
    d = kind_row(40, t, p, -1);
  } else if (is("TEMA")) {
    d = kind_row(41, t, p, -1);
  } else if (is("T3")) {
    d = kind_row(42, t, p, 1);
  } else if (is("TRIX")) {
    d = kind_row(43, t, p, -1);
  } else if (is("CMO")) {
    d = kind_row(44, t, p, -1);
  } else if (is("RMA") && t >= 2) {
    d = kind_row(53, t, p, -1);
  } else if (is("NATR")) {
    d = kind_row(45, t, p, -1);
  } else if (is("PLUS_DM")) {
    d = kind_row(46, t, p, -1);
  } else if (is("MINUS_DM")) {
    d = kind_row(47, t, p, -1);
  } else if (is("DX") && t >= 2) {
    d = kind_row(48, t, p, -1);
  } else if (is("ADXR") && t >= 2) {
    d = kind_row(49, t, p, -1);
  } else if ((is("APO") || is("PPO")) && ip(p, 2) == 1) {
    d = kind_row(is("APO") ? 50 : 51, t, p, -1);
    d.rip[1] = ip(p, 1);
  } else if (is("MACDFIX")) {
    d = kind_row(52, t, p, -1);
  } else if (is("MACDEXT") && ip(p, 1) == 1 && ip(p, 3) == 1 && ip(p, 5) == 1) {
    d = kind_row(54, t, p, -1);
    d.rip[1] = ip(p, 2);
    d.rip[2] = ip(p, 4);
  } else if (is("KC")) {
    d = kind_row(55, t, p, 2);
    d.rip[1] = ip(p, 1);
  } else if (is("MA") && t >= 2) {
    int32_t type = ip(p, 1);
    if (type == 3) d = kind_row(40, t, p, -1);
    if (type == 4) d = kind_row(41, t, p, -1);
    if (type == 8) {
      d = kind_row(42, t, p, -1);
      d.rdp[0] = 7.0;
      d.rdp[1] = 10.0;
    }
    if (type == 13) d = kind_row(53, t, p, -1);
  }
  return d;
}

bool has_target(const Decision& d, const TaRouteTargets& tg) noexcept {
  switch (d.kind) {
    case Decision::kSma: return tg.sma != nullptr;
    case Decision::kEma: return tg.ema != nullptr;
    case Decision::kWma: return tg.wma != nullptr;
    case Decision::kRsi: return tg.rsi != nullptr;
    case Decision::kAtr: return tg.atr != nullptr;
    case Decision::kAdx: return tg.adx != nullptr;
    case Decision::kMacd: return tg.macd != nullptr;
    case Decision::kVar: return tg.rolling_var != nullptr;
    case Decision::kObv: return tg.obv != nullptr;
    case Decision::kTwap: return tg.twap != nullptr;
    case Decision::kStoch: return tg.stoch != nullptr;
    case Decision::kCorrel: return tg.correl != nullptr;
    case Decision::kRoute: return tg.route != nullptr;
    default: return false;
  }
}

// One symbol on these route kinds runs one lane of the exact engine, where the catalogue's own routine is the
// faster of the two on this machine's measured tables (the benchmark's TaRoute rows); from two symbols on
// the route is. Both give the same bits, so the choice is only the cost.
bool own_is_faster(const Decision& d, const IndShape* shape) noexcept {
  if (d.kind != Decision::kRoute || shape->nsym != 1) return false;
  switch (d.route_kind) {
    case 43:  // TRIX
    case 45:  // NATR
    case 46:  // PLUS_DM
    case 47:  // MINUS_DM
    case 53:  // RMA
    case 55:  // KC
      return true;
    default:
      return false;
  }
}

bool windows_ok(const Decision& d) noexcept {
  switch (d.kind) {
    case Decision::kMacd:
    case Decision::kStoch: return window_ok(d.w[0]) && window_ok(d.w[1]) && window_ok(d.w[2]);
    case Decision::kObv:
    case Decision::kTwap:
    case Decision::kRoute: return true;
    default: return window_ok(d.w[0]);
  }
}

}  // namespace

const TaRouteTargets* ta_route_targets() noexcept {
  const TaRouteTargets* o = g_override.load(std::memory_order_acquire);
  if (o == nullptr) o = g_registered.load(std::memory_order_acquire);
  return o != nullptr ? o : &kNoTargets;
}

void ta_register_route_targets(const TaRouteTargets* targets) noexcept {
  g_registered.store(targets, std::memory_order_release);
}

namespace testing {
void set_route_targets(const TaRouteTargets* targets) noexcept { g_override.store(targets, std::memory_order_release); }
}  // namespace testing

bool ta_routes_off_text(const char* text) noexcept {
  if (text == nullptr) return false;
  const char* c = text;
  while (*c == ' ' || (*c >= '\t' && *c <= '\r')) ++c;
  if (*c == '+' || *c == '-') ++c;
  // The leading number is non-zero exactly when one of its digits is (an over-long number counts too).
  for (; *c >= '0' && *c <= '9'; ++c) {
    if (*c != '0') return true;
  }
  return false;
}

bool ta_routes_disabled() noexcept {
  int32_t v = g_disabled.load(std::memory_order_relaxed);
  if (v < 0) {
    v = ta_routes_off_text(std::getenv("TN_TA_NO_ROUTES")) ? 1 : 0;
    g_disabled.store(v, std::memory_order_relaxed);
  }
  return v == 1;
}

int32_t ta_route_exact(const TaFunctionDef* def, const TaParams* p, const IndShape* shape, const TaBoundColumns* in,
                       double* const* outputs) noexcept {
  Decision d = decide(def->name, p, in);
  if (d.kind == Decision::kNone) return -1;
  const TaRouteTargets& tg = *ta_route_targets();
  if (!has_target(d, tg) || !windows_ok(d) || own_is_faster(d, shape)) return -1;
  if (d.exact_mantissa >= 0 && magnitude(p->mantissa[d.exact_mantissa]) > (uint64_t{1} << 53)) return -1;
  int32_t noutputs = def->noutputs;
  double* o0 = noutputs > 0 ? outputs[0] : nullptr;
  double* o1 = noutputs > 1 ? outputs[1] : nullptr;
  double* o2 = noutputs > 2 ? outputs[2] : nullptr;
  int32_t rc = -1;
  switch (d.kind) {
    case Decision::kSma: rc = tg.sma(shape, in->x0, d.w[0], o0); break;
    case Decision::kEma: rc = tg.ema(shape, in->x0, d.w[0], o0); break;
    case Decision::kWma: rc = tg.wma(shape, in->x0, d.w[0], o0); break;
    case Decision::kRsi: rc = tg.rsi(shape, in->x0, d.w[0], o0); break;
    case Decision::kAtr: rc = tg.atr(shape, in->high, in->low, in->close, d.w[0], o0); break;
    case Decision::kAdx:
      rc = tg.adx(shape, in->high, in->low, in->close, d.w[0], d.adx_slot == 0 ? o0 : nullptr,
                  d.adx_slot == 1 ? o0 : nullptr, d.adx_slot == 2 ? o0 : nullptr);
      break;
    case Decision::kMacd: rc = tg.macd(shape, in->x0, d.w[0], d.w[1], d.w[2], o0, o1, o2); break;
    case Decision::kVar:
      rc = tg.rolling_var(shape, in->x0, d.w[0], 0, nullptr, d.var_slot == 0 ? o0 : nullptr,
                          d.var_slot == 1 ? o0 : nullptr);
      break;
    case Decision::kObv: rc = tg.obv(shape, in->x0, in->volume, o0); break;
    case Decision::kTwap: rc = tg.twap(shape, in->x0, in->session, o0); break;
    case Decision::kStoch: rc = tg.stoch(shape, in->high, in->low, in->close, d.w[0], d.w[1], d.w[2], o0, o1); break;
    case Decision::kCorrel: rc = tg.correl(shape, in->x0, in->x1, 0, d.w[0], o0, nullptr); break;
    case Decision::kRoute: {
      double* const outs[3] = {o0, o1, o2};
      const int64_t* x = d.reads_hlc ? in->close : in->x0;
      rc = tg.route(d.route_kind, shape->nsym, shape->nbar, shape->scale, shape->threads, in->high, in->low, x, d.rip,
                    d.rdp, outs, d.route_window);
      break;
    }
    default: break;
  }
  // The exact engine refuses what the catalogue accepts past its tick and recurrence bounds (2^46, and 2^53
  // over the recurrence's window), with its outputs unspecified: the catalogue's routine then answers, which
  // writes every output again, with its own results and messages.
  if (rc == TN_ERR_BAD_ARG) return -1;
  if (rc == 0 && d.kind == Decision::kCorrel && o0 != nullptr) {
    // The catalogue's CORREL answers 0 where the window has no variance; the exact engine answers NaN.
    int64_t from = static_cast<int64_t>(d.w[0]) - 1;
    for (int64_t s = 0; s < shape->nsym; ++s) {
      double* row = o0 + s * shape->nbar;
      for (int64_t b = std::max<int64_t>(from, 0); b < shape->nbar; ++b) {
        if (row[b] != row[b]) row[b] = 0.0;
      }
    }
  }
  return rc;
}

}  // namespace tn::ta
