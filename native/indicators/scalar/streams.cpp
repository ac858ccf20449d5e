// Slots 1 to 3 of the row "scalar": stream state of kinds 1 to 17 and the per-bar updates. Every output is
// the value the batch kernel gives at the same bar, bit for bit.
#include <cstring>

#include "fixed_square.h"
#include "log_ratio.h"
#include "scalar/common.h"
#include "scalar/root_rounding.h"
#include "scalar/scalar.h"
#include "scalar/stream_state.h"

namespace tn::ind {
namespace {

// A ring of n entries per series inside a block; push returns the entry that leaves.
template <class T>
T ring_push(T* ring, int64_t n, int64_t count, T v) noexcept {
  // count is the number of entries pushed before this one, so it picks the slot and n must be at
  // least 1. While count < n the slot still holds the zero from alloc_block, and callers test
  // count >= n before treating the result as a leaving entry.
  const int64_t pos = count % n;
  const T old = ring[pos];
  ring[pos] = v;
  return old;
}

// base is the first close of the series and stays fixed. The ring, sum and wsum hold deviations
// from it, which keeps the sums small, and ind_stream_update adds base back in exact integers at
// the output.
struct SumSeries {  // sma, wma, moments
  int64_t base, sum, count;
  i128 wsum;  // wma: weighted sum; moments: sum of squares
};
// seed adds up the first closes in ticks. Once the window is full their mean becomes ema and seed
// is no longer read.
struct EmaSeries {
  DD ema;
  double seed;
  int64_t count;
};
// sg and sl collect the gains and losses of the warm-up, and gain and loss are the smoothed
// averages that follow. count includes the first close, which gives no change, so count == w marks
// the bar that brings the w-th change.
struct RsiSeries {
  DD gain, loss;
  double prev, sg, sl;
  int64_t count;
};
// The two averages are seeded on the same bar, and sig_seed then gathers their differences until
// the signal line has its own window.
struct MacdSeries {
  DD fast, slow, sig, sig_seed;
  double fast_seed, slow_seed;
  int64_t count;
};
// The bar count is also the time stamp pushed into the deques. Their heads and sizes live in
// series2, their entries in block_a.
struct StochSeries {
  int64_t count;
};
// Shared by the ATR kind, where it is the main record, and by Keltner, where it sits in series2
// beside an EmaSeries.
struct AtrSeries {
  DD atr;
  double prev, seed;
  int64_t count;
};
// sp, sm and st are decayed sums, not averages: the factor w they share cancels in the ratios
// taken from them.
struct AdxSeries {
  DD sp, sm, st, dx_seed, adx;
  double ph, pl, pc;
  int64_t count;
};
struct DonchianSeries {
  int64_t count;
};
struct ObvSeries {
  int64_t prev, count;
  i128 obv;
};
struct VwapSeries {
  i128 pv, vol;
  int64_t count;
};
// bx and by are the first values of the two inputs. The five sums run over deviations from them,
// which leaves the covariance and variances unchanged.
struct CorrelSeries {
  int64_t bx, by, sx, sy, count;
  i128 sxx, syy, sxy;
};
struct RvSeries {
  int64_t prev, count;
  FixedSum sum;
};

// The size must match the record type that ind_stream_update casts series to for the same kind.
// Keltner's second record is allocated apart, in ind_stream_new.
size_t record_size(int32_t kind) noexcept {
  switch (kind) {
    case kSma: case kWma: case kRollingVar: case kBbands: case kZscore: return sizeof(SumSeries);
    case kEma: return sizeof(EmaSeries);
    case kRsi: return sizeof(RsiSeries);
    case kMacd: return sizeof(MacdSeries);
    case kStoch: return sizeof(StochSeries);
    case kAtr: return sizeof(AtrSeries);
    case kAdx: return sizeof(AdxSeries);
    case kKeltner: return sizeof(EmaSeries);
    case kDonchian: return sizeof(DonchianSeries);
    case kObv: return sizeof(ObvSeries);
    case kVwap: return sizeof(VwapSeries);
    case kCorrel: return sizeof(CorrelSeries);
    default: return sizeof(RvSeries);
  }
}

// Zeroed, 64-byte aligned, count x size bytes (at least one entry); false when the size overflows or the
// allocation fails.
bool alloc_block(int64_t count, size_t size, void** out) noexcept {
  if (count < 1) count = 1;
  size_t bytes = 0;
  if (__builtin_mul_overflow(static_cast<size_t>(count), size, &bytes) || bytes > (size_t{1} << 62)) return false;
  // For example 8 bytes become 128 and 65 become 192. The bound of 2^62 above keeps the addition
  // from wrapping.
  bytes = (bytes + 127) / 64 * 64;  // whole lines plus one
  void* p = xaligned_alloc(64, bytes);
  if (p == nullptr) return false;
  // The zeros are the starting state: a count of 0 marks the first bar, sums and seeds start at
  // zero, and the deques start empty.
  std::memset(p, 0, bytes);
  *out = p;
  return true;
}

// Symbol i owns entries i * n to i * n + n - 1 of the block. The product of the two counts is
// checked here, the product with the entry size in alloc_block.
bool alloc_ring(int64_t nsym, int64_t n, size_t entry, void** out) noexcept {
  int64_t count = 0;
  if (__builtin_mul_overflow(nsym, n, &count)) return false;
  return alloc_block(count, entry, out);
}

// Monotonic deque of (bar, value) in rings of w entries: index ring then value ring.
struct Deque {
  // A Deque is a view rebuilt on each bar. head and size are references into series2, so what push
  // changes there is still in place at the next bar.
  int64_t* idx;
  int64_t* val;
  int64_t w;
  int64_t& head;
  int64_t& size;
  // Bars at or before t - w leave at the front first. What remains lies in the last w - 1 bars, so
  // the new entry finds a free slot in the ring and cannot overwrite the head. With w = 3 and t =
  // 5, bars 3 and 4 may stay.
  void push(int64_t t, int64_t v, bool is_max) noexcept {
    while (size > 0 && idx[head] <= t - w) head = (head + 1) % w, --size;
    // Older entries that the new value equals or beats can no longer be the extreme, as they leave
    // the window sooner. For a maximum over 5, 3, 4 the 4 removes the 3 and the deque holds 5, 4,
    // so the front is the extreme.
    while (size > 0) {
      const int64_t back = val[(head + size - 1) % w];
      if (is_max ? back <= v : back >= v) {
        --size;
      } else {
        break;
      }
    }
    idx[(head + size) % w] = t;
    val[(head + size) % w] = v;
    ++size;
  }
  // Valid after a push, which leaves at least the new entry.
  int64_t front() const noexcept { return val[head]; }
};

// Outputs lie in planes of nsym values: output k of symbol i is at k * nsym + i.
void write_nan(double* out, int64_t nsym, int64_t i, int32_t nout) noexcept {
  for (int32_t k = 0; k < nout; ++k) out[k * nsym + i] = quiet_nan();
}

}  // namespace

// This reads the state without changing it, and ind_stream_update does not make the check itself,
// so it has to be asked before the bar is applied. A bar of a different session restarts the count
// and gives false.
bool ind_stream_session_full(const IndStreamState* st, int32_t session) noexcept {
  if (st->kind != kVwap || st->p[0] != 0) return false;
  const bool same = st->in_session != 0 && st->session_id == session;
  return same && st->session_bars + 1 >= (int64_t{1} << 39);
}

// Returns 0 on success, 1 for a kind outside 1 to 17 and -4 when memory runs out. *out is written
// on success alone.
int32_t ind_stream_new(int32_t kind, int64_t nsym, int64_t scale, const int32_t ip[4], const double rp[4],
                       IndStreamState** out) noexcept {
  if (kind < 1 || kind > 17) return 1;
  auto* st = static_cast<IndStreamState*>(xcalloc(1, sizeof(IndStreamState)));
  if (st == nullptr) return -4;
  st->kind = kind;
  st->nsym = st->nrec = nsym;
  st->scale = scale;
  // A null parameter array reads as four zeros.
  for (int k = 0; k < 4; ++k) st->p[k] = ip != nullptr ? ip[k] : 0, st->r[k] = rp != nullptr ? rp[k] : 0.0;
  const int64_t w = st->p[0];
  // Each later request is chained with ok &&, so the first failure stops further allocation and
  // the partly built state is released in one place below.
  bool ok = alloc_ring(nsym, 1, record_size(kind), &st->series);
  switch (kind) {
    case kSma: case kWma: case kRollingVar: case kBbands: case kZscore:
      ok = ok && alloc_ring(nsym, w, sizeof(int64_t), &st->block_a);
      break;
    case kStoch:
      // Per symbol block_a holds four rings of p[0] entries: bars and values of the high deque,
      // then of the low deque. The widening to 64 bits comes before the multiplication by 4.
      // block_b and block_c ring the raw and the slow %K.
      ok = ok && alloc_ring(nsym, 4 * int64_t{st->p[0]}, sizeof(int64_t), &st->block_a) &&
           alloc_ring(nsym, st->p[1], sizeof(DD), &st->block_b) && alloc_ring(nsym, st->p[2], sizeof(DD), &st->block_c) &&
           alloc_ring(nsym, 4, sizeof(int64_t), &st->series2);  // deque heads and sizes
      break;
    case kDonchian:
      ok = ok && alloc_ring(nsym, 4 * w, sizeof(int64_t), &st->block_a) &&
           alloc_ring(nsym, 4, sizeof(int64_t), &st->series2);
      break;
    case kKeltner:
      ok = ok && alloc_ring(nsym, 1, sizeof(AtrSeries), &st->series2);
      break;
    case kVwap:
      // A window of 0 selects the per-session mode, which pushes nothing to the rings, so one
      // entry is enough.
      ok = ok && alloc_ring(nsym, w > 1 ? w : 1, sizeof(int64_t), &st->block_a) &&
           alloc_ring(nsym, w > 1 ? w : 1, sizeof(i128), &st->block_b);
      break;
    case kCorrel:
      ok = ok && alloc_ring(nsym, w, sizeof(int64_t), &st->block_a) &&
           alloc_ring(nsym, w, sizeof(int64_t), &st->block_b);
      break;
    case kRvClose:
      // The ring keeps the squared returns themselves, so what is later subtracted is the very
      // value that was added.
      ok = ok && alloc_ring(nsym, w, sizeof(FixedSum), &st->block_a);
      break;
    default:
      break;
  }
  if (!ok) {
    ind_stream_free(st);
    return -4;
  }
  *out = st;
  return 0;
}

void ind_stream_free(IndStreamState* st) noexcept {
  // A null state is accepted. The record itself goes last because the five blocks are reached
  // through it.
  if (st == nullptr) return;
  xfree(st->series);
  xfree(st->series2);
  xfree(st->block_a);
  xfree(st->block_b);
  xfree(st->block_c);
  xfree(st);
}

// One call applies one bar to all nsym symbols; each input array in use holds one value per
// symbol. x2 is the second input of the correlation, and for VWAP a ready price that replaces
// high, low and close when it is not null.
void ind_stream_update(IndStreamState* st, const int64_t* /*col*/, const int64_t* high, const int64_t* low,
                       const int64_t* close, const int64_t* volume, const int64_t* x2, int32_t session,
                       double* out) noexcept {
  const int64_t n = st->nsym;
  const int32_t kind = st->kind;
  const int64_t w = st->p[0];
  const i128 scale = st->scale;
  // The smoothed kinds work in raw ticks and apply this factor at the output. RSI, ADX and the
  // stochastic are ratios of ticks, where the scale cancels.
  const DD inv_scale = dd_quot(1.0, static_cast<double>(st->scale));
  switch (kind) {
    case kSma:
    case kWma:
    case kRollingVar:
    case kBbands:
    case kZscore: {
      auto* rec = static_cast<SumSeries*>(st->series);
      auto* rings = static_cast<int64_t*>(st->block_a);
      // The sum of the weights 1 to w, for example 6 for w = 3.
      const i128 kw = static_cast<i128>(w) * (w + 1) / 2;
      const int64_t ddof = kind == kRollingVar ? st->p[1] : 0;
      for (int64_t i = 0; i < n; ++i) {
        SumSeries& r = rec[i];
        const int64_t x = close[i];
        if (r.count == 0) r.base = x;
        const int64_t d = x - r.base;
        // r.count is still the number of earlier bars here; it goes up after the sums are updated,
        // and full refers to the window before this bar.
        const int64_t old = ring_push(rings + i * w, w, r.count, d);
        const bool full = r.count >= w;
        if (kind == kWma) {
          if (!full) {
            r.wsum += static_cast<i128>(r.count + 1) * d;
            r.sum += d;
          } else {
            // Each weight in the window drops by one, which subtracts the old sum, so wsum must be
            // updated before sum. With w = 3, closes 100, 102, 105 give deviations 0, 2, 5, sum 7
            // and wsum 19. A close of 104 gives 19 + 12 - 7 = 24, which is 2 + 10 + 12, and the
            // average is (600 + 24) / 6 = 104.
            r.wsum += static_cast<i128>(w) * d - r.sum;
            r.sum += d - old;
          }
        } else {
          // The leaving deviation goes with the new one: w + 1 deviations of 2^47 would pass 2^63.
          const int64_t e = full ? old : 0;
          r.sum += d - e;
          if (kind != kSma) r.wsum += static_cast<i128>(d) * d - static_cast<i128>(e) * e;
        }
        ++r.count;
        const int32_t nout = kind == kSma || kind == kWma || kind == kZscore ? 1 : 3;
        // The count now includes this bar, so the first value appears on bar w.
        if (r.count < w) {
          write_nan(out, n, i, nout);
          continue;
        }
        // The sum of the window's closes in ticks, with the base put back.
        const i128 m = static_cast<i128>(r.base) * w + r.sum;
        if (kind == kSma) {
          out[i] = exact_ratio_to_double(m, static_cast<i128>(w) * scale);
        } else if (kind == kWma) {
          out[i] = exact_ratio_to_double(static_cast<i128>(r.base) * kw + r.wsum, kw * scale);
        } else {
          // This is w squared times the population variance in ticks, kept as an integer so that
          // nothing is lost before the final rounding. Deviations 0, 2, 4 give 3 * 20 - 36 = 24,
          // and 24 / 9 is their variance.
          const i128 m2 = static_cast<i128>(w) * r.wsum - static_cast<i128>(r.sum) * r.sum;
          if (kind == kRollingVar) {
            // With ddof = 1, w = 3 and a scale of 1, the 24 above is divided by 3 * 2, giving the
            // sample variance 4.
            const i128 den = scale * scale * w * (w - ddof);
            out[i] = exact_ratio_to_double(m, static_cast<i128>(w) * scale);
            out[n + i] = exact_ratio_to_double(m2, den);
            out[2 * n + i] = exact_sqrt_ratio(m2, den);
          } else if (kind == kBbands) {
            const i128 ws = static_cast<i128>(w) * scale;
            out[i] = band_edge(m, m2, ws, st->r[0]);
            out[n + i] = exact_ratio_to_double(m, ws);
            out[2 * n + i] = band_edge(m, m2, ws, -st->r[1]);
          } else {
            // u is w times the distance of the close from the mean and m2 is the square of w times
            // the deviation, so w and the scale cancel: deviations 0, 2, 4 give 6 / sqrt(24),
            // about 1.22. In a flat window both are zero and the score is 0.
            const i128 u = static_cast<i128>(w) * d - r.sum;
            out[i] = m2 <= 0 ? (u == 0 ? 0.0 : quiet_nan()) : ratio_over_root(u, m2);
          }
        }
      }
      return;
    }
    case kEma:
    case kKeltner: {
      const int64_t we = w;
      const DdSmoothing sm = dd_smoothing(2.0, static_cast<double>(we + 1));
      auto* rec = static_cast<EmaSeries*>(st->series);
      auto* atr = static_cast<AtrSeries*>(st->series2);
      const int64_t wa = st->p[1];
      // kEma shares this code without using p[1], so the divisor is kept at 1 or more.
      const DD a_alpha = dd_quot(1.0, static_cast<double>(wa > 0 ? wa : 1));
      const DD a_beta = dd_quot(static_cast<double>(wa - 1), static_cast<double>(wa > 0 ? wa : 1));
      for (int64_t i = 0; i < n; ++i) {
        EmaSeries& r = rec[i];
        const double xd = static_cast<double>(close[i]);
        bool ema_ready = false;
        // The first we closes are averaged into the seed, and the average is ready on the bar that
        // completes them.
        if (r.count < we) {
          r.seed += xd;
          ++r.count;
          if (r.count == we) {
            r.ema = dd_quot(r.seed, static_cast<double>(we));
            ema_ready = true;
          }
        } else {
          ++r.count;
          r.ema = dd_smooth(r.ema, dd_of(xd), sm);
          ema_ready = true;
        }
        // kEma has to leave here: no AtrSeries block is allocated for it, so atr[i] must not be
        // touched.
        if (kind == kEma) {
          out[i] = ema_ready ? dd_price(r.ema, inv_scale) : quiet_nan();
          continue;
        }
        AtrSeries& a = atr[i];
        bool atr_ready = false;
        if (a.count == 0) {
          a.prev = xd;
          a.count = 1;
        } else {
          const double h = static_cast<double>(high[i]), l = static_cast<double>(low[i]);
          // The true range includes the gap from the previous close: high 12, low 10 and previous
          // close 7 give 5, not 2. prev is replaced after this line.
          const double tr = std::fmax(h - l, std::fmax(std::fabs(h - a.prev), std::fabs(l - a.prev)));
          a.prev = xd;
          if (a.count < wa) {
            a.seed += tr;
            ++a.count;
          } else {
            // The first bar has no previous close, so wa true ranges need wa + 1 bars. With wa = 3
            // the fourth bar completes the seed.
            if (a.count == wa) {
              a.seed += tr;
              a.atr = dd_quot(a.seed, static_cast<double>(wa));
            } else {
              a.atr = dd_add(dd_mul(a_beta, a.atr), dd_mul_d(a_alpha, tr));
            }
            ++a.count;
            atr_ready = true;
          }
        }
        // Both averages advance on each bar, but the planes stay NaN until the slower one is
        // ready, on bar we or wa + 1, whichever is later.
        if (ema_ready && atr_ready) {
          const DD band = dd_mul_d(a.atr, st->r[0]);
          out[i] = canon_nan(dd_price(dd_add(r.ema, band), inv_scale));
          out[n + i] = canon_nan(dd_price(r.ema, inv_scale));
          out[2 * n + i] = canon_nan(dd_price(dd_sub(r.ema, band), inv_scale));
        } else {
          write_nan(out, n, i, 3);
        }
      }
      return;
    }
    case kRsi: {
      const DD alpha = dd_quot(1.0, static_cast<double>(w));
      const DD beta = dd_quot(static_cast<double>(w - 1), static_cast<double>(w));
      auto* rec = static_cast<RsiSeries*>(st->series);
      for (int64_t i = 0; i < n; ++i) {
        RsiSeries& r = rec[i];
        const double xd = static_cast<double>(close[i]);
        if (r.count == 0) {
          r.prev = xd;
          r.count = 1;
          out[i] = quiet_nan();
          continue;
        }
        const double ch = xd - r.prev;
        r.prev = xd;
        const double gain = ch > 0 ? ch : 0.0;
        const double loss = -ch > 0 ? -ch : 0.0;
        if (r.count < w) {
          r.sg += gain;
          r.sl += loss;
          ++r.count;
          out[i] = quiet_nan();
          continue;
        }
        // The w-th change completes the seeds; afterwards each average is (w - 1) / w of itself
        // plus 1 / w of the new change.
        if (r.count == w) {
          r.sg += gain;
          r.sl += loss;
          r.gain = dd_quot(r.sg, static_cast<double>(w));
          r.loss = dd_quot(r.sl, static_cast<double>(w));
        } else {
          r.gain = dd_add(dd_mul(beta, r.gain), dd_mul_d(alpha, gain));
          r.loss = dd_add(dd_mul(beta, r.loss), dd_mul_d(alpha, loss));
        }
        ++r.count;
        const DD den = dd_add(r.gain, r.loss);
        // With no movement left in either average the result is 0 instead of a division by zero.
        // Averages of 3 and 1 give 300 / 4 = 75.
        out[i] = den.hi == 0 ? 0.0 : dd_div_recip(dd_mul_d(r.gain, 100.0), den).hi;
      }
      return;
    }
    case kMacd: {
      // The shorter window is the fast one, whichever order the parameters come in.
      const int64_t f = st->p[0] < st->p[1] ? st->p[0] : st->p[1];
      const int64_t sl = st->p[0] < st->p[1] ? st->p[1] : st->p[0];
      const int64_t gl = st->p[2];
      auto weights = [](int64_t k) { return dd_smoothing(2.0, static_cast<double>(k + 1)); };
      const DdSmoothing wf = weights(f), ws = weights(sl), wg = weights(gl);
      auto* rec = static_cast<MacdSeries*>(st->series);
      for (int64_t i = 0; i < n; ++i) {
        MacdSeries& r = rec[i];
        const int64_t b = r.count;
        const double xd = static_cast<double>(close[i]);
        r.count = b + 1;
        if (b < sl - 1) {
          r.slow_seed += xd;
          // The fast seed starts late so that both seeds end on bar sl - 1, counted from 0. With
          // 12 and 26 it covers bars 14 to 25.
          if (b >= sl - f) r.fast_seed += xd;
          write_nan(out, n, i, 3);
          continue;
        }
        if (b == sl - 1) {
          r.slow_seed += xd;
          r.fast_seed += xd;
          r.fast = dd_quot(r.fast_seed, static_cast<double>(f));
          r.slow = dd_quot(r.slow_seed, static_cast<double>(sl));
        } else {
          r.slow = dd_smooth(r.slow, dd_of(xd), ws);
          r.fast = dd_smooth(r.fast, dd_of(xd), wf);
        }
        const DD m = dd_sub(r.fast, r.slow);
        // The first gl differences seed the signal, from bar sl - 1 to bar sl + gl - 2: with 26
        // and 9, bars 25 to 33. Until then all three planes are NaN, though the difference is
        // already known.
        if (b < sl + gl - 2) {
          r.sig_seed = dd_add(r.sig_seed, m);
          write_nan(out, n, i, 3);
          continue;
        }
        if (b == sl + gl - 2) {
          r.sig_seed = dd_add(r.sig_seed, m);
          r.sig = dd_div(r.sig_seed, dd_of(static_cast<double>(gl)));
        } else {
          r.sig = dd_smooth(r.sig, m, wg);
        }
        out[i] = dd_price(m, inv_scale);
        out[n + i] = dd_price(r.sig, inv_scale);
        out[2 * n + i] = dd_price(dd_sub(m, r.sig), inv_scale);
      }
      return;
    }
    case kStoch: {
      const int64_t w1 = st->p[0], w2 = st->p[1], w3 = st->p[2];
      const DD r2 = dd_quot(1.0, static_cast<double>(w2));
      const DD r3 = dd_quot(1.0, static_cast<double>(w3));
      auto* rec = static_cast<StochSeries*>(st->series);
      auto* heads = static_cast<int64_t*>(st->series2);
      auto* blk = static_cast<int64_t*>(st->block_a);
      auto* raws = static_cast<DD*>(st->block_b);
      auto* sks = static_cast<DD*>(st->block_c);
      for (int64_t i = 0; i < n; ++i) {
        StochSeries& r = rec[i];
        int64_t* base = blk + i * 4 * w1;
        int64_t* hd = heads + 4 * i;
        Deque hi{base, base + w1, w1, hd[0], hd[1]};
        Deque lo{base + 2 * w1, base + 3 * w1, w1, hd[2], hd[3]};
        const int64_t t = r.count;
        // Both deques take the bar even during warm-up, and before their fronts are read.
        hi.push(t, high[i], true);
        lo.push(t, low[i], false);
        r.count = t + 1;
        double v0 = quiet_nan(), v1 = quiet_nan();
        DD* raw = raws + i * w2;
        DD* sk = sks + i * w3;
        if (t >= w1 - 1) {
          const int64_t hh = hi.front(), ll = lo.front();
          const int64_t range = hh - ll;
          const int64_t num = 100 * (close[i] - ll);
          // A flat range leaves the raw %K at zero.
          DD k{0.0, 0.0};
          if (range != 0) {
            constexpr int64_t k53 = int64_t{1} << 53;
            // Below 2^53 both integers convert to double exactly, and the fma recovers the
            // remainder of the quotient as its low part. num is bounded on both sides because it
            // is negative when the close lies under the lowest low. The limit and the formula
            // match stoch_kernel, which equal bits depend on.
            if (range < k53 && num < k53 && -num < k53) {
              const double rd = static_cast<double>(range), nd = static_cast<double>(num);
              const double q = nd / rd;
              k = fast_two_sum(q, std::fma(-q, rd, nd) / rd);
            } else {
              k = dd_div(dd_from_int128(num), dd_from_int128(range));
            }
          }
          raw[(t - (w1 - 1)) % w2] = k;
        }
        if (t >= w1 + w2 - 2) {
          const int64_t k0 = t - (w1 - 1);  // index of the newest raw value
          // The window is summed afresh from oldest to newest, as in stoch_kernel. A running sum,
          // or another order, could round differently in double-double.
          DD sum = raw[(k0 - w2 + 1) % w2];
          for (int64_t j = k0 - w2 + 2; j <= k0; ++j) sum = dd_add(sum, raw[j % w2]);
          const DD slowk = dd_mul(sum, r2);
          const int64_t s0 = t - (w1 + w2 - 2);
          sk[s0 % w3] = slowk;
          // Both outputs start together, so the slow %K is held back while its own mean fills.
          // With windows 14, 3 and 3 it exists from bar 15, but the planes start at bar 17,
          // counted from 0.
          if (t >= w1 + w2 + w3 - 3) {
            DD s2 = sk[(s0 - w3 + 1) % w3];
            for (int64_t j = s0 - w3 + 2; j <= s0; ++j) s2 = dd_add(s2, sk[j % w3]);
            v0 = dd_round(slowk);
            v1 = dd_round(dd_mul(s2, r3));
          }
        }
        out[i] = v0;
        out[n + i] = v1;
      }
      return;
    }
    case kAtr: {
      const DD alpha = dd_quot(1.0, static_cast<double>(w));
      const DD beta = dd_quot(static_cast<double>(w - 1), static_cast<double>(w));
      auto* rec = static_cast<AtrSeries*>(st->series);
      for (int64_t i = 0; i < n; ++i) {
        AtrSeries& a = rec[i];
        const double c = static_cast<double>(close[i]);
        if (a.count == 0) {
          a.prev = c;
          a.count = 1;
          out[i] = quiet_nan();
          continue;
        }
        const double h = static_cast<double>(high[i]), l = static_cast<double>(low[i]);
        const double tr = std::fmax(h - l, std::fmax(std::fabs(h - a.prev), std::fabs(l - a.prev)));
        a.prev = c;
        // The same warm-up and recurrence as the ATR part of Keltner, with w in place of wa.
        if (a.count < w) {
          a.seed += tr;
          ++a.count;
          out[i] = quiet_nan();
          continue;
        }
        if (a.count == w) {
          a.seed += tr;
          a.atr = dd_quot(a.seed, static_cast<double>(w));
        } else {
          a.atr = dd_add(dd_mul(beta, a.atr), dd_mul_d(alpha, tr));
        }
        ++a.count;
        out[i] = dd_price(a.atr, inv_scale);
      }
      return;
    }
    case kAdx: {
      const DD alpha = dd_quot(1.0, static_cast<double>(w));
      const DD beta = dd_quot(static_cast<double>(w - 1), static_cast<double>(w));
      auto* rec = static_cast<AdxSeries*>(st->series);
      for (int64_t i = 0; i < n; ++i) {
        AdxSeries& a = rec[i];
        const int64_t b = a.count;
        const double h = static_cast<double>(high[i]), l = static_cast<double>(low[i]);
        const double c = static_cast<double>(close[i]);
        if (b == 0) {
          a.ph = h, a.pl = l, a.pc = c;
          a.count = 1;
          write_nan(out, n, i, 3);
          continue;
        }
        const double up = h - a.ph, dn = a.pl - l;
        // The larger of the two moves counts, and just when it is positive. Equal moves give zero
        // on both sides.
        const double pdm = (up > dn && up > 0) ? up : 0.0;
        const double mdm = (dn > up && dn > 0) ? dn : 0.0;
        const double tr = std::fmax(h - l, std::fmax(std::fabs(h - a.pc), std::fabs(l - a.pc)));
        a.ph = h, a.pl = l, a.pc = c;
        a.count = b + 1;
        // Bars 1 to w - 1 are plainly summed. From bar w on, each sum first shrinks by (w - 1) / w
        // and then takes the new value whole.
        if (b < w) {
          a.sm = dd_add_d(a.sm, mdm);
          a.sp = dd_add_d(a.sp, pdm);
          a.st = dd_add_d(a.st, tr);
          write_nan(out, n, i, 3);
          continue;
        }
        a.sm = dd_add_d(dd_mul(beta, a.sm), mdm);
        a.sp = dd_add_d(dd_mul(beta, a.sp), pdm);
        a.st = dd_add_d(dd_mul(beta, a.st), tr);
        double pdi = 0.0, mdi = 0.0;
        if (a.st.hi != 0) {
          pdi = dd_div_recip(dd_mul_d(a.sp, 100.0), a.st).hi;
          mdi = dd_div_recip(dd_mul_d(a.sm, 100.0), a.st).hi;
        }
        const DD sum = dd_add(a.sp, a.sm);
        DD d = dd_sub(a.sm, a.sp);
        // The absolute value of a double-double flips both parts, as the low part carries its own
        // sign.
        if (d.hi < 0) d = {-d.hi, -d.lo};
        const bool valid = a.st.hi != 0 && sum.hi != 0;
        // The divisor 1 keeps the division defined; when valid is false the result is not used.
        const DD dx = dd_div_recip(dd_mul_d(d, 100.0), valid ? sum : DD{1.0, 0.0});
        double adx = quiet_nan();
        // The seed spans bars w to 2w - 1, for example 14 to 27 for w = 14. A bar that is not
        // valid adds nothing, yet the sum is still divided by w. The other two planes already hold
        // values from bar w.
        if (b < 2 * w - 1) {
          if (valid) a.dx_seed = dd_add(dx, a.dx_seed);
        } else if (b == 2 * w - 1) {
          if (valid) a.dx_seed = dd_add(dx, a.dx_seed);
          a.adx = dd_mul(a.dx_seed, alpha);
          adx = a.adx.hi;
        } else {
          // A bar that is not valid leaves the average as it was instead of decaying it.
          if (valid) a.adx = dd_add(dd_mul(beta, a.adx), dd_mul(alpha, dx));
          adx = a.adx.hi;
        }
        out[i] = adx;
        out[n + i] = pdi;
        out[2 * n + i] = mdi;
      }
      return;
    }
    case kDonchian: {
      auto* rec = static_cast<DonchianSeries*>(st->series);
      auto* heads = static_cast<int64_t*>(st->series2);
      auto* blk = static_cast<int64_t*>(st->block_a);
      for (int64_t i = 0; i < n; ++i) {
        int64_t* base = blk + i * 4 * w;
        int64_t* hd = heads + 4 * i;
        Deque hi{base, base + w, w, hd[0], hd[1]};
        Deque lo{base + 2 * w, base + 3 * w, w, hd[2], hd[3]};
        const int64_t t = rec[i].count;
        hi.push(t, high[i], true);
        lo.push(t, low[i], false);
        rec[i].count = t + 1;
        if (t + 1 < w) {
          write_nan(out, n, i, 3);
          continue;
        }
        const i128 hh = hi.front(), ll = lo.front();
        out[i] = exact_ratio_to_double(hh, scale);
        // Halving happens in the denominator, so an odd sum loses no half tick: 105 and 100 at a
        // scale of 10 give 205 / 20 = 10.25.
        out[n + i] = exact_ratio_to_double(hh + ll, 2 * scale);
        out[2 * n + i] = exact_ratio_to_double(ll, scale);
      }
      return;
    }
    case kObv: {
      auto* rec = static_cast<ObvSeries*>(st->series);
      for (int64_t i = 0; i < n; ++i) {
        ObvSeries& r = rec[i];
        // The first bar counts its whole volume as positive. Later an unchanged close leaves the
        // total alone.
        if (r.count == 0) {
          r.obv = volume[i];
        } else if (close[i] > r.prev) {
          r.obv += volume[i];
        } else if (close[i] < r.prev) {
          r.obv -= volume[i];
        }
        r.prev = close[i];
        ++r.count;
        out[i] = exact_ratio_to_double(r.obv, 1);
      }
      return;
    }
    case kVwap: {
      auto* rec = static_cast<VwapSeries*>(st->series);
      auto* vr = static_cast<int64_t*>(st->block_a);
      auto* pr = static_cast<i128*>(st->block_b);
      // Without x2 the price is the plain sum of high, low and close, and its factor 3 moves into
      // the final denominator so that the sums stay integers.
      const i128 k = x2 != nullptr ? 1 : 3;
      if (w == 0) {
        // The session is shared by all symbols, so a change clears each record before this bar is
        // added. in_session makes the very first bar start a session whatever its id.
        const bool same = st->in_session != 0 && st->session_id == session;
        st->session_bars = same ? st->session_bars + 1 : 1;
        st->session_id = session;
        st->in_session = 1;
        for (int64_t i = 0; i < n; ++i) {
          if (!same) rec[i].pv = 0, rec[i].vol = 0;
        }
      }
      for (int64_t i = 0; i < n; ++i) {
        VwapSeries& r = rec[i];
        const i128 p = x2 != nullptr ? static_cast<i128>(x2[i])
                                     : static_cast<i128>(high[i]) + low[i] + close[i];
        const i128 pv = p * volume[i];
        r.pv += pv;
        r.vol += volume[i];
        if (w > 0) {
          const int64_t oldv = ring_push(vr + i * w, w, r.count, volume[i]);
          const i128 oldp = ring_push(pr + i * w, w, r.count, pv);
          // The bar that leaves is taken out after the new one is added, once the window has
          // filled.
          if (r.count >= w) r.pv -= oldp, r.vol -= oldv;
          ++r.count;
          // A window without volume gives NaN, but the sums are kept and later bars can bring the
          // value back.
          if (r.count < w || r.vol < 1) {
            out[i] = quiet_nan();
            continue;
          }
        } else if (r.vol < 1) {
          out[i] = quiet_nan();
          continue;
        }
        out[i] = exact_ratio_to_double(r.pv, k * scale * r.vol);
      }
      return;
    }
    case kCorrel: {
      auto* rec = static_cast<CorrelSeries*>(st->series);
      auto* xr = static_cast<int64_t*>(st->block_a);
      auto* yr = static_cast<int64_t*>(st->block_b);
      for (int64_t i = 0; i < n; ++i) {
        CorrelSeries& r = rec[i];
        if (r.count == 0) r.bx = close[i], r.by = x2[i];
        const int64_t dx = close[i] - r.bx, dy = x2[i] - r.by;
        const int64_t ox = ring_push(xr + i * w, w, r.count, dx);
        const int64_t oy = ring_push(yr + i * w, w, r.count, dy);
        // The leaving deviations go with the new ones: w + 1 deviations of 2^47 would pass 2^63.
        const int64_t ex = r.count >= w ? ox : 0, ey = r.count >= w ? oy : 0;
        r.sx += dx - ex, r.sy += dy - ey;
        r.sxx += static_cast<i128>(dx) * dx - static_cast<i128>(ex) * ex;
        r.syy += static_cast<i128>(dy) * dy - static_cast<i128>(ey) * ey;
        r.sxy += static_cast<i128>(dx) * dy - static_cast<i128>(ex) * ey;
        ++r.count;
        if (r.count < w) {
          write_nan(out, n, i, 2);
          continue;
        }
        // The three terms are w squared times the covariance and the two variances, exact in
        // integers. Deviations 0, 2, 4 and 0, 1, 2 give cxy = 12, cxx = 24 and cyy = 6, so the
        // correlation is 12 / sqrt(144) = 1.
        const i128 cxy = static_cast<i128>(w) * r.sxy - static_cast<i128>(r.sx) * r.sy;
        const i128 cxx = static_cast<i128>(w) * r.sxx - static_cast<i128>(r.sx) * r.sx;
        const i128 cyy = static_cast<i128>(w) * r.syy - static_cast<i128>(r.sy) * r.sy;
        if (cxx > 0 && cyy > 0) {
          // c is the root of the high part alone. The fma finds the rounding error of c * c, and d
          // is one Newton step, the remainder over 2c, that brings in the low part of the product.
          const DD p = dd_mul(dd_from_int128(cxx), dd_from_int128(cyy));
          const double c = std::sqrt(p.hi);
          const double q = c * c;
          const double e = std::fma(c, c, -q);
          const double d = (p.lo + ((p.hi - q) - e)) / (c + c);
          out[i] = dd_round(dd_div(dd_from_int128(cxy), fast_two_sum(c, d)));
        } else {
          out[i] = quiet_nan();
        }
        // The slope of close against x2, 12 / 6 = 2 in the example above. It needs variance in x2
        // alone, so it can be present where the correlation is NaN.
        out[n + i] = cyy > 0 ? exact_ratio_to_double(cxy, cyy) : quiet_nan();
      }
      return;
    }
    default: {  // kRvClose
      const DD alpha = dd_quot(1.0, static_cast<double>(w));
      auto* rec = static_cast<RvSeries*>(st->series);
      auto* rings = static_cast<FixedSum*>(st->block_a);
      for (int64_t i = 0; i < n; ++i) {
        RvSeries& r = rec[i];
        const int64_t k = r.count;
        r.count = k + 1;
        if (k == 0) {
          r.prev = close[i];
          out[i] = quiet_nan();
          continue;
        }
        // The return needs the previous close, so prev is replaced after it is taken.
        const FixedSum q = fixed_square(ind_log_ratio_dd(close[i], r.prev));
        r.prev = close[i];
        // Returns are numbered from 0 while k counts closes, hence k - 1. With w = 3, returns 1 to
        // 3 fill the ring, and the one at k = 4 pushes out the first, which is when k > w starts
        // subtracting. The first output comes at k = w, on close w + 1.
        const FixedSum old = ring_push(rings + i * w, w, k - 1, q);
        r.sum = r.sum + q;
        if (k > w) r.sum = r.sum - old;
        out[i] = k < w ? quiet_nan() : rv_close_value(r.sum, alpha, st->r[0]);
      }
      return;
    }
  }
}

}  // namespace tn::ind
