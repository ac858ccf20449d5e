// The chart's observable columns: the change source, the bar timeline with its session weights, the OHLCV
// bar store and the single value column; plus US Eastern civil time.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tn_charts/buffers.h"
#include "tn_charts/lod.h"
#include "tn_core/time.h"

namespace tn {
struct Bars;

// Where a failing listener or paint callback is reported. The default writes one line to std::cerr.
void setChartErrorHandler(std::function<void(std::string_view)> handler);
void reportChartError(std::string_view text);

namespace detail {
// NaN gives lo; anything else is clamped into lo..hi before it is converted.
int64_t toIndex(double v, int64_t lo, int64_t hi);
// Truncation toward zero, saturated; NaN gives 0.
int64_t truncToInt64(double v);
// The shortest text that reads back as v ("nan", "inf", "1e+300").
std::string shortest(double v);
}  // namespace detail

// The largest chart time magnitude: ±100,000,000 days around 1970.
inline constexpr double kMaxChartTime = 8.64e15;
inline bool isChartTime(double t) {
  return t == t && t <= kMaxChartTime && t >= -kMaxChartTime;
}

struct UsEastern {
  // The offset to add to UTC: −14,400,000 in daylight time, −18,000,000 otherwise.
  static int64_t offsetMs(int64_t utcMs);
};

}  // namespace tn

struct TnCivil {
  int64_t year;
  int month, day, hour, minute, second;
};

namespace tn {
TnCivil civil(int64_t ms);
// Significance 1..10 of the calendar boundary between two local times.
int boundaryWeight(int64_t a, int64_t b);
}  // namespace tn

class TnData {
 public:
  using ListenerId = uint64_t;
  TnData() = default;
  TnData(const TnData&) = delete;
  TnData& operator=(const TnData&) = delete;
  virtual ~TnData() = default;

  int64_t version() const { return version_; }
  ListenerId addListener(std::function<void()> f);
  void removeListener(ListenerId id);
  size_t listenerCount() const;
  // Increments the version, then calls every listener in order; a failing listener does not stop the rest.
  // Without an index every element may have changed; with one, only those from it on.
  void changed();
  void changed(int64_t from);
  // The lowest index changed after version `since` (0 when that is too far back to know), or INT64_MAX when
  // nothing changed since: a reader that kept a picture of an earlier version redraws only from there.
  int64_t changedSince(int64_t since) const;

 private:
  struct Entry {
    ListenerId id;
    std::function<void()> f;
  };
  void notify();
  std::vector<Entry> listeners_;
  int64_t version_ = 0;
  // The first index of each of the latest changes, by version % size.
  std::array<int64_t, 8> recentFrom_{};
  ListenerId nextId_ = 1;
  int depth_ = 0;
  bool tombstones_ = false;
};

class TnTimeline : public TnData {
 public:
  static constexpr double gapFactor = 1.6;

  double time(int64_t i) const;
  int weight(int64_t i) const;
  int64_t local(int64_t i) const;
  bool isEmpty() const { return times_.length() == 0; }
  int64_t count() const { return times_.length(); }
  double minGap() const { return minGap_; }
  int64_t indexOf(double t) const;
  int64_t floorIndex(double t) const;
  // Replaces every time (finite chart times, strictly increasing); does not notify.
  void setTimes(std::span<const double> list);
  virtual void clear();

  const tn::F64Buf& times() const { return times_; }
  const tn::U8Buf& weightBuf() const { return weightBuf_; }
  const tn::MaxU8Pyramid& weights() const { return weights_; }

 protected:
  TnTimeline() = default;
  // Appends t or recognises the last time; false when t equals the last time.
  bool putTime(double t);
  void checkIndex(int64_t i) const;
  static void checkTimes(std::span<const double> list);
  void reserveTimes(int64_t n);
  void storeTimes(std::span<const double> list);
  // The timeline part of TnBars::adopt: times, weights and the gap, moved; notifies nothing.
  void adoptTimeline(TnTimeline& other);

  tn::F64Buf times_;
  tn::U8Buf weightBuf_;
  tn::MaxU8Pyramid weights_{weightBuf_};
  double minGap_ = std::numeric_limits<double>::infinity();

 private:
  uint8_t weightAt(int64_t i) const;
  int64_t localOf(double t) const;
  void regap();
};

class TnBars : public TnTimeline {
 public:
  TnBars() = default;

  void put(double t, double open, double high, double low, double close,
           double volume = std::numeric_limits<double>::quiet_NaN());
  void tick(double t, double price, double volume);
  void load(std::span<const double> times, std::span<const double> open, std::span<const double> high,
            std::span<const double> low, std::span<const double> close,
            std::optional<std::span<const double>> volume = {});
  void load(const tn::Bars& bars);
  // Takes the bars of another series in one step, as load would give them: the columns and their pyramids are
  // moved in, not rebuilt, so a large series can be loaded on a worker (into bars without listeners) and
  // shown here at once. Listeners are told as after load; the other is left empty.
  void adopt(TnBars&& other);
  void clear() override;

  const tn::F64Buf& open() const { return open_; }
  const tn::F64Buf& high() const { return high_; }
  const tn::F64Buf& low() const { return low_; }
  const tn::F64Buf& close() const { return close_; }
  const tn::F64Buf& volume() const { return volume_; }
  const tn::MinMaxPyramid& hi() const { return hi_; }
  const tn::MinMaxPyramid& lo() const { return lo_; }
  const tn::MinMaxPyramid& vol() const { return vol_; }
  // Live capacity in bytes of the eight buffers and every pyramid level.
  int64_t storageBytes() const;
  // Counts load and clear: a listener seeing a new generation knows every bar may have been replaced.
  int64_t generation() const { return generation_; }

 private:
  int64_t generation_ = 0;
  tn::F64Buf open_, high_, low_, close_, volume_;
  tn::MinMaxPyramid hi_{high_}, lo_{low_}, vol_{volume_};
};

class TnValues : public TnData {
 public:
  TnValues() = default;

  void set(int64_t i, double v);
  double at(int64_t i) const;
  void load(std::span<const double> list);
  // As TnBars::adopt: the values and their pyramid moved in from another column, then listeners told.
  void adopt(TnValues&& other);
  int64_t length() const { return data_.length(); }

  tn::F64Buf& data() { return data_; }
  const tn::F64Buf& data() const { return data_; }
  tn::MinMaxPyramid& mm() { return mm_; }
  const tn::MinMaxPyramid& mm() const { return mm_; }

 private:
  tn::F64Buf data_;
  tn::MinMaxPyramid mm_{data_};
};

namespace tn {
using ::TnBars;
using ::TnCivil;
using ::TnData;
using ::TnTimeline;
using ::TnValues;
}  // namespace tn
