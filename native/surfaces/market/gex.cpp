// Dealer exposure per contract under five positioning conventions, with bucket and total sums, and the
// max-pain curve of a chain.
#include <cstdint>
#include <string>
#include <vector>

#include "frame.h"
#include "json_text.h"
#include "market/export_support.h"
#include "nan.h"
#include "record_support.h"
#include "recording.h"
#include "tarnwick.h"

namespace tn::surfaces {
namespace {

// Turns option rows into signed dealer exposures and evaluates, for each strike of a chain, what
// holders would be paid if it settled there. The exposure export checks its arguments, lets the
// pool fill six columns per row, then makes one serial pass over those rows for totals and bucket
// sums. The pain export gives the pool blocks of candidate strikes and scans for the smallest
// payout afterwards. Blocks write disjoint output ranges, so tasks share nothing but read-only
// inputs and need no locks. Recording comes last because it reads the finished output arrays.
constexpr int64_t kRowBlock = 4096;
// Smaller than kRowBlock because one max-pain element loops over the whole chain, while one
// exposure row costs constant time.
constexpr int64_t kStrikeBlock = 256;

// Borrowed pointers to the caller's arrays, valid for the duration of one call. multiplier may be
// null, and dealer_pos may be null unless convention is 4.
struct ExposureRows {
  double S;
  const double *gamma, *delta, *vanna, *charm, *oi, *dealer_pos, *multiplier;
  const int32_t* is_call;
  int32_t convention;
};

// Writes six values: position, gamma, delta, vanna and charm exposure, then gamma exposure on
// unsigned open interest. With pos 10, gamma 0.05, multiplier 100 and S 100, out[1] is 10 * 0.05 *
// 100 * 100 * 100 * 0.01 = 5000. The parentheses fix the multiplication order, and regrouping
// could change the last bits.
void exposure_row(const ExposureRows& r, int64_t i, double* out) noexcept {
  // The self-comparison is false for NaN, so unknown open interest counts as zero and an unknown
  // multiplier as 100.
  const double oi = r.oi[i] == r.oi[i] ? r.oi[i] : 0.0;
  const double mv = r.multiplier != nullptr ? r.multiplier[i] : 100.0;
  const double m = mv == mv ? mv : 100.0;
  const bool call = r.is_call[i] != 0;
  double pos;
  switch (r.convention) {
    case 0: pos = call ? oi : -oi; break;
    case 1: pos = call ? -oi : oi; break;
    case 2: pos = -oi; break;
    case 3: pos = oi; break;
    // Reached for convention 4, since the export rejects values outside 0..4. A NaN dealer
    // position is kept, so it makes columns 0 to 4 NaN, and the sums then skip them.
    default: pos = r.dealer_pos[i]; break;
  }
  const double S = r.S;
  out[0] = canon_nan(pos);
  out[1] = canon_nan(((((pos * r.gamma[i]) * m) * S) * S) * 0.01);
  out[2] = canon_nan(((pos * r.delta[i]) * m) * S);
  out[3] = canon_nan((((pos * r.vanna[i]) * m) * S) * 0.01);
  out[4] = canon_nan((((pos * r.charm[i]) * m) * S) / 365.0);
  // Uses oi instead of pos, so this column does not depend on the convention.
  out[5] = canon_nan(((((oi * r.gamma[i]) * m) * S) * S) * 0.01);
}

int32_t gex_bad(const char* reason) noexcept {
  return set_last_error(TN_ERR_BAD_ARG, "tn_gex_exposure", reason);
}

}  // namespace
}  // namespace tn::surfaces

using namespace tn;
using namespace tn::surfaces;

