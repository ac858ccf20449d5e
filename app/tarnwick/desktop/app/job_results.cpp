/*
 * Turns a dataset into the bytes of a Parquet table, puts those bytes into a job's folder, and
 * reads such a file back as header, column kinds and rows. Encoding and writing are separate
 * steps, so a caller can encode on one worker and write later, once the job's folder exists. No
 * state is kept between the calls.
 */
#include "desktop/app/job_results.h"

#include <QFile>
#include <stdexcept>

#include "desktop/app/desk_files.h"
#include "tn_data/parquet/reader.h"
#include "tn_data/parquet/writer.h"

namespace tn::desk {

namespace fs = std::filesystem;

std::vector<std::string> jobResultKeys(const Dataset& ds) {
  std::vector<std::string> keys;
  // The order in which the dataset holds its series becomes the order of the value columns.
  for (const auto& [name, values] : ds.series())
    if (name != "iv") keys.push_back(name);
  return keys;
}

std::vector<std::uint8_t> encodeJobResults(const Dataset& ds) {
  const tn::app::ExportRowsLayout layout(ds, jobResultKeys(ds));
  // The writer asks for one cell at a time by row and column, so no table of rows is built here
  // first.
  return writeParquetCells(layout.header(), layout.kinds(), ds.quotes().size(),
                           [&](std::size_t r, std::size_t c) { return layout.cell(r, c); });
}

std::optional<std::string> writeJobResults(const fs::path& jobFolder,
                                           const std::vector<std::uint8_t>& bytes) {
  // fromRawData does not copy: the byte array points into `bytes`, which must stay alive and
  // unchanged until the write returns.
  return writeFileAtomic(jobFolder / kJobResultsFile,
                         QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<qsizetype>(bytes.size())));
}

tn::app::ExportRowsTable readJobResults(const fs::path& file) {
  QFile in(QString::fromStdString(file.string()));
  if (!in.open(QIODevice::ReadOnly))
    throw std::runtime_error("The results kept with this job could not be read (" +
                             in.errorString().toStdString() +
                             "). Run the dataset again to compute them anew.");
  const QByteArray bytes = in.readAll();
  PqTable table;
  try {
    table = readParquet(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                  static_cast<std::size_t>(bytes.size())));
  } catch (const std::exception& e) {
    // A decoder failure becomes a runtime_error with a full sentence, the same type as for a file
    // that does not open.
    throw std::runtime_error(std::string("The results kept with this job are damaged (") + e.what() +
                             "). Run the dataset again to compute them anew.");
  }
  tn::app::ExportRowsTable t;
  t.header = table.columns();
  // Two kinds are told apart: a text column is "string", any other is "double", and the cells
  // below follow the same test.
  for (std::size_t c = 0; c < t.header.size(); ++c)
    t.kinds.push_back(table.kind(c) == PqColumnKind::Text ? "string" : "double");
  t.rows.resize(table.rowCount());
  for (std::size_t r = 0; r < t.rows.size(); ++r) {
    t.rows[r].reserve(t.header.size());
    for (std::size_t c = 0; c < t.header.size(); ++c) {
      if (table.kind(c) == PqColumnKind::Text)
        t.rows[r].emplace_back(std::in_place_type<std::string>, table.text(r, c));
      else
        t.rows[r].emplace_back(table.number(r, c));
    }
  }
  return t;
}

}  // namespace tn::desk
