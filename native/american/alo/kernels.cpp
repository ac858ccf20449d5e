#include "kernels.h"

#include "chains.h"
#include "frame.h"
#include "tls_slots.h"

namespace tn::alo {

namespace {

int32_t scratch_slot() noexcept {
  static const int32_t slot = tls_slot_index_new();
  return slot;
}

}  // namespace

// The block's first 64 bytes hold its usable size. The kernels only look the block up (no slot table is made
// and nothing is allocated there); the drivers reserve it before they run them.
void* alo_stage_scratch(std::size_t bytes) noexcept {
  TlsSlot* table = tls_slots(0);
  if (table == nullptr) return nullptr;
  auto* block = static_cast<unsigned char*>(table[scratch_slot()].value);
  if (block == nullptr || *reinterpret_cast<std::size_t*>(block) < bytes) return nullptr;
  return block + 64;
}

bool alo_stage_scratch_reserve(int32_t group) noexcept {
  const AloNodeView& ns = alo_tables()->view[static_cast<uint32_t>(group) < 7 ? group : 0];
  const std::size_t bytes = JetSweepPlan<BoundaryJet<L::V4>>::bytes(ns.N, ns.G1);
  TlsSlot& s = tls_slots(1)[scratch_slot()];
  auto* block = static_cast<unsigned char*>(s.value);
  if (block != nullptr && *reinterpret_cast<std::size_t*>(block) >= bytes) return true;
  s.value = nullptr;
  xfree(block);
  block = static_cast<unsigned char*>(xaligned_alloc(64, bytes + 64));
  if (block == nullptr) return false;
  *reinterpret_cast<std::size_t*>(block) = bytes;
  s.deleter = xfree;
  s.value = block;
  return true;
}

#if defined(TN_ALO_COUNTERS)
AloCounters& alo_counters() noexcept {
  thread_local AloCounters counters;
  return counters;
}
#endif

static_assert(kAloBoundaryTimeAt == 4 * kMaxNodes && kAloBoundaryRateAt == 5 * kMaxNodes &&
              kAloBoundaryYieldAt == 6 * kMaxNodes && kAloBoundaryStride == 7 * kMaxNodes);
static_assert(kAloPriceBoundaryStride == kMaxNodes);

namespace {

// The group index is read as unsigned; 7 and above mean group 0.
int32_t group_of(const AloArgs& a) noexcept {
  return static_cast<uint32_t>(a.group) < 7 ? a.group : 0;
}

// Intrinsic value w of each lane and whether it is positive (the exercise value at expiry).
template <class V>
V intrinsic_of(const OptionLanes<V>& o) noexcept {
  return L::select(o.call, o.S - o.K, o.K - o.S);
}

template <class V>
void price_at(const AloArgs& a, int32_t g, int64_t p) noexcept {
  OptionLanes<V> o = alo_load_lanes<V>(a, p);
  const Mk<V> ok = alo_valid_lanes(o, true);
  V price = a.boundary_mode == 0
                ? alo_price_lanes(o, g)
                : alo_price_lanes_shared(o, g, a.boundary, a.boundary_of, a.boundary_mode == 1);
  // At expiry the value is the exercise value.
  const V w = intrinsic_of(o);
  price = L::select(L::eq(o.T, bc<V>(0.0)), L::select(L::gt(w, bc<V>(0.0)), w, bc<V>(0.0)), price);
  price = nan_unless(ok, price);
  for (int l = 0; l < L::lanes_of<V>; ++l) a.out[o.row[l]] = L::get(price, l);
}

template <class V>
void greeks_at(const AloArgs& a, int32_t g, int64_t p) noexcept {
  OptionLanes<V> o = alo_load_lanes<V>(a, p);
  const Mk<V> ok = alo_valid_lanes(o, true);
  V nine[9];
  constexpr int kL = L::lanes_of<V>;
  const int nodes = alo_tables()->view[g].N + 1;
  // The parts of the boundary record in use: the σ expansion, then the T, r and q derivatives. The bumped
  // rows read the first three.
  const int parts[4][2] = {
      {0, 4 * nodes}, {kAloBoundaryTimeAt, nodes}, {kAloBoundaryRateAt, nodes}, {kAloBoundaryYieldAt, nodes}};
  const bool bumped = a.need != kAloNeedAll;
  // A full row given its boundary (boundary_mode 2) reads the whole record of its option.
  const bool given = a.boundary != nullptr && !bumped && a.boundary_mode == 2;
  const int nparts = bumped ? 3 : 4;
  // A bumped row reads its base row's boundary (run before it), where that one is finite.
  V h[kAloBoundaryStride];
  V sigma_base = o.sigma, T_base = o.T, r_base = o.r;
  Mk<V> warm = L::broadcast_mask<kL>(false);
  for (auto& x : h) x = bc<V>(0.0);
  if (a.boundary != nullptr && (bumped || given)) {
    warm = L::broadcast_mask<kL>(true);
    for (int l = 0; l < kL; ++l) {
      const int64_t option = o.row[l] / a.boundary_rows;
      const double* b = a.boundary + option * kAloBoundaryStride;
      for (int t = 0; t < nparts; ++t)
        for (int j = parts[t][0]; j < parts[t][0] + parts[t][1]; ++j) L::set(h[j], l, b[j]);
      L::set(sigma_base, l, a.sigma[option * a.boundary_rows]);
      L::set(T_base, l, a.T[option * a.boundary_rows]);
      L::set(r_base, l, a.r[option * a.boundary_rows]);
    }
    if (bumped)
      for (int t = 0; t < 3; ++t)
        for (int j = parts[t][0]; j < parts[t][0] + parts[t][1]; ++j) warm = L::mask_and(warm, finite(h[j]));
  }
  AloRowBoundary<V> shared;
  if (bumped && a.row_boundary != nullptr) {
    shared.store = a.row_boundary;
    shared.slot_of = a.row_boundary_of;
    shared.mode = a.row_boundary_mode;
  }
  alo_greeks_at_need(o, g, a.need, warm, h, sigma_base, o.T - T_base, o.r - r_base, given, nine, shared);
  if (a.boundary != nullptr && !bumped && !given) {
    for (int l = 0; l < kL; ++l) {
      double* b = a.boundary + (o.row[l] / a.boundary_rows) * kAloBoundaryStride;
      for (const auto& part : parts)
        for (int j = part[0]; j < part[0] + part[1]; ++j) b[j] = L::get(h[j], l);
    }
  }
  // At expiry: the exercise value, a unit delta in the money, nothing else.
  const Mk<V> expiry = L::eq(o.T, bc<V>(0.0));
  const V w = intrinsic_of(o);
  const Mk<V> itm = L::gt(w, bc<V>(0.0));
  nine[0] = L::select(expiry, L::select(itm, w, bc<V>(0.0)), nine[0]);
  nine[1] =
      L::select(expiry, L::select(itm, L::select(o.call, bc<V>(1.0), bc<V>(-1.0)), bc<V>(0.0)), nine[1]);
  for (int k = 2; k < 9; ++k) nine[k] = L::select(expiry, bc<V>(0.0), nine[k]);
  for (int k = 0; k < 9; ++k) nine[k] = nan_unless(ok, nine[k]);
  for (int l = 0; l < kL; ++l)
    for (int k = 0; k < 9; ++k) a.out[9 * o.row[l] + k] = L::get(nine[k], l);
}

template <int kLanes, void (*Four)(const AloArgs&, int32_t, int64_t),
          void (*One)(const AloArgs&, int32_t, int64_t)>
void run_block(const AloArgs& a, int64_t first, int64_t count) noexcept {
  if (count < 1) return;
  const int32_t g = group_of(a);
  int64_t p = first;
  const int64_t end = first + count;
  if constexpr (kLanes == 4)
    for (; p + 4 <= end; p += 4) Four(a, g, p);
  for (; p < end; ++p) One(a, g, p);
}

void iv_at4(const AloArgs& a, int32_t g, int64_t p) noexcept {
  alo_iv_lanes<L::V4>(a, g, p);
}
void iv_at1(const AloArgs& a, int32_t g, int64_t p) noexcept {
  alo_iv_lanes<double>(a, g, p);
}

}  // namespace

void alo_iv_block_neon(const AloArgs& a, int64_t first, int64_t count) {
  run_block<4, iv_at4, iv_at1>(a, first, count);
}
void alo_greeks_block_neon(const AloArgs& a, int64_t first, int64_t count) {
  run_block<4, greeks_at<L::V4>, greeks_at<double>>(a, first, count);
}
void alo_price_block_neon(const AloArgs& a, int64_t first, int64_t count) {
  run_block<4, price_at<L::V4>, price_at<double>>(a, first, count);
}
void alo_iv_block_scalar(const AloArgs& a, int64_t first, int64_t count) {
  run_block<1, iv_at1, iv_at1>(a, first, count);
}
void alo_greeks_block_scalar(const AloArgs& a, int64_t first, int64_t count) {
  run_block<1, greeks_at<double>, greeks_at<double>>(a, first, count);
}
void alo_price_block_scalar(const AloArgs& a, int64_t first, int64_t count) {
  run_block<1, price_at<double>, price_at<double>>(a, first, count);
}

}  // namespace tn::alo
