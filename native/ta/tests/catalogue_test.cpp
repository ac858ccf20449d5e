// The catalogue as a caller sees it: every field of all 265 entries against the checked-in fixture on both
// CPU paths, the query edge cases, and which entries are still placeholders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue.h"
#include "tarnwick.h"

#ifndef TN_TA_TEST_DATA
#error "TN_TA_TEST_DATA must name the test data folder"
#endif

namespace {

// One fixture line after parsing. Parameters stay as text and are turned into numbers only where
// they are compared.
struct Row {
  int id;
  std::string name, group, description;
  int inputs, x0, x1;
  std::vector<std::vector<std::string>> params;  // name, kind, default, min, max
  std::vector<std::pair<std::string, int>> outputs;
  int exactness, flags;
  // Kept as text because the column may hold "?" instead of a number; the lookback comparison is
  // then skipped for that entry.
  std::string lookback;
};

// Empty parts in the middle are kept, but a trailing empty part is dropped because getline has
// nothing left to read: "a::b" gives three parts, "a:" gives one and "" gives none.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::stringstream in(s);
  std::string part;
  while (std::getline(in, part, sep)) out.push_back(part);
  return out;
}

// Each data line needs twelve tab-separated columns, the last one not empty, because they are
// indexed without a length check. std::stoi throws on text that is not a number. If the file can't
// be opened, the result is empty, and the row count assertion in the first test reports it.
std::vector<Row> fixture() {
  std::ifstream f(std::string(TN_TA_TEST_DATA) + "/catalogue.tsv");
  std::vector<Row> rows;
  std::string line;
  while (std::getline(f, line)) {
    if (line.empty() || line[0] == '#') continue;
    auto c = split(line, '\t');
    Row r;
    r.id = std::stoi(c[0]);
    r.name = c[1];
    r.group = c[2];
    r.description = c[3];
    r.inputs = std::stoi(c[4]);
    r.x0 = std::stoi(c[5]);
    r.x1 = std::stoi(c[6]);
    // "-" stands for no parameters; splitting it would give one bogus parameter with a single
    // field. Otherwise "n:0:30:2:100" becomes one parameter of five strings, and ";" separates
    // several of them.
    if (c[7] != "-") {
      for (auto& p : split(c[7], ';')) r.params.push_back(split(p, ':'));
    }
    // There is no "-" case here, so every entry must list at least one output. "a:0;b:1" gives the
    // pairs (a, 0) and (b, 1).
    for (auto& o : split(c[8], ';')) {
      auto parts = split(o, ':');
      r.outputs.emplace_back(parts[0], std::stoi(parts[1]));
    }
    r.exactness = std::stoi(c[9]);
    r.flags = std::stoi(c[10]);
    r.lookback = c[11];
    rows.push_back(r);
  }
  return rows;
}

