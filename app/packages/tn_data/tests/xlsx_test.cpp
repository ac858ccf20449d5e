// Workbooks read back here: the ZIP with zlib (central directory, CRC-32 of every part), the XML with Qt.
#include "tn_data/xlsx/xlsx.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <QString>
#include <QXmlStreamReader>
#include <cstring>
#include <map>

#include "pq_tables.h"
#include "tn_data/parquet/utf8.h"

namespace tn {
namespace {

// Copying the bytes avoids a misaligned read, as ZIP fields can start at any offset. ZIP stores
// numbers with the low byte first, so these helpers give the right value on a little-endian host.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
uint16_t le16(const std::vector<uint8_t>& b, size_t at) {
  uint16_t v;
  std::memcpy(&v, b.data() + at, 2);
  return v;
}

struct Part {
  std::string name, data;
};

// Every entry through the central directory, inflated and checked against its CRC-32 and sizes.
std::vector<Part> unzip(const std::vector<uint8_t>& z) {
  std::vector<Part> parts;
  EXPECT_GE(z.size(), 22u);
  // The end record takes 22 bytes when it carries no archive comment, so it is looked for at the
  // very end of the file. The checks here are EXPECT because gtest's ASSERT macros return without
  // a value and cannot be used in a function that returns one.
  const size_t end = z.size() - 22;
  EXPECT_EQ(le32(z, end), 0x06054b50u);
  const uint16_t count = le16(z, end + 10);
  size_t cd = le32(z, end + 16);
  // The directory has to end exactly where the end record starts, with no gap or overlap.
  EXPECT_EQ(cd + le32(z, end + 12), end);
  for (uint16_t i = 0; i < count; ++i) {
    EXPECT_EQ(le32(z, cd), 0x02014b50u);
    EXPECT_EQ(le16(z, cd + 10), 8);     // deflate
    EXPECT_EQ(le16(z, cd + 12), 0);     // 00:00
    EXPECT_EQ(le16(z, cd + 14), 0x21);  // 1980-01-01
    const uint32_t crc = le32(z, cd + 16), csize = le32(z, cd + 20), usize = le32(z, cd + 24);
    const uint16_t nlen = le16(z, cd + 28);
    const size_t local = le32(z, cd + 42);
    Part p{std::string(reinterpret_cast<const char*>(z.data() + cd + 46), nlen), {}};
    EXPECT_EQ(le32(z, local), 0x04034b50u);
    EXPECT_EQ(le32(z, local + 14), crc);
    // The data start is worked out from the local header's own name and extra lengths, since ZIP
    // allows its extra field to differ from the one in the central directory.
    const size_t data = local + 30 + le16(z, local + 26) + le16(z, local + 28);
    p.data.resize(usize);
    z_stream s{};
    // Negative window bits make zlib read raw deflate data, which is how ZIP stores it, without
    // the zlib header and checksum.
    inflateInit2(&s, -15);
    s.next_in = const_cast<Bytef*>(z.data() + data);
    s.avail_in = csize;
    s.next_out = reinterpret_cast<Bytef*>(p.data.data());
    s.avail_out = usize;
    // The output buffer is exactly the declared size, so a single call must reach the end of the
    // stream. A part that inflates to more than that gives another code.
    EXPECT_EQ(inflate(&s, Z_FINISH), Z_STREAM_END) << p.name;
    EXPECT_EQ(s.total_out, usize) << p.name;
    inflateEnd(&s);
    EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef*>(p.data.data()), usize), crc) << p.name;
    parts.push_back(std::move(p));
    // Steps over the fixed 46 bytes, the name, the extra field and the entry's comment. An 11-byte
    // name with neither of the last two moves on by 57 bytes.
    cd += 46 + nlen + le16(z, cd + 30) + le16(z, cd + 32);
  }
  return parts;
}

// Reads to the end just to make the parser check the document. The loop also stops at an error,
// because atEnd is true then, and the error text goes back to the caller for the failure message.
bool wellFormed(const std::string& xml, QString& error) {
  QXmlStreamReader r(QByteArray::fromStdString(xml));
  while (!r.atEnd()) r.readNext();
  error = r.errorString();
  return !r.hasError();
}

