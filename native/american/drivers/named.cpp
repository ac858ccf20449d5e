// The named American Greeks: the nine ALO values reordered (theta = −∂V/∂T) and eight more by central
// differences of the nine-value function.
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <new>
#include <vector>

#include "drivers.h"
#include "frame.h"
#include "json_text.h"
#include "nan.h"
#include "uninit_vector.h"
#include "recording.h"
#include "thread_pool.h"

namespace tn::american {
namespace {

bool finite_positive(double x) {
  return x > 0.0 && x < std::numeric_limits<double>::infinity();
}

// Rows of the evaluations of F: base, σ±, T±, S±, r±.
enum Row { kBase, kSigUp, kSigDn, kTUp, kTDn, kSUp, kSDn, kRUp, kRDn, kRows };

// What each row's differences read of its nine values: the base row everything, the bumped rows only the
// slots of their names (vanna, zomma: delta, gamma; charm, veta, color: delta, vega, gamma; speed: gamma;
// vera, rho2: vega, rho).
constexpr int32_t kRowNeed[kRows] = {kAloNeedAll,        kAloNeedSpotSigma, kAloNeedSpotSigma,
                                     kAloNeedSpotVega,   kAloNeedSpotVega,  kAloNeedSpotAtBase,
                                     kAloNeedSpotAtBase, kAloNeedRates,     kAloNeedRates};
constexpr int kNeeds = kAloNeeds;

int32_t rows_for(int32_t count) {
  if (count >= 16) return kRows;
  if (count >= 14) return kRUp;
  if (count >= 12) return kSUp;
  if (count >= 10) return kTUp;
  return 1;
}

// The inputs of the m evaluation rows of one option (row 0 the base point).
void fill_rows(double s, double k, double t, double rr, double qq, double v, int32_t call, int32_t m,
               double* RS, double* RK, double* RT, double* Rr, double* Rq, double* Rv, int32_t* Rc) noexcept {
  const double hs = 1e-3 * v, ht = 1e-3 * t, hS = 1e-3 * s, hr = 1e-4;
  for (int32_t j = 0; j < m; ++j) {
    RS[j] = s, RK[j] = k, RT[j] = t, Rr[j] = rr, Rq[j] = qq, Rv[j] = v, Rc[j] = call;
  }
  if (m > kSigUp) Rv[kSigUp] = v + hs, Rv[kSigDn] = v - hs;
  if (m > kTUp) RT[kTUp] = t + ht, RT[kTDn] = t - ht;
  if (m > kSUp) RS[kSUp] = s + hS, RS[kSDn] = s - hS;
  if (m > kRUp) Rr[kRUp] = rr + hr, Rr[kRDn] = rr - hr;
}

// The count values of option i at k·n + i from its m rows of nine values F (row j at F + 9j).
void named_values(double s, double k, double t, double v, int32_t call, int32_t m, const double* F, int64_t n,
                  int64_t i, double* out, int32_t count) noexcept {
  const double hs = 1e-3 * v, ht = 1e-3 * t, hS = 1e-3 * s, hr = 1e-4;
  const auto at = [F](int32_t row, int c) { return F[9 * row + c]; };
  const double* f = F;
  double val[17] = {f[0], f[1], f[2], -f[6], f[3], f[4], f[5], f[7], f[8]};
  if (m > 1) {
    val[9] = (at(kSigUp, 1) - at(kSigDn, 1)) / (2 * hs);   // vanna
    val[10] = (at(kSigUp, 2) - at(kSigDn, 2)) / (2 * hs);  // zomma
  }
  if (m > kTUp) {
    val[11] = -(at(kTUp, 1) - at(kTDn, 1)) / (2 * ht);  // charm
    val[12] = -(at(kTUp, 3) - at(kTDn, 3)) / (2 * ht);  // veta
  }
  if (m > kSUp) {
    val[13] = (at(kSUp, 2) - at(kSDn, 2)) / (2 * hS);   // speed
    val[14] = -(at(kTUp, 2) - at(kTDn, 2)) / (2 * ht);  // color
  }
  if (m > kRUp) {
    val[15] = (at(kRUp, 3) - at(kRDn, 3)) / (2 * hr);  // vera
    val[16] = (at(kRUp, 7) - at(kRDn, 7)) / (2 * hr);  // rho2
  }
  // The floor at intrinsic value.
  const double w = call != 0 ? s - k : k - s;
  if (w > 0.0 && val[0] < w) {
    val[0] = w;
    val[1] = call != 0 ? 1.0 : -1.0;
    for (int g = 2; g < 17; ++g) val[g] = 0.0;
  } else if (!(w > 0.0) && val[0] < 0.0) {
    for (double& x : val) x = 0.0;
  }
  for (int32_t g = 0; g < count; ++g) out[g * n + i] = canon_nan(val[g]);
}

// The bits of an option's boundary problem: the call flag and the put equivalent's K, T, r, q and σ.
std::array<uint64_t, 6> boundary_key(int32_t call, double s, double k, double t, double rr, double qq,
                                     double v) noexcept {
  const bool c = call != 0;
  return {c ? 1u : 0u,
          std::bit_cast<uint64_t>(c ? s : k),
          std::bit_cast<uint64_t>(t),
          std::bit_cast<uint64_t>(c ? qq : rr),
          std::bit_cast<uint64_t>(c ? rr : qq),
          std::bit_cast<uint64_t>(v)};
}

bool valid_inputs(double s, double k, double t, double rr, double qq, double v) noexcept {
  return finite_positive(s) && finite_positive(k) && finite_positive(t) && finite_positive(v) &&
         rr - rr == 0.0 && qq - qq == 0.0;
}

// The rows of every ALO option, evaluated group by group and need by need in full four-lane blocks of the
// kernel row (one option's rows alone would leave lanes idle), each row in its option's group of the default
// class (fixed for all its rows). Each lane is independent of its neighbours, so the values do not depend on
// the blocking. The bumped rows stay at the default class: at the fast class zomma, speed, veta, color,
// vera and rho2 miss their accuracy bound near early exercise. The time and rate rows take one Newton step
// from the base boundary moved by its T and r derivatives instead of a whole solve.
struct AloRows {
  UninitVector<double> S, K, T, r, q, sigma, F, boundary;
  int32_t rows_per_option = 1;
  UninitVector<int32_t> call;
  std::vector<int64_t> lists[7][kNeeds];
  // Base rows whose boundary problem (put-equivalent K, T, r, q, σ and the call flag, bit for bit) an
  // earlier option solves: they read its boundary (copies: this option, that option) instead of solving.
  std::vector<int64_t> given[7];
  std::vector<std::pair<size_t, size_t>> copies;
  // The same for such an option's time and rate rows: each reads the solved boundary of the matching row
  // of the first option from its slot (row_copies: this slot, that slot) instead of taking its own step.
  std::vector<int64_t> given_rows[7][kNeeds];
  std::vector<int64_t> row_slot;  // per row: its slot of row_store, or −1
  std::vector<double> row_store;
  std::vector<std::pair<size_t, size_t>> row_copies;
  size_t slots = 0;

