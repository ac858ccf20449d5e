// One long series as bar tiles of itself: a symbol computed alone gives the bits of its row in a
// 13-symbol panel computed without tiles, for the six recurrence kinds on every row, at one thread and the
// whole pool, over every tick regime of the lane tests; tiles forced to start too
// late to join are run again until they do, with the same bits; tiles spread over several lane groups of the
// pool give the same bits; and a tiled series past the tick bounds fails as the serial run does.
#include "series_lanes.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "ind_test_util.h"
#include "kernel.h"
#include "tarnwick.h"

namespace tn::ind::testing {
namespace {

// A panel of one of the lane tests' regimes with its shape.
struct Bars : Cols {
  int64_t nsym = 0, nbar = 0;
};

Bars bars(Regime r, int64_t nsym, int64_t nbar, uint64_t seed) {
  Bars b;
  static_cast<Cols&>(b) = panel(r, nsym, nbar, seed);
  b.nsym = nsym, b.nbar = nbar;
  return b;
}

// The symbols [s, s + n) of a panel as a panel of their own.
Bars slice(const Bars& b, int64_t s, int64_t n) {
  Bars o;
  o.nsym = n, o.nbar = b.nbar;
  const auto from = static_cast<ptrdiff_t>(s * b.nbar), to = static_cast<ptrdiff_t>((s + n) * b.nbar);
  o.h.assign(b.h.begin() + from, b.h.begin() + to);
  o.l.assign(b.l.begin() + from, b.l.begin() + to);
  o.c.assign(b.c.begin() + from, b.c.begin() + to);
  return o;
}

struct Kind {
  const char* name;
  int nout;
  std::function<int32_t(const IndShape&, const Bars&, double* const[3])> run;
};

const std::vector<Kind>& kinds() {
  static const std::vector<Kind> k = {
      {"ema", 1,
       [](const IndShape& s, const Bars& b, double* const o[3]) {
         return tn_indicators_ema(&s, b.c.data(), 14, o[0]);
       }},
      {"rsi", 1,
       [](const IndShape& s, const Bars& b, double* const o[3]) {
         return tn_indicators_rsi(&s, b.c.data(), 14, o[0]);
       }},
      {"macd", 3,
       [](const IndShape& s, const Bars& b, double* const o[3]) {
         return tn_indicators_macd(&s, b.c.data(), 12, 26, 9, o[0], o[1], o[2]);
       }},
      {"atr", 1,
       [](const IndShape& s, const Bars& b, double* const o[3]) {
         return tn_indicators_atr(&s, b.h.data(), b.l.data(), b.c.data(), 14, o[0]);
       }},
      {"adx", 3,
       [](const IndShape& s, const Bars& b, double* const o[3]) {
         return tn_indicators_adx(&s, b.h.data(), b.l.data(), b.c.data(), 10, o[0], o[1], o[2]);
       }},
      {"keltner", 3,
       [](const IndShape& s, const Bars& b, double* const o[3]) {
         return tn_indicators_keltner(&s, b.h.data(), b.l.data(), b.c.data(), 20, 10, 2.0, o[0], o[1], o[2]);
       }},
  };
  return k;
}

// Every output plane of one call, one after another.
std::vector<double> outputs(const Kind& k, const Bars& b, int32_t threads) {
  const size_t n = static_cast<size_t>(b.nsym * b.nbar);
  std::vector<double> all(3 * n, 0.0);
  double* const o[3] = {all.data(), all.data() + n, all.data() + 2 * n};
  const IndShape s = shape(b.nsym, b.nbar, 100, threads);
  EXPECT_EQ(k.run(s, b, o), 0) << k.name << ": " << tn_last_error();
  all.resize(static_cast<size_t>(k.nout) * n);
  return all;
}

// Symbol s's part of every plane of a panel's outputs.
std::vector<double> row_of(const std::vector<double>& all, const Bars& b, int64_t s, int nout) {
  std::vector<double> r;
  const auto n = static_cast<ptrdiff_t>(b.nsym * b.nbar), at = static_cast<ptrdiff_t>(s * b.nbar);
  for (int o = 0; o < nout; ++o) {
    r.insert(r.end(), all.begin() + o * n + at, all.begin() + o * n + at + static_cast<ptrdiff_t>(b.nbar));
  }
  return r;
}

const IndKernel* rows(int i) {
  const IndKernel* r[3] = {ind_get_neon2x2(), ind_get_neon1x4(), ind_get_scalar()};
  return r[i];
}

struct RowForced {
  explicit RowForced(const IndKernel* row) { force_row(row); }
  ~RowForced() {
    force_row(nullptr);
    set_join_bars(0);
  }
};

TEST(SeriesLanes, OneSymbolEqualsItsRowInAThirteenSymbolPanel) {
  for (int ri = 0; ri < kRegimes; ++ri) {
    const Regime r = static_cast<Regime>(ri);
    const Bars panel = bars(r, 13, 40000, 91 + r);
    for (int ri = 0; ri < 3; ++ri) {
      const RowForced forced(rows(ri));
      for (const Kind& k : kinds()) {
        set_join_bars(-1);
        const std::vector<double> serial = outputs(k, panel, 1);
        set_join_bars(0);
        const std::string what =
            std::string(k.name) + " on " + rows(ri)->name + " regime " + std::to_string(r);
        // The 13-symbol panel with its short end tiled where the row's group allows.
        expect_bits(outputs(k, panel, 0), serial, what + " panel");
        for (int64_t s : {0, 6, 12}) {
          const Bars one = slice(panel, s, 1);
          const std::vector<double> want = row_of(serial, panel, s, k.nout);
          for (int32_t threads : {1, 0}) {
            const int64_t groups = tile_groups();
            expect_bits(outputs(k, one, threads), want,
                        what + " symbol " + std::to_string(s) + " threads " + std::to_string(threads));
            EXPECT_GT(tile_groups(), groups) << what << ": the symbol ran as bar tiles";
          }
        }
      }
    }
  }
}

TEST(SeriesLanes, TilesThatHaveNotJoinedRunAgainUntilTheyDo) {
  const Bars panel = bars(kWalk, 2, 30000, 5);
  for (int ri = 0; ri < 3; ++ri) {
    const RowForced forced(rows(ri));
    for (const Kind& k : kinds()) {
      set_join_bars(-1);
      const std::vector<double> serial = outputs(k, panel, 1);
      // Tiles that start 40 bars before their outputs count have not forgotten their start.
      set_join_bars(40);
      const int64_t before = tile_reruns();
      for (int64_t s = 0; s < 2; ++s) {
        expect_bits(outputs(k, slice(panel, s, 1), 1), row_of(serial, panel, s, k.nout),
                    std::string(k.name) + " on " + rows(ri)->name + " symbol " + std::to_string(s));
      }
      EXPECT_GT(tile_reruns(), before) << k.name << " on " << rows(ri)->name;
    }
  }
}

TEST(SeriesLanes, TilesOverSeveralLaneGroupsOfThePool) {
  const Bars one = bars(kWalk, 1, 600000, 17);
  const RowForced forced(ind_get_neon2x2());
  for (int k : {0, 1, 3}) {  // EMA, RSI and ATR: joins short enough for several groups
    const Kind& kind = kinds()[static_cast<size_t>(k)];
    set_join_bars(-1);
    const std::vector<double> serial = outputs(kind, one, 1);
    set_join_bars(0);
    for (int32_t threads : {2, 8, 0}) {
      const int64_t groups = tile_groups();
      expect_bits(outputs(kind, one, threads), serial,
                  std::string(kind.name) + " threads " + std::to_string(threads));
      EXPECT_GE(tile_groups() - groups, 2) << kind.name << " threads " << threads;
    }
  }
}

TEST(SeriesLanes, ATiledSeriesPastTheTickBoundsFailsAsTheSerialRunDoes) {
  Bars one = bars(kWalk, 1, 40000, 23);
  one.c[31000] = int64_t{1} << 46;
  const IndShape s = shape(1, one.nbar, 100, 0);
  std::vector<double> out(static_cast<size_t>(one.nbar));
  EXPECT_EQ(tn_indicators_ema(&s, one.c.data(), 14, out.data()), -2);
  EXPECT_STREQ(tn_last_error(), "ind_ema: |ticks| must be below 2^46 and |ticks| x window below 2^53");
  // Below 2^46, but 2^46 - 1 times a window of 200 is past 2^53.
  one.c[31000] = (int64_t{1} << 46) - 1;
  EXPECT_EQ(tn_indicators_rsi(&s, one.c.data(), 200, out.data()), -2);
  EXPECT_STREQ(tn_last_error(), "ind_rsi: |ticks| must be below 2^46 and |ticks| x window below 2^53");
}

}  // namespace
}  // namespace tn::ind::testing
