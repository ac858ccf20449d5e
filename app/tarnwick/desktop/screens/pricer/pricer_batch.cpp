/*
 * Turns pasted CSV text into two groups of option columns and later sets the engine's answers
 * beside the rows they belong to. parse() goes over the rows twice: first to settle type and style
 * and put each row index in a group, then to read the numbers in the order of those indices. Entry
 * i of a group's columns, and of its answer, therefore belongs to the row that european[i] or
 * american[i] names, and merge() depends on that. Bad input throws, so a caller never gets half a
 * batch.
 */
#include "desktop/screens/pricer/pricer_batch.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

#include "tn_core/json.h"
#include "tn_data/csv.h"
#include "tn_data/quotes_from_table.h"

namespace tn::desk {

namespace {

// Changes ASCII letters only and leaves other bytes alone, so the result does not depend on the
// locale and UTF-8 text stays intact.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The result points into the caller's text and is valid only as long as that text; a blank cell
// gives an empty view.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// Only the header side is lowered, so name has to arrive in lower case. If a heading occurs twice,
// the first one is used.
std::optional<std::size_t> column(const std::vector<std::string>& header, std::string_view name) {
  for (std::size_t i = 0; i < header.size(); ++i)
    if (lower(header[i]) == name) return i;
  return std::nullopt;
}

}  // namespace

PricerBatch PricerBatch::parse(std::string text) {
  const TextTable t = parseCsv(std::move(text));
  PricerBatch b;
  b.header = t.header();
  // The order is shared: col[i] below, and dest[i] in the second pass, belong to required[i]. A
  // change here has to be made there too.
  const char* required[] = {"S", "K", "T", "r", "q", "sigma"};
  std::size_t col[6];
  for (int i = 0; i < 6; ++i) {
    const auto c = column(b.header, lower(required[i]));
    if (!c) throw std::runtime_error(std::string("missing column ") + required[i]);
    col[i] = *c;
  }
  // Every row after a stray quote would be one cell of that row: the batch would quietly lose them.
  if (t.unclosedRow() != TextTable::kNoRow)
    throw std::runtime_error("Row " + std::to_string(t.unclosedRow() + 1) +
                             ": a quoted cell is not closed, so the rest of the text was not read. Close the "
                             "quote and press Price batch again.");
  // Type and style are found by the names the chain loader reads them by (type, right, option_type, …;
  // style, exercise, …), so a chain exported from the desk prices as it loaded.
  const auto type = genericColumnOf(b.header, "right"), style = genericColumnOf(b.header, "style");
  const std::size_t n = t.rowCount();
  std::vector<bool> put(n, false);
  for (std::size_t r = 0; r < n; ++r) {
    std::vector<std::string> cells;
    // Cells beyond the header are dropped, while a short row stays short, so the second pass can
    // tell a cell that is absent from one that is wrong.
    for (std::size_t c = 0; c < b.header.size() && c < t.cellCount(r); ++c) cells.emplace_back(t.cell(r, c));
    const auto cellAt = [&](std::size_t c) -> std::string_view {
      return c < cells.size() ? trim(cells[c]) : std::string_view();
    };
    const std::string row = "Row " + std::to_string(r + 1);
    // A row without a style, or a text without a style column, counts as European. Likewise, with
    // no type column every row stays a call, but where the column exists an empty cell is an
    // error.
    bool american = false;
    if (style && !missingCellText(cellAt(*style))) {
      const std::optional<bool> a = exerciseStyleOf(cellAt(*style));
      if (!a)
        throw std::runtime_error(row + ": " + b.header[*style] + " \"" + std::string(cellAt(*style)) +
                                 "\" is neither American nor European. Write american or european there.");
      american = *a;
    }
    if (type) {
      const std::optional<bool> call = optionRightOf(cellAt(*type));
      if (!call && missingCellText(cellAt(*type)))
        throw std::runtime_error(row + " has no " + b.header[*type] +
                                 ". Write C for a call or P for a put there.");
      if (!call)
        throw std::runtime_error(row + ": " + b.header[*type] + " \"" + std::string(cellAt(*type)) +
                                 "\" is neither a call nor a put. Write C or P there.");
      put[r] = !*call;
    }
    (american ? b.american : b.european).push_back(r);
    // The move comes last because cellAt reads cells up to this point.
    b.rows.push_back(std::move(cells));
  }
  // Numbers group by group, European first, so the first failing cell is the one the engine would meet first.
  for (const bool american : {false, true}) {
    OptionColumns& out = american ? b.americanColumns : b.europeanColumns;
    std::vector<double>* dest[] = {&out.S, &out.K, &out.T, &out.r, &out.q, &out.sigma};
    for (std::size_t r : american ? b.american : b.european) {
      for (int i = 0; i < 6; ++i) {
        const std::string& name = b.header[col[i]];
        // Only a short row gets here: with sigma as the sixth heading its index is 5, and a row of
        // five cells has no such cell.
        if (col[i] >= b.rows[r].size())
          throw std::runtime_error("Row " + std::to_string(r + 1) + " has no " + name +
                                   " cell. Give every row a value for each of S, K, T, r, q and sigma.");
        const std::string& cell = b.rows[r][col[i]];
        const std::optional<double> v = parseNumericText(trim(cell));
        if (!v || !std::isfinite(*v))
          throw std::runtime_error("Row " + std::to_string(r + 1) + ": " + name + " \"" + cell +
                                   "\" is not " + (v ? "a finite number" : "a number") +
                                   ". Correct that cell and press Price batch again.");
        dest[i]->push_back(*v);
      }
      // Added only after all six numbers of the row, so the columns of a group keep equal lengths.
      // 1 stands for a call and 0 for a put.
      out.call.push_back(put[r] ? 0 : 1);
    }
  }
  return b;
}

PricerBatch::Table PricerBatch::merge(const NamedSeries* eu, const NamedSeries* am) const {
  Table t;
  t.header = header;
  std::vector<std::string> names;
  // A name found in both answers gets one column, placed where it was first seen; a null answer
  // adds none.
  for (const NamedSeries* s : {eu, am})
    if (s != nullptr)
      for (const std::string& nm : s->names)
        if (std::find(names.begin(), names.end(), nm) == names.end()) names.push_back(nm);
  t.header.insert(t.header.end(), names.begin(), names.end());
  // Position of each row within its group.
  std::vector<std::pair<const NamedSeries*, std::size_t>> where(rows.size(), {nullptr, 0});
  // With rows European, American, European, european is {0, 2} and american is {1}, so row 2 maps
  // to index 1 of the European answer.
  for (std::size_t i = 0; i < european.size(); ++i) where[european[i]] = {eu, i};
  for (std::size_t i = 0; i < american.size(); ++i) where[american[i]] = {am, i};
  for (std::size_t r = 0; r < rows.size(); ++r) {
    std::vector<PqIn> line;
    for (const std::string& c : rows[r]) line.emplace_back(c);
    // A short row is padded, so its values stay under their own headings.
    while (line.size() < header.size()) line.emplace_back(std::monostate{});
    const auto [answer, index] = where[r];
    for (const std::string& nm : names) {
      const std::vector<double>* v = answer != nullptr ? answer->find(nm) : nullptr;
      // A series shorter than its group leaves the remaining rows without a value instead of
      // reading past its end.
      if (v != nullptr && index < v->size())
        line.emplace_back((*v)[index]);
      else
        line.emplace_back(std::monostate{});
    }
    t.rows.push_back(std::move(line));
  }
  return t;
}

}  // namespace tn::desk
