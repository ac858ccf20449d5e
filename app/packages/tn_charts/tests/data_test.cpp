/*
 * Checks the bar and value series behind the charts, their change notifications and the calendar
 * arithmetic they rest on. The early tests drive short series whose answers are worked out by
 * hand. The random test sends the same operations to the real series and to plain vectors, then
 * recomputes weights, gaps and pyramid levels the slow way and compares. Times are UTC
 * milliseconds, while session weights follow the US Eastern clock. A weight byte carries the
 * boundary weight in its low seven bits and the gap flag in bit 128, which is why many checks mask
 * with 127 or 128.
 */
#include "tn_charts/data.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "tn_core/models.h"
#include "tn_core/rng.h"

namespace {

using namespace std::chrono;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// One minute in milliseconds, kept as a double because bar times are doubles.
constexpr double kMin = 60'000;

// Only the presence of the variable counts, so setting it to an empty text also turns this on.
bool sanitized() { return std::getenv("TN_SANITIZED") != nullptr; }

// UTC ms of a US Eastern wall-clock time.
double eastern(int y, unsigned m, unsigned d, int h, int mi) {
  // Wall-clock time counted as if it were UTC; the offset is taken out on the next line.
  const int64_t local = tn::daysFromCivil(y, m, d) * 86'400'000 + (h * 60 + mi) * 60'000;
  // offsetMs expects a UTC instant, so the lookup first assumes standard time, five hours behind.
  // For 09:30 on 5 March 2024 it asks about 14:30 UTC, gets minus five hours and returns 14:30
  // UTC. In summer the guess is an hour late but still falls on the right side of the change. A
  // wall time that occurs twice in autumn resolves to its second, standard-time pass.
  return static_cast<double>(local - tn::UsEastern::offsetMs(local + 18'000'000));
}

// ---- listeners ---------------------------------------------------------------------------------------------

TEST(Listeners, OrderAdditionRemovalAndFailures) {
  tn::TnData d;
  std::vector<int> calls;
  tn::TnData::ListenerId second = 0;
  d.addListener([&] { calls.push_back(1); });
  second = d.addListener([&] { calls.push_back(2); });
  d.changed();
  EXPECT_EQ(calls, (std::vector<int>{1, 2}));
  // Adding listeners leaves the version alone; the single changed() call raised it from 0 to 1.
  EXPECT_EQ(d.version(), 1);

  // A listener added during a notification is called in the same notification.
  calls.clear();
  // Listener 3 runs in every notification, so the flag keeps it from adding a further listener 4
  // each time.
  bool added = false;
  d.addListener([&] {
    calls.push_back(3);
    if (!added) {
      added = true;
      d.addListener([&] { calls.push_back(4); });
    }
  });
  d.changed();
  EXPECT_EQ(calls, (std::vector<int>{1, 2, 3, 4}));

  calls.clear();
  // Removal goes by the id that addListener returned, and the remaining listeners keep their
  // order.
  d.removeListener(second);
  d.changed();
  EXPECT_EQ(calls, (std::vector<int>{1, 3, 4}));
}

TEST(Listeners, RemovingAnotherDuringANotificationSkipsOrDoublesNothing) {
  tn::TnData d;
  std::vector<int> calls;
  // Captured by reference, because the first listener uses ids[2] before that slot has been filled
  // in; the value is read only when the listener runs.
  tn::TnData::ListenerId ids[4];
  ids[0] = d.addListener([&] {
    calls.push_back(0);
    d.removeListener(ids[0]);  // itself
    d.removeListener(ids[2]);  // a later one
  });
  ids[1] = d.addListener([&] { calls.push_back(1); });
  ids[2] = d.addListener([&] { calls.push_back(2); });
  ids[3] = d.addListener([&] { calls.push_back(3); });
  d.changed();
  // Listener 2 was registered when the notification began but is removed before its turn, so it
  // must stay silent. Listener 1 follows directly after the self-removal and would be the one
  // skipped if the list shifted under the loop.
  EXPECT_EQ(calls, (std::vector<int>{0, 1, 3}));
  EXPECT_EQ(d.listenerCount(), 2u);
  calls.clear();
  d.changed();
  EXPECT_EQ(calls, (std::vector<int>{1, 3}));
}

TEST(Listeners, AThrowingListenerIsReportedAndTheOthersRun) {
  std::vector<std::string> errors;
  // The handler is set through a free function rather than on d, and it captures the local errors
  // vector, so the test clears it again at the end.
  tn::setChartErrorHandler([&](std::string_view t) { errors.emplace_back(t); });
  tn::TnData d;
  int after = 0;
  d.addListener([] { throw std::runtime_error("broken study"); });
  d.addListener([&] { ++after; });
  d.changed();
  EXPECT_EQ(after, 1);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("broken study"), std::string::npos);
  tn::setChartErrorHandler(nullptr);
}

