/*
 * Brings CSV and Parquet results into one table shape and answers questions about its rows. Both
 * readers make each row exactly as wide as the column list, and value() returns null for whatever
 * is absent, so isCall, num0 and expiryKey need no bounds checks of their own. groupChain builds
 * on expiryKey and hands back row indices, which are valid only for the table it was given.
 */
#include "screens/console/model/chain.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <unordered_map>

#include "screens/console/model/helpers.h"
#include "tn_core/format.h"
#include "tn_data/parquet/parquet.h"

namespace tn::console {

const Json& ResultsTable::value(std::size_t row, std::string_view column) const {
  // Static so that the returned reference outlives the call. An absent column gets the index
  // columns.size(), which fails the test below as long as no row is wider than the column list.
  static const Json none;
  const std::size_t c = columnIndex(column);
  if (row >= rows.size() || c >= rows[row].size()) return none;
  return rows[row][c];
}

std::size_t ResultsTable::columnIndex(std::string_view column) const {
  for (std::size_t c = 0; c < columns.size(); ++c)
    if (columns[c] == column) return c;
  return columns.size();
}

ResultsTable resultsFromCsv(std::string_view text) {
  CsvText csv = parseCsvText(text);
  ResultsTable t;
  // The header is moved out here, so the width of the rows is taken from t.columns from now on.
  t.columns = std::move(csv.header);
  t.rows.reserve(csv.rows.size());
  for (auto& row : csv.rows) {
    row.resize(t.columns.size());  // surplus cells dropped, missing ones null
    t.rows.push_back(std::move(row));
  }
  return t;
}

ResultsTable resultsFromParquet(const std::string& bytes) {
  const PqTable pq = readParquet(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  ResultsTable t;
  t.columns = pq.columns();
  t.rows.reserve(pq.rowCount());
  for (std::size_t r = 0; r < pq.rowCount(); ++r) {
    std::vector<Json> row;
    row.reserve(t.columns.size());
    for (std::size_t c = 0; c < t.columns.size(); ++c) {
      // Values other than a double or a string become null, which keeps one cell for every column.
      const PqValue v = pq.value(r, c);
      if (const double* x = std::get_if<double>(&v))
        row.emplace_back(*x);
      else if (const std::string* s = std::get_if<std::string>(&v))
        row.emplace_back(*s);
      else
        row.emplace_back(nullptr);
    }
    t.rows.push_back(std::move(row));
  }
  return t;
}

std::string resultsDownload(const std::vector<std::pair<std::string, std::string>>& downloads) {
  for (const auto& [name, address] : downloads)
    if (name.starts_with("results.")) return name;
  return {};
}

bool isCall(const ResultsTable& t, std::size_t row) {
  // Only a positive "is_call" settles the answer; with 0, false or no value, "type" is still
  // looked at. The texts are matched exactly, so "TRUE" or "c" does not make a call.
  const Json& c = t.value(row, "is_call");
  if (c.is_number() && c.get<double>() == 1) return true;
  if (c.is_boolean() && c.get<bool>()) return true;
  if (c.is_string() && (c.get<std::string>() == "1" || c.get<std::string>() == "true")) return true;
  const Json& type = t.value(row, "type");
  return type.is_string() && type.get<std::string>() == "C";
}

double num0(const ResultsTable& t, std::size_t row, std::string_view column) {
  return dbl(t.value(row, column)).value_or(std::numeric_limits<double>::quiet_NaN());
}

std::string expiryKey(const ResultsTable& t, std::size_t row) {
  const Json& e = t.value(row, "expiry");
  if (!e.is_null() && e != Json("")) {  // an empty CSV cell is no expiry
    const std::string text = textForm(e);
    // Ten characters of the text (code points, so a cut never splits one).
    std::size_t points = 0, i = 0;
    for (; i < text.size(); ++i) {
      if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
      if (points == 10) break;
      ++points;
    }
    // i is now the start of the eleventh code point or the end of the text. "2025-06-20T16:00"
    // gives "2025-06-20", so times on one day share a key.
    return text.substr(0, i);
  }
  const double T = num0(t, row, "T");
  // Tested first because a comparison with NaN is false and would let it through to the fixed
  // format. An ordinary T of 0.25 gives "T=0.2500".
  if (std::isnan(T)) return "T=NaN";
  if (std::abs(T) >= 1e21) return "T=" + jsonNumberText(T);
  return "T=" + tnFixed(T, 4);
}

std::vector<UnderlyingGroup> groupChain(const ResultsTable& t) {
  std::vector<UnderlyingGroup> out;
  std::unordered_map<std::string, std::size_t> under;
  // expiries[i] maps the expiry keys of out[i] to positions, so both vectors must grow together.
  // Positions are stored, not pointers, because growing a vector may move its elements.
  std::vector<std::unordered_map<std::string, std::size_t>> expiries;
  const std::size_t cu = t.columnIndex("underlying"), cs = t.columnIndex("symbol");
  for (std::size_t r = 0; r < t.rows.size(); ++r) {
    const auto& row = t.rows[r];
    std::string u = "ALL";
    auto given = [&row](std::size_t c) { return c < row.size() && !row[c].is_null() && row[c] != Json(""); };
    if (given(cu))
      u = textForm(row[cu]);
    else if (given(cs))
      u = textForm(row[cs]);
    // out.size() is the place a new group will take; for a known underlying try_emplace ignores it
    // and returns the stored place. Rows with underlyings A, B, A and one expiry give A with rows
    // 0 and 2, then B with row 1.
    auto [ui, addedU] = under.try_emplace(u, out.size());
    if (addedU) {
      out.push_back({u, {}});
      expiries.emplace_back();
    }
    const std::string key = expiryKey(t, r);
    auto& index = expiries[ui->second];
    auto [ei, addedE] = index.try_emplace(key, out[ui->second].expiries.size());
    if (addedE) out[ui->second].expiries.push_back({key, {}});
    out[ui->second].expiries[ei->second].rows.push_back(r);
  }
  return out;
}

}  // namespace tn::console
