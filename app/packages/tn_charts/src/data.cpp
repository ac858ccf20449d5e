/*
 * Stores bar times, price columns and value series, and tells listeners when they change. Bar
 * times strictly increase: put() at the last time replaces that bar, a later time appends and an
 * earlier one throws. Beside each time sits a byte whose low seven bits rank the New York calendar
 * boundary it crosses and whose top bit marks a gap. Bar and value writers store their data, bring
 * the pyramids up to date and only then call changed(), because listeners run inside that call and
 * may read everything.
 */
#include "tn_charts/data.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iostream>
#include <stdexcept>

#include "tn_core/expiry.h"
#include "tn_core/models.h"

namespace tn {

// ---- errors and conversions ----------------------------------------------------------------------------

namespace {
std::function<void(std::string_view)>& errorHandler() {
  static std::function<void(std::string_view)> h;
  return h;
}
constexpr int64_t kDayMs = 86'400'000;
int64_t floorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}
}  // namespace

void setChartErrorHandler(std::function<void(std::string_view)> handler) { errorHandler() = std::move(handler); }

// Without a handler, or with one that throws, the text goes to std::cerr, so it is still written
// and no handler exception reaches the caller.
void reportChartError(std::string_view text) {
  if (errorHandler()) {
    try {
      errorHandler()(text);
      return;
    } catch (...) {
    }
  }
  std::cerr << "chart: " << text << '\n';
}