  // The slot of a row, given one on first use.
  int64_t slot_of_row(size_t row) {
    if (row_slot.empty()) row_slot.assign(S.size(), -1);
    if (row_slot[row] < 0) row_slot[row] = static_cast<int64_t>(slots++);
    return row_slot[row];
  }

  void run(const KernelTable* table, int32_t threads) {
    pool_assign(F, 9 * S.size(), 0.0, threads);
    pool_assign(boundary, S.size() / rows_per_option * kAloBoundaryStride, 0.0, threads);
    // Lock step: each list sorted on its own, the lists side by side (a sort does not depend on the others).
    std::vector<std::vector<int64_t>*> unsorted;
    for (auto& group : lists)
      for (auto& list : group)
        if (!list.empty()) unsorted.push_back(&list);
    for (auto& list : given)
      if (!list.empty()) unsorted.push_back(&list);
    for (auto& group : given_rows)
      for (auto& list : group)
        if (!list.empty()) unsorted.push_back(&list);
    parallel_for(thread_pool(), static_cast<int64_t>(unsorted.size()), threads,
                 [&](int64_t b) noexcept { sort_put_equivalent(*unsorted[static_cast<size_t>(b)]); });
    // Copies each (to, from) record of `stride` doubles, then runs the region that reads them.
    const auto copied_then = [&](auto& store, const std::vector<std::pair<size_t, size_t>>& pairs, size_t stride,
                                 Region region) {
      if (pairs.empty()) return;
      for (const auto& [to, from] : pairs) std::copy_n(&store[from * stride], stride, &store[to * stride]);
      run_region(table, threads, region);
    };
    // Regions in turn: the base rows that solve, those that read an earlier option's boundary, the bumped
    // rows that start from them, and the time and rate rows that read an earlier option's step. Each region
    // runs the blocks of all its groups and needs together, so that small groups do not leave threads idle.
    run_region(table, threads, kSolve);
    copied_then(boundary, copies, kAloBoundaryStride, kGiven);
    row_store.assign(slots * kAloRowBoundaryStride, 0.0);
    run_region(table, threads, kBumped);
    copied_then(row_store, row_copies, kAloRowBoundaryStride, kBumpedGiven);
  }

  enum Region { kSolve, kGiven, kBumped, kBumpedGiven };

