// Delimited text: the reader behind every CSV load and the encoder of every CSV export.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tn {

class CsvError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A header and rows of texts. Cells are (offset, length) pairs into one text the table owns, so a table of
// millions of cells makes no allocation per cell. Each row keeps its own number of cells.
class TextTable {
  struct Span {
    uint32_t offset;
    uint32_t length;
  };

 public:
  TextTable() = default;

  const std::vector<std::string>& header() const { return header_; }
  std::size_t rowCount() const { return rowStart_.empty() ? 0 : rowStart_.size() - 1; }
  std::size_t cellCount(std::size_t row) const {
    return row < rowCount() ? static_cast<std::size_t>(rowStart_[row + 1] - rowStart_[row]) : 0;
  }
  // "" when row or col is out of range.
  std::string_view cell(std::size_t row, std::size_t col) const {
    if (row >= rowCount()) return {};
    const uint64_t i = rowStart_[row] + col;
    if (i >= rowStart_[row + 1]) return {};
    const Span s = cells_[i];
    return std::string_view(text_.data() + s.offset, s.length);
  }

  // The cells of one row, for a reader that takes many cells of each row: the row's bounds found once.
  class Row {
   public:
    // "" when col is out of range.
    [[gnu::always_inline]] std::string_view operator[](std::size_t col) const {
      if (col >= count_) return {};
      const Span s = cells_[col];
      return std::string_view(text_ + s.offset, s.length);
    }

   private:
    friend class TextTable;
    const char* text_ = nullptr;
    const Span* cells_ = nullptr;
    std::size_t count_ = 0;
  };
  // An empty row when row is out of range.
  Row row(std::size_t row) const {
    Row out;
    if (row >= rowCount()) return out;
    out.text_ = text_.data();
    out.cells_ = cells_.data() + rowStart_[row];
    out.count_ = static_cast<std::size_t>(rowStart_[row + 1] - rowStart_[row]);
    return out;
  }

  static TextTable fromRows(std::vector<std::string> header, std::vector<std::vector<std::string>> rows);

  // One cell of a table whose rows name their cells by column, as a JSON list of objects does: its column
  // and its place in the table's text.
  struct PlacedCell {
    uint32_t column;
    uint32_t offset;
    uint32_t length;
  };
  // The table of such rows: row r holds cells[rowStart[r], rowStart[r + 1]) (the last row up to the end), in
  // any column order; a row keeps the cells up to its last column, so a column it has no cell in reads "".
  // Its cells cost 8 bytes each up to that last column: the caller bounds how sparse the rows may be. A
  // column given twice in one row keeps the later cell. Texts of 4 GiB or more throw CsvError.
  static TextTable fromPlacedCells(std::vector<std::string> header, std::string text,
                                   const std::vector<PlacedCell>& cells,
                                   const std::vector<uint64_t>& rowStart);

  // Bytes held by the table (text, cells and row index), for memory accounting.
  std::size_t storageBytes() const;

  // A quote that opens a cell and is never closed makes the rest of the text one cell: the data row (from
  // 0) where that cell starts, or kNoRow; and the lines from there to the end, none of which was read.
  static constexpr std::size_t kNoRow = static_cast<std::size_t>(-1);
  std::size_t unclosedRow() const { return unclosedRow_; }
  std::size_t linesNotRead() const { return linesNotRead_; }

 private:
  friend class CsvBlocks;
  std::string text_;
  std::vector<std::string> header_;
  std::vector<Span> cells_;
  std::vector<uint64_t> rowStart_;  // rowCount() + 1 entries: first cell of each row, then the end
  std::size_t unclosedRow_ = kNoRow;
  std::size_t linesNotRead_ = 0;
};

// A leading byte-order mark is dropped; the delimiter is the most frequent of comma, semicolon and tab in
// the first line outside quotes (ties: comma, semicolon, tab); quoted cells may hold delimiters and line
// ends, "" inside stands for ", text after the closing quote is kept, an unclosed quote runs to the end
// (TextTable::unclosedRow says where);
// CR, LF and CR LF end rows; rows of one empty cell are skipped; the header is the first row, trimmed
// (blank, tab, U+00A0). Texts of 4 GiB or more throw CsvError.
TextTable parseCsv(std::string text);

// parseCsv's reader, a block of rows at a time: a loader that builds its own records row by row can let
// each block's cells go once it has read them, so that only a block's cells are held (and stay in cache)
// rather than those of the whole text. The rows of every block together are parseCsv's rows.
class CsvBlocks {
 public:
  explicit CsvBlocks(std::string text);
  CsvBlocks(const CsvBlocks&) = delete;  // the reader's place points into the text it holds
  CsvBlocks& operator=(const CsvBlocks&) = delete;
  ~CsvBlocks();

  // Reads up to `rows` more data rows (all that are left by default) after those held.
  void read(std::size_t rows = static_cast<std::size_t>(-1));
  bool atEnd() const;
  // The header (once its row is read) and the rows held; its unclosedRow() counts from the first data
  // row of the text, not of the block.
  const TextTable& table() const { return t_; }
  // Data rows let go so far: row i of table() is row rowsBefore() + i of the text.
  std::size_t rowsBefore() const { return before_; }
  // Lets go of the rows held (the header stays).
  void release();
  // The text's data rows at most: those read so far, and one more for each line end not yet read and for
  // the text's last line (a quoted line end or a blank line makes it more than there are).
  std::size_t rowsAtMost() const;
  // Room for the cells of the whole text, for a reader that will hold every row.
  void reserveAll();
  // The table as it stands; parseCsv's table when nothing was released and everything was read.
  TextTable take() &&;

 private:
  struct State;
  TextTable t_;
  std::size_t before_ = 0;
  std::unique_ptr<State> s_;
};

using CellValue = std::variant<std::monostate, double, int64_t, bool, std::string>;

// Comma-separated text, LF after every line: none → empty; doubles in their shortest form, whole values
// keeping ".0", NaN and infinities empty; cells with a quote, comma, CR or LF quoted with quotes doubled.
std::string writeCsv(const std::vector<std::string>& header, const std::vector<std::vector<CellValue>>& rows);
// One cell as writeCsv writes it (unquoted text form).
std::string csvCellText(const CellValue& v);

// Throws CsvError for texts of 4 GiB or more (cell offsets are 32 bits).
void checkCsvSize(std::size_t bytes);

inline constexpr const char* kCsvTooLarge =
    "This file is larger than 4 GB. Split it, or convert it to Parquet.";

}  // namespace tn
