#include "tn_desk_io/src/quote_files.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <unordered_map>

#include "tn_core/src/json.h"
#include "tn_data/src/gzip.h"
#include "tn_data/src/parquet/parquet.h"
#include "tn_data/src/parquet/utf8.h"
#include "tn_desk_io/src/json_reason.h"
#include "tn_desk_io/src/utf8_check.h"

namespace tn::desk_io {

namespace {

bool endsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

const Json* rowList(const Json& doc) {
  if (!doc.is_object()) return &doc;
  for (const char* key : {"response", "data", "results", "options"}) {
    const Json* v = jFind(doc, key);
    if (v && !v->is_null()) return v;
  }
  for (const auto& [key, value] : doc.items())
    if (value.is_array()) return &value;
  return &emptyJsonList();
}

}  // namespace

TextTable jsonTable(std::string_view text) {
  std::optional<Json> doc = parseJsonBounded(text);
  if (!doc) throw std::runtime_error("The file is not valid JSON (" + jsonFailureReason(text) + ").");
  const Json* list = rowList(*doc);
  if (!list->is_array()) throw std::runtime_error("This JSON file holds no list of rows.");

  std::vector<std::string> header;
  std::unordered_map<std::string, std::size_t> column;
  for (const Json& row : *list) {
    if (!row.is_object()) continue;
    for (const auto& [key, value] : row.items())
      if (column.try_emplace(key, header.size()).second) header.push_back(key);
  }
  std::vector<std::vector<std::string>> rows;
  for (const Json& row : *list) {
    if (!row.is_object()) continue;
    std::vector<std::string> cells(header.size());
    for (const auto& [key, value] : row.items())
      if (!value.is_null()) cells[column.at(key)] = textForm(value);
    rows.push_back(std::move(cells));
  }
  return TextTable::fromRows(std::move(header), std::move(rows));
}

std::vector<Quote> readQuotes(std::string_view name, std::string bytes, const LoadOptions& options) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (endsWith(lower, ".parquet") || endsWith(lower, ".pq")) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    return quotesFromTable(toTextTable(readParquet(std::span<const std::uint8_t>(p, bytes.size()))), options);
  }
  if (endsWith(lower, ".gz")) bytes = gunzipText(bytes);
  // Valid text, nearly every file, is taken as it is rather than copied.
  std::string text = wellFormedUtf8(bytes) ? std::move(bytes) : sanitizeUtf8(bytes);
  bytes.clear();
  bytes.shrink_to_fit();
  if (endsWith(lower, ".json")) return quotesFromTable(jsonTable(text), options);
  return quotesFromTable(parseCsv(std::move(text)), options);
}

}  // namespace tn::desk_io
