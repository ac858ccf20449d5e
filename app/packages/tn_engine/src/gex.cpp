/*
 * Sums option exposures per strike, separately for calls and puts, plus one overall total.
 * exposure() first checks the input, then copies the usable contracts into Rows, so the native
 * function and the formulas below it work on the same numbers. The native function is tried first;
 * a negative status, or no native function, leads to the formulas, which add every term through a
 * compensated Sum. Both paths fill the same result, six values per strike and side.
 */
#include "tn_engine/gex.h"

#include <cmath>
#include <string>

namespace tn {

namespace {

// Neumaier's compensated sum in the order the terms arrive; NaN terms are left out (as the native sums do).
struct Sum {
  // s is the running sum and c the rounding lost so far. Adding 1e16, 1 and -1e16 leaves s at 0
  // and c at 1, so value() gives 1 where a plain sum gives 0.
  double s = 0, c = 0;
  void add(double x) {
    if (std::isnan(x)) return;
    const double t = s + x;
    c += std::fabs(s) >= std::fabs(x) ? (s - t) + x : (x - t) + s;
    s = t;
  }
  double value() const { return s + c; }
};

// The contracts both paths see: non-finite γ or δ left out, non-finite vanna, charm, open interest and
// own counted as 0.
struct Rows {
  std::vector<double> gamma, delta, vanna, charm, oi, own;
  std::vector<int32_t> call, bucket;
};

double finiteOr0(double v) {
  return std::isfinite(v) ? v : 0.0;
}

}  // namespace

GexCalc::GexCalc(const Engine* native) : fn_(native != nullptr ? native->exports().gexExposure : nullptr) {}

ExposureResult GexCalc::exposure(const std::vector<double>& gamma, const std::vector<double>& delta,
                                 const std::vector<double>& vanna, const std::vector<double>& charm,
                                 const std::vector<double>& openInterest, double spot,
                                 const std::vector<int32_t>& call, const std::vector<int32_t>& strikeIndex,
                                 int32_t strikeCount, int32_t positioning,
                                 const std::vector<std::optional<double>>& own) {
  const std::size_t n = gamma.size();
  // The loops below index every list by the length of gamma, so this check has to come first. An
  // empty own list is allowed.
  if (delta.size() != n || vanna.size() != n || charm.size() != n || openInterest.size() != n ||
      call.size() != n || strikeIndex.size() != n || (!own.empty() && own.size() != n)) {
    throwLengthMismatch("exposure");
  }
  if (strikeCount < 0) {
    throw EngineException(-2, "exposure: the strike count is negative (" + std::to_string(strikeCount) + ")");
  }
  if (positioning != 0 && positioning != 1 && positioning != 4) {
    throw EngineException(-2, "exposure: positioning must be 0, 1 or 4, not " + std::to_string(positioning));
  }
  // Indices are checked for all contracts, also those left out below for a non-finite gamma or
  // delta, because they address the result arrays directly.
  for (std::size_t i = 0; i < n; ++i) {
    if (strikeIndex[i] < 0 || strikeIndex[i] >= strikeCount) {
      throw EngineException(-2, "exposure: strike index " + std::to_string(strikeIndex[i]) + " of contract " +
                                    std::to_string(i) + " is outside 0 to " +
                                    std::to_string(strikeCount - 1));
    }
  }

  Rows r;
  for (std::size_t i = 0; i < n; ++i) {
    if (!std::isfinite(gamma[i]) || !std::isfinite(delta[i])) continue;
    r.gamma.push_back(gamma[i]);
    r.delta.push_back(delta[i]);
    r.vanna.push_back(finiteOr0(vanna[i]));
    r.charm.push_back(finiteOr0(charm[i]));
    r.oi.push_back(finiteOr0(openInterest[i]));
    // Without an own list, or without an entry for this contract, the position is 0. With
    // positioning 4 such a contract adds only to the last two values, which use open interest.
    r.own.push_back(own.empty() || !own[i] ? 0.0 : finiteOr0(*own[i]));
    r.call.push_back(call[i] != 0 ? 1 : 0);
    r.bucket.push_back(strikeIndex[i]);
  }
  const std::size_t m = r.gamma.size();
  const std::size_t nb = static_cast<std::size_t>(strikeCount);
  ExposureResult out;
  out.calls.assign(nb, {});
  out.puts.assign(nb, {});

  if (native() && m > 0) {
    std::vector<double> byBucket(12 * nb), totals(5);
    const int32_t st =
        fn_(static_cast<int64_t>(m), spot, r.gamma.data(), r.delta.data(), r.vanna.data(), r.charm.data(),
            r.oi.data(), positioning == 4 ? r.own.data() : nullptr, nullptr, r.call.data(), positioning,
            r.bucket.data(), strikeCount, nullptr, nonNull(byBucket), totals.data());
    if (st >= 0) {
      for (std::size_t b = 0; b < nb; ++b) {
        for (std::size_t c = 0; c < 6; ++c) {
          // Strike first, then side, then value: the third value of the puts at strike index 3
          // lies at (3 * 2 + 1) * 6 + 2 = 44.
          out.calls[b][c] = byBucket[(b * 2 + 0) * 6 + c];
          out.puts[b][c] = byBucket[(b * 2 + 1) * 6 + c];
        }
      }
      out.exposure.totalGex = totals[0];
      return out;
    }
    failed_.store(true);  // from now on the formulas answer
  }

  std::vector<std::array<Sum, 6>> sums(2 * nb);
  Sum total;
  const double S = spot;
  for (std::size_t i = 0; i < m; ++i) {
    double pos;
    if (positioning == 4) {
      pos = r.own[i];
    } else {
      // Positioning 0 counts calls as plus and puts as minus; positioning 1 turns both signs
      // round.
      const bool plus = (r.call[i] != 0) == (positioning == 0);
      pos = plus ? r.oi[i] : -r.oi[i];
    }
    // The first four values carry the sign of pos, the last two do not. With pos 10, gamma 0.02
    // and spot 100 the first is 10 * 0.02 * 100 * 10000 / 100 = 2000.
    const double v[6] = {pos * r.gamma[i] * 100 * (S * S) / 100,     pos * r.delta[i] * 100 * S,
                         pos * r.vanna[i] * 100 * S / 100,           pos * r.charm[i] * 100 * S / 365,
                         r.oi[i] * r.gamma[i] * 100 * (S * S) / 100, r.oi[i]};
    auto& cell = sums[static_cast<std::size_t>(r.bucket[i]) * 2 + (r.call[i] != 0 ? 0 : 1)];
    for (std::size_t c = 0; c < 6; ++c) cell[c].add(v[c]);
    total.add(v[0]);
  }
  for (std::size_t b = 0; b < nb; ++b) {
    for (std::size_t c = 0; c < 6; ++c) {
      out.calls[b][c] = sums[b * 2][c].value();
      out.puts[b][c] = sums[b * 2 + 1][c].value();
    }
  }
  out.exposure.totalGex = total.value();
  return out;
}

}  // namespace tn
