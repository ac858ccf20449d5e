// writeParquet: one row group, PLAIN, uncompressed, every column REQUIRED; the same table gives the same
// bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tn_core/time.h"

namespace tn {

using PqIn = std::variant<std::monostate, double, std::int64_t, bool, std::string, Time>;

inline constexpr std::string_view kDesktopCreatedBy = "Tarnwick Desktop, powered by Fenwold";

// kinds: "string" | "double" | "ts". Throws std::invalid_argument for an unknown kind or a row whose length
// differs from the column count.
std::vector<std::uint8_t> writeParquet(const std::vector<std::string>& columns,
                                       const std::vector<std::string>& kinds,
                                       const std::vector<std::vector<PqIn>>& rows,
                                       std::string_view createdBy = kDesktopCreatedBy);

struct PqOutColumn {
  std::string name;
  std::string kind;
  std::vector<PqIn> values;
};
// The same writer fed column by column; gives the bytes writeParquet gives for the same table.
std::vector<std::uint8_t> writeParquetColumns(const std::vector<PqOutColumn>& columns,
                                              std::string_view createdBy);

// The same writer fed one cell at a time, column after column (the cells of a table too large to hold as
// PqIn rows); gives the bytes writeParquet gives for the same table.
std::vector<std::uint8_t> writeParquetCells(
    const std::vector<std::string>& columns, const std::vector<std::string>& kinds, std::size_t rows,
    const std::function<PqIn(std::size_t row, std::size_t column)>& cell,
    std::string_view createdBy = kDesktopCreatedBy);

namespace pq {
// The conversions of the three kinds, shared with the workbook writer.
std::string stringCell(
    const PqIn& v);  // none → "", numbers and flags by their text form, Time → ISO (6 digits)
double doubleCell(const PqIn& v);  // numbers, integers, numeric texts; anything else NaN
int64_t tsCell(const PqIn& v);     // microseconds since the epoch; 0 when none or unparseable
}  // namespace pq

}  // namespace tn