// ---- timeline and bars -----------------------------------------------------------------------------------

TEST(Timeline, SessionWeightsOfMinuteBars) {
  auto bars = std::make_shared<tn::TnBars>();
  struct Bar {
    int d, h, m, weight;
    bool gap;
  };
  // Each weight names the largest clock boundary crossed since the previous bar. The first bar has
  // no predecessor and gets 10; 09:30 crosses a half hour (5), 09:31 only a minute (2), and 09:30
  // on the next day a day boundary (8).
  const Bar table[] = {{5, 9, 29, 10, false}, {5, 9, 30, 5, false}, {5, 9, 31, 2, false},
                       {5, 9, 35, 3, true},   {5, 9, 45, 4, true},  {5, 10, 0, 6, true},
                       {5, 12, 0, 7, true},   {6, 9, 30, 8, true},  {6, 9, 31, 2, false}};
  for (const Bar& b : table) bars->put(eastern(2024, 3, b.d, b.h, b.m), 1, 1, 1, 1);
  ASSERT_EQ(bars->count(), 9);
  // The smallest spacing sets the gap threshold. With one minute between the closest bars, the
  // four minutes from 09:31 to 09:35 count as a gap.
  EXPECT_EQ(bars->minGap(), kMin);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(bars->weight(i), table[i].weight) << i;
    // weight() returns the bare weight, so the flag has to be read from the raw buffer.
    EXPECT_EQ((bars->weightBuf()[i] & 128) != 0, table[i].gap) << i;
  }
  // local() gives Eastern wall time in milliseconds, which civil() splits without any further
  // offset.
  const tn::TnCivil c = tn::civil(bars->local(1));
  EXPECT_EQ(c.hour * 100 + c.minute, 930);
  // 30 seconds later in the same minute.
  bars->put(eastern(2024, 3, 6, 9, 31) + 30'000, 1, 1, 1, 1);
  // No minute boundary lies between the two bars, which leaves the lowest weight. The put also
  // halves the smallest gap, but weight() hides the flags that this changes.
  EXPECT_EQ(bars->weight(9), 1);
}

