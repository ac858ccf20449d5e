/*
 * Turns rows of JSON cells into typed Parquet cells, column by column, and hands the whole set to
 * the Parquet writer.
 */
#include "screens/console/model/table_parquet.h"

#include "tn_data/parquet/writer.h"

namespace tn::console {

std::vector<std::uint8_t> tableParquet(const std::vector<std::string>& columns, const std::vector<std::string>& kinds,
                                       const std::vector<std::vector<Json>>& rows, std::string_view createdBy) {
  std::vector<std::vector<PqIn>> pq;
  pq.reserve(rows.size());
  for (const auto& row : rows) {
    std::vector<PqIn> out;
    out.reserve(columns.size());
    // The column list sets the width: under three columns a row of two cells gets a null third,
    // and a fourth cell is dropped. kinds needs an entry for every column.
    for (std::size_t c = 0; c < columns.size(); ++c) {
      static const Json none;
      const Json& v = c < row.size() ? row[c] : none;
      if (kinds[c] == "string")
        out.emplace_back(v.is_null() ? std::string() : textForm(v));
      else if (v.is_number())
        out.emplace_back(v.get<double>());
      else
        out.emplace_back(std::monostate{});
    }
    pq.push_back(std::move(out));
  }
  return writeParquet(columns, kinds, pq, createdBy);
}

}  // namespace tn::console