struct Cell {
  std::string type, style, value, formula;
};

// The sheet's cells by reference, with shared strings resolved.
std::map<std::string, Cell> cells(const std::vector<Part>& parts) {
  // The shared strings are collected in a pass of their own, so they are complete before any cell
  // refers to them, whatever the order of the parts.
  std::vector<std::string> shared;
  std::map<std::string, Cell> out;
  for (const Part& p : parts) {
    if (p.name != "xl/sharedStrings.xml") continue;
    QXmlStreamReader r(QByteArray::fromStdString(p.data));
    while (!r.atEnd()) {
      r.readNext();
      // Each t element adds one entry, so positions match the workbook's indexes as long as every
      // shared string is written as a single run.
      if (r.isStartElement() && r.name() == QStringLiteral("t"))
        shared.push_back(r.readElementText().toStdString());
    }
  }
  for (const Part& p : parts) {
    if (p.name != "xl/worksheets/sheet1.xml") continue;
    QXmlStreamReader r(QByteArray::fromStdString(p.data));
    std::string ref;
    while (!r.atEnd()) {
      r.readNext();
      if (!r.isStartElement()) continue;
      if (r.name() == QStringLiteral("c")) {
        // The reference is kept for the v and f elements nested in this cell, which come later in
        // the stream. Only cells present in the sheet get an entry, which the count checks in the
        // tests rely on.
        ref = r.attributes().value("r").toString().toStdString();
        out[ref].type = r.attributes().value("t").toString().toStdString();
        out[ref].style = r.attributes().value("s").toString().toStdString();
      } else if (r.name() == QStringLiteral("v")) {
        out[ref].value = r.readElementText().toStdString();
        // For type s the value is an index into the shared strings, and at() throws if it points
        // past their end.
        if (out[ref].type == "s") out[ref].value = shared.at(std::stoul(out[ref].value));
      } else if (r.name() == QStringLiteral("f")) {
        out[ref].formula = r.readElementText().toStdString();
      }
    }
  }
  return out;
}