TEST(Timeline, MondayGapOfDailyBarsAndRegap) {
  auto bars = std::make_shared<tn::TnBars>();
  // Mon 2024-03-04 … Fri 2024-03-15, weekdays at 16:00.
  for (unsigned d = 4; d <= 15; ++d) {
    const int64_t day = tn::daysFromCivil(2024, 3, d);
    // Day 0, 1 January 1970, was a Thursday, so adding 4 makes Sunday 0 and Saturday 6; both are
    // left out.
    if ((day + 4) % 7 == 0 || (day + 4) % 7 == 6) continue;
    bars->put(eastern(2024, 3, d, 16, 0), 1, 1, 1, 1);
  }
  ASSERT_EQ(bars->count(), 10);
  // Index 5 is Monday 11 March. The clocks went forward that weekend, so it lies 71 hours after
  // Friday's bar, against a usual spacing of 24.
  for (int i = 1; i < 10; ++i) EXPECT_EQ((bars->weightBuf()[i] & 128) != 0, i == 5) << i;

  // A smaller gap recomputes every earlier flag.
  auto t = std::make_shared<tn::TnBars>();
  for (double x : {0.0, 10'000.0, 20'000.0}) t->put(x, 1, 1, 1, 1);
  // The spacing is an even 10 seconds here, so nothing is flagged yet.
  EXPECT_EQ(t->weightBuf()[2] & 128, 0);
  t->put(25'000, 1, 1, 1, 1);
  EXPECT_EQ(t->minGap(), 5'000);
  // The new bar lowers the smallest gap to 5 seconds, and at 1.6 times that the threshold is 8
  // seconds. The older 10-second steps now exceed it, while the new bar's own 5 seconds do not.
  EXPECT_EQ(t->weightBuf()[1] & 128, 128);
  EXPECT_EQ(t->weightBuf()[2] & 128, 128);
  EXPECT_EQ(t->weightBuf()[3] & 128, 0);

  auto one = std::make_shared<tn::TnBars>();
  const double times[] = {5};
  const double v[] = {1};
  one->load(times, v, v, v, v);
  // One bar has no spacing, so the smallest gap is infinite and the raw byte is the plain 10
  // without a flag.
  EXPECT_TRUE(std::isinf(one->minGap()));
  EXPECT_EQ(one->weightBuf()[0], 10);
}

TEST(Timeline, SearchAndCheckedAccess) {
  auto bars = std::make_shared<tn::TnBars>();
  for (double x : {100.0, 200.0, 300.0}) bars->put(x, 1, 1, 1, 1);
  EXPECT_EQ(bars->indexOf(200), 1);
  // A missing time yields the bitwise complement of its insertion point. 250 would go in at index
  // 2, so the result is ~2, or -3, and a negative result means not found.
  EXPECT_EQ(bars->indexOf(250), ~2);
  EXPECT_EQ(bars->floorIndex(250), 1);
  // A time before the first bar clamps to index 0 instead of reporting that nothing lies at or
  // before it. Callers that need the difference must compare the times themselves.
  EXPECT_EQ(bars->floorIndex(50), 0);
  EXPECT_EQ(bars->floorIndex(900), 2);
  try {
    bars->time(3);
    FAIL();
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "bar index 3 is outside 0..2");
  }
  // A negative index must throw as well, not only one past the end.
  EXPECT_THROW(bars->weight(-1), std::out_of_range);
}

TEST(Bars, PutReplacesTheLastBarAndRefusesEarlierTimes) {
  auto bars = std::make_shared<tn::TnBars>();
  int notified = 0;
  bars->addListener([&] { ++notified; });
  bars->put(1000, 1, 2, 0.5, 1.5, 10);
  bars->put(1000, 2, 3, 1, 2.5, 20);
  EXPECT_EQ(bars->count(), 1);
  // A put that replaces the last bar notifies just as one that appends does.
  EXPECT_EQ(notified, 2);
  EXPECT_EQ(bars->open()[0], 2);
  EXPECT_EQ(bars->volume()[0], 20);
  // Taken before the refused put, to show that the refusal happens before any column or the
  // version is touched.
  const int64_t version = bars->version();
  try {
    bars->put(999, 9, 9, 9, 9);
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "time 999 is before the last bar 1000");
  }
  EXPECT_EQ(bars->count(), 1);
  EXPECT_EQ(bars->open().length(), 1);
  EXPECT_EQ(bars->close()[0], 2.5);
  EXPECT_EQ(bars->version(), version);
  // 1e300 is finite but far outside ±8.64e15, so a check for finiteness alone would let it
  // through.
  for (double bad : {kNaN, std::numeric_limits<double>::infinity(), 1e300}) {
    EXPECT_THROW(bars->put(bad, 1, 1, 1, 1), std::invalid_argument);
    EXPECT_THROW(bars->tick(bad, 1, 1), std::invalid_argument);
  }
  try {
    bars->put(kNaN, 1, 1, 1, 1);
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "bar time nan is not a finite time within ±8.64e15 ms");
  }
  EXPECT_EQ(bars->count(), 1);
}

