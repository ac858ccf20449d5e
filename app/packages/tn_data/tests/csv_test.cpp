// CSV reading rules and the CSV encoder.
#include "tn_data/csv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace tn {
namespace {

using Rows = std::vector<std::vector<std::string>>;

Rows rowsOf(const TextTable& t) {
  Rows out;
  for (size_t r = 0; r < t.rowCount(); ++r) {
    std::vector<std::string> row;
    for (size_t c = 0; c < t.cellCount(r); ++c) row.emplace_back(t.cell(r, c));
    out.push_back(row);
  }
  return out;
}

TEST(ParseCsv, Table) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> header;
    Rows rows;
  } cases[] = {
      {"comma wins a tie", "a,b;c;d,e\n1,2\n", {"a", "b;c;d", "e"}, {{"1", "2"}}},
      {"semicolon beats tab on a tie", "a;b\tc;d\te\n1;2\n", {"a", "b\tc", "d\te"}, {{"1", "2"}}},
      {"tab", "a\tb\n1\t2\n", {"a", "b"}, {{"1", "2"}}},
      {"none of them: comma", "abc\nx,y\n", {"abc"}, {{"x", "y"}}},
      {"delimiters inside quotes do not count", "\"x,y,z\";a;b\n1;2\n", {"x,y,z", "a", "b"}, {{"1", "2"}}},
      {"quoted delimiters and line ends",
       "h1,h2\n\"x,y\",\"line\nnext\"\n",
       {"h1", "h2"},
       {{"x,y", "line\nnext"}}},
      {"doubled quotes", "h\n\"say \"\"hi\"\"\"\n", {"h"}, {{"say \"hi\""}}},
      {"text after a closing quote", "h,i\n\"ab\"cd,e\n", {"h", "i"}, {{"abcd", "e"}}},
      {"unclosed quote runs to the end", "h,i\n\"open,\nstill\n", {"h", "i"}, {{"open,\nstill\n"}}},
      {"quote inside an unquoted cell", "h,i\nab\"c,d\n", {"h", "i"}, {{"ab\"c", "d"}}},
      {"CR, LF and CR LF", "h\r1\n2\r\n3\r\n", {"h"}, {{"1"}, {"2"}, {"3"}}},
      {"blank rows skipped", "h\n\n1\n\r\n\n2", {"h"}, {{"1"}, {"2"}}},
      {"ragged rows keep their counts",
       "a,b,c\n1\n1,2,3,4\n,\n",
       {"a", "b", "c"},
       {{"1"}, {"1", "2", "3", "4"}, {"", ""}}},
      {"trailing delimiter at the end", "a,b\n1,", {"a", "b"}, {{"1", ""}}},
      {"byte-order mark",
       "\xEF\xBB\xBF"
       "a,b\n1,2\n",
       {"a", "b"},
       {{"1", "2"}}},
      {"header trimmed, cells not",
       " a\t,\xC2\xA0"
       "b\xC2\xA0\n 1 , 2\n",
       {"a", "b"},
       {{" 1 ", " 2"}}},
      {"empty text", "", {}, {}},
      {"only blank lines", "\n\r\n\n", {}, {}},
      {"header only", "a,b\n", {"a", "b"}, {}},
  };
  for (const auto& c : cases) {
    const TextTable t = parseCsv(c.text);
    EXPECT_EQ(t.header(), c.header) << c.name;
    EXPECT_EQ(rowsOf(t), c.rows) << c.name;
  }
}

// Where an unclosed quoted cell starts and how many lines it swallowed; a closed one, or one in the header,
// names no data row.
TEST(ParseCsv, UnclosedQuoteNamesItsRowAndTheLinesNotRead) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t row, lines;
  } cases[] = {
      {"stray quote in row 2, three rows after", "h,i\n1,2\n\"3,4\n5,6\n7,8\n9,0\n", 1, 4},
      {"no line end at the end", "h,i\n1,2\n\"3,4\n5,6", 1, 2},
      {"CR LF and CR count once each", "h\n\"a\r\nb\rc\r\n", 0, 3},
      {"opened after a closed cell", "h,i\n\"x\",\"y\n", 0, 1},
      {"closed quotes", "h,i\n\"a\nb\",c\n", TextTable::kNoRow, 0},
      {"in the header", "\"h,i\n1,2\n", TextTable::kNoRow, 0},
      {"a lone quote at the end", "h\n1\n\"", TextTable::kNoRow, 0},
  };
  for (const auto& c : cases) {
    const TextTable t = parseCsv(c.text);
    EXPECT_EQ(t.unclosedRow(), c.row) << c.name;
    EXPECT_EQ(t.linesNotRead(), c.lines) << c.name;
  }
}

