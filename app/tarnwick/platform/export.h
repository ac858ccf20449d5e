// Exporting a table: the format chooser, the cleaned file stem, the column kinds, the encoders and the save
// dialog, then a toast with the row count and the path.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tn_core/models.h"
#include "tn_data/parquet/writer.h"

class QWidget;

namespace tn::app {

// Each run of characters other than A-Z, a-z, 0-9, "_", ".", "=" and "-" becomes one "-".
std::string cleanStem(std::string_view stem);
// "ts" for a "ts"/"time" column with a text whose every non-empty text is an ISO time, "string" for a column
// with a text, else "double".
std::vector<std::string> exportKinds(const std::vector<std::string>& header, const std::vector<std::vector<PqIn>>& rows);

enum class ExportFormat { xlsx, csv, parquet };
// The file's bytes; throws the encoder's exception.
std::vector<std::uint8_t> exportBytes(ExportFormat format, const std::string& stem,
                                      const std::vector<std::string>& header,
                                      const std::vector<std::vector<PqIn>>& rows,
                                      const std::vector<std::string>& kinds);

// Asks for the format, then saves; nothing happens when the chooser or the dialog is dismissed.
void exportTable(QWidget* context, std::string stem, std::vector<std::string> header,
                 std::vector<std::vector<PqIn>> rows, std::optional<std::vector<std::string>> kinds = {});
// Saves without asking for the format (the chooser's choice).
void exportTableAs(QWidget* context, ExportFormat format, std::string stem, std::vector<std::string> header,
                   std::vector<std::vector<PqIn>> rows, std::vector<std::string> kinds);

struct ExportRowsTable {
  std::vector<std::string> header, kinds;
  std::vector<std::vector<PqIn>> rows;
};
// The columns of exportRows over a dataset (the 14 fixed columns, then each further key once) and the cell
// of any of its rows under them: the one place that lays a dataset out for export, so that the table shown,
// exported and kept with a job is the same. Holds references to the dataset and the extra values.
class ExportRowsLayout {
 public:
  ExportRowsLayout(const Dataset& dataset, const std::vector<std::string>& keys,
                   const std::map<std::string, std::map<std::size_t, double>>* extra = nullptr);
  const std::vector<std::string>& header() const { return header_; }
  const std::vector<std::string>& kinds() const { return kinds_; }
  // Throws std::out_of_range with "The export asked for row <i>, which this dataset does not have."
  std::vector<PqIn> row(std::size_t quote) const;
  PqIn cell(std::size_t quote, std::size_t column) const;

 private:
  const Dataset& dataset_;
  std::vector<std::string> header_, kinds_, further_;
  const std::vector<double>* iv_;
  std::vector<const std::map<std::size_t, double>*> extraOf_;  // per further column, or null
  std::vector<const std::vector<double>*> seriesOf_;           // per further column without extra values
};
// The table of the given rows: the 14 fixed columns, then each further key once. Throws std::out_of_range
// with "The export asked for row <i>, which this dataset does not have."
ExportRowsTable exportRowsTable(const Dataset& dataset, const std::vector<std::size_t>& rows,
                                const std::vector<std::string>& keys,
                                const std::map<std::string, std::map<std::size_t, double>>* extra = nullptr);
void exportRows(QWidget* context, std::string stem, const Dataset& dataset, const std::vector<std::size_t>& rows,
                const std::vector<std::string>& keys,
                const std::map<std::string, std::map<std::size_t, double>>* extra = nullptr);

}  // namespace tn::app