TEST(Bars, TickMergesIntoTheLastBar) {
  auto bars = std::make_shared<tn::TnBars>();
  bars->tick(60'000, 10, 5);
  // A tick at a new time opens a bar whose four prices all equal the tick price.
  EXPECT_EQ(bars->open()[0], 10);
  EXPECT_EQ(bars->high()[0], 10);
  EXPECT_EQ(bars->low()[0], 10);
  EXPECT_EQ(bars->volume()[0], 5);
  bars->tick(60'000, 12, 3);
  EXPECT_EQ(bars->open()[0], 10);
  // The second tick at the same time raises the high from 10 to 12, moves the close and adds its
  // volume, 5 + 3 = 8. Open and low stay.
  EXPECT_EQ(bars->high()[0], 12);
  EXPECT_EQ(bars->low()[0], 10);
  EXPECT_EQ(bars->close()[0], 12);
  EXPECT_EQ(bars->volume()[0], 8);
  // A NaN last volume counts as 0; a NaN price keeps high and low and makes the close NaN.
  bars->put(120'000, 5, 6, 4, 5);
  bars->tick(120'000, 7, 2);
  EXPECT_EQ(bars->volume()[1], 2);
  EXPECT_EQ(bars->high()[1], 7);
  bars->tick(120'000, kNaN, 1);
  // Comparisons with NaN are false, so neither extreme moves, but the close is assigned without a
  // comparison.
  EXPECT_EQ(bars->high()[1], 7);
  EXPECT_EQ(bars->low()[1], 4);
  EXPECT_TRUE(std::isnan(bars->close()[1]));
  // The pyramid over the highs must have followed the ticks: bar 0 reached 12 and bar 1 only 7.
  EXPECT_EQ(bars->hi().range(0, 1).max, 12);
}

TEST(Bars, LoadRejectionsLeaveEverythingUntouched) {
  auto bars = std::make_shared<tn::TnBars>();
  const double t3[] = {1, 2, 3}, v3[] = {1, 2, 3}, v2[] = {1, 2};
  bars->load(t3, v3, v3, v3, v3);
  int notified = 0;
  bars->addListener([&] { ++notified; });
  const int64_t version = bars->version();
  const double unsorted[] = {1, 3, 2}, repeated[] = {1, 1, 2}, nan[] = {1, kNaN, 3};
  struct Case {
    // Only these columns vary between the cases; high, low and close are passed as v3 in the loop.
    std::span<const double> times, open, volume;
    const char* message;
  };
  const Case cases[] = {
      {t3, v2, v3, "bar columns differ in length: times 3, open 2, high 3, low 3, close 3, volume 3"},
      {t3, v3, v2, "bar columns differ in length: times 3, open 3, high 3, low 3, close 3, volume 2"},
      {unsorted, v3, v3, "bar times must increase: time 2 at index 2 is not after 3"},
      {repeated, v3, v3, "bar times must increase: time 1 at index 1 is not after 1"},
      {nan, v3, v3, "bar time nan is not a finite time within ±8.64e15 ms at index 1"},
  };
  for (const Case& c : cases) {
    try {
      bars->load(c.times, c.open, v3, v3, v3, c.volume);
      // ADD_FAILURE records the miss and carries on, so the remaining cases still run; FAIL would
      // leave the test.
      ADD_FAILURE() << c.message;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_EQ(bars->count(), 3);
    EXPECT_EQ(bars->open().length(), 3);
    EXPECT_EQ(bars->time(2), 3);
  }
  // No rejected load may count as a change, or views that redraw on a new version would do so for
  // nothing.
  EXPECT_EQ(bars->version(), version);
  EXPECT_EQ(notified, 0);
  EXPECT_EQ(bars->listenerCount(), 1u);
}

TEST(Bars, LoadOfTheCoreRecordEqualsTheSixListForm) {
  tn::Bars rec;
  rec.time = {60'000, 120'000, 240'000};
  rec.open = {1, 2, 3};
  rec.high = {2, 3, 4};
  rec.low = {0.5, 1.5, 2.5};
  rec.close = {1.5, 2.5, 3.5};
  rec.volume = {10, 20, 30};
  auto a = std::make_shared<tn::TnBars>(), b = std::make_shared<tn::TnBars>();
  a->load(rec);
  b->load(rec.time, rec.open, rec.high, rec.low, rec.close, std::span<const double>(rec.volume));
  ASSERT_EQ(a->count(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(a->time(i), b->time(i));
    EXPECT_EQ(a->weightBuf()[i], b->weightBuf()[i]);
    EXPECT_EQ(a->low()[i], b->low()[i]);
    EXPECT_EQ(a->volume()[i], b->volume()[i]);
  }
  // Without volumes every volume is NaN.
  b->load(rec.time, rec.open, rec.high, rec.low, rec.close);
  EXPECT_TRUE(std::isnan(b->volume()[2]));
  b->clear();
  EXPECT_EQ(b->count(), 0);
  // clear() empties the columns too, not just the bar count.
  EXPECT_EQ(b->close().length(), 0);
}

// Bars made elsewhere and adopted are the bars a load gives: every column, the session weights, the gap and
// every pyramid answer (over 32² bars, so the levels are there); listeners hear of it once, as after a load,
// and later puts keep the pyramids current. The other is left empty.
TEST(Bars, AdoptedBarsAreTheBarsALoadGives) {
  // Also above 32³ = 32,768, so incomplete blocks occur at several levels.
  const int n = 40'000;
  std::vector<double> t(n), o(n), h(n), l(n), c(n), v(n);
  tn::SplitMix64 rng(7);
  double p = 100;
  for (int i = 0; i < n; ++i) {
    // The integer division adds a whole day after every 390 bars, so bar 390 comes one day and one
    // minute after bar 389. Times keep rising, as load requires, and the series gets both day
    // boundaries and gaps.
    t[i] = eastern(2026, 3, 2, 9, 30) + i * kMin + (i / 390) * 86'400'000.0;
    p += rng.z() * 0.1;
    o[i] = p;
    c[i] = p + rng.z() * 0.05;
    // High and low are built outward from open and close, so each bar is well formed.
    h[i] = std::max(o[i], c[i]) + std::abs(rng.z()) * 0.05;
    l[i] = std::min(o[i], c[i]) - std::abs(rng.z()) * 0.05;
    v[i] = 1000 + i % 97;
  }
  // loaded is the reference, made is the series given away, and shown takes it over.
  tn::TnBars loaded, made, shown;
  loaded.load(t, o, h, l, c, std::span<const double>(v));
  made.load(t, o, h, l, c, std::span<const double>(v));
  // shown starts with bars and a listener of its own: adopt must replace the former and keep the
  // latter.
  shown.load(std::vector<double>{1, 2}, std::vector<double>{1, 1}, std::vector<double>{1, 1},
             std::vector<double>{1, 1}, std::vector<double>{1, 1});
  int heard = 0;
  shown.addListener([&] { ++heard; });
  // Only growth is required of the generation, not a particular step.
  const int64_t generation = shown.generation();
  shown.adopt(std::move(made));
  EXPECT_EQ(heard, 1);
  EXPECT_GT(shown.generation(), generation);
  EXPECT_EQ(made.count(), 0);
  EXPECT_EQ(made.close().length(), 0);
  ASSERT_EQ(shown.count(), n);
  EXPECT_EQ(shown.minGap(), loaded.minGap());
  for (int i = 0; i < n; ++i) {
    ASSERT_EQ(shown.time(i), loaded.time(i));
    ASSERT_EQ(shown.weightBuf()[i], loaded.weightBuf()[i]);
    ASSERT_EQ(shown.high()[i], loaded.high()[i]);
  }
  ASSERT_EQ(shown.hi().levelCount(), loaded.hi().levelCount());
  ASSERT_GE(shown.hi().levelCount(), 2);
  // The whole series, a stretch whose ends fall inside 32-wide blocks, and one that runs to the
  // last bar.
  for (const auto& [a, b] : {std::pair{0, n - 1}, std::pair{1234, 5678}, std::pair{31'000, 39'999}}) {
    EXPECT_EQ(shown.hi().range(a, b).max, loaded.hi().range(a, b).max);
    EXPECT_EQ(shown.lo().range(a, b).min, loaded.lo().range(a, b).min);
    EXPECT_EQ(shown.vol().range(a, b).max, loaded.vol().range(a, b).max);
  }
  std::vector<int64_t> every, everyLoaded;
  // The comma expression pushes the index and then returns true, which tells each() to go on.
  shown.weights().each(0, n - 1, 5, [&](int64_t i) { return every.push_back(i), true; });
  loaded.weights().each(0, n - 1, 5, [&](int64_t i) { return everyLoaded.push_back(i), true; });
  EXPECT_EQ(every, everyLoaded);
  shown.put(t[n - 1] + kMin, 1, 1e6, 0.5, 1, 1);
  EXPECT_EQ(shown.hi().range(0, n).max, 1e6) << "the adopted pyramid is kept current";

  tn::TnValues values, from;
  from.load(v);
  values.adopt(std::move(from));
  EXPECT_EQ(values.length(), n);
  // The volumes are 1000 + i % 97, so their largest is 1000 + 96.
  EXPECT_EQ(values.mm().range(0, n - 1).max, 1096);
  EXPECT_EQ(from.length(), 0);
}

TEST(Values, SetGrowsWithGapsAndAtIsSafe) {
  auto v = std::make_shared<tn::TnValues>();
  // Writing index 5 of an empty series makes its length 6 and fills 0 to 4 with NaN.
  v->set(5, 2.5);
  ASSERT_EQ(v->length(), 6);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(std::isnan(v->at(i)));
  EXPECT_EQ(v->at(5), 2.5);
  // at() answers NaN outside the series, unlike time() and weight() of the bars, which throw.
  EXPECT_TRUE(std::isnan(v->at(-1)));
  EXPECT_TRUE(std::isnan(v->at(6)));
  EXPECT_THROW(v->set(-1, 1), std::out_of_range);
  EXPECT_THROW(v->set(1'000'000'000'000'000LL, 1), std::bad_alloc);
  // The failed allocation must leave the length as it was, so the series stays usable.
  EXPECT_EQ(v->length(), 6);
  for (int i = 6; i < 100; ++i) v->set(i, i);
  v->set(70, -5);
  EXPECT_EQ(v->mm().range(0, 99).min, -5);
  // Each element from 71 on equals its index, so the smallest is 71; the -5 at index 70 lies just
  // outside and must not leak in through a shared block.
  EXPECT_EQ(v->mm().range(71, 99).min, 71);
}

// ---- a model-based random test against plain vectors --------------------------------------------------

struct Model {
  // Parallel columns with one entry per bar, matching the order in which load takes them.
  std::vector<double> t, o, h, l, c, v;
  // Mirrors the separate value series, whose length has nothing to do with the bar count.
  std::vector<double> values;
};

// Works out the raw weight byte of bar i from the times alone. minGap must be the smallest spacing
// of the whole series, not just up to i, because one closer pair changes the flags of earlier
// bars. With 60,000 the threshold is 96,000, so a two-minute step is flagged.
int bruteWeight(const Model& m, size_t i, double minGap) {
  if (i == 0) return 10;
  auto loc = [](double t) {
    const auto u = static_cast<int64_t>(t);
    return u + tn::UsEastern::offsetMs(u);
  };
  const int flag = m.t[i] - m.t[i - 1] > minGap * 1.6 ? 128 : 0;
  return flag | tn::boundaryWeight(loc(m.t[i - 1]), loc(m.t[i]));
}

// Builds each level from the one below in blocks of 32 and compares it with the pyramid. A failed
// ASSERT here leaves only this helper, and the calling test goes on.
void expectPyramid(const tn::MinMaxPyramid& p, const std::vector<double>& src) {
  std::vector<double> mn = src, mx = src;
  for (int k = 1; k <= p.levelCount(); ++k) {
    std::vector<double> nmn, nmx;
    for (size_t j = 0; j * 32 < mn.size(); ++j) {
      // NaN loses both comparisons, so a block holding nothing else keeps +infinity as its minimum
      // and -infinity as its maximum.
      double a = INFINITY, b = -INFINITY;
      for (size_t i = j * 32; i < std::min(mn.size(), j * 32 + 32); ++i) {
        if (mn[i] < a) a = mn[i];
        if (mx[i] > b) b = mx[i];
      }
      nmn.push_back(a);
      nmx.push_back(b);
    }
    ASSERT_EQ(p.mins(k).length(), static_cast<int64_t>(nmn.size())) << k;
    for (size_t j = 0; j < nmn.size(); ++j) {
      ASSERT_EQ(p.mins(k)[static_cast<int64_t>(j)], nmn[j]);
      ASSERT_EQ(p.maxs(k)[static_cast<int64_t>(j)], nmx[j]);
    }
    mn = nmn;
    mx = nmx;
  }
  // The last level must fit in one block; otherwise the pyramid stopped a level too early. Without
  // levels this checks the source itself.
  EXPECT_LE(mn.size(), 32u);
}

TEST(Values, ChangedSinceGivesTheLowestIndexWrittenAfterAVersion) {
  // The largest integer stands for no change, since a lowest index can never be above it.
  constexpr int64_t kNone = std::numeric_limits<int64_t>::max();
  TnValues v;
  v.load(std::vector<double>(10, 1.0));
  const int64_t loaded = v.version();
  EXPECT_EQ(v.changedSince(loaded), kNone);
  EXPECT_EQ(v.changedSince(loaded - 1), 0);  // the load replaced everything
  v.set(9, 2);
  v.set(7, 3);
  v.set(8, 4);
  // The three writes are versions loaded + 1 to loaded + 3, at 9, 7 and 8. Counting from loaded +
  // 2 leaves only the write at 8.
  EXPECT_EQ(v.changedSince(loaded), 7);
  EXPECT_EQ(v.changedSince(loaded + 2), 8);
  v.set(14, 5);  // grows: the gap 10 … 13 is new too
  EXPECT_EQ(v.changedSince(loaded + 3), 10);
  // Writing through the raw pointer raises no version, so changed() has to follow.
  v.data().data()[2] = 6;
  v.changed();  // a change without an index stands for every element
  EXPECT_EQ(v.changedSince(loaded + 4), 0);
  // Further back than the kept history: everything may have changed.
  const int64_t before = v.version();
  for (int i = 0; i < 20; ++i) v.set(14, i);
  EXPECT_EQ(v.changedSince(v.version() - 3), 14);
  // These writes touched only index 14, but 20 of them outrun the history, so the answer falls
  // back to 0.
  EXPECT_EQ(v.changedSince(before), 0);

  TnBars b;
  b.put(60'000, 1, 2, 0.5, 1.5, 10);
  b.put(120'000, 1, 2, 0.5, 1.5, 10);
  const int64_t two = b.version();
  b.tick(120'000, 1.8, 1);  // the last bar again
  // A tick into the current bar touches only that bar, here index 1.
  EXPECT_EQ(b.changedSince(two), 1);
  b.tick(180'000, 1.8, 1);  // a new time may regap every weight
  EXPECT_EQ(b.changedSince(two), 0);
}

TEST(Bars, RandomOperationsAgreeWithAPlainModel) {
  tn::SplitMix64 rng(17);
  auto bars = std::make_shared<tn::TnBars>();
  auto values = std::make_shared<tn::TnValues>();
  Model m;
  const int steps = sanitized() ? 1500 : 10'000;
  for (int step = 0; step < steps; ++step) {
    // One draw picks the operation: put below 0.55, tick below 0.8, a value write below 0.97, then
    // reload, then clear. With no bars yet, the tick share falls through to the value write.
    const double r = rng.u();
    const double price = rng.u() < 0.05 ? kNaN : 100 + 10 * rng.z();
    if (r < 0.55) {
      const double last = m.t.empty() ? 1.7e12 : m.t.back();
      // A tenth of the puts reuse the last time and so replace that bar. Others step one to four
      // minutes, and one in fifty of those is stretched 900 times, to between 15 and 60 hours,
      // which forces large gaps and day changes.
      const double gap = rng.u() < 0.1 ? 0 : (1 + std::floor(rng.u() * 4)) * kMin * (rng.u() < 0.02 ? 900 : 1);
      const double t = last + gap;
      const double vol = rng.u() < 0.2 ? kNaN : std::floor(rng.u() * 100);
      bars->put(t, price, price + 1, price - 1, price, vol);
      if (!m.t.empty() && m.t.back() == t) {
        m.o.back() = price, m.h.back() = price + 1, m.l.back() = price - 1, m.c.back() = price, m.v.back() = vol;
      } else {
        m.t.push_back(t), m.o.push_back(price), m.h.push_back(price + 1), m.l.push_back(price - 1);
        m.c.push_back(price), m.v.push_back(vol);
      }
    } else if (r < 0.8 && !m.t.empty()) {
      const double vol = std::floor(rng.u() * 10);
      bars->tick(m.t.back(), price, vol);
      const double lv = m.v.back();
      // Written as a comparison, not std::max, so a NaN price keeps the old high and a NaN high
      // stays NaN, as the series does.
      m.h.back() = price > m.h.back() ? price : m.h.back();
      m.l.back() = price < m.l.back() ? price : m.l.back();
      m.c.back() = price;
      m.v.back() = (std::isnan(lv) ? 0 : lv) + vol;
    } else if (r < 0.97) {
      // The index may land past the end, so growth with NaN filling gets exercised along with
      // overwriting.
      const auto i = static_cast<int64_t>(rng.u() * (static_cast<double>(m.values.size()) + 40));
      values->set(i, price);
      if (static_cast<size_t>(i) >= m.values.size()) m.values.resize(static_cast<size_t>(i) + 1, kNaN);
      m.values[static_cast<size_t>(i)] = price;
    } else if (r < 0.985) {
      // Reloads the state the series should already have, so a full build and step-by-step updates
      // have to agree.
      bars->load(m.t, m.o, m.h, m.l, m.c, std::span<const double>(m.v));
    } else {
      bars->clear();
      // Clearing the bars leaves the values alone, so the model carries them over.
      m = Model{{}, {}, {}, {}, {}, {}, m.values};
    }
    const size_t n = m.t.size();
    ASSERT_EQ(bars->count(), static_cast<int64_t>(n));
    double minGap = INFINITY;
    for (size_t i = 1; i < n; ++i) minGap = std::min(minGap, m.t[i] - m.t[i - 1]);
    // With no bars or one bar both sides are infinite, which compares equal.
    ASSERT_EQ(bars->minGap(), minGap);
    // The full comparison walks every bar, so it runs on each tenth step and on the last 49.
    if (step % 10 == 0 || step > steps - 50) {
      for (size_t i = 0; i < n; ++i) {
        const auto k = static_cast<int64_t>(i);
        ASSERT_EQ(bars->weightBuf()[k], bruteWeight(m, i, minGap)) << step << " " << i;
        // NaN is not equal to itself, so matching NaNs need the second half of the condition.
        ASSERT_TRUE(bars->high()[k] == m.h[i] || (std::isnan(m.h[i]) && std::isnan(bars->high()[k])));
        ASSERT_TRUE(bars->volume()[k] == m.v[i] || (std::isnan(m.v[i]) && std::isnan(bars->volume()[k])));
      }
      expectPyramid(bars->hi(), m.h);
      expectPyramid(bars->lo(), m.l);
      expectPyramid(bars->vol(), m.v);
      expectPyramid(values->mm(), m.values);
      // range and each against scans.
      const auto a = static_cast<int64_t>(rng.u() * static_cast<double>(n + 10)) - 5;
      const auto b = a + static_cast<int64_t>(rng.u() * static_cast<double>(n + 10));
      double lo = INFINITY, hi = -INFINITY;
      for (int64_t i = std::max<int64_t>(a, 0); i <= std::min<int64_t>(b, static_cast<int64_t>(n) - 1); ++i) {
        if (m.l[static_cast<size_t>(i)] < lo) lo = m.l[static_cast<size_t>(i)];
        if (m.h[static_cast<size_t>(i)] > hi) hi = m.h[static_cast<size_t>(i)];
      }
      ASSERT_EQ(bars->lo().range(a, b).min, lo);
      ASSERT_EQ(bars->hi().range(a, b).max, hi);
      std::vector<int64_t> seen, want;
      bars->weights().each(a, b, 6, [&](int64_t i) {
        seen.push_back(i);
        return true;
      });
      for (int64_t i = std::max<int64_t>(a, 0); i <= std::min<int64_t>(b, static_cast<int64_t>(n) - 1); ++i)
        if ((bruteWeight(m, static_cast<size_t>(i), minGap) & 127) >= 6) want.push_back(i);
      ASSERT_EQ(seen, want);
    }
  }
}

// ---- calendar -------------------------------------------------------------------------------------------

TEST(Calendar, CivilAgreesWithTheStandardCalendar) {
  const int64_t span = 146'097;  // 400 years of days
  // Runs from 400 years before 1970 to 400 after, so negative days and each kind of century year
  // are covered.
  for (int64_t d = -span; d <= span; ++d) {
    const year_month_day ymd{sys_days{days{d}}};
    const tn::TnCivil c = tn::civil(d * 86'400'000 + 3'723'000);
    ASSERT_EQ(c.year, static_cast<int>(ymd.year()));
    ASSERT_EQ(c.month, static_cast<int>(static_cast<unsigned>(ymd.month())));
    ASSERT_EQ(c.day, static_cast<int>(static_cast<unsigned>(ymd.day())));
    // The added 3,723 seconds are 01:02:03, which must come out the same on days before 1970.
    ASSERT_EQ(c.hour * 10000 + c.minute * 100 + c.second, 10203);
  }
  // One millisecond before the epoch must round down to the last second of 1969, not towards zero.
  const tn::TnCivil m1 = tn::civil(-1);
  EXPECT_EQ(m1.year, 1969);
  EXPECT_EQ(m1.month * 100 + m1.day, 1231);
  EXPECT_EQ(m1.hour * 10000 + m1.minute * 100 + m1.second, 235959);
  // At the ends of the integer range only sane field values are asked for, not a particular date.
  for (int64_t x : {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()}) {
    const tn::TnCivil c = tn::civil(x);
    EXPECT_GE(c.month, 1);
    EXPECT_LE(c.hour, 23);
  }
}

TEST(Calendar, UsEasternOffsetAtEveryChangeFrom1900To2100) {
  for (int y = 1900; y <= 2100; ++y) {
    const year yy{y};
    sys_days start, end;
    if (y >= 2007) {
      start = sys_days{year_month_weekday{yy / March / Sunday[2]}};
      end = sys_days{year_month_weekday{yy / November / Sunday[1]}};
    } else {
      // The April to October rule is expected for every year before 2007, back to 1900.
      start = sys_days{year_month_weekday{yy / April / Sunday[1]}};
      end = sys_days{year_month_weekday_last{yy / October / Sunday[last]}};
    }
    // The change comes at 02:00 local time: 07:00 UTC while standard time holds, and 06:00 UTC
    // when daylight time ends. The new offset applies from that very millisecond, and the one
    // before still has the old offset.
    const int64_t s = duration_cast<milliseconds>((start + hours(7)).time_since_epoch()).count();
    const int64_t e = duration_cast<milliseconds>((end + hours(6)).time_since_epoch()).count();
    ASSERT_EQ(tn::UsEastern::offsetMs(s), -14'400'000) << y;
    ASSERT_EQ(tn::UsEastern::offsetMs(s - 1), -18'000'000) << y;
    ASSERT_EQ(tn::UsEastern::offsetMs(e - 1), -14'400'000) << y;
    ASSERT_EQ(tn::UsEastern::offsetMs(e), -18'000'000) << y;
  }
}

TEST(Calendar, BoundaryWeights) {
  const int64_t day = 86'400'000, h = 3'600'000;
  struct Case {
    int64_t a, b;
    int weight;
  };
  // Each pair crosses several boundaries at once and must report the largest: a full day from 0
  // also passes hours and minutes but gives 8. The last pair stays within one minute and gives 1.
  const Case table[] = {
      {0, 365 * day, 10},         {0, 31 * day, 9},          {0, day, 8},
      {5 * h, 6 * h, 7},          {6 * h, 7 * h, 6},         {29 * 60000, 30 * 60000, 5},
      {14 * 60'000, 15 * 60'000, 4}, {4 * 60'000, 5 * 60'000, 3}, {60'000, 120'000, 2},
      {60'000, 90'000, 1},
  };
  for (const Case& c : table) EXPECT_EQ(tn::boundaryWeight(c.a, c.b), c.weight) << c.a << " " << c.b;
}

}  // namespace
