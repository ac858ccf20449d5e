// Routine rows of the twenty "Math Transform" entries: stateless element functions of real0. The state is
// a one-byte token; update, batch and fast batch apply f bar by bar; ABS, CEIL, FLOOR, ROUND, SQRT and
// TRUNC also have four-lane fast batches for the "neon2x2" catalogue, equal to the scalar ones bit for bit.
#include "catalogue.h"
#include "cr.h"
#include "math_transforms.h"
#include "slots.h"

namespace tn::ta {

namespace {

int32_t lookback_zero(const TaParams*) noexcept { return 0; }
void* create_token(const TaParams*, int64_t) noexcept { return ta_alloc(1); }
void free_token(void* s) noexcept { ta_free(s); }
void* clone_token(const void*) noexcept { return ta_alloc(1); }
int32_t copy_nothing(void*, const void*) noexcept { return 0; }

template <double (*F)(double)>
void update_element(void*, const TaRow* row, double* out) noexcept {
  out[0] = F(row->real0);
}

template <double (*F)(double)>
bool fast_element(const TaSeries* s, const TaParams*, int64_t, int64_t nbar) noexcept {
  if (s->out[0] == nullptr || nbar <= 0) return true;
  for (int64_t i = 0; i < nbar; ++i) s->out[0][i] = F(s->real0[i]);
  return true;
}

template <int N, lane::Vec<N> (*F)(lane::Vec<N>), double (*F1)(double)>
bool fast_lanes(const TaSeries* s, const TaParams*, int64_t, int64_t nbar) noexcept {
  if (s->out[0] == nullptr || nbar <= 0) return true;
  ta_map_lanes<N, F, F1>(s->real0, s->out[0], nbar);
  return true;
}

template <double (*F)(double)>
constexpr TaSlots element_slots(decltype(TaSlots::fast_batch) fast) {
  return TaSlots{lookback_zero, nullptr,        create_token,                 update_element<F>,
                 free_token,    clone_token,    copy_nothing, ta_single_column_batch<F>, fast};
}

template <double (*F)(double)>
constexpr TaSlotRow kernel_row(const char* name) {
  return TaSlotRow{name, element_slots<F>(fast_element<F>), nullptr};
}

template <lane::Vec<4> (*F4)(lane::Vec<4>), double (*F1)(double)>
constexpr TaSlotRow lane_row(const char* name) {
  return TaSlotRow{name, element_slots<F1>(fast_lanes<1, F1, F1>), fast_lanes<4, F4, F1>};
}

constexpr TaSlotRow kRows[] = {
    lane_row<ta_abs<lane::Vec<4>>, ta_abs<double>>("ABS"),
    kernel_row<cr_acos>("ACOS"),
    kernel_row<cr_asin>("ASIN"),
    kernel_row<cr_atan>("ATAN"),
    lane_row<ta_ceil<lane::Vec<4>>, ta_ceil<double>>("CEIL"),
    kernel_row<cr_cos>("COS"),
    kernel_row<cr_cosh>("COSH"),
    kernel_row<cr_exp>("EXP"),
    lane_row<ta_floor<lane::Vec<4>>, ta_floor<double>>("FLOOR"),
    kernel_row<cr_ln>("LN"),
    kernel_row<cr_log10>("LOG10"),
    lane_row<ta_round<lane::Vec<4>>, ta_round<double>>("ROUND"),
    kernel_row<cr_sin>("SIN"),
    kernel_row<cr_sinh>("SINH"),
    lane_row<ta_sqrt<lane::Vec<4>>, ta_sqrt<double>>("SQRT"),
    kernel_row<cr_tan>("TAN"),
    kernel_row<cr_tanh>("TANH"),
    kernel_row<cr_todeg>("TODEG"),
    kernel_row<cr_torad>("TORAD"),
    lane_row<ta_trunc<lane::Vec<4>>, ta_trunc<double>>("TRUNC"),
};

}  // namespace

extern const TaSlotTable kTaSlotsMath = {kRows, static_cast<int32_t>(sizeof(kRows) / sizeof(kRows[0]))};

}  // namespace tn::ta