namespace detail {

int64_t toIndex(double v, int64_t lo, int64_t hi) {
  if (!(v == v)) return lo;
  if (v <= static_cast<double>(lo)) return lo;
  if (v >= static_cast<double>(hi)) return hi;
  return static_cast<int64_t>(v);
}

int64_t truncToInt64(double v) {
  if (!(v == v)) return 0;
  if (v >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
  if (v <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

std::string shortest(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

}  // namespace detail

// ---- calendar ------------------------------------------------------------------------------------------

int64_t UsEastern::offsetMs(int64_t utcMs) { return newYorkOffsetMs(utcMs); }

// Applies no time zone itself; weightAt() gets here with New York time. The day is rounded down,
// not toward zero, so the rest stays within 0..86'399'999: for ms = -1, days is -1 and msOfDay is
// 86'399'999, giving 23:59:59 on the last day of 1969.
TnCivil civil(int64_t ms) {
  const int64_t days = floorDiv(ms, kDayMs);
  // days × kDayMs cannot overflow: |days| ≤ |ms| / kDayMs + 1.
  const int64_t msOfDay = static_cast<int64_t>(static_cast<uint64_t>(ms) - static_cast<uint64_t>(days) *
                                                                               static_cast<uint64_t>(kDayMs));
  const CivilDate d = civilFromDays(days);
  return {d.year,
          static_cast<int>(d.month),
          static_cast<int>(d.day),
          static_cast<int>(msOfDay / 3'600'000),
          static_cast<int>(msOfDay / 60'000 % 60),
          static_cast<int>(msOfDay / 1'000 % 60)};
}

// Ranks the step from a to b by the largest calendar unit that differs, so the order of the tests
// matters. 10:14 to 10:15 gives 4, as the quarter hour differs but the half hour does not; 11:59
// to 12:00 gives 7, since 12 divides by 6; 09:59 to 10:00 gives 6.
int boundaryWeight(int64_t a, int64_t b) {
  const TnCivil x = civil(a), y = civil(b);
  if (x.year != y.year) return 10;
  if (x.month != y.month) return 9;
  if (x.day != y.day) return 8;
  if (x.hour != y.hour) return y.hour % 6 == 0 ? 7 : 6;
  if (x.minute / 30 != y.minute / 30) return 5;
  if (x.minute / 15 != y.minute / 15) return 4;
  if (x.minute / 5 != y.minute / 5) return 3;
  if (x.minute != y.minute) return 2;
  return 1;
}

}  // namespace tn

using namespace tn;

// ---- TnData ----------------------------------------------------------------------------------------------

TnData::ListenerId TnData::addListener(std::function<void()> f) {
  const ListenerId id = nextId_++;
  listeners_.push_back({id, std::move(f)});
  return id;
}

void TnData::removeListener(ListenerId id) {
  for (size_t i = 0; i < listeners_.size(); ++i) {
    if (listeners_[i].id != id) continue;
    if (depth_ > 0) {
      // A removal during a notification leaves a tombstone, so indices stay stable for the loop.
      listeners_[i].id = 0;
      listeners_[i].f = nullptr;
      tombstones_ = true;
    } else {
      listeners_.erase(listeners_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    return;
  }
}

size_t TnData::listenerCount() const {
  size_t n = 0;
  for (const auto& e : listeners_) n += e.id != 0;
  return n;
}

void TnData::changed() { changed(0); }

// recentFrom_ is a ring holding, for the latest versions, the first index each change affected.
// The slot has to be written before notify(), because a listener may call changedSince() about
// this very version.
void TnData::changed(int64_t from) {
  ++version_;
  recentFrom_[static_cast<size_t>(version_) % recentFrom_.size()] = std::max<int64_t>(from, 0);
  notify();
}

// Gives the lowest index affected after version since: with since 5 and version_ 7 it takes the
// minimum of the slots for 6 and 7. The int64_t maximum means nothing changed; 0 means everything
// may have, which is also the answer once the ring has overwritten a needed slot.
int64_t TnData::changedSince(int64_t since) const {
  if (since >= version_) return std::numeric_limits<int64_t>::max();
  if (since < 0 || version_ - since > static_cast<int64_t>(recentFrom_.size())) return 0;
  int64_t low = std::numeric_limits<int64_t>::max();
  for (int64_t v = since + 1; v <= version_; ++v)
    low = std::min(low, recentFrom_[static_cast<size_t>(v) % recentFrom_.size()]);
  return low;
}

// The size is read again on each pass, so a listener added during the loop is called in the same
// round. A listener may also change the data and re-enter here; depth_ counts that nesting.
void TnData::notify() {
  ++depth_;
  for (size_t i = 0; i < listeners_.size(); ++i) {
    if (listeners_[i].id == 0) continue;
    // A copy: the listener may add listeners (reallocating the list) while it runs.
    std::function<void()> f = listeners_[i].f;
    try {
      f();
    } catch (const std::exception& e) {
      reportChartError(std::string("A chart data listener failed: ") + e.what());
    } catch (...) {
      reportChartError("A chart data listener failed with an unknown exception");
    }
  }
  // Only the outermost call erases dead entries; a nested one would shift the indices an outer
  // loop is still using.
  if (--depth_ == 0 && tombstones_) {
    std::erase_if(listeners_, [](const Entry& e) { return e.id == 0; });
    tombstones_ = false;
  }
}

// ---- TnTimeline ------------------------------------------------------------------------------------------

void TnTimeline::checkIndex(int64_t i) const {
  if (i < 0 || i >= times_.length())
    throw std::out_of_range("bar index " + std::to_string(i) + " is outside 0.." +
                            std::to_string(times_.length() - 1));
}

double TnTimeline::time(int64_t i) const {
  checkIndex(i);
  return times_.data()[i];
}

int TnTimeline::weight(int64_t i) const {
  checkIndex(i);
  return weightBuf_.data()[i] & 127;
}

int64_t TnTimeline::localOf(double t) const {
  const int64_t u = detail::truncToInt64(t);
  return u + UsEastern::offsetMs(u);
}

int64_t TnTimeline::local(int64_t i) const {
  checkIndex(i);
  return localOf(times_.data()[i]);
}

// Binary search over the increasing times. A missing time gives ~lo, the complement of its
// insertion position, which is negative even for position 0: in {10, 20, 30}, 25 gives ~2 = -3.
int64_t TnTimeline::indexOf(double t) const {
  int64_t lo = 0, hi = times_.length() - 1;
  const double* v = times_.data();
  while (lo <= hi) {
    const int64_t mid = lo + (hi - lo) / 2;
    if (v[mid] < t)
      lo = mid + 1;
    else if (v[mid] > t)
      hi = mid - 1;
    else
      return mid;
  }
  return ~lo;
}

// Finds the last bar at or before t. When indexOf() returns -3, ~i - 1 gives bar 1. A time before
// the first bar is raised to 0, and with no bars the second clamp leaves -1, which is not a usable
// index.
int64_t TnTimeline::floorIndex(double t) const {
  const int64_t i = indexOf(t);
  if (i >= 0) return i;
  const int64_t n = times_.length();
  int64_t k = ~i - 1;
  if (k < 0) k = 0;
  if (k > n - 1) k = n - 1;
  return k;
}

// Needs times_ filled up to i and minGap_ already current. The first bar has no predecessor, so it
// takes the top rank and no gap flag; a new day within the same month that follows a gap gives 128
// | 8 = 136.
uint8_t TnTimeline::weightAt(int64_t i) const {
  if (i == 0) return 10;
  const double* t = times_.data();
  const uint8_t flag = t[i] - t[i - 1] > minGap_ * gapFactor ? 128 : 0;
  return static_cast<uint8_t>(flag | boundaryWeight(localOf(t[i - 1]), localOf(t[i])));
}

// A smaller minGap_ lowers the threshold for every pair, so each flag is computed again; the ranks
// in the low bits depend on the times alone and are kept. MaxU8Pyramid masks the flag out of its
// maxima, so a changed flag does not alter them.
void TnTimeline::regap() {
  const double threshold = minGap_ * gapFactor;
  const double* t = times_.data();
  uint8_t* w = weightBuf_.data();
  for (int64_t i = 1; i < times_.length(); ++i)
    w[i] = static_cast<uint8_t>((t[i] - t[i - 1] > threshold ? 128 : 0) | (w[i] & 127));
}

namespace {
[[noreturn]] void badTime(double t, std::optional<int64_t> index) {
  std::string m = "bar time " + detail::shortest(t) + " is not a finite time within ±8.64e15 ms";
  if (index) m += " at index " + std::to_string(*index);
  throw std::invalid_argument(m);
}
}  // namespace

// Returns true for an appended time and false when t equals the last one, which tells put() to
// overwrite. It does not notify; put() does that once its columns are written.
bool TnTimeline::putTime(double t) {
  if (!isChartTime(t)) badTime(t, std::nullopt);
  const int64_t n = times_.length();
  if (n > 0) {
    const double last = times_.data()[n - 1];
    if (t == last) return false;
    if (t < last)
      throw std::invalid_argument("time " + std::to_string(detail::truncToInt64(t)) + " is before the last bar " +
                                  std::to_string(detail::truncToInt64(last)));
  }
  // Room first, so an allocation failure leaves the timeline as it was.
  times_.ensure(n + 1);
  weightBuf_.ensure(n + 1);
  if (n > 0) {
    const double gap = t - times_.data()[n - 1];
    // minGap_ must shrink before weightAt(n) uses it. The first finite gap comes with the second
    // bar, when there is no earlier pair to flag again.
    if (minGap_ > gap) {
      const bool wasFinite = std::isfinite(minGap_);
      minGap_ = gap;
      if (wasFinite) regap();
    }
  }
  times_.add(t);
  weightBuf_.add(weightAt(n));
  weights_.touch(n);
  return true;
}

void TnTimeline::checkTimes(std::span<const double> list) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (!isChartTime(list[i])) badTime(list[i], static_cast<int64_t>(i));
    if (i > 0 && !(list[i] > list[i - 1]))
      throw std::invalid_argument("bar times must increase: time " + detail::shortest(list[i]) + " at index " +
                                  std::to_string(i) + " is not after " + detail::shortest(list[i - 1]));
  }
}

void TnTimeline::reserveTimes(int64_t n) {
  times_.ensure(n);
  weightBuf_.ensure(n);
}

// Expects a list that has passed checkTimes(). minGap_ is found over the whole list first, because
// weightAt() compares every gap with it; times 0, 60'000, 120'000 and 480'000 give 60'000.
void TnTimeline::storeTimes(std::span<const double> list) {
  times_.clear();
  weightBuf_.clear();
  minGap_ = std::numeric_limits<double>::infinity();
  for (size_t i = 1; i < list.size(); ++i) {
    const double d = list[i] - list[i - 1];
    if (d > 0 && d < minGap_) minGap_ = d;
  }
  times_.addAll(list);
  const int64_t n = times_.length();
  for (int64_t i = 0; i < n; ++i) weightBuf_.add(weightAt(i));
  weights_.rebuild();
}

void TnTimeline::adoptTimeline(TnTimeline& other) {
  times_ = std::move(other.times_);
  weightBuf_ = std::move(other.weightBuf_);
  weights_.adopt(other.weights_);
  minGap_ = other.minGap_;
  other.minGap_ = std::numeric_limits<double>::infinity();
}

void TnTimeline::setTimes(std::span<const double> list) {
  checkTimes(list);
  reserveTimes(static_cast<int64_t>(list.size()));
  storeTimes(list);
}

void TnTimeline::clear() {
  times_.clear();
  weightBuf_.clear();
  minGap_ = std::numeric_limits<double>::infinity();
  weights_.rebuild();
  changed();
}

// ---- TnBars ----------------------------------------------------------------------------------------------

void TnBars::put(double t, double open, double high, double low, double close, double volume) {
  const int64_t n = times_.length();
  if (!isChartTime(t)) badTime(t, std::nullopt);
  // Room in every column before the time goes in, so a failure leaves the bars as they were.
  if (n == 0 || t != times_.data()[n - 1]) {
    if (n > 0 && t < times_.data()[n - 1]) putTime(t);  // throws the ordering error
    for (F64Buf* c : {&open_, &high_, &low_, &close_, &volume_}) c->ensure(n + 1);
  }
  const bool isNew = putTime(t);
  const int64_t index = times_.length() - 1;
  if (isNew) {
    open_.add(open);
    high_.add(high);
    low_.add(low);
    close_.add(close);
    volume_.add(volume);
  } else {
    open_.data()[index] = open;
    high_.data()[index] = high;
    low_.data()[index] = low;
    close_.data()[index] = close;
    volume_.data()[index] = volume;
  }
  hi_.touch(index);
  lo_.touch(index);
  vol_.touch(index);
  // A new time can regap every weight; a bar written again changes only itself.
  changed(isNew ? 0 : index);
}

// The given volume is added to the bar's total, with a NaN total counted as 0, while price widens
// high and low and becomes the close. A bar with high 10, low 8 and volume 100, ticked at 11 with
// volume 5, becomes high 11, low 8, close 11, volume 105.
void TnBars::tick(double t, double price, double volume) {
  const int64_t n = times_.length();
  if (n > 0 && t == times_.data()[n - 1]) {
    const int64_t i = n - 1;
    const double lastHigh = high_.data()[i], lastLow = low_.data()[i], lastVol = volume_.data()[i];
    const double h = price > lastHigh ? price : lastHigh;
    const double l = price < lastLow ? price : lastLow;
    const double v = (std::isnan(lastVol) ? 0.0 : lastVol) + volume;
    put(t, open_.data()[i], h, l, price, v);
  } else {
    put(t, price, price, price, price, volume);
  }
}

void TnBars::load(std::span<const double> times, std::span<const double> open, std::span<const double> high,
                  std::span<const double> low, std::span<const double> close,
                  std::optional<std::span<const double>> volume) {
  const size_t n = times.size();
  if (open.size() != n || high.size() != n || low.size() != n || close.size() != n ||
      (volume && volume->size() != n)) {
    std::string m = "bar columns differ in length: times " + std::to_string(n) + ", open " +
                    std::to_string(open.size()) + ", high " + std::to_string(high.size()) + ", low " +
                    std::to_string(low.size()) + ", close " + std::to_string(close.size());
    if (volume) m += ", volume " + std::to_string(volume->size());
    throw std::invalid_argument(m);
  }
  checkTimes(times);
  const auto len = static_cast<int64_t>(n);
  // Room is made before storeTimes() discards anything, so a failed allocation here leaves the old
  // bars in place.
  reserveTimes(len);
  for (F64Buf* c : {&open_, &high_, &low_, &close_, &volume_}) c->ensure(len);
  storeTimes(times);
  for (F64Buf* c : {&open_, &high_, &low_, &close_, &volume_}) c->clear();
  open_.addAll(open);
  high_.addAll(high);
  low_.addAll(low);
  close_.addAll(close);
  if (volume)
    volume_.addAll(*volume);
  else
    volume_.resize(len);
  hi_.rebuild();
  lo_.rebuild();
  vol_.rebuild();
  ++generation_;
  changed();
}

// Moves the columns together with the pyramid levels built from them, so nothing is computed
// again. Both generations advance because the contents of both objects change.
void TnBars::adopt(TnBars&& other) {
  if (&other == this) return;
  adoptTimeline(other);
  open_ = std::move(other.open_);
  high_ = std::move(other.high_);
  low_ = std::move(other.low_);
  close_ = std::move(other.close_);
  volume_ = std::move(other.volume_);
  hi_.adopt(other.hi_);
  lo_.adopt(other.lo_);
  vol_.adopt(other.vol_);
  ++generation_;
  ++other.generation_;
  changed();
}

void TnBars::load(const tn::Bars& b) {
  // A record without a volume column has no volumes (NaN), as the six-list form without one.
  if (b.volume.empty() && !b.time.empty())
    load(b.time, b.open, b.high, b.low, b.close);
  else
    load(b.time, b.open, b.high, b.low, b.close, std::span<const double>(b.volume));
}

// Empties the timeline's members directly, because TnTimeline::clear() would notify listeners
// before the price and volume pyramids were rebuilt, and changed() would then notify them again.
void TnBars::clear() {
  for (F64Buf* c : {&open_, &high_, &low_, &close_, &volume_}) c->clear();
  times_.clear();
  weightBuf_.clear();
  minGap_ = std::numeric_limits<double>::infinity();
  weights_.rebuild();
  hi_.rebuild();
  lo_.rebuild();
  vol_.rebuild();
  ++generation_;
  changed();
}

int64_t TnBars::storageBytes() const {
  int64_t s = times_.capacityBytes() + weightBuf_.capacityBytes() + weights_.capacityBytes();
  for (const F64Buf* c : {&open_, &high_, &low_, &close_, &volume_}) s += c->capacityBytes();
  return s + hi_.capacityBytes() + lo_.capacityBytes() + vol_.capacityBytes();
}

// ---- TnValues --------------------------------------------------------------------------------------------

void TnValues::set(int64_t i, double v) {
  if (i < 0) throw std::out_of_range("index " + std::to_string(i) + " is negative");
  const int64_t old = data_.length();
  if (i >= old) {
    if (i == std::numeric_limits<int64_t>::max()) throw std::bad_alloc();
    data_.resize(i + 1);
    for (int64_t j = old; j < i; ++j) mm_.touch(j);
  }
  data_.data()[i] = v;
  mm_.touch(i);
  changed(std::min(i, old));
}

// An index out of range reads as NaN instead of throwing as checkIndex() does.
double TnValues::at(int64_t i) const {
  if (i < 0 || i >= data_.length()) return std::numeric_limits<double>::quiet_NaN();
  return data_.data()[i];
}

void TnValues::adopt(TnValues&& other) {
  if (&other == this) return;
  data_ = std::move(other.data_);
  mm_.adopt(other.mm_);
  changed();
}

void TnValues::load(std::span<const double> list) {
  data_.ensure(static_cast<int64_t>(list.size()));
  data_.clear();
  data_.addAll(list);
  mm_.rebuild();
  changed();
}


