#include "tn_charts/lod.h"

#include <algorithm>

namespace tn {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

int64_t ceilDiv32(int64_t n) { return (n + 31) / 32; }

// Builds every level of pyramid p above its count source entries, 32 entries to one: AddLevel(n) adds a
// level of n entries, Fill(k, j) computes entry j of level k from the level below.
template <class Pyramid, void (Pyramid::*AddLevel)(int64_t), void (Pyramid::*Fill)(int, int64_t)>
void buildLevels(Pyramid& p, int64_t count) {
  while (count > 32) {
    count = ceilDiv32(count);
    (p.*AddLevel)(count);
    const int k = p.levelCount() - 1;
    for (int64_t j = 0; j < count; ++j) (p.*Fill)(k, j);
  }
}

// Brings the levels above source entry i up to date after it changed or was appended (count source
// entries): a missing level is added whole, a level that is too short grows, and the entries it gains are
// filled with i's. grow(k, n) makes level k at least n long and gives its length before (n when it was long
// enough).
template <class Pyramid, void (Pyramid::*AddLevel)(int64_t), void (Pyramid::*Fill)(int, int64_t), class Grow>
void touchLevels(Pyramid& p, int64_t i, int64_t count, Grow grow) {
  for (int k = 1; count > 32; ++k) {
    i /= 32;
    count = ceilDiv32(count);
    if (k > p.levelCount()) {
      (p.*AddLevel)(count);
      for (int64_t j = 0; j < count; ++j) (p.*Fill)(k - 1, j);
      continue;
    }
    // Entries between the old length and i (a jump in the source) are filled too.
    const int64_t old = grow(k - 1, count);
    for (int64_t j = old; j < count; ++j)
      if (j != i) (p.*Fill)(k - 1, j);
    if (i < count) (p.*Fill)(k - 1, i);
  }
}

// NaN never wins either comparison, so it never enters a minimum or a maximum.
inline void foldMin(const double* v, int64_t a, int64_t b, double& mn) {
  double m = mn;
  for (int64_t i = a; i < b; ++i) m = v[i] < m ? v[i] : m;
  mn = m;
}
inline void foldMax(const double* v, int64_t a, int64_t b, double& mx) {
  double m = mx;
  for (int64_t i = a; i < b; ++i) m = v[i] > m ? v[i] : m;
  mx = m;
}

}  // namespace

// ---- MinMaxPyramid ---------------------------------------------------------------------------------------

void MinMaxPyramid::addLevel(int64_t count) {
  auto mn = std::make_unique<F64Buf>();
  auto mx = std::make_unique<F64Buf>();
  mn->reserveExact(count + count / 2 + 16);
  mx->reserveExact(count + count / 2 + 16);
  mn->setLength(count);
  mx->setLength(count);
  mins_.push_back(std::move(mn));
  maxs_.push_back(std::move(mx));
}

void MinMaxPyramid::fill(int k, int64_t j) {
  // Entry j of level k + 1 (k = 0 reads the source).
  const double* lo = k == 0 ? source_.data() : mins_[static_cast<size_t>(k - 1)]->data();
  const double* hi = k == 0 ? source_.data() : maxs_[static_cast<size_t>(k - 1)]->data();
  const int64_t below = k == 0 ? source_.length() : mins_[static_cast<size_t>(k - 1)]->length();
  const int64_t a = 32 * j, b = std::min(a + 32, below);
  double mn = kInf, mx = -kInf;
  foldMin(lo, a, b, mn);
  foldMax(hi, a, b, mx);
  mins_[static_cast<size_t>(k)]->data()[j] = mn;
  maxs_[static_cast<size_t>(k)]->data()[j] = mx;
}

void MinMaxPyramid::rebuild() {
  slots_.clear();
  slotLen_ = 0;
  std::fill(memo_.begin(), memo_.end(), Memo{});
  dirtyFrom_ = INT64_MAX;
  staleMisses_ = 0;
  mins_.clear();
  maxs_.clear();
  buildLevels<MinMaxPyramid, &MinMaxPyramid::addLevel, &MinMaxPyramid::fill>(*this, source_.length());
}

