// Every built-in sample loads with its manifest options, in its layout, with no row skipped, and gives
// back the generator's values.
#include "samples.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tn_data/assets.h"
#include "tn_data/quotes_from_table.h"

namespace tn {
namespace {

// The data screen's JSON reader in small: the list under a known key (or the first list), rows of
// top-level keys, nested values as compact JSON.
TextTable jsonTable(const std::string& text) {
  Json v = Json::parse(text);
  if (v.is_object()) {
    Json picked;
    // The first of these keys that is present and not null wins, in this order. With {"data":
    // null, "results": [...]} the null is passed over and results is taken.
    for (const char* k : {"response", "data", "results", "options"}) {
      auto it = v.find(k);
      if (it != v.end() && !it->is_null()) {
        picked = *it;
        break;
      }
    }
    // A default-constructed Json is null, so null here means that no known key matched. The
    // fallback starts from an empty array, so an object without a list gives a table with no
    // columns and no rows.
    if (picked.is_null()) {
      picked = Json::array();
      for (const auto& [k, e] : v.items())
        if (e.is_array()) {
          picked = e;
          break;
        }
    }
    v = picked;
  }
  // The header is the union of the keys of every row, in the order they are first seen. Rows
  // {"a":1} and {"b":2} give the columns a, b, and the loop below fills the gaps with empty cells,
  // so each row is as wide as the header.
  std::vector<std::string> header;
  for (const auto& e : v)
    if (e.is_object())
      for (const auto& [k, _] : e.items())
        if (std::find(header.begin(), header.end(), k) == header.end()) header.push_back(k);
  std::vector<std::vector<std::string>> rows;
  for (const auto& e : v) {
    if (!e.is_object()) continue;
    std::vector<std::string> row;
    for (const auto& h : header) {
      auto it = e.find(h);
      row.push_back(it == e.end() ? "" : textForm(*it));
    }
    rows.push_back(std::move(row));
  }
  return TextTable::fromRows(header, rows);
}

// Turns a manifest entry's job_options into the options the loader takes, so the test loads a
// sample with the settings published beside it. A missing rate becomes 0.04. The values of both
// maps must be numbers, because each result of numberOf is dereferenced directly.
LoadOptions optionsOf(const Json& entry) {
  LoadOptions o;
  const Json& jo = jObject(entry, "job_options");
  o.rate = jNum(jo, "rate").value_or(0.04);
  for (const auto& [k, v] : jObject(jo, "yields").items()) o.yields[k] = *numberOf(v);
  for (const auto& [k, v] : jObject(jo, "underlying_prices").items()) o.underlyingPrices[k] = *numberOf(v);
  // Time to expiry has to be counted from the generator's own instant. With the clock's time
  // instead, the comparison of T in the test below would drift as the days pass.
  o.valuationTime = samples::valuationTime();
  return o;
}

// Binary mode keeps line ends as they are on disk, which the byte-for-byte comparison needs. A
// file that cannot be opened gives an empty string, so the failure shows up in the caller's
// checks.
std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Samples, EveryFileLoadsAsGenerated) {
  // The process id keeps test runs that go on at the same time out of each other's folders.
  const auto dir = std::filesystem::temp_directory_path() / ("tn_samples_" + std::to_string(::getpid()));
  samples::writeSamples(dir);
  const auto files = samples::makeSamples();
  ASSERT_EQ(files.size(), 9u);
  const Json manifest = Json::parse(readFile(dir / "manifest.json"));
  ASSERT_EQ(jList(manifest, "files").size(), 9u);
  for (const Json& entry : jList(manifest, "files")) {
    const std::string name = jTextOr(entry, "name", "");
    EXPECT_NE(name, "thetadata_v2_bulk_quote.json");
    EXPECT_FALSE(jTextOr(entry, "title", "").empty());
    // Entries are matched by name, so the manifest may list the files in another order than
    // makeSamples.
    const auto it = std::find_if(files.begin(), files.end(), [&](const auto& f) { return f.name == name; });
    ASSERT_NE(it, files.end()) << name;
    const std::string bytes = readFile(dir / name);
    ASSERT_EQ(bytes, it->bytes) << name;
    const TextTable table = name.ends_with(".json") ? jsonTable(bytes) : parseCsv(bytes);
    LoadReport rep;
    const auto quotes = quotesFromTable(table, optionsOf(entry), &rep);
    EXPECT_EQ(rep.layout, it->layout) << name;
    EXPECT_TRUE(rep.skipped.empty()) << name << ": " << rep.summary();
    // The sizes must agree before the loop, which uses one index for both lists.
    ASSERT_EQ(quotes.size(), it->quotes.size()) << name;
    for (size_t i = 0; i < quotes.size(); ++i) {
      const Quote &got = quotes[i], &want = it->quotes[i];
      ASSERT_EQ(got.underlying, want.underlying) << name << " row " << i + 1;
      ASSERT_EQ(got.strike, want.strike) << name << " row " << i + 1;
      ASSERT_EQ(got.expiry, want.expiry) << name << " row " << i + 1;
      ASSERT_EQ(got.call, want.call) << name << " row " << i + 1;
      ASSERT_EQ(got.bid, want.bid) << name << " row " << i + 1;
      ASSERT_EQ(got.ask, want.ask) << name << " row " << i + 1;
      ASSERT_EQ(got.spot, want.spot) << name << " row " << i + 1;
      ASSERT_EQ(got.american, want.american) << name << " row " << i + 1;
      // T alone gets a tolerance, one day (1/365, about 0.0027 years). The other fields must come
      // back from the text exactly.
      ASSERT_NEAR(got.T, want.T, 1.0 / 365) << name << " row " << i + 1;
    }
  }
  EXPECT_EQ(files[0].name, "canonical_book_10k.csv");
  EXPECT_EQ(files[0].quotes.size(), 10'000u);
  EXPECT_EQ(parseCsv(files[0].bytes).rowCount(), 10'000u);
  std::filesystem::remove_all(dir);
}

TEST(Samples, RowCountsAndTimestamps) {
  const auto files = samples::makeSamples();
  // One count per sample, in the order of makeSamples. The loop runs over files, so a new sample
  // needs its count added here.
  const size_t want[] = {10'000, 400, 400, 400, 400, 400, 200, 200, 200};
  for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(files[i].quotes.size(), want[i]) << files[i].name;
  // The Databento file carries its receive time; the loaded quote keeps it.
  LoadOptions o;
  o.underlyingPrices["SPY"] = 600;
  const auto q = quotesFromTable(parseCsv(files[1].bytes), o);
  EXPECT_EQ(q[0].ts, samples::valuationTime());
  // OptionMetrics strikes are written × 1000.
  EXPECT_NE(files[4].bytes.find(",184000,"), std::string::npos);
}

// Calls the generator twice in one process, so a value taken from the clock or from random state
// carried over between calls would show as a difference in the bytes.
TEST(Samples, GeneratorIsDeterministic) {
  const auto a = samples::makeSamples(), b = samples::makeSamples();
  for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].bytes, b[i].bytes) << a[i].name;
  EXPECT_EQ(samples::manifest(a).dump(), samples::manifest(b).dump());
}

TEST(Assets, NamesAndMissingFiles) {
  EXPECT_THROW(assetPath("/etc/passwd"), std::invalid_argument);
  EXPECT_THROW(assetPath("assets/../../x"), std::invalid_argument);
  EXPECT_THROW(assetPath(""), std::invalid_argument);
  // A well-formed name without a file raises AssetError, unlike the rejected names above. FAIL is
  // reached only when nothing is thrown, and the message is compared in full.
  try {
    readAsset("assets/samples/no_such_file.csv");
    FAIL();
  } catch (const AssetError& e) {
    EXPECT_STREQ(
        e.what(),
        "The built-in file assets/samples/no_such_file.csv is missing from this installation. Reinstall "
        "Tarnwick.");
  }
  // The build generates the samples into the build tree's asset folder.
  const std::string manifest = readAsset("assets/samples/manifest.json");
  EXPECT_NE(manifest.find("canonical_book_10k.csv"), std::string::npos);
}

}  // namespace
}  // namespace tn
