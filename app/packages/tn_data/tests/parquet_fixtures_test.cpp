// Files written by an independent implementation (DuckDB), every cell against the values DuckDB itself reads.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "tn_data/parquet/parquet.h"

namespace tn {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Copies the raw bytes, with no newline translation or skipped whitespace. A file that cannot be
// opened gives an empty vector.
std::vector<uint8_t> readBytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// The enum value is the index, so the names must stay in the order of PqColumnKind.
const char* kindName(PqColumnKind k) {
  static const char* names[] = {"double", "text", "timestamp", "date", "time"};
  return names[static_cast<int>(k)];
}

TEST(ParquetFixtures, DuckDbFilesReadCellByCell) {
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(TN_PQ_FIXTURES)) {
    if (entry.path().extension() != ".parquet") continue;
    ++files;
    SCOPED_TRACE(entry.path().filename().string());
    // The expected content lies beside each Parquet file under the same name with the extension
    // .json.
    fs::path jsonPath = entry.path();
    jsonPath.replace_extension(".json");
    std::ifstream jf(jsonPath);
    const Json want = Json::parse(jf);
    const PqTable t = readParquet(readBytes(entry.path()));
    EXPECT_EQ(t.createdBy(), want["createdBy"].get<std::string>());
    // A mismatch ends the test here, since the loops below use one side's counts to index the
    // other.
    ASSERT_EQ(t.columns().size(), want["columns"].size());
    for (size_t c = 0; c < t.columns().size(); ++c) {
      EXPECT_EQ(t.columns()[c], want["columns"][c]["name"].get<std::string>());
      EXPECT_EQ(kindName(t.kind(c)), want["columns"][c]["kind"].get<std::string>()) << t.columns()[c];
    }
    ASSERT_EQ(t.rowCount(), want["rows"].size());
    for (size_t r = 0; r < t.rowCount(); ++r) {
      for (size_t c = 0; c < t.columns().size(); ++c) {
        // Expected rows are arrays in column order, and the type of the JSON value selects the
        // check.
        const Json& w = want["rows"][r][c];
        const PqValue v = t.value(r, c);
        const std::string where = t.columns()[c] + " row " + std::to_string(r + 1);
        if (w.is_null()) {
          EXPECT_TRUE(t.isNone(r, c)) << where;
        } else if (w.is_string()) {
          ASSERT_TRUE(std::holds_alternative<std::string>(v)) << where;
          EXPECT_EQ(std::get<std::string>(v), w.get<std::string>()) << where;
        } else if (w.is_object()) {
          // JSON numbers cannot express NaN or the infinities, so these come as an object with
          // their name under "double". NaN needs isnan because it equals nothing, itself included.
          ASSERT_TRUE(std::holds_alternative<double>(v)) << where;
          const std::string special = w["double"];
          const double d = std::get<double>(v);
          if (special == "NaN")
            EXPECT_TRUE(std::isnan(d)) << where;
          else
            EXPECT_EQ(d, special == "Infinity" ? INFINITY : -INFINITY) << where;
        } else {
          ASSERT_TRUE(std::holds_alternative<double>(v)) << where;
          EXPECT_EQ(std::get<double>(v), w.get<double>()) << where;
        }
      }
    }
  }
  // Without the count, a directory with no Parquet files in it would pass with nothing compared.
  EXPECT_EQ(files, 16u);
}

}  // namespace
}  // namespace tn