// The placeholder list: the entries whose routines the two function families add.
std::set<std::string> expected_placeholders(const std::vector<Row>& rows) {
  // Names that must have routines. A fixture entry that is neither listed here nor a candlestick
  // pattern is expected to be a placeholder, so a new entry must be added here as well. A listed
  // name that the fixture lacks has no effect, since only fixture rows are walked.
  std::set<std::string> built = {"ABS", "ACOS", "ASIN", "ATAN", "CEIL", "COS",  "COSH",  "EXP",   "FLOOR", "LN",
                                 "LOG10", "ROUND", "SIN", "SINH", "SQRT", "TAN", "TANH", "TODEG", "TORAD", "TRUNC",
                                 // Math operators and price transforms.
                                 "ADD", "AVGPRICE", "CROSSANY", "CROSSOVER", "CUMSUM", "DECAY", "DIV", "EDECAY",
                                 "LAG", "MAX", "MAXINDEX", "MEDPRICE", "MIDPOINT", "MIDPRICE", "MIN", "MININDEX",
                                 "MINMAX", "MINMAXINDEX", "MULT", "SUB", "SUM", "TYPPRICE", "WCLPRICE",
                                 // Moving averages.
                                 "DEMA", "EMA", "HMA", "KAMA", "RMA", "SMA", "T3", "TEMA", "TRIMA", "WMA",
                                 // Channels.
                                 "DONCHIAN", "ICHIMOKU",
                                 // Adaptive averages.
                                 "VWMA", "ZLEMA",
                                 // The moving-average engine.
                                 "MA", "MAVP", "BBANDS", "MAMA", "HT_TRENDLINE",
                                 // Cycle indicators.
                                 "HT_DCPERIOD", "HT_DCPHASE", "HT_PHASOR", "HT_SINE", "HT_TRENDMODE", "MSW",
                                 "SWAK_2PHP", "SWAK_BP", "SWAK_HP",
                                 // Channels, stops, filters and adaptive averages.
                                 "ACCBANDS", "ALMA", "CKSP", "FRAMA", "KC", "MCGD", "SUPERTREND", "SWAK_BUTTER",
                                 "SWAK_GAUSS", "VIDYA", "ZIGZAG", "SAR", "SAREXT",
                                 // Momentum, volume and volatility.
                                 "AD", "ADOSC", "ADX", "ADXR", "AROON", "AROONOSC", "ATR", "BOP", "CCI", "CMF",
                                 "CMO", "DX", "EFI", "IMI", "MACD", "MACDFIX", "MARKETFI", "MFI", "MINUS_DI",
                                 "MINUS_DM", "MOM", "NATR", "NVI", "OBV", "PLUS_DI", "PLUS_DM", "PVI", "PVT",
                                 "ROC", "ROCP", "ROCR", "ROCR100", "RSI", "RVOL", "STOCH", "STOCHF", "TRANGE", "TRIX",
                                 "ULTOSC", "VWAP", "WILLR",
                                 "AVGDEV", "HA", "KURTOSIS", "MEDIAN", "PERCENTILE", "PERCENTRANK",
                                 "BETA", "CORREL", "LINEARREG", "LINEARREG_ANGLE", "LINEARREG_INTERCEPT",
                                 "LINEARREG_SLOPE", "STDDEV", "TSF", "VAR",
                                 "IVRANK", "OFI", "SKEW", "STDERR", "TWAP", "VOLATILITY", "VOSC", "ZSCORE",
                                 "AC", "AO", "ASI", "CG", "CHOP", "CHOPTR", "CMOU", "SI",
                                 "BIPOWER", "GARMANKLASS", "PARKINSON", "RV", "YANGZHANG",
                                 "APO", "MACDEXT", "PPO", "STOCHRSI", "EMV", "KVO", "PVO", "FRACTAL", "IBS", "QSTICK", "ADR",
                                 "ROGERSSATCHELL", "VORTEX", "WAD", "DPO", "ER", "VHF",
                                 // Oscillators, bands and regression features: the last of the catalogue.
                                 "COPPOCK", "CRSI", "CTI", "DOSC", "ERI", "FISHER", "FOSC", "KDJ", "KST", "KSTEXT",
                                 "PSO", "SMI", "SQZMOM", "STC", "TSI", "WAVETREND", "BBW", "CVI", "MASSI",
                                 "PERCENTB", "RVI", "RVIR", "REGBETA", "REGALPHA", "REGR2", "HURST"};
  std::set<std::string> out;
  for (const Row& r : rows) {
    // Every candlestick pattern runs on the pattern engine.
    if (!built.count(r.name) && r.group != "Pattern Recognition") out.insert(r.name);
  }
  return out;
}

// Runs each TEST_P once per path name. The chosen path outlives a test, so TearDown puts it back
// to "neon2x2" for the plain tests that may follow.
class CatalogueFixture : public ::testing::TestWithParam<const char*> {
 protected:
  // A fatal failure in SetUp makes gtest skip the test body, so nothing is compared on the wrong
  // path if the name is refused.
  void SetUp() override { ASSERT_EQ(tn_set_cpu_path(GetParam()), 0); }
  void TearDown() override { tn_set_cpu_path("neon2x2"); }
};