TEST(Xlsx, PackageReadsBackWithEveryCellType) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<std::string> cols = {"name", "value", "count", "flag", "when"};
  const std::vector<std::vector<PqIn>> rows = {
      {std::string("=SUM(A1)"), 0.1, int64_t{42}, true,
       Time(std::chrono::microseconds(1'700'000'000'123'456))},
      {std::string("a&b<c>\"d\""), nan, std::monostate{}, false, std::monostate{}},
      {std::string("_x0041_ and bad \x01\xff"), 1e300, int64_t{-1}, std::monostate{}, std::monostate{}},
  };
  const auto z = writeXlsx(cols, rows, "My [export]: *?");
  // Equal input must give equal bytes, which is why unzip also expects the same fixed date and
  // time on every entry.
  EXPECT_EQ(writeXlsx(cols, rows, "My [export]: *?"), z);
  const std::vector<Part> parts = unzip(z);
  std::vector<std::string> names;
  for (const Part& p : parts) {
    names.push_back(p.name);
    QString error;
    EXPECT_TRUE(wellFormed(p.data, error)) << p.name << ": " << error.toStdString();
  }
  // The order matters as well as the names: the checks below pick parts 2, 4 and 8 by position.
  EXPECT_EQ(names,
            (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "docProps/core.xml",
                                      "docProps/app.xml", "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
                                      "xl/styles.xml", "xl/sharedStrings.xml", "xl/worksheets/sheet1.xml"}));
  EXPECT_NE(parts[2].data.find("<dc:title>My [export]: *?</dc:title>"), std::string::npos);
  // The document title keeps its characters, but the sheet name may not hold [ ] : * or ?, so each
  // of the five becomes a hyphen.
  EXPECT_NE(parts[4].data.find("name=\"My -export-- --\""), std::string::npos) << parts[4].data;
  // Five columns, and the header plus three rows. The range covers the full table even where cells
  // are left out.
  EXPECT_NE(parts[8].data.find("<dimension ref=\"A1:E4\"/>"), std::string::npos);

  auto c = cells(parts);
  EXPECT_EQ(c["A1"].value, "name");
  EXPECT_EQ(c["A1"].style, "1");
  EXPECT_EQ(c["E1"].style, "1");
  EXPECT_EQ(c["A2"].type, "s");
  EXPECT_EQ(c["A2"].value, "=SUM(A1)");
  EXPECT_EQ(c["A2"].formula, "");
  EXPECT_EQ(c["B2"].type, "");
  EXPECT_EQ(c["B2"].value, "0.1");
  EXPECT_EQ(c["C2"].value, "42");
  EXPECT_EQ(c["D2"].type, "b");
  EXPECT_EQ(c["D2"].value, "1");
  // The input ends in 123,456 microseconds, and the cell's text carries only the milliseconds,
  // .123.
  EXPECT_EQ(c["E2"].value, "2023-11-14T22:13:20.123Z");
  EXPECT_EQ(c["A3"].value, "a&b<c>\"d\"");
  // Empty cells are tested with count, because operator[] would insert the missing entry and make
  // it look present.
  EXPECT_EQ(c.count("B3"), 0u);  // NaN
  EXPECT_EQ(c.count("C3"), 0u);  // none
  EXPECT_EQ(c["D3"].value, "0");
  // A literal _xHHHH_ is escaped so that spreadsheet programs keep it; a control XML cannot carry is written
  // as the workbook's escape; malformed UTF-8 becomes U+FFFD.
  EXPECT_EQ(c["A4"].value, "_x005F_x0041_ and bad _x0001_\xEF\xBF\xBD");
  EXPECT_EQ(c["B4"].value, "1e+300");
}

// What a spreadsheet program makes of a cell's XML text: each _xHHHH_ (upper-case digits) is the character.
std::string workbookDecoded(const std::string& xmlText) {
  auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
  std::string out;
  for (size_t i = 0; i < xmlText.size();) {
    // The length test comes first, so the fixed offsets stay inside the text. After a match the
    // scan goes on behind the seven characters, so _x005F_x0041_ gives an underscore followed by
    // the plain text x0041_, which is the literal _x0041_ again.
    if (i + 7 <= xmlText.size() && xmlText.compare(i, 2, "_x") == 0 && xmlText[i + 6] == '_' &&
        hex(xmlText[i + 2]) && hex(xmlText[i + 3]) && hex(xmlText[i + 4]) && hex(xmlText[i + 5])) {
      const uint32_t cp = static_cast<uint32_t>(std::stoul(xmlText.substr(i + 2, 4), nullptr, 16));
      appendCodePoint(out, cp);
      i += 7;
    } else {
      out += xmlText[i++];
    }
  }
  return out;
}

// Every kind of text through the writer and an XML reader that turns CR and CR LF into LF, as the standard
// says readers must: each comes back as it went in.
TEST(Xlsx, EveryStringClassReadsBackEqual) {
  const std::vector<std::string> texts = testing::workbookStringClasses();
  std::vector<std::vector<PqIn>> rows;
  for (const std::string& t : texts) rows.push_back({t});
  auto c = cells(unzip(writeXlsx({"text"}, rows, "strings")));
  for (size_t i = 0; i < texts.size(); ++i) {
    // References count from 1 and row 1 is the header, so text 0 is in A2.
    const std::string ref = "A" + std::to_string(i + 2);
    EXPECT_EQ(workbookDecoded(c[ref].value), texts[i]) << ref << ": " << ::testing::PrintToString(texts[i]);
  }
}

TEST(Xlsx, KindsSetTheCellTypes) {
  const std::vector<std::string> kinds = {"string", "double", "ts"};
  const std::vector<std::vector<PqIn>> rows = {
      {600.0, std::string("1.5e3"), std::string("2024-01-02T03:04:05Z")},
      {int64_t{7}, std::string("abc"), std::string("not a time")},
  };
  auto c = cells(unzip(writeXlsx({"a", "b", "c"}, rows, "t", &kinds)));
  EXPECT_EQ(c["A2"].type, "s");
  EXPECT_EQ(c["A2"].value, "600");
  EXPECT_EQ(c["B2"].type, "");
  EXPECT_EQ(c["B2"].value, "1500");
  EXPECT_EQ(c["C2"].value, "2024-01-02T03:04:05.000Z");
  EXPECT_EQ(c["A3"].value, "7");
  EXPECT_EQ(c.count("B3"), 0u);
  EXPECT_EQ(c["C3"].value, "not a time");
}

TEST(Xlsx, SheetNames) {
  // The limit is 31 UTF-16 units. Apostrophes at the ends are dropped after the cut too: thirty
  // digits, an apostrophe and x are cut to 31 units, which leaves the apostrophe last, and it goes
  // as well. Thirty letters and an emoji need 32 units, so the emoji is dropped whole instead of
  // being split.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"prices", "prices"},
      {"a[b]c:d*e?f/g\\h", "a-b-c-d-e-f-g-h"},
      {"''quoted''", "quoted"},
      {"", "Sheet1"},
      {"'''", "Sheet1"},
      {"History", "History-1"},
      {"hIsToRy", "hIsToRy-1"},
      {"tarnwick-greeks-SPY-2026-01-16-calls-and-puts", "tarnwick-greeks-SPY-2026-01-16-"},
      {"123456789012345678901234567890'x", "123456789012345678901234567890"},
      {std::string(30, 'a') + "\xF0\x9F\x98\x80",
       std::string(30, 'a')},  // a pair of UTF-16 units does not fit
      {"日本株のオプション", "日本株のオプション"},
  };
  for (const auto& [title, want] : cases) EXPECT_EQ(xlsx::sheetName(title), want) << title;
  EXPECT_EQ(xlsx::columnLetters(0), "A");
  EXPECT_EQ(xlsx::columnLetters(25), "Z");
  EXPECT_EQ(xlsx::columnLetters(26), "AA");
  // Indexes start at 0, so this is column 16,384, the last one a sheet may have: X, F and D count
  // 24 × 676 + 6 × 26 + 4.
  EXPECT_EQ(xlsx::columnLetters(16383), "XFD");
}

