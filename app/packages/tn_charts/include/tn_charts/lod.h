// Level-of-detail pyramids of fan-out 32: block minima/maxima of a value column and block maxima of the
// session weights of a timeline, kept current on every write so that painting never scans the visible bars.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "tn_charts/buffers.h"

struct TnRange {
  double min, max;
};

namespace tn {
using ::TnRange;

class MinMaxPyramid {
 public:
  explicit MinMaxPyramid(const F64Buf& source) : source_(source) {}
  MinMaxPyramid(const MinMaxPyramid&) = delete;
  MinMaxPyramid& operator=(const MinMaxPyramid&) = delete;

  void rebuild();
  // Takes the levels of another pyramid whose source holds what this one's holds now (its source's values
  // were moved here): rebuild without the work. The other is left empty.
  void adopt(MinMaxPyramid& other);
  void touch(int64_t i);
  TnRange range(int64_t first, int64_t last) const;
  // One side of range(): half the work, for painters that need only the maximum or the minimum.
  double maxOf(int64_t first, int64_t last) const;
  double minOf(int64_t first, int64_t last) const;
  int levelCount() const { return static_cast<int>(mins_.size()); }
  // Level k ≥ 1 (tests and memory figures).
  const F64Buf& mins(int k) const { return *mins_[static_cast<size_t>(k - 1)]; }
  const F64Buf& maxs(int k) const { return *maxs_[static_cast<size_t>(k - 1)]; }
  int64_t capacityBytes() const;

 private:
  void fill(int k, int64_t j);
  void addLevel(int64_t count);
  template <bool Min, bool Max>
  TnRange query(int64_t first, int64_t last) const;
  template <bool Min, bool Max>
  TnRange cached(int64_t first, int64_t last) const;

  const F64Buf& source_;
  std::vector<std::unique_ptr<F64Buf>> mins_, maxs_;

  // Answers for recent ranges. Painters ask for the same bar slots frame after frame (slot boundaries do not
  // move while the view pans), and over large columns each answer costs cache misses in the levels. An entry
  // is trusted only while no write since the memo was last emptied touched an index at or below its end.
  struct Memo {
    int64_t first = -1, last = -1;
    double min, max;
    bool hasMin = false, hasMax = false;
  };
  // Answers for aligned ranges of one length (a dense view's bar slots: [j·len, j·len + len − 1]), kept in
  // slot order: no collisions, and a frame reads them in sequence. A write clears the answer of its own slot
  // only.
  struct Slot {
    double min, max;
    bool hasMin = false, hasMax = false;
  };
  mutable int64_t slotLen_ = 0;
  mutable std::vector<Slot> slots_;
  mutable int64_t pendingLen_ = 0, pendingCount_ = 0;

  static constexpr size_t kMemoSize = 4096;
  static constexpr int64_t kMemoFrom = 4096;  // source lengths below this answer directly
  mutable std::vector<Memo> memo_;
  mutable int64_t dirtyFrom_ = INT64_MAX;
  mutable int64_t staleMisses_ = 0;
};

class MaxU8Pyramid {
 public:
  explicit MaxU8Pyramid(const U8Buf& source) : source_(source) {}
  MaxU8Pyramid(const MaxU8Pyramid&) = delete;
  MaxU8Pyramid& operator=(const MaxU8Pyramid&) = delete;

  void rebuild();
  // As MinMaxPyramid::adopt.
  void adopt(MaxU8Pyramid& other);
  void touch(int64_t i);
  int levelCount() const { return static_cast<int>(levels_.size()); }
  const U8Buf& level(int k) const { return *levels_[static_cast<size_t>(k - 1)]; }
  int64_t capacityBytes() const;

  // cb(index) → bool for every index in from..to whose weight (byte & 127) is at least minWeight, in order,
  // until cb returns false.
  template <class F>
  void each(int64_t from, int64_t to, int minWeight, F&& cb) const {
    const int64_t n = source_.length();
    const int64_t lo = from < 0 ? 0 : from, hi = to > n - 1 ? n - 1 : to;
    if (hi < lo) return;
    walk(levelCount(), lo, hi, minWeight, cb);
  }

  // The descent behind `each`; false when the callback stopped it.
  template <class F>
  bool walk(int level, int64_t lo, int64_t hi, int minWeight, F&& cb) const {
    if (level <= 0) {
      const uint8_t* s = source_.data();
      for (int64_t i = lo; i <= hi; ++i) {
        if ((s[i] & 127) >= minWeight) {
          if (!cb(i)) return false;
        }
      }
      return true;
    }
    const U8Buf& lv = *levels_[static_cast<size_t>(level - 1)];
    const int shift = 5 * level;
    const int64_t bEnd = std::min(hi >> shift, lv.length() - 1);
    for (int64_t b = lo >> shift; b <= bEnd; ++b) {
      if (lv.data()[b] < minWeight) continue;
      const int64_t a = std::max(lo, b << shift);
      const int64_t z = std::min(hi, (b << shift) + (int64_t{1} << shift) - 1);
      if (!walk(level - 1, a, z, minWeight, cb)) return false;
    }
    return true;
  }

 private:
  void fill(int k, int64_t j);
  void addLevel(int64_t count);

  const U8Buf& source_;
  std::vector<std::unique_ptr<U8Buf>> levels_;
};

}  // namespace tn