// Looks up each fixture row by its id and compares the info, parameter and output records, then
// the entry itself for the values read from there. Since the ids come from the file, the order of
// its lines does not matter.
TEST_P(CatalogueFixture, EveryFieldOfEveryEntryMatchesTheFixture) {
  std::vector<Row> rows = fixture();
  ASSERT_EQ(rows.size(), 265u);
  ASSERT_EQ(tn_ta_count(), 265);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TaInfoRecord info;
    ASSERT_EQ(tn_ta_info(r.id, &info), 0);
    EXPECT_EQ(info.id, r.id);
    EXPECT_STREQ(info.name, r.name.c_str());
    EXPECT_STREQ(info.group, r.group.c_str());
    EXPECT_STREQ(info.description, r.description.c_str());
    EXPECT_EQ(info.inputs, r.inputs);
    // The loops below run to the fixture's sizes, so a surplus parameter or output in the
    // catalogue would show only in these two counts.
    EXPECT_EQ(info.nparams, static_cast<int>(r.params.size()));
    EXPECT_EQ(info.noutputs, static_cast<int>(r.outputs.size()));
    EXPECT_EQ(info.exactness, r.exactness);
    EXPECT_EQ(info.flags, r.flags);
    // Direct indexing stays in range because tn_ta_info has already accepted r.id; it refuses -1
    // and 265. The reference is used again below for the placeholder flag.
    const tn::ta::TaFunctionDef& e = tn::ta::ta_catalogue()->entries[r.id];
    EXPECT_EQ(e.x0_default, r.x0);
    EXPECT_EQ(e.x1_default, r.x1);
    for (size_t i = 0; i < r.params.size(); ++i) {
      TaParamRecord p;
      ASSERT_EQ(tn_ta_param(r.id, static_cast<int>(i), &p), 0);
      EXPECT_STREQ(p.name, r.params[i][0].c_str());
      EXPECT_EQ(p.kind, std::stoi(r.params[i][1]));
      // Exact comparison, with no tolerance: the decimal text in the fixture must parse to the
      // very same double that the catalogue holds.
      EXPECT_EQ(p.def, std::strtod(r.params[i][2].c_str(), nullptr));
      EXPECT_EQ(p.min, std::strtod(r.params[i][3].c_str(), nullptr));
      EXPECT_EQ(p.max, std::strtod(r.params[i][4].c_str(), nullptr));
    }
    for (size_t i = 0; i < r.outputs.size(); ++i) {
      TaOutputRecord o;
      ASSERT_EQ(tn_ta_output(r.id, static_cast<int>(i), &o), 0);
      EXPECT_STREQ(o.name, r.outputs[i].first.c_str());
      EXPECT_EQ(o.kind, r.outputs[i].second);
    }
    // A placeholder answers -2 to a lookback call, which would trip the assertion, and "?" has no
    // number to compare with.
    if (!e.placeholder && r.lookback != "?") {
      // Starting at -1 exposes a call that reports success without writing a result.
      int32_t lb = -1;
      ASSERT_EQ(tn_ta_lookback(r.id, nullptr, 0, &lb), 0);
      EXPECT_EQ(lb, std::stoi(r.lookback));
    }
  }
}

// Collects the flagged entries of the active catalogue and compares them with the expected set.
// Both must be empty, so the part after the early return runs only when a placeholder has appeared
// and this test has already failed.
TEST_P(CatalogueFixture, PlaceholdersAreExactlyTheFamilyEntries) {
  std::vector<Row> rows = fixture();
  std::set<std::string> want = expected_placeholders(rows), got;
  const tn::ta::TaCatalogue* c = tn::ta::ta_catalogue();
  // Shows that ta_catalogue() follows the path set in SetUp, so the two runs really look at
  // different catalogues.
  EXPECT_STREQ(c->path, GetParam());
  for (int32_t i = 0; i < c->count; ++i) {
    if (c->entries[i].placeholder) got.insert(c->entries[i].name);
  }
  EXPECT_EQ(got, want);
  EXPECT_TRUE(want.empty()) << "every entry computes";
  // Any entry still without routines answers "not available" (none may be left).
  if (got.empty()) return;
  // One sample is enough: the set is sorted, so this is the first name in byte order.
  int32_t id = tn_ta_find(got.begin()->c_str()), lb = 0;
  EXPECT_EQ(tn_ta_lookback(id, nullptr, 0, &lb), -2);
  // The message starts with the entry's own name, so the expected text is built from the sample.
  EXPECT_EQ(std::string(tn_last_error()), *got.begin() + ": not available in this build");
}