// Long texts, whose cells are found a block of bytes at a time: cells of every length from 0 to 40 (so that
// they end anywhere in a block and past it), each delimiter, each line end, and a text that ends without one.
TEST(ParseCsv, CellsOfEveryLengthInLongTexts) {
  std::mt19937_64 g(21);
  const char* alphabet = "abcXYZ019.- _";
  for (const char delim : {',', ';', '\t'}) {
    for (const char* end : {"\n", "\r", "\r\n"}) {
      for (const bool finalEnd : {true, false}) {
        const size_t cols = 2 + g() % 5;
        std::vector<std::vector<std::string>> want;
        std::string text;
        for (size_t r = 0; r < 60; ++r) {
          std::vector<std::string> row;
          for (size_t c = 0; c < cols; ++c) {
            std::string cell;
            const size_t len = r == 0 ? 1 + g() % 8 : g() % 41;
            for (size_t k = 0; k < len; ++k) cell += alphabet[g() % 13];
            if (r == 0) cell = "h" + std::to_string(c) + cell + "h";  // header cells: no blanks at the ends
            text += (c ? std::string(1, delim) : "") + cell;
            row.push_back(cell);
          }
          if (r + 1 < 60 || finalEnd) text += end;
          want.push_back(std::move(row));
        }
        const TextTable t = parseCsv(text);
        ASSERT_EQ(t.header(), want[0]);
        ASSERT_EQ(t.rowCount(), want.size() - 1);
        for (size_t r = 1; r < want.size(); ++r) {
          ASSERT_EQ(t.cellCount(r - 1), cols);
          for (size_t c = 0; c < cols; ++c) ASSERT_EQ(t.cell(r - 1, c), want[r][c]) << "row " << r << " col " << c;
        }
      }
    }
  }
}

// Cells longer than the reader's 64-byte blocks and quoted cells (holding delimiters, line ends and
// doubled quotes, so their text is rewritten in place) between plain ones, wherever block edges fall.
TEST(ParseCsv, LongAndQuotedCellsAcrossBlocks) {
  std::mt19937_64 g(34);
  const char* plain = "abc019.- \"";  // a quote inside a plain cell is kept as it is
  for (const char delim : {',', ';', '\t'}) {
    for (const char* end : {"\n", "\r\n"}) {
      const std::string specials = std::string(1, delim) + "\n\r\"x";
      const size_t cols = 2 + g() % 4;
      std::vector<std::vector<std::string>> want;
      std::string text;
      for (size_t r = 0; r < 80; ++r) {
        std::vector<std::string> row;
        for (size_t c = 0; c < cols; ++c) {
          std::string cell;
          if (r == 0) {
            cell = "h" + std::to_string(c);
            text += (c ? std::string(1, delim) : "") + cell;
          } else if (g() % 4 == 0) {
            for (size_t k = 0, len = g() % 90; k < len; ++k) cell += specials[g() % specials.size()];
            std::string quoted = "\"";
            for (char ch : cell) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
            text += (c ? std::string(1, delim) : "") + quoted + "\"";
          } else {
            for (size_t k = 0, len = g() % 150; k < len; ++k) cell += plain[k == 0 ? g() % 9 : g() % 10];
            text += (c ? std::string(1, delim) : "") + cell;
          }
          row.push_back(cell);
        }
        text += end;
        want.push_back(std::move(row));
      }
      const TextTable t = parseCsv(text);
      ASSERT_EQ(t.header(), want[0]);
      ASSERT_EQ(t.rowCount(), want.size() - 1);
      for (size_t r = 1; r < want.size(); ++r) {
        ASSERT_EQ(t.cellCount(r - 1), cols) << "row " << r;
        for (size_t c = 0; c < cols; ++c) ASSERT_EQ(t.cell(r - 1, c), want[r][c]) << "row " << r << " col " << c;
      }
    }
  }
}

