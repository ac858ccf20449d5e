// Slot-0 block kernels of European implied volatility.
//
// The four-lane kernel works through its rows in chunks. Per chunk it normalises the options four at a
// time, stores their normalised state in its per-thread scratch block (structure of arrays), sorts them
// stably into five lists by branch and objective kind, and then solves each list four lanes at a time, so
// that the lanes of one group follow one control path. The per-option arithmetic is the shared template,
// so a lane's result does not depend on its neighbours, the grouping or the lane count.
#include "iv_kernels.h"

#include <atomic>
#include <mutex>
#include <new>

#include "black_core.h"
#include "frame.h"
#include "lane.h"
#include "nan.h"
#include "tls_slots.h"

namespace tn {
namespace {

namespace L = tn::lane;
using V4 = L::Vec<4>;
using M4 = L::Mask<4>;

// Options per chunk: thirteen doubles and two int32 per option fill the 77,840-byte block exactly.
constexpr int kChunk = 695;

// Groups: 0 branch 0 (objective 1/ln b), 1 branch 1, 2 branch 2, 3 branch 3 with objective b,
// 4 branch 3 with objective ln b̄; -1: no volatility.
constexpr int kGroups = 5;

struct IvScratch {
  double x[kChunk];
  double beta[kChunk];
  double bmax[kChunk];
  double betabar[kChunk];
  double lbeta[kChunk];
  double em1[kChunk];
  double s_c[kChunk];
  double s_l[kChunk];
  double s_u[kChunk];
  double b_c[kChunk];
  double b_l[kChunk];
  double b_u[kChunk];
  double T[kChunk];
  int32_t group[kChunk];
  int32_t order[kChunk];  // chunk rows sorted stably by group
};
static_assert(sizeof(IvScratch) == kIvEuropeanScratchBytes, "scratch block size");

std::atomic<int32_t> g_slot{-1};
std::atomic<int64_t> g_live{0};
std::once_flag g_slot_once;

void scratch_delete(void* p) noexcept {
  if (p == nullptr) return;
  delete static_cast<IvScratch*>(p);
  g_live.fetch_sub(1, std::memory_order_relaxed);
}

IvScratch* thread_scratch() noexcept {
  std::call_once(g_slot_once, [] { g_slot.store(tls_slot_index_new(), std::memory_order_release); });
  TlsSlot& slot = tls_slots(1)[g_slot.load(std::memory_order_acquire)];
  if (slot.value == nullptr) {
    IvScratch* block = new (std::nothrow) IvScratch();  // value-initialised: zero-filled
    if (block == nullptr) fatal("tarnwick: cannot allocate per-thread state");
    g_live.fetch_add(1, std::memory_order_relaxed);
    slot.value = block;
    slot.deleter = scratch_delete;
  }
  return static_cast<IvScratch*>(slot.value);
}

// Normalises chunk rows [0, n) of the options starting at row `base` into the scratch block.
void chunk_normalise(const EuIvArgs& a, int64_t base, int n, IvScratch& sc) noexcept {
  for (int i = 0; i < n; i += 4) {
    const int lanes = n - i < 4 ? n - i : 4;
    V4 P, F, K, T;
    M4 call;
    for (int l = 0; l < 4; ++l) {
      const int64_t row = base + i + (l < lanes ? l : lanes - 1);
      L::set(P, l, a.price[row]);
      L::set(F, l, a.F[row]);
      L::set(K, l, a.K[row]);
      L::set(T, l, a.T[row]);
      L::set(call, l, a.is_call[row] != 0 ? int64_t{-1} : int64_t{0});
    }
    IvkState<V4> st = ivk_normalise_bounds(call, P, F, K, T);
    if (L::any(st.normal)) ivk_normalise_finish(st);  // else no lane of the four is solved
    const IvkBranches<V4> br = ivk_branch_points(st);
    const IvkObjective<V4> kind = ivk_objective(st, br);
    for (int l = 0; l < lanes; ++l) {
      const int j = i + l;
      sc.x[j] = st.x[l];
      sc.beta[j] = st.beta[l];
      sc.bmax[j] = st.bmax[l];
      sc.betabar[j] = st.betabar[l];
      sc.lbeta[j] = st.lbeta[l];
      sc.em1[j] = st.em1[l];
      sc.s_c[j] = br.s_c[l];
      sc.s_l[j] = br.s_l[l];
      sc.s_u[j] = br.s_u[l];
      sc.b_c[j] = br.b_c[l];
      sc.b_l[j] = br.b_l[l];
      sc.b_u[j] = br.b_u[l];
      sc.T[j] = T[l];
      int g = -1;
      if (st.normal[l] != 0) {
        if (br.br0[l] != 0) {
          g = 0;
        } else if (br.br1[l] != 0) {
          g = 1;
        } else if (br.br2[l] != 0) {
          g = 2;
        } else {
          g = kind.k3[l] != 0 ? 4 : 3;
        }
      }
      sc.group[j] = g;
    }
  }
}

// Solves one group's rows four at a time and writes σ.
void group_solve(const EuIvArgs& a, int64_t base, const IvScratch& sc, const int32_t* rows, int count,
                 int group) noexcept {
  const M4 on = L::broadcast_mask<4>(true);
  const M4 off = L::broadcast_mask<4>(false);
  IvkBranches<V4> br;
  br.br0 = group == 0 ? on : off;
  br.br1 = group == 1 ? on : off;
  br.br2 = group == 2 ? on : off;
  br.br3 = group >= 3 ? on : off;
  const IvkObjective<V4> kind = {group == 0 ? on : off, group == 4 ? on : off};
  for (int i = 0; i < count; i += 4) {
    const int lanes = count - i < 4 ? count - i : 4;
    int j[4];
    for (int l = 0; l < 4; ++l) j[l] = rows[i + (l < lanes ? l : lanes - 1)];  // padding repeats the last row
    // Each vector is built whole from its four rows: setting lanes one by one into a vector that was never
    // written reads it uninitialised.
    const auto gather = [&j](const double* col) { return V4{col[j[0]], col[j[1]], col[j[2]], col[j[3]]}; };
    IvkState<V4> st;
    st.x = gather(sc.x);
    st.beta = gather(sc.beta);
    st.bmax = gather(sc.bmax);
    st.betabar = gather(sc.betabar);
    st.lbeta = gather(sc.lbeta);
    st.em1 = gather(sc.em1);
    br.s_c = gather(sc.s_c);
    br.s_l = gather(sc.s_l);
    br.s_u = gather(sc.s_u);
    br.b_c = gather(sc.b_c);
    br.b_l = gather(sc.b_l);
    br.b_u = gather(sc.b_u);
    const V4 T = gather(sc.T);
    st.normal = on;
    st.zero = off;
    const V4 s0 = ivk_initial_guess(st, br);
    const IvkSolution<V4> sol = {ivk_iterate(st, kind, s0, a.max_evals), on, off};
    const V4 sigma = ivk_european_sigma(sol, T);
    for (int l = 0; l < lanes; ++l) a.sigma[base + rows[i + l]] = sigma[l];
  }
}

}  // namespace

void iv_european_block_neon(const EuIvArgs& a, int64_t first, int64_t count) {
  IvScratch& sc = *thread_scratch();
  for (int64_t base = first; base < first + count; base += kChunk) {
    const int n = static_cast<int>(first + count - base < kChunk ? first + count - base : kChunk);
    chunk_normalise(a, base, n, sc);
    // Stable counting sort by group.
    int starts[kGroups + 1] = {};
    for (int j = 0; j < n; ++j) {
      if (sc.group[j] >= 0) ++starts[sc.group[j] + 1];
    }
    for (int g = 0; g < kGroups; ++g) starts[g + 1] += starts[g];
    int fill[kGroups];
    for (int g = 0; g < kGroups; ++g) fill[g] = starts[g];
    for (int j = 0; j < n; ++j) {
      const int g = sc.group[j];
      if (g < 0) {
        a.sigma[base + j] = quiet_nan();
      } else {
        sc.order[fill[g]++] = j;
      }
    }
    for (int g = 0; g < kGroups; ++g) {
      if (starts[g + 1] > starts[g])
        group_solve(a, base, sc, sc.order + starts[g], starts[g + 1] - starts[g], g);
    }
  }
}

void iv_european_block_scalar(const EuIvArgs& a, int64_t first, int64_t count) {
  for (int64_t i = first; i < first + count; ++i) {
    const int64_t call = a.is_call[i] != 0 ? int64_t{-1} : int64_t{0};
    const IvkSolution<double> sol = ivk_solve<double>(call, a.price[i], a.F[i], a.K[i], a.T[i], a.max_evals);
    a.sigma[i] = ivk_european_sigma(sol, a.T[i]);
  }
}

namespace testing {
int32_t iv_european_scratch_slot() noexcept {
  return g_slot.load(std::memory_order_acquire);
}
int64_t iv_european_scratch_live() noexcept {
  return g_live.load(std::memory_order_relaxed);
}
}  // namespace testing

}  // namespace tn