void MinMaxPyramid::adopt(MinMaxPyramid& other) {
  slots_.clear();
  slotLen_ = 0;
  std::fill(memo_.begin(), memo_.end(), Memo{});
  dirtyFrom_ = INT64_MAX;
  staleMisses_ = 0;
  mins_ = std::move(other.mins_);
  maxs_ = std::move(other.maxs_);
  other.mins_.clear();
  other.maxs_.clear();
}

void MinMaxPyramid::touch(int64_t i) {
  if (i < 0) return;
  dirtyFrom_ = std::min(dirtyFrom_, i);
  if (slotLen_ > 0 && static_cast<size_t>(i / slotLen_) < slots_.size()) slots_[static_cast<size_t>(i / slotLen_)] = Slot{};
  touchLevels<MinMaxPyramid, &MinMaxPyramid::addLevel, &MinMaxPyramid::fill>(
      *this, i, source_.length(), [this](int k, int64_t n) {
        F64Buf& mn = *mins_[static_cast<size_t>(k)];
        F64Buf& mx = *maxs_[static_cast<size_t>(k)];
        const int64_t old = mn.length();
        if (old >= n) return n;
        mn.ensure(n);
        mx.ensure(n);
        mn.setLength(n);
        mx.setLength(n);
        return old;
      });
}

template <bool Min, bool Max>
TnRange MinMaxPyramid::query(int64_t first, int64_t last) const {
  const int64_t n = source_.length();
  int64_t a = std::max<int64_t>(first, 0), b = std::min(last, n - 1);
  double mn = kInf, mx = -kInf;
  if (b < a) return {mn, mx};
  const double* lo = source_.data();
  const double* hi = source_.data();
  auto fold = [&](int64_t from, int64_t to) {
    if constexpr (Min) foldMin(lo, from, to, mn);
    if constexpr (Max) foldMax(hi, from, to, mx);
  };
  int level = 0;
  for (;;) {
    const int64_t start = (a + 31) / 32 * 32;
    const int64_t stop = (b + 1) / 32 * 32;
    if (level >= levelCount() || stop - start < 32) break;
    fold(a, start);
    fold(stop, b + 1);
    a = start / 32;
    b = stop / 32 - 1;
    lo = mins_[static_cast<size_t>(level)]->data();
    hi = maxs_[static_cast<size_t>(level)]->data();
    ++level;
  }
  fold(a, b + 1);
  return {mn, mx};
}

template <bool Min, bool Max>
TnRange MinMaxPyramid::cached(int64_t first, int64_t last) const {
  const int64_t n = source_.length();
  first = std::max<int64_t>(first, 0);
  last = std::min(last, n - 1);
  if (n < kMemoFrom || last - first < 64) return query<Min, Max>(first, last);
  const int64_t len = last - first + 1;
  if (first % len == 0) {
    // A new length takes over after a run of queries with it: the view's last, shorter slot (aligned by chance)
    // does not empty the table every frame.
    if (len != slotLen_) {
      pendingCount_ = len == pendingLen_ ? pendingCount_ + 1 : 1;
      pendingLen_ = len;
      if (pendingCount_ < 8) return query<Min, Max>(first, last);
      slotLen_ = len;
      slots_.assign(static_cast<size_t>(n / len + 1), Slot{});
    }
    const auto j = static_cast<size_t>(first / len);
    if (j >= slots_.size()) slots_.resize(j + 1 + slots_.size() / 2, Slot{});
    Slot& e = slots_[j];
    if ((!Min || e.hasMin) && (!Max || e.hasMax)) return {e.min, e.max};
    const TnRange r = query<Min, Max>(first, last);
    if constexpr (Min) e.min = r.min, e.hasMin = true;
    if constexpr (Max) e.max = r.max, e.hasMax = true;
    return r;
  }
  if (memo_.empty()) memo_.resize(kMemoSize);
  const uint64_t h = (static_cast<uint64_t>(first) * 0x9E3779B97F4A7C15ULL) ^ static_cast<uint64_t>(last);
  Memo& m = memo_[(h ^ (h >> 29)) & (kMemoSize - 1)];
  if (m.first == first && m.last == last && m.last < dirtyFrom_ && (!Min || m.hasMin) && (!Max || m.hasMax))
    return {m.min, m.max};
  const TnRange r = query<Min, Max>(first, last);
  if (last < dirtyFrom_) {
    if (m.first != first || m.last != last) m = Memo{first, last, 0, 0, false, false};
    if constexpr (Min) m.min = r.min, m.hasMin = true;
    if constexpr (Max) m.max = r.max, m.hasMax = true;
  } else if (++staleMisses_ > static_cast<int64_t>(kMemoSize)) {
    // Many answers reach past a written index: start again with an empty memo.
    std::fill(memo_.begin(), memo_.end(), Memo{});
    dirtyFrom_ = INT64_MAX;
    staleMisses_ = 0;
  }
  return r;
}