// Read a few rows at a time, letting each block go, the rows are parseCsv's, and so are the header, the
// row of an unclosed cell (counted from the text's first data row) and the lines it swallowed.
TEST(CsvBlocks, BlocksTogetherAreTheWholeTable) {
  const std::string texts[] = {
      "h1,h2\n\n\"a\nb\",1\r\n2,\"x\"\"y\"\r\n\n3\r4,5,6\n,\n\"q\"z,7\n8,",
      "\xEF\xBB\xBF"
      "a;b\n1;2\n3;4\n",
      "h,i\n1,2\n3,4\n5,6\n\"7,8\n9,0\n1,2\n",
      "h,i\n1,2\n3,4\n\"",
      "h,i\n",
      "",
  };
  for (const std::string& text : texts) {
    const TextTable whole = parseCsv(text);
    for (const size_t k : {1, 2, 3}) {
      CsvBlocks blocks(text);
      Rows rows;
      std::size_t unclosed = TextTable::kNoRow;
      while (!blocks.atEnd()) {
        blocks.read(k);
        const TextTable& t = blocks.table();
        ASSERT_LE(t.rowCount(), k);
        ASSERT_EQ(blocks.rowsBefore(), rows.size());
        for (const auto& r : rowsOf(t)) rows.push_back(r);
        unclosed = t.unclosedRow();
        if (!blocks.atEnd()) blocks.release();
      }
      const std::string name = text + " in blocks of " + std::to_string(k);
      EXPECT_EQ(blocks.table().header(), whole.header()) << name;
      EXPECT_EQ(rows, rowsOf(whole)) << name;
      EXPECT_EQ(unclosed, whole.unclosedRow()) << name;
      EXPECT_EQ(blocks.table().linesNotRead(), whole.linesNotRead()) << name;
    }
  }
}

std::string repeated(const std::string& s, size_t times) {
  std::string out = "h\n";
  for (size_t i = 0; i < times; ++i) out += s;
  return out;
}

// The room a loader reserves: never fewer rows than the text holds, and a CR LF is one line end.
TEST(CsvBlocks, RowsAtMost) {
  struct Case {
    std::string text;
    std::size_t rows;  // data rows
  } cases[] = {
      {"h\n1\n2\n", 2},
      {"h\r\n1\r\n2\r\n", 2},
      {"h\r1\r2", 2},
      {"h\n1\r\n2\r3\n", 3},
      {"", 0},
      {repeated("1\r\n2\r3\n", 3000), 9000},  // past the 255 blocks that a byte counter holds
  };
  for (const auto& c : cases) {
    for (const std::size_t pad : {0, 40}) {  // a long header, so that line ends fall in and past 16 bytes
      const std::string text = std::string(pad, 'x') + c.text;
      EXPECT_EQ(parseCsv(text).rowCount(), c.rows);
      CsvBlocks blocks(text);
      for (const bool started : {false, true}) {
        if (started) blocks.read(1);
        // At most the header's line and a last line more.
        EXPECT_GE(blocks.rowsAtMost(), c.rows) << text.substr(0, 60);
        EXPECT_LE(blocks.rowsAtMost(), c.rows + 2) << text.substr(0, 60);
      }
    }
  }
}

TEST(ParseCsv, OutOfRangeCellsAreEmpty) {
  const TextTable t = parseCsv("a,b\n1\n");
  EXPECT_EQ(t.cell(0, 5), "");
  EXPECT_EQ(t.cell(9, 0), "");
  EXPECT_EQ(t.cellCount(9), 0u);
}

TEST(ParseCsv, RefusesFourGigabytes) {
  // parseCsv and fromRows both check the size first; the check itself is tested without 4 GB of memory.
  EXPECT_NO_THROW(checkCsvSize((std::size_t{1} << 32) - 1));
  try {
    checkCsvSize(std::size_t{1} << 32);
    FAIL() << "no error";
  } catch (const CsvError& e) {
    EXPECT_STREQ(e.what(), "This file is larger than 4 GB. Split it, or convert it to Parquet.");
  }
}

TEST(TextTable, FromRows) {
  const TextTable t = TextTable::fromRows({" strike ", "type"}, {{"100", "call"}, {"105"}, {}});
  EXPECT_EQ(t.header(), (std::vector<std::string>{"strike", "type"}));
  EXPECT_EQ(rowsOf(t), (Rows{{"100", "call"}, {"105"}, {}}));
}

TEST(WriteCsv, Rules) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::string text = writeCsv({"a", "b,c"}, {{1.0, std::string("x,y")},
                                                   {std::monostate{}},
                                                   {nan, std::numeric_limits<double>::infinity()},
                                                   {int64_t{-7}, true},
                                                   {0.1, std::string("say \"hi\"\nthere\r")},
                                                   {1e21, 2.5e-7}});
  EXPECT_EQ(text,
            "a,\"b,c\"\n"
            "1.0,\"x,y\"\n"
            "\n"
            ",\n"
            "-7,true\n"
            "0.1,\"say \"\"hi\"\"\nthere\r\"\n"
            "1e+21,2.5e-07\n");
  // What the writer writes, the reader reads back.
  const TextTable back = parseCsv(text);
  EXPECT_EQ(back.cell(3, 1), "say \"hi\"\nthere\r");
}

}  // namespace
}  // namespace tn
