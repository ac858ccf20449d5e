// DECAY and EDECAY (the running maximum of the price and the previous result decayed by one step, in
// double-double ticks) and LAG (the price of n bars ago, from a ring of n + 1 ticks).
#include "exact.h"
#include "rolling.h"
#include "ta_family.h"

namespace tn::ta {

namespace {

template <int Exponential>
struct DecayState {
  DoubleDouble value, step, inv_scale;
  int64_t seen, scale;
  int32_t n, mode;

  void init(const TaParams* p, int64_t s) noexcept {
    n = ta_int_param(p, 0);
    mode = Exponential;
    scale = s;
    seen = 0;
    value = {0.0, 0.0};
    inv_scale = dd_reciprocal(static_cast<double>(s));
    DoubleDouble dn{static_cast<double>(n), 0.0};
    // DECAY steps down 1/n of a price unit (scale/n ticks); EDECAY multiplies by 1 - 1/n.
    step = Exponential ? dd_sub({1.0, 0.0}, dd_div({1.0, 0.0}, dn)) : dd_div({static_cast<double>(s), 0.0}, dn);
  }
  void update(const TaRow* r, double* out) noexcept {
    double x = static_cast<double>(r->x0);
    if (seen == 0) {
      value = {x, 0.0};
    } else {
      DoubleDouble d = Exponential ? dd_mul(value, step) : dd_sub(value, step);
      value = x < d.hi || (x == d.hi && d.lo > 0) ? d : DoubleDouble{x, 0.0};
    }
    seen += 1;
    out[0] = dd_to_price(value, scale, inv_scale);
  }
};

struct LagState {
  TaBuffer<int64_t> ring;
  int32_t capacity, head, n;
  int64_t seen, scale;

  bool init(const TaParams* p, int64_t s) noexcept {
    n = ta_int_param(p, 0);
    capacity = n < 0 ? 1 : n + 1;
    head = 0;
    seen = 0;
    scale = s;
    return ring.allocate(capacity);
  }
  void update(const TaRow* r, double* out) noexcept {
    ring.data[head] = r->x0;
    head = head + 1 == capacity ? 0 : head + 1;
    seen += 1;
    if (seen < capacity) {
      out[0] = __builtin_nan("");
      return;
    }
    int64_t k = (static_cast<int64_t>(head) - 1 - n) % capacity;
    if (k < 0) k += capacity;
    out[0] = exact_ratio_to_double(ring.data[k], scale);
  }
  void release() noexcept { ring.release(); }
  int32_t copy_from(const LagState& src) noexcept {
    if (!ta_take_buffer(&ring, src.ring)) return -4;
    capacity = src.capacity;
    head = src.head;
    n = src.n;
    seen = src.seen;
    scale = src.scale;
    return 0;
  }
};

constexpr TaSlotRow kRows[] = {
    {"DECAY", TaFlatStateSlots<DecayState<0>>::slots(ta_lookback_const<0>), nullptr},
    {"EDECAY", TaFlatStateSlots<DecayState<1>>::slots(ta_lookback_const<0>), nullptr},
    {"LAG", ta_state_slots<LagState>(ta_lookback_period<0>), nullptr},
};

}  // namespace

extern const TaSlotTable kTaSlotsDecayLag = {kRows, static_cast<int32_t>(sizeof(kRows) / sizeof(kRows[0]))};

}  // namespace tn::ta
