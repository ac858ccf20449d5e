// Long series of the window kinds split into chunks of bars across the pool: the outputs at 2, 4, 8 threads
// and the whole pool are the one-thread outputs bit for bit, for one and three symbols, windows from 1 bar to
// past a chunk's head, rolling and session VWAP, session TWAP, a shared or own correlation y and OBV (its
// running sums past 2^53 too), and the chunks were really run; a volume past the bound in a late chunk
// fails the call as it does on one thread.
#include "bar_chunks.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ind_test_util.h"
#include "tarnwick.h"

namespace tn::ind::testing {
namespace {

// Every column but session holds nsym x nbar values, one symbol's bars after another's; session
// holds nbar values that serve all symbols alike.
struct Cols {
  int64_t nsym, nbar;
  std::vector<int64_t> h, l, c, v, y, v_big;
  std::vector<int32_t> session;
};

Cols cols(int64_t nsym, int64_t nbar) {
  // The braces fill the fields in declaration order, so c and y come from walks here and the empty
  // ones are filled below; reordering the fields of Cols would send a walk to the wrong column.
  Cols p{nsym, nbar, {}, {}, walk(nsym, nbar, 500000, 700, 5), {}, walk(nsym, nbar, -30000, 400, 6), {}, {}};
  p.v = walk(nsym, nbar, 4000, 900, 7);
  for (int64_t& x : p.v) x = std::llabs(x) % 50000;
  // The largest volume, 49999, becomes about 2.68e13, which stays under the 2^46 that OBV refuses
  // in the last test.
  for (int64_t x : p.v) p.v_big.push_back(x << 29);  // below 2^45: the running sums pass 2^53
  p.h.resize(p.c.size()), p.l.resize(p.c.size());
  // The high is 0 to 8 ticks above the close and the low 0 to 3 below it, so l <= c <= h holds on
  // every bar.
  for (size_t i = 0; i < p.c.size(); ++i)
    p.h[i] = p.c[i] + static_cast<int64_t>(i % 9), p.l[i] = p.c[i] - static_cast<int64_t>(i % 4);
  // Sessions are 390 bars long: 300000 bars give ids 0 to 769, and the last session has only 90
  // bars.
  for (int64_t t = 0; t < nbar; ++t) p.session.push_back(static_cast<int32_t>(t / 390));
  return p;
}

using Run = std::function<int32_t(const IndShape&, const Cols&, int32_t, double* const[3])>;

// nout is the number of output columns the call writes; run() sizes its result by it. The session
// and OBV kinds take no window and ignore the one passed.
struct Kind {
  const char* name;
  int nout;
  Run run;
};

std::vector<Kind> kinds() {
  return {
      {"sma", 1,
       [](const IndShape& s, const Cols& p, int32_t w, double* const o[3]) {
         return tn_indicators_sma(&s, p.c.data(), w, o[0]);
       }},
      {"wma", 1,
       [](const IndShape& s, const Cols& p, int32_t w, double* const o[3]) {
         return tn_indicators_wma(&s, p.c.data(), w, o[0]);
       }},
      {"rolling_var", 3,
       [](const IndShape& s, const Cols& p, int32_t w, double* const o[3]) {
         return tn_indicators_rolling_var(&s, p.c.data(), w, w > 1 ? 1 : 0, o[0], o[1], o[2]);
       }},
      {"bbands", 3,
       [](const IndShape& s, const Cols& p, int32_t w, double* const o[3]) {
         return tn_indicators_bbands(&s, p.c.data(), w, 2.0, 1.5, o[0], o[1], o[2]);
       }},
      {"zscore", 1,
       [](const IndShape& s, const Cols& p, int32_t w, double* const o[3]) {
         return tn_indicators_zscore(&s, p.c.data(), w, o[0]);
       }},
      {"donchian", 3,
       [](const IndShape& s, const Cols& p, int32_t w, double* const o[3]) {
         return tn_indicators_donchian(&s, p.h.data(), p.l.data(), w, o[0], o[1], o[2]);
       }},
      {"correl", 2,
       [](const IndShape& s, const Cols& p, int32_t w, double* const o[3]) {
         return tn_indicators_correl(&s, p.c.data(), p.y.data(), 0, w, o[0], o[1]);
       }},
      {"correl shared y", 2,
       [](const IndShape& s, const Cols& p, int32_t w, double* const o[3]) {
         return tn_indicators_correl(&s, p.c.data(), p.y.data(), 1, w, o[0], o[1]);
       }},
      {"vwap rolling", 1,
       [](const IndShape& s, const Cols& p, int32_t w, double* const o[3]) {
         // The two VWAP kinds also differ in their price input: this one passes high, low and
         // close with a window and no sessions, the next a single price column with session ids
         // and window 0.
         return tn_indicators_vwap(&s, nullptr, p.h.data(), p.l.data(), p.c.data(), p.v.data(), nullptr,
                                   static_cast<uint32_t>(w), o[0]);
       }},
      {"vwap sessions", 1,
       [](const IndShape& s, const Cols& p, int32_t, double* const o[3]) {
         return tn_indicators_vwap(&s, p.c.data(), nullptr, nullptr, nullptr, p.v.data(), p.session.data(), 0,
                                   o[0]);
       }},
      {"twap sessions", 1,
       [](const IndShape& s, const Cols& p, int32_t, double* const o[3]) {
         return tn_indicators_twap(&s, p.c.data(), p.session.data(), o[0]);
       }},
      {"obv", 1,
       [](const IndShape& s, const Cols& p, int32_t, double* const o[3]) {
         return tn_indicators_obv(&s, p.c.data(), p.v.data(), o[0]);
       }},
      {"obv large volumes", 1,
       [](const IndShape& s, const Cols& p, int32_t, double* const o[3]) {
         return tn_indicators_obv(&s, p.c.data(), p.v_big.data(), o[0]);
       }},
  };
}

// The outputs lie back to back in one buffer, so cutting it to nout x n values keeps exactly the
// columns the kind has; a column it lacks is passed as NULL.
std::vector<double> run(const Kind& k, const Cols& p, int32_t w, int32_t threads) {
  const size_t n = static_cast<size_t>(p.nsym * p.nbar);
  std::vector<double> all(3 * n, 0.0);
  double* const o[3] = {all.data(), k.nout > 1 ? all.data() + n : nullptr,
                        k.nout > 2 ? all.data() + 2 * n : nullptr};
  const IndShape s = shape(p.nsym, p.nbar, 100, threads);
  // EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and cannot stand in
  // a function that returns a vector.
  EXPECT_EQ(k.run(s, p, w, o), 0) << k.name << ": " << tn_last_error();
  all.resize(static_cast<size_t>(k.nout) * n);
  return all;
}

TEST(BarChunks, EveryThreadCountGivesTheOneThreadBits) {
  for (int64_t nsym : {1, 3}) {
    const Cols p = cols(nsym, 300000);
    for (const Kind& k : kinds()) {
      for (int32_t w : {1, 2, 20, 1000, 5000}) {
        const std::vector<double> serial = run(k, p, w, 1);
        for (int32_t threads : {2, 4, 8, 0}) {
          // The counter has to be read before the run nested in the next statement, or the growth
          // checked below could not be seen.
          const int64_t before = bar_chunks();
          expect_bits(run(k, p, w, threads), serial,
                      std::string(k.name) + " nsym " + std::to_string(nsym) + " w " + std::to_string(w) +
                          " threads " + std::to_string(threads));
          // With one symbol there is nothing to share out between threads but the bars, so this
          // case must raise the counter. Without the check, equal bits would also pass if every
          // run had stayed serial.
          if (nsym == 1 && w == 20 && threads == 8) {
            EXPECT_GT(bar_chunks(), before) << k.name << ": the bars ran in chunks";
          }
        }
      }
    }
  }
}

TEST(BarChunks, AVolumePastTheBoundInALateChunkFailsTheCallAtEveryThreadCount) {
  Cols p = cols(1, 300000);
  // Bar 290000 lies about 97% into the series and is the only volume out of range, the others
  // being below 50000.
  p.v[290000] = int64_t{1} << 46;
  std::vector<double> out(p.v.size());
  std::string first;
  for (int32_t threads : {1, 8, 0}) {
    const IndShape s = shape(1, p.nbar, 100, threads);
    EXPECT_EQ(tn_indicators_obv(&s, p.c.data(), p.v.data(), out.data()), -2) << threads;
    // The one-thread run comes first and sets the text that the other thread counts must repeat.
    if (first.empty()) first = tn_last_error();
    EXPECT_EQ(tn_last_error(), first) << threads;
  }
  // If no call had set a message, the comparisons above would all have matched empty text.
  EXPECT_FALSE(first.empty());
}

}  // namespace
}  // namespace tn::ind::testing