extern "C" TN_API int32_t tn_gex_exposure(int64_t n, double spot, const double* gamma, const double* delta,
                                          const double* vanna, const double* charm, const double* oi,
                                          const double* dealer_pos, const double* multiplier,
                                          const int32_t* is_call, int32_t convention, const int32_t* bucket,
                                          int32_t nbuckets, double* series, double* by_bucket, double* totals) {
  if (n < 0 || gamma == nullptr || delta == nullptr || vanna == nullptr || charm == nullptr || oi == nullptr ||
      is_call == nullptr)
    return gex_bad("NULL argument");
  if (convention < 0 || convention > 4) return gex_bad("convention must be 0..4");
  if (convention == 4 && dealer_pos == nullptr) return gex_bad("OI_SIGNED needs dealer_pos");
  if (by_bucket != nullptr && (bucket == nullptr || nbuckets < 0)) return gex_bad("by_bucket needs bucket ids");
  // Ids are checked before any output is written, because they later index acc directly.
  if (by_bucket != nullptr)
    for (int64_t i = 0; i < n; ++i)
      if (bucket[i] < 0 || bucket[i] >= nbuckets) return gex_bad("bucket id out of range");
  return guard("tn_gex_exposure", [&]() -> int32_t {
    const bool any = series != nullptr || by_bucket != nullptr || totals != nullptr;
    // Working memory first, before any output is written.
    std::vector<double> temp;
    // The sums read finished rows, so scratch rows stand in when the caller wants sums but no
    // series. With no output requested, nothing is computed, yet the call is still recorded.
    if (any && series == nullptr) temp.resize(static_cast<size_t>(n) * 6);
    std::vector<Neumaier> acc;
    if (by_bucket != nullptr && nbuckets > 0) acc.resize(static_cast<size_t>(nbuckets) * 12);
    double* rows = series != nullptr ? series : temp.data();
    if (any) {
      const ExposureRows r{spot, gamma, delta, vanna, charm, oi, dealer_pos, multiplier, is_call, convention};
      // Rounds the block count up: n = 4097 gives two blocks, the second holding just row 4096,
      // and n = 0 gives none. The task does not allocate and returns true, so the result is not
      // examined.
      run_blocks((n + kRowBlock - 1) / kRowBlock, [&](int64_t b) {
        const int64_t end = (b + 1) * kRowBlock < n ? (b + 1) * kRowBlock : n;
        for (int64_t i = b * kRowBlock; i < end; ++i) exposure_row(r, i, rows + 6 * i);
        return true;
      });
    }
    if (totals != nullptr || by_bucket != nullptr) {
      Neumaier tot[5];
      // Runs serially in row order, which keeps the compensated sums independent of how the pool
      // scheduled the blocks.
      for (int64_t i = 0; i < n; ++i) {
        const double* row = rows + 6 * i;
        if (totals != nullptr)
          for (int c = 0; c < 5; ++c) tot[c].add(row[c + 1]);
        if (by_bucket != nullptr) {
          // A bucket owns twelve slots, six for calls followed by six for puts. A put in bucket 3
          // starts at (3 * 2 + 1) * 6 = 42. Slots 0 to 4 take row columns 1 to 5, and slot 5 sums
          // raw open interest.
          Neumaier* a = &acc[static_cast<size_t>((bucket[i] * 2 + (is_call[i] != 0 ? 0 : 1)) * 6)];
          for (int c = 0; c < 5; ++c) a[c].add(row[c + 1]);
          a[5].add(oi[i]);
        }
      }
      if (totals != nullptr)
        for (int c = 0; c < 5; ++c) totals[c] = canon_nan(tot[c].value());
      // Overwrites all twelve values per bucket, so a bucket without rows reads zero.
      if (by_bucket != nullptr)
        for (size_t j = 0; j < acc.size(); ++j) by_bucket[j] = canon_nan(acc[j].value());
    }
    record_safely([&] {
      // Arrays the calculation did not use are passed as null, which the shorthands turn into
      // length 0.
      const RecordedArray inputs[] = {rec_f64("S", &spot, 1),
                                      rec_f64("gamma", gamma, n),
                                      rec_f64("delta", delta, n),
                                      rec_f64("vanna", vanna, n),
                                      rec_f64("charm", charm, n),
                                      rec_f64("oi", oi, n),
                                      rec_f64("dealer_pos", convention == 4 ? dealer_pos : nullptr, n),
                                      rec_f64("multiplier", multiplier, n),
                                      rec_i32("is_call", is_call, n),
                                      rec_i32("bucket", by_bucket != nullptr ? bucket : nullptr, n)};
      const RecordedArray outputs[] = {rec_f64("series", series, 6 * n),
                                       rec_f64("by_bucket", by_bucket, 12 * static_cast<int64_t>(nbuckets)),
                                       rec_f64("totals", totals, 5)};
      const std::string params = param_int_json("convention", convention) + "," + param_int_json("nbuckets", nbuckets);
      record_call("gex_exposure", n, inputs, params, outputs, "cpu");
    });
    clear_last_error();
    return TN_OK;
  });
}

// Quadratic in n. For strikes 90, 100, 110 with call interest 1, 2, 3 and put interest 4, 5, 6,
// the pain is 170, 70, 40 and argmin is 2.
extern "C" TN_API int32_t tn_gex_max_pain(int32_t n, const double* K, const double* oi_call, const double* oi_put,
                                          double* pain, int32_t* argmin) {
  if (n < 0 || K == nullptr || oi_call == nullptr || oi_put == nullptr || pain == nullptr)
    return set_last_error(TN_ERR_BAD_ARG, "tn_gex_max_pain", "NULL argument");
  return guard("tn_gex_max_pain", [&]() -> int32_t {
    run_blocks((n + kStrikeBlock - 1) / kStrikeBlock, [&](int64_t b) {
      const int64_t end = (b + 1) * kStrikeBlock < n ? (b + 1) * kStrikeBlock : n;
      for (int64_t i = b * kStrikeBlock; i < end; ++i) {
        double call = 0.0, put = 0.0;
        for (int32_t j = 0; j < n; ++j) {
          const double c = oi_call[j] == oi_call[j] ? oi_call[j] : 0.0;
          const double p = oi_put[j] == oi_put[j] ? oi_put[j] : 0.0;
          // At settlement K[i], calls struck below it and puts struck above it pay their distance;
          // the others add zero.
          const double up = K[i] - K[j], down = K[j] - K[i];
          call += c * (up > 0.0 ? up : 0.0);
          put += p * (down > 0.0 ? down : 0.0);
        }
        pain[i] = canon_nan(put + call);
      }
      return true;
    });
    if (argmin != nullptr) {
      // An empty chain reports -1. The strict comparison below keeps the lowest index on ties.
      int32_t best = n == 0 ? -1 : 0;
      for (int32_t i = 1; i < n; ++i)
        if (pain[i] < pain[best]) best = i;
      *argmin = best;
    }
    record_safely([&] {
      const RecordedArray inputs[] = {rec_f64("K", K, n), rec_f64("oi_call", oi_call, n),
                                      rec_f64("oi_put", oi_put, n)};
      const RecordedArray outputs[] = {rec_f64("pain", pain, n)};
      record_call("gex_max_pain", n, inputs, "", outputs, "cpu");
    });
    clear_last_error();
    return TN_OK;
  });
}