TEST(Xlsx, LimitsGiveClearErrors) {
  // Returns the message, or a marker when nothing is thrown, so accepted and refused tables are
  // compared in the same way. Other exception types pass through and fail the test.
  auto message = [](auto&& f) {
    try {
      f();
    } catch (const XlsxError& e) {
      return std::string(e.what());
    }
    return std::string("<no error>");
  };
  EXPECT_EQ(message([] {
              writeXlsx({"a", "b"}, {{1.0, std::string(32768, 'x')}}, "t");
            }),
            "Cell B2 holds 32,768 characters; a workbook cell holds at most 32,767. Export as CSV or Parquet "
            "instead.");
  EXPECT_EQ(message([] { writeXlsx({"a"}, {{std::string(32767, 'x')}}, "t"); }), "<no error>");
  EXPECT_EQ(message([] { writeXlsx(std::vector<std::string>(16385, "c"), {}, "t"); }),
            "The table has 16,385 columns; a workbook sheet holds at most 16,384. Export as CSV or Parquet "
            "instead.");
  // Rows without cells match the empty column list, so the row limit is what stops this table, and
  // the fixture stays small. The header takes one of the sheet's 1,048,576 rows.
  EXPECT_EQ(message([] { writeXlsx({}, std::vector<std::vector<PqIn>>(1'048'576), "t"); }),
            "The table has 1,048,576 rows; a workbook sheet holds at most 1,048,575 rows below its header. "
            "Export as "
            "CSV or Parquet instead.");
  // A row wider than the header is a mistake in the call rather than a limit of the format, and it
  // is reported as invalid_argument.
  EXPECT_THROW(writeXlsx({"a"}, {{1.0, 2.0}}, "t"), std::invalid_argument);
}

}  // namespace
}  // namespace tn