  // Sorts a list by the put equivalent's (T, q, r, σ, K) (a call exchanges S and K and r and q), then
  // the row: the lanes of a block then solve the same or nearly the same boundary and stop their
  // iterations together, instead of a call and a put of the same inputs sharing a block.
  void sort_put_equivalent(std::vector<int64_t>& list) const {
    sort_by_keys<5>(list, [this](int64_t i, std::array<double, 5>& k) {
      const size_t j = static_cast<size_t>(i);
      const bool c = call[j] != 0;
      k = {T[j], c ? r[j] : q[j], c ? q[j] : r[j], sigma[j], c ? S[j] : K[j]};
    });
  }


  void run_region(const KernelTable* table, int32_t threads, Region region) {
    const bool base = region == kSolve || region == kGiven;
    std::vector<AloArgs> args;
    std::vector<int64_t> counts;
    for (int32_t g = 0; g < 7; ++g)
      for (int32_t need = base ? 0 : 1; need < (base ? 1 : kNeeds); ++need) {
        const std::vector<int64_t>& list = region == kGiven         ? given[g]
                                           : region == kBumpedGiven ? given_rows[g][need]
                                                                    : lists[g][need];
        if (list.empty()) continue;
        AloArgs a{};
        a.S = S.data();
        a.K = K.data();
        a.T = T.data();
        a.r = r.data();
        a.q = q.data();
        a.sigma = sigma.data();
        a.is_call = call.data();
        a.index = list.data();
        a.out = F.data();
        a.n = static_cast<int64_t>(S.size());
        a.group = g;
        a.max_evals = 12;
        a.need = need;
        a.boundary = boundary.data();
        a.boundary_rows = rows_per_option;
        a.boundary_mode = region == kGiven ? 2 : 0;
        if (!row_slot.empty() && (region == kBumped || region == kBumpedGiven)) {
          a.row_boundary_mode = region == kBumped ? 1 : 2;
          a.row_boundary = row_store.data();
          a.row_boundary_of = row_slot.data();
        }
        args.push_back(a);
        counts.push_back(static_cast<int64_t>(list.size()));
      }
    alo_batches(table->alo_greeks, args, counts, threads);
  }
};

// Evaluates the named set; false when a lattice workspace could not be allocated. Throws std::bad_alloc.
bool named_all(const KernelTable* table, const AmArgs& tmpl, int64_t n, const double* S, const double* K,
               const double* T, const double* r, const double* q, const double* sigma, const int32_t* is_call,
               double* out, int32_t count, int32_t threads) {
  const int32_t m = rows_for(count);
  std::vector<int64_t> alo, regime;
  for (int64_t i = 0; i < n; ++i) {
    if (!valid_inputs(S[i], K[i], T[i], r[i], q[i], sigma[i])) {
      for (int32_t g = 0; g < count; ++g) out[g * n + i] = quiet_nan();
    } else {
      (lattice_regime(is_call[i] != 0 ? 1 : 0, r[i], q[i]) ? regime : alo).push_back(i);
    }
  }
  // Two-boundary options: the lattice, one option at a time.
  std::atomic<bool> failed{false};
  const int64_t nr = static_cast<int64_t>(regime.size());
  parallel_for(thread_pool(), nr, threads, [&](int64_t b) noexcept {
    const int64_t i = regime[b];
    const int32_t call = is_call[i] != 0 ? 1 : 0;
    double RS[kRows], RK[kRows], RT[kRows], Rr[kRows], Rq[kRows], Rv[kRows], F[kRows][9];
    int32_t Rc[kRows];
    fill_rows(S[i], K[i], T[i], r[i], q[i], sigma[i], call, m, RS, RK, RT, Rr, Rq, Rv, Rc);
    for (int32_t j = 0; j < m; ++j) {
      if (!regime_nine_values(call, RS[j], RK[j], RT[j], Rr[j], Rq[j], Rv[j], tmpl, F[j])) {
        failed.store(true, std::memory_order_relaxed);
        return;
      }
    }
    named_values(S[i], K[i], T[i], sigma[i], call, m, &F[0][0], n, i, out, count);
  });
  if (failed.load()) return false;
  if (alo.empty()) return true;
  // ALO options: every row of every option, then the names.
  const size_t na = alo.size(), rows = na * static_cast<size_t>(m);
  AloRows R;
  R.rows_per_option = m;
  std::map<std::array<uint64_t, 6>, size_t> solved;  // boundary problem → the option that solves it
  for (auto* v : {&R.S, &R.K, &R.T, &R.r, &R.q, &R.sigma}) v->resize(rows);
  R.call.resize(rows);
  // The rows are written on the pool (their first touch); the lists are made in option order after them.
  std::vector<int8_t> group(na);
  constexpr int64_t kFillBlock = 1024;
  parallel_for(thread_pool(), (static_cast<int64_t>(na) + kFillBlock - 1) / kFillBlock, threads,
               [&](int64_t b) noexcept {
                 const size_t last = std::min(na, static_cast<size_t>((b + 1) * kFillBlock));
                 for (size_t a = static_cast<size_t>(b * kFillBlock); a < last; ++a) {
                   const int64_t i = alo[a];
                   const int32_t call = is_call[i] != 0 ? 1 : 0;
                   const size_t base = a * static_cast<size_t>(m);
                   fill_rows(S[i], K[i], T[i], r[i], q[i], sigma[i], call, m, &R.S[base], &R.K[base],
                             &R.T[base], &R.r[base], &R.q[base], &R.sigma[base], &R.call[base]);
                   group[a] = static_cast<int8_t>(alo_group_classify(call, 0, sigma[i], r[i], q[i], T[i]));
                 }
               });
  for (size_t a = 0; a < na; ++a) {
    const int64_t i = alo[a];
    const int32_t call = is_call[i] != 0 ? 1 : 0;
    const size_t base = a * static_cast<size_t>(m);
    const int32_t g = group[a];
    std::vector<int64_t>* lists = R.lists[g];
    // The boundary depends on the put equivalent's K, T, r, q and σ alone (and the call flag, which orders
    // the derivative parts), so options equal in them share it.
    const auto [it, fresh] =
        solved.try_emplace(boundary_key(call, S[i], K[i], T[i], r[i], q[i], sigma[i]), a);
    if (fresh) {
      lists[kRowNeed[0]].push_back(static_cast<int64_t>(base));
    } else {
      R.given[g].push_back(static_cast<int64_t>(base));
      R.copies.emplace_back(a, it->second);
    }
    for (int32_t j = 1; j < m; ++j) {
      const size_t row = base + static_cast<size_t>(j);
      const bool stepped = j == kTUp || j == kTDn || j == kRUp || j == kRDn;
      if (fresh || !stepped) {
        lists[kRowNeed[j]].push_back(static_cast<int64_t>(row));
        continue;
      }
      const size_t from = it->second * static_cast<size_t>(m) + static_cast<size_t>(j);
      const int64_t from_slot = R.slot_of_row(from);
      R.row_copies.emplace_back(static_cast<size_t>(R.slot_of_row(row)), static_cast<size_t>(from_slot));
      R.given_rows[g][kRowNeed[j]].push_back(static_cast<int64_t>(row));
    }
  }
  R.run(table, threads);
  constexpr int64_t kBlock = 512;  // each option writes only its own slots of out
  parallel_for(thread_pool(), (static_cast<int64_t>(na) + kBlock - 1) / kBlock, threads,
               [&](int64_t b) noexcept {
                 const size_t last = std::min(na, static_cast<size_t>((b + 1) * kBlock));
                 for (size_t a = static_cast<size_t>(b * kBlock); a < last; ++a) {
                   const int64_t i = alo[a];
                   named_values(S[i], K[i], T[i], sigma[i], is_call[i] != 0 ? 1 : 0, m,
                                &R.F[9 * a * static_cast<size_t>(m)], n, i, out, count);
                 }
               });
  return true;
}

}  // namespace

int32_t greeks_american_named_run(int64_t n, const double* S, const double* K, const double* T,
                                  const double* r, const double* q, const double* sigma,
                                  const int32_t* is_call, double* out, int32_t count,
                                  int32_t threads) noexcept {
  const KernelTable* table = cpu_path_table();
  AmericanOptions opt;
  american_options_parse(nullptr, n, "greeks_american_named", opt);
  bool ok = false;
  try {
    ok = named_all(table, opt.tmpl, n, S, K, T, r, q, sigma, is_call, out, count, threads);
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  if (!ok) {
    for (int64_t j = 0; j < static_cast<int64_t>(count) * n; ++j) out[j] = quiet_nan();
    return set_last_error(TN_ERR_NO_MEMORY, "greeks_american_named", "out of memory");
  }
  if (recording_active()) {
    const RecordedArray ins[] = {{"S", S, nullptr, n},
                                 {"K", K, nullptr, n},
                                 {"T", T, nullptr, n},
                                 {"r", r, nullptr, n},
                                 {"q", q, nullptr, n},
                                 {"sigma", sigma, nullptr, n},
                                 {"is_call", nullptr, is_call, n}};
    const RecordedArray outs[] = {{"greeks", out, nullptr, count * n}};
    record_call("greeks_american_named", n, ins, param_int_json("count", count), outs, table->name);
  }
  clear_last_error();
  return TN_OK;
}

}  // namespace tn::american
