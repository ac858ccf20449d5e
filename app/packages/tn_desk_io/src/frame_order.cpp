/*
 * Finds the time of each recorded frame and decides whether the frame may follow those kept so
 * far.
 */
#include "frame_order.h"

#include <algorithm>

#include "tn_core/time.h"

namespace tn::recording {

namespace {

// Ticks of 10^-digits seconds as microseconds, rounded down; none beyond what 64 bits of them hold.
std::optional<int64_t> micros(int64_t ticks, int digits) {
  // Division rounds toward zero, so a negative remainder takes one more off: -1500 ns gives -1 - 1
  // = -2. Digits other than 9 and 3 are taken as microseconds already.
  if (digits == 9) return ticks / 1000 - (ticks % 1000 < 0 ? 1 : 0);
  int64_t us = ticks;
  if (digits == 3 && __builtin_mul_overflow(ticks, int64_t{1000}, &us)) return std::nullopt;
  return us;
}

std::string timeText(int64_t us) {
  return isoUtc(Time(std::chrono::microseconds(us)), us % 1'000'000 != 0 ? 6 : 0);
}

}  // namespace

// Takes the maximum over the rows, so they need not be sorted. A cell that is empty, unreadable or
// too large for 64 bits is passed over, and the frame still gets its time from the others.
std::optional<int64_t> frameTime(const PqTable& frame) {
  const std::size_t col = frame.columnIndex("ts");
  if (col == PqTable::npos) return std::nullopt;
  const PqColumnData& c = frame.column(col);
  std::optional<int64_t> latest;
  for (std::size_t r = 0; r < frame.rowCount(); ++r) {
    if (frame.isNone(r, col)) continue;
    std::optional<int64_t> t;
    if (c.kind == PqColumnKind::Timestamp) {
      t = micros(c.ticks[r], c.digits);
    } else if (c.kind == PqColumnKind::Date) {
      int64_t us = 0;
      if (!__builtin_mul_overflow(c.ticks[r], int64_t{86'400'000'000}, &us)) t = us;
    } else if (c.kind == PqColumnKind::Text) {
      if (const auto at = parseIso(frame.text(r, col))) t = at->time_since_epoch().count();
    }
    if (t) latest = latest ? std::max(*latest, *t) : *t;
  }
  return latest;
}

std::optional<std::string> FrameOrder::admit(const std::string& file, std::optional<int64_t> time) {
  if (!time) return file + " has no time.";
  if (last_ && *time == *last_)
    return file + " has the time of the frame before it (" + timeText(*time) + ").";
  if (last_ && *time < *last_)
    return file + " is timed " + timeText(*time) + ", before the frame before it (" + timeText(*last_) + ").";
  // Only a kept frame moves the mark. Of the times 10, 5, 7, 12, both 5 and 7 are refused against
  // 10, then 12 is kept.
  last_ = time;
  return std::nullopt;
}

}  // namespace tn::recording