// Checks the join between the three slot tables and the catalogue from the table side. It names
// the scalar catalogue directly, so it does not depend on the current path.
TEST(CatalogueSlots, EveryRowJoinsExactlyOneEntry) {
  std::set<std::string> seen;
  for (const tn::ta::TaSlotTable* t : {&tn::ta::kTaSlotsMath, &tn::ta::kTaSlotsOverlap, &tn::ta::kTaSlotsMomentum}) {
    for (int32_t i = 0; i < t->count; ++i) {
      const char* name = t->rows[i].name;
      // The set spans all three tables, so a name repeated in another table is caught as well as
      // one repeated within the same table.
      EXPECT_TRUE(seen.insert(name).second) << name << " has two rows";
      int matches = 0;
      const tn::ta::TaCatalogue* c = tn::ta::ta_catalogue_scalar();
      // Counts over the whole catalogue instead of stopping at the first hit, so a name that is
      // missing (0) and one that occurs twice (2) both fail. The comparison is case-sensitive,
      // unlike tn_ta_find.
      for (int32_t j = 0; j < c->count; ++j) matches += std::strcmp(c->entries[j].name, name) == 0;
      EXPECT_EQ(matches, 1) << name;
      const tn::ta::TaSlots& s = t->rows[i].slots;
      EXPECT_TRUE(s.lookback && s.create && s.update && s.free && s.clone && s.copy && s.batch) << name;
    }
  }
  // Total of distinct names over the three tables; adding or removing a row means changing this
  // number.
  EXPECT_EQ(seen.size(), 20u);
}

INSTANTIATE_TEST_SUITE_P(Paths, CatalogueFixture, ::testing::Values("neon2x2", "scalar"));

// Error texts are read straight after the call that sets them, because the next failing call
// replaces the text.
TEST(CatalogueQueries, EdgeCases) {
  TaInfoRecord info;
  // Ids 0 and 264 are the two ends of the range, and 143 is the first candlestick pattern. The
  // loop below then tries the nearest id outside each end.
  ASSERT_EQ(tn_ta_info(0, &info), 0);
  EXPECT_STREQ(info.name, "HT_DCPERIOD");
  ASSERT_EQ(tn_ta_info(143, &info), 0);
  EXPECT_STREQ(info.name, "CDL2CROWS");
  ASSERT_EQ(tn_ta_info(264, &info), 0);
  EXPECT_STREQ(info.name, "IVRANK");
  for (int32_t bad : {-1, 265}) {
    EXPECT_EQ(tn_ta_info(bad, &info), -2);
    EXPECT_STREQ(tn_last_error(), "ta_info: bad id");
  }
  // A null record with a valid id gets the same code and text as a bad id.
  EXPECT_EQ(tn_ta_info(0, nullptr), -2);
  EXPECT_STREQ(tn_last_error(), "ta_info: bad id");
  TaParamRecord p;
  // Entry 143 has no parameters, so even index 0 is out of range.
  EXPECT_EQ(tn_ta_param(143, 0, &p), -2);
  EXPECT_STREQ(tn_last_error(), "ta_param: bad id or index");
  EXPECT_EQ(tn_ta_param(tn_ta_find("SMA"), -1, &p), -2);
  EXPECT_EQ(tn_ta_param(-1, 0, &p), -2);
  EXPECT_EQ(tn_ta_param(tn_ta_find("SMA"), 0, nullptr), -2);
  TaOutputRecord o;
  int32_t macd = tn_ta_find("MACD");
  // MACD has three outputs: index 2 is the last valid one and 3 the first refused.
  ASSERT_EQ(tn_ta_output(macd, 2, &o), 0);
  EXPECT_STREQ(o.name, "macdhist");
  EXPECT_EQ(tn_ta_output(macd, 3, &o), -2);
  EXPECT_STREQ(tn_last_error(), "ta_output: bad id or index");
  int32_t lb;
  EXPECT_EQ(tn_ta_lookback(-1, nullptr, 0, &lb), -2);
  EXPECT_STREQ(tn_last_error(), "ta_lookback: bad id");
  // Id 33 is valid (it is EXP), so the null result pointer alone causes this refusal.
  EXPECT_EQ(tn_ta_lookback(33, nullptr, 0, nullptr), -2);
  EXPECT_STREQ(tn_last_error(), "ta_lookback: bad id");
}