TnRange MinMaxPyramid::range(int64_t first, int64_t last) const { return cached<true, true>(first, last); }
double MinMaxPyramid::maxOf(int64_t first, int64_t last) const { return cached<false, true>(first, last).max; }
double MinMaxPyramid::minOf(int64_t first, int64_t last) const { return cached<true, false>(first, last).min; }

int64_t MinMaxPyramid::capacityBytes() const {
  int64_t s = 0;
  for (size_t k = 0; k < mins_.size(); ++k) s += mins_[k]->capacityBytes() + maxs_[k]->capacityBytes();
  return s;
}

// ---- MaxU8Pyramid ----------------------------------------------------------------------------------------

void MaxU8Pyramid::addLevel(int64_t count) {
  auto lv = std::make_unique<U8Buf>();
  lv->reserveExact(count + count / 2 + 16);
  lv->setLength(count);
  levels_.push_back(std::move(lv));
}

void MaxU8Pyramid::fill(int k, int64_t j) {
  const bool src = k == 0;
  const uint8_t* v = src ? source_.data() : levels_[static_cast<size_t>(k - 1)]->data();
  const int64_t below = src ? source_.length() : levels_[static_cast<size_t>(k - 1)]->length();
  const int64_t a = 32 * j, b = std::min(a + 32, below);
  uint8_t m = 0;
  for (int64_t i = a; i < b; ++i) {
    const uint8_t w = static_cast<uint8_t>(v[i] & 127);
    m = w > m ? w : m;
  }
  levels_[static_cast<size_t>(k)]->data()[j] = m;
}

void MaxU8Pyramid::rebuild() {
  levels_.clear();
  buildLevels<MaxU8Pyramid, &MaxU8Pyramid::addLevel, &MaxU8Pyramid::fill>(*this, source_.length());
}

void MaxU8Pyramid::adopt(MaxU8Pyramid& other) {
  levels_ = std::move(other.levels_);
  other.levels_.clear();
}

void MaxU8Pyramid::touch(int64_t i) {
  if (i < 0) return;
  touchLevels<MaxU8Pyramid, &MaxU8Pyramid::addLevel, &MaxU8Pyramid::fill>(
      *this, i, source_.length(), [this](int k, int64_t n) {
        U8Buf& lv = *levels_[static_cast<size_t>(k)];
        const int64_t old = lv.length();
        if (old >= n) return n;
        lv.ensure(n);
        lv.setLength(n);
        return old;
      });
}

int64_t MaxU8Pyramid::capacityBytes() const {
  int64_t s = 0;
  for (const auto& l : levels_) s += l->capacityBytes();
  return s;
}

}  // namespace tn