TEST(CatalogueQueries, FindIgnoresAsciiCaseOnly) {
  tn_ta_info(-1, nullptr);  // leaves an error text that find must not touch
  EXPECT_EQ(tn_ta_find("cdl2crows"), 143);
  EXPECT_EQ(tn_ta_find("SmA"), tn_ta_find("SMA"));
  EXPECT_GE(tn_ta_find("sma"), 0);
  // Names are not trimmed, and a miss is -1, not the -2 of the record calls.
  EXPECT_EQ(tn_ta_find("SMA "), -1);
  EXPECT_EQ(tn_ta_find(nullptr), -1);
  EXPECT_EQ(tn_ta_find(""), -1);
  EXPECT_EQ(tn_ta_find("exp"), 33);
  EXPECT_STREQ(tn_last_error(), "ta_info: bad id");
}

// Each buffer is filled with 0xAB first, so a byte that the call leaves unwritten keeps that value
// and fails. The offsets are literals tied to the record layouts and must be changed together with
// them.
TEST(CatalogueQueries, RecordsAreZeroedWhole) {
  unsigned char buf[sizeof(TaInfoRecord)];
  std::memset(buf, 0xAB, sizeof(buf));
  auto* info = reinterpret_cast<TaInfoRecord*>(buf);
  ASSERT_EQ(tn_ta_info(33, info), 0);
  for (size_t i = 52; i < 72; ++i) EXPECT_EQ(buf[i], 0) << i;
  // The OR is zero only if all four bytes are zero.
  EXPECT_EQ(buf[4] | buf[5] | buf[6] | buf[7], 0);  // padding after id
  unsigned char pbuf[sizeof(TaParamRecord)];
  std::memset(pbuf, 0xAB, sizeof(pbuf));
  ASSERT_EQ(tn_ta_param(tn_ta_find("SMA"), 0, reinterpret_cast<TaParamRecord*>(pbuf)), 0);
  for (size_t i = 40; i < 48; ++i) EXPECT_EQ(pbuf[i], 0) << i;
  unsigned char obuf[sizeof(TaOutputRecord)];
  std::memset(obuf, 0xAB, sizeof(obuf));
  ASSERT_EQ(tn_ta_output(33, 0, reinterpret_cast<TaOutputRecord*>(obuf)), 0);
  for (size_t i = 12; i < 24; ++i) EXPECT_EQ(obuf[i], 0) << i;
}

// Fixes the order and the size of the groups, and so the id of each entry's group.
TEST(CatalogueQueries, GroupSizesAndFirstIds) {
  struct G {
    const char* group;
    int first, size;
  };
  // The ranges join without gaps: each first id is the previous first plus its size, such as 9 +
  // 17 = 26, and the last ends at 264. Growing a group shifts every later first id.
  const G groups[] = {{"Cycle Indicators", 0, 9},       {"Math Operators", 9, 17},       {"Math Transform", 26, 20},
                      {"Momentum Indicators", 46, 63},  {"Overlap Studies", 109, 34},    {"Pattern Recognition", 143, 61},
                      {"Price Transform", 204, 6},      {"Statistic Functions", 210, 14}, {"Volatility Indicators", 224, 12},
                      {"Volume Indicators", 236, 15},   {"Quant Features", 251, 13},     {"Options and Volatility", 264, 1}};
  for (const G& g : groups) {
    for (int id = g.first; id < g.first + g.size; ++id) {
      TaInfoRecord info;
      ASSERT_EQ(tn_ta_info(id, &info), 0);
      EXPECT_STREQ(info.group, g.group) << id;
    }
    // The expected rank is the position in the array, 0 to 11. The loop variable must remain a
    // reference, or the pointer subtraction would be meaningless.
    EXPECT_EQ(tn::ta::ta_group_rank(g.group), static_cast<uint32_t>(&g - groups));
  }
  // An unknown group gets 99, above all real ranks.
  EXPECT_EQ(tn::ta::ta_group_rank("Other"), 99u);
}

}  // namespace
