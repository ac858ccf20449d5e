// JSON tables and the choice of reader by file name; the gzip case is packed here with zlib itself.
#include "tn_desk_io/quote_files.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "broker_fuzz_bodies.h"
#include "tn_data/parquet/parquet.h"
#include "tn_data/parquet/utf8.h"
#include "utf8_check.h"

using namespace tn;
using namespace tn::desk_io;

namespace {

// Row width comes from the header, not from the row, so a value that a row never gave shows up as
// an empty string. Copying every cell into plain strings lets one EXPECT_EQ compare a whole table
// and print it when it differs.
std::vector<std::vector<std::string>> cellsOf(const TextTable& t) {
  std::vector<std::vector<std::string>> out;
  for (std::size_t r = 0; r < t.rowCount(); ++r) {
    out.emplace_back();
    for (std::size_t c = 0; c < t.header().size(); ++c) out.back().emplace_back(t.cell(r, c));
  }
  return out;
}

// Packs the text in a single deflate call, so the output buffer must be large enough before that
// call starts.
std::string gzip(std::string_view text) {
  z_stream z{};
  // Adding 16 to the window bits of 15 makes zlib write a gzip header and trailer instead of its
  // own zlib wrapper. With plain 15 the result would not be a gzip file.
  EXPECT_EQ(deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound is the worst-case size for this stream and this input length, so Z_FINISH can
  // complete in one call and return Z_STREAM_END. It needs the initialised stream, hence its place
  // after deflateInit2.
  std::string out(deflateBound(&z, static_cast<uLong>(text.size())) + 32, '\0');
  // zlib's input pointer is not const by default, although deflate only reads through it, so the
  // cast does not lead to a write into the caller's text.
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  // The buffer was sized for the worst case. Cutting it to total_out removes the zero padding,
  // which would otherwise follow the gzip trailer as stray bytes.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Turns a call into a string that can be compared: the exception's message, or "no failure" when
// the call returns. Only exceptions derived from std::exception are turned into text; others pass
// through to the test framework.
std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no failure";
}

// One call and one put that differ in strike and price, so a swapped row or a misread type shows.
// The Parquet and JSON versions in ChoosesTheReaderByName hold the same two quotes.
const std::string kCsv =
    "underlying,strike,type,price,T,S\nQQQ,100,call,1.5,0.5,101\nQQQ,105,put,2.5,0.5,101\n";

}  // namespace

TEST(JsonTable, FindsTheRowsWhereverTheyAre) {
  // The 7 is no object and gives no row, so four elements make three rows. Columns stand in the
  // order their keys are first met (a, b, then c, then d), and the second row's own key order does
  // not change that.
  const std::string rows = R"([{"a":1,"b":"x"},{"b":"y","c":[1,2],"a":null},7,{"d":{"e":true}}])";
  const std::vector<std::string> header{"a", "b", "c", "d"};
  // A null and an absent key both end as an empty cell, while a nested list or object is kept as
  // its JSON text in one cell.
  const std::vector<std::vector<std::string>> cells{
      {"1", "x", "", ""}, {"", "y", "[1,2]", ""}, {"", "", "", R"({"e":true})"}};
  // The same rows are found bare, under "data", under "results" and under a key such as "items".
  // In the third document the null "response" is passed over and "data" is taken before "results",
  // so no column "z" appears.
  for (const std::string& doc :
       {rows, R"({"data":)" + rows + "}", R"({"response":null,"data":)" + rows + R"(,"results":[{"z":1}]})",
        R"({"results":)" + rows + "}", R"({"count":3,"items":)" + rows + "}"}) {
    const TextTable t = jsonTable(doc);
    EXPECT_EQ(t.header(), header) << doc;
    EXPECT_EQ(cellsOf(t), cells) << doc;
  }
  // An object without any list gives an empty table, whereas FailuresSayWhy shows that a "data"
  // key holding an object raises.
  EXPECT_EQ(jsonTable(R"({"count":3})").rowCount(), 0u) << "no list at all: no rows";
}

TEST(JsonTable, FailuresSayWhy) {
  // The text is 13 bytes long and stops inside the list, so the error is placed at byte 14, one
  // past the end, counting from 1.
  EXPECT_EQ(errorOf([] { jsonTable(R"({"data": [1, )"); }),
            "The file is not valid JSON (syntax error at byte 14).");
  // The brackets balance, so the text is valid JSON apart from its depth: 600 levels against a
  // limit of 512.
  EXPECT_EQ(errorOf([] { jsonTable(std::string(600, '[') + std::string(600, ']')); }),
            "The file is not valid JSON (nested more than 512 levels deep).");
  EXPECT_EQ(errorOf([] { jsonTable(R"({"data": {"a": 1}})"); }), "This JSON file holds no list of rows.");
  EXPECT_EQ(errorOf([] { jsonTable("42"); }), "This JSON file holds no list of rows.");
}

TEST(ReadQuotes, ChoosesTheReaderByName) {
  // The column kinds are given beside the names and must match the type of each value in the rows,
  // position by position.
  const auto pq = writeParquet({"underlying", "strike", "type", "price", "T", "S"},
                               {"string", "double", "string", "double", "double", "double"},
                               {{std::string("QQQ"), 100.0, std::string("call"), 1.5, 0.5, 101.0},
                                {std::string("QQQ"), 105.0, std::string("put"), 2.5, 0.5, 101.0}});
  const std::string pqBytes(pq.begin(), pq.end());
  const std::string json =
      R"({"data":[{"underlying":"QQQ","strike":100,"type":"call","price":1.5,"T":0.5,"S":101},)"
      R"({"underlying":"QQQ","strike":105,"type":"put","price":2.5,"T":0.5,"S":101}]})";
  // Upper and lower case extensions, both Parquet endings and a .txt file must all lead to the
  // same two quotes, which is why one loop can check them with the same numbers.
  const std::vector<std::pair<std::string, std::string>> files{
      {"chain.parquet", pqBytes},   {"CHAIN.PQ", pqBytes}, {"chain.csv", kCsv},
      {"chain.txt", kCsv},          {"chain.json", json},  {"chain.csv.gz", gzip(kCsv)},
      {"chain.json.gz", gzip(kCsv)}};  // a compressed file is read as CSV whatever its inner name
  for (const auto& [name, bytes] : files) {
    const auto quotes = readQuotes(name, bytes, {});
    // ASSERT rather than EXPECT, because the lines below index into the result and must not run on
    // a shorter one.
    ASSERT_EQ(quotes.size(), 2u) << name;
    EXPECT_EQ(quotes[1].strike, 105.0) << name;
    EXPECT_FALSE(quotes[1].call) << name;
    EXPECT_EQ(quotes[0].price, 1.5) << name;
  }
  // The name decides, not the content: CSV bytes under a .parquet name go to the Parquet reader
  // and fail there.
  EXPECT_THROW(readQuotes("chain.parquet", kCsv, {}), ParquetError);
  // The JSON text has no line break, so the CSV reader takes all of it as the header line and
  // finds no row below it.
  EXPECT_TRUE(errorOf([&] {
                readQuotes("chain.json.gz", gzip(json), {});
              }).starts_with("The file has a header ({\"data\""))
      << "read as CSV: one line, and no rows";
  EXPECT_EQ(errorOf([] { readQuotes("chain.gz", "plain text", {}); }), "This is not gzip data.");
}

// The shapes that cost a table far more than their bytes, and columns the loader could take for one another:
// each refused with its sentence, and the shapes just inside the bounds read.
TEST(ReadQuotes, HostileFilesAreRefusedWithTheirReason) {
  // The six members are kept without braces, so a case can add more keys after them inside the
  // same row.
  const std::string quote = R"("underlying":"QQQ","strike":100,"type":"call","price":1.5,"T":0.5,"S":101)";
  // One different key a row: the issue's sparse file, which once took gigabytes.
  std::string oneKeyARow = "[";
  // Rows run from k0 to k6999, each with a key no other row has, which gives the 7,000 different
  // keys named in the expected message.
  for (int i = 0; i < 7000; ++i) oneKeyARow += (i ? ",{\"k" : "{\"k") + std::to_string(i) + "\":1}";
  oneKeyARow += "]";
  // A row of `keys` keys in all (the quote's six among them).
  const auto wide = [&](int keys) {
    std::string row = "{" + quote;
    // Counting starts at 6 because the quote already brings six keys: wide(500) adds x6 to x499,
    // 494 keys, and ends at exactly 500.
    for (int k = 6; k < keys; ++k) row += ",\"x" + std::to_string(k) + "\":1";
    return row + "}";
  };
  // A wide row, then rows that give only its last key.
  std::string lastKeyOnly = "[" + wide(300);
  // x299 is the last key that wide(300) writes, so these rows add no new column. If the width
  // above changes, this name must change with it.
  for (int i = 0; i < 1000; ++i) lastKeyOnly += R"(,{"x299":1})";
  lastKeyOnly += "]";
  // (The writer would rename a second "strike"; "Strike" is a column of its own name.)
  const auto pq = writeParquet({"underlying", "strike", "type", "price", "T", "S", "Strike"},
                               {"string", "double", "string", "double", "double", "double", "double"},
                               {{std::string("QQQ"), 100.0, std::string("call"), 1.5, 0.5, 101.0, 105.0}});
  // An empty refusal means the file must be read. The cases come in pairs around a bound: 500 keys
  // pass and 501 do not; a key given twice is refused in a row of quotes but allowed inside a
  // nested value or in another list. Two keys that differ only in case are refused even when no
  // single row holds both. Column numbers in the messages count from 1.
  const struct {
    const char* what;
    std::string name, file, refusal;
  } cases[] = {
      {"one key a row", "sparse.json", oneKeyARow,
       "The rows of this JSON file hold 7,000 different keys; a quote file may have at most 500 columns. "
       "Give "
       "every row the same keys, or split the file."},
      {"501 keys", "wide.json", "[" + wide(501) + "]",
       "The rows of this JSON file hold 501 different keys; a quote file may have at most 500 columns. Give "
       "every row the same keys, or split the file."},
      {"500 keys", "wide.json", "[" + wide(500) + "]", ""},
      {"a key twice in row 2", "twice.json", "[{" + quote + "},{" + quote + R"(,"strike":105}])",
       "Row 2: the key \"strike\" is given twice. Keep one of the two values."},
      {"a key twice in a nested value", "nested.json", "[{" + quote + R"(,"greeks":{"d":1,"d":2}}])", ""},
      {"a key twice in a list that is not the rows", "other.json",
       R"({"data":[{)" + quote + R"(}],"meta":[{"a":1,"a":2}]})", ""},
      {"rows that give only the last key", "last.json", lastKeyOnly,
       "The 300 keys of this JSON file are spread so thinly over its rows that its table would hold more "
       "cells "
       "than the file has bytes. Give every row the same keys, or split the file."},
      {"keys that differ in case", "case.json", "[{" + quote + R"(},{"Strike":105}])",
       "The keys \"strike\" and \"Strike\" differ only in case or spacing, so either could be read. Rename "
       "or "
       "remove one of them."},
      {"a CSV column twice", "twice.csv",
       "underlying,strike,type,price,T,S,strike\nQQQ,100,call,1.5,0.5,101,105\n",
       "Columns 2 and 7 are both named \"strike\". Rename or remove one of them."},
      {"CSV columns that differ in case and blanks", "case.csv",
       "\n\nunderlying,Strike,type,price,T,S,\" STRIKE\"\nQQQ,100,call,1.5,0.5,101,105\n",
       "Columns 2 (\"Strike\") and 7 (\"STRIKE\") differ only in case or spacing, so either could be read. "
       "Rename "
       "or remove one of them."},
      {"a CSV header with a quoted line break", "break.csv",
       "underlying,\"str\nike\",type,price,T,S,\"str\nike\"\nQQQ,100,call,1.5,0.5,101,105\n",
       "Columns 2 and 7 are both named \"str\nike\". Rename or remove one of them."},
      {"empty CSV header cells", "blank.csv",
       "underlying,strike,type,price,T,S,,\nQQQ,100,call,1.5,0.5,101,,\n", ""},
      {"Parquet columns that differ in case", "case.parquet", std::string(pq.begin(), pq.end()),
       "Columns 2 (\"strike\") and 7 (\"Strike\") differ only in case or spacing, so either could be read. "
       "Rename "
       "or remove one of them."},
  };
  for (const auto& c : cases) {
    const std::string got = errorOf([&] {
      const auto quotes = readQuotes(c.name, c.file, {});
      // Reached only when the reader returns, so it applies to the accepted files, which each hold
      // one usable quote. In a refused case the exception skips it and errorOf hands back the
      // message.
      EXPECT_EQ(quotes.size(), 1u) << c.what;
    });
    EXPECT_EQ(got, c.refusal.empty() ? "no failure" : c.refusal) << c.what;
  }
}

// Files that hold no table of quotes say what is wrong with them, each its own sentence, instead of the
// loader's "No option quotes recognised", which asks for a column mapping that cannot help.
TEST(ReadQuotes, AFileWithNoTableSaysWhatIsWrongWithIt) {
  std::string noise(2'000'000, '\0');
  // The start value is fixed, so every run tests the same bytes. It must not be zero, since shifts
  // and xors would then give zero forever.
  std::uint64_t x = 88172645463325252ULL;
  for (char& c : noise) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    // The top byte of the 64-bit state becomes the next character, so the noise covers control
    // bytes and bytes above 127 as well as printable ones.
    c = static_cast<char>(x >> 56);
  }
  const auto empty =
      "The file is empty: it holds no header and no rows. Open the file your export wrote, or export the "
      "chain again.";
  const auto binary =
      "The file holds binary data, not text: it is no CSV export. Open a CSV, Parquet or JSON file of option "
      "quotes.";
  // Columns without rows, for the case where the file itself is valid but there is nothing to
  // load.
  const auto noRowsPq = writeParquet({"underlying", "strike"}, {"string", "double"}, {});
  // Blank lines and a gzip of nothing count as empty just like zero bytes. A header without rows
  // is quoted back with its first six names, then an ellipsis when there are more. The UTF-16
  // bytes need an explicit length of 8, because their zero bytes would otherwise end the string
  // early.
  const struct {
    const char* name;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"empty.csv", "", empty},
      {"blank.csv", "\n  \r\n\t\n", empty},
      {"empty.csv.gz", gzip(""), empty},
      {"header.csv", "underlying,expiry,strike,type,bid,ask,spot,rate\n\n",
       "The file has a header (underlying, expiry, strike, type, bid, ask, …) but no rows. Export the chain "
       "again "
       "with its rows."},
      {"random.csv", noise, binary},
      {"utf16.csv", std::string("\xFF\xFEu\0n\0d\0", 8),
       "The file is UTF-16 text, not the UTF-8 that CSV files are read as. Save it as CSV UTF-8 and open it "
       "again."},
      {"excel_de.csv", "underlying;expiry;strike;type;bid;ask\nAAPL;18.12.2026;227,5;C;12,35;12,55\n",
       "The file separates its columns with semicolons, as spreadsheets do where the decimal mark is a "
       "comma; "
       "Tarnwick reads comma-separated files with decimal points. Export it as CSV with commas between "
       "columns "
       "and points in numbers."},
      {"none.json", "[]", "The file holds no rows and no columns. Export the chain again."},
      {"none.parquet", std::string(noRowsPq.begin(), noRowsPq.end()),
       "The file has columns (underlying, strike) but no rows. Export the chain again with its rows."},
  };
  for (const auto& c : cases) {
    std::string got;
    try {
      readQuotes(c.name, c.bytes, {});
      got = "(read)";
    } catch (const LoadIssue& e) {
      got = "LoadIssue: " + e.message;
    } catch (const std::exception& e) {
      got = e.what();
    }
    EXPECT_EQ(got, c.message) << c.name;
  }
  // A semicolon inside a comma-separated header is only a character of a column name.
  EXPECT_EQ(
      readQuotes("ok.csv", "underlying,strike,type,price,T,S,note;a;b\nQQQ,100,call,1.5,0.5,101,x\n", {})
          .size(),
      1u);
}

TEST(ReadQuotes, MalformedUtf8IsReplacedNotRefused) {
  // The byte 0xFF can never occur in UTF-8. It stands between two letters to show that its
  // neighbours survive.
  const std::string csv = "underlying,strike,type,price,T,S\nQ\xffQ,100,call,1.5,0.5,101\n";
  const auto quotes = readQuotes("chain.csv", csv, {});
  ASSERT_EQ(quotes.size(), 1u);
  // The three bytes are U+FFFD, the replacement character: one bad byte becomes one such character
  // and the quote is kept.
  EXPECT_EQ(quotes[0].underlying, "Q\xEF\xBF\xBDQ");
}

// The check that lets valid text through uncopied agrees with the sanitizer on every shape of byte run.
TEST(WellFormedUtf8, AgreesWithTheSanitizer) {
  // Sixteen ASCII bytes, used to put a special sequence behind or between longer plain stretches
  // instead of only at the start.
  const std::string ascii16 = "0123456789abcdef";
  // Valid sequences of one to four bytes come first, among them U+FFFD itself, which must not be
  // taken for damage. Then come stray and cut-off bytes, overlong forms, a surrogate, a value
  // above U+10FFFF and a five-byte form. The last entry is valid and carries a zero byte, so its
  // length is given.
  const std::string cases[] = {
      "", "plain", ascii16 + ascii16, "caf\xC3\xA9", "\xE2\x82\xAC 5", "\xF0\x9F\x98\x80", "\xEF\xBF\xBD",
      ascii16 + "\xC3\xA9" + ascii16,
      "\xff", "\xC3", "\xC3(", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF8\x88\x80\x80\x80",
      "\xE2\x82", ascii16 + "\x80", ascii16 + ascii16 + "\xF0\x9F\x98", std::string("a\0b", 3),
  };
  // Text is well formed exactly when sanitizing leaves it unchanged. PrintToString escapes the raw
  // bytes, so a failure message stays readable.
  for (const std::string& c : cases)
    EXPECT_EQ(tn::desk_io::wellFormedUtf8(c), tn::sanitizeUtf8(c) == c) << testing::PrintToString(c);
}

// jsonTable reads as it parses; the tree reading it replaced is the oracle, over files of every shape.
TEST(JsonTable, KeepsWhatTheTreeReadingKeeps) {
  // No expected results are written here, since both readings run on each text and must agree; a
  // new shape needs only a new string. Many entries repeat a key, at row level, inside a nested
  // value or around the list, because a reader that works while parsing meets the first value
  // before it can know of the second. Broken, trailing and empty input is included too.
  const char* const files[] = {
      R"([{"a":1,"b":"x"},{"b":"y","c":[1,2],"a":null},7,{"d":{"e":true}}])",
      R"([{"a":1.5,"b":-2,"c":18446744073709551615,"d":1e300,"e":false,"f":"t\u00e9xt"}])",
      R"([{"a":1,"a":2,"b":3,"b":null},{"c":{"x":1,"x":[2,{"y":null}]}},[{"z":1}],"s",null,{}])",
      R"({"response":null,"data":[{"a":1}],"results":[{"z":1}]})",
      R"({"count":3,"items":[{"a":1}],"more":[{"b":2}]})",
      R"({"items":[{"a":1}],"items":{"x":1},"rest":[{"b":2}]})",
      R"({"items":5,"items":[{"a":1}],"data":null})",
      R"({"data":[{"a":1}],"data":null,"options":[{"o":1}]})",
      R"({"data":{"rows":[{"a":1}]}})",
      R"({"results":"none"})",
      R"({"count":3})",
      R"({})",
      R"([])",
      R"([[],[[]],{"a":[[[]]]}])",
      R"("text")",
      R"(42)",
      R"(null)",
      R"({"data": [1, )",
      R"([{"a":1}] [])",
      "",
      "  ",
      "[{\"a\":\"\xff\"}]",
      R"([{"a":1},{"b":2,"a":3},{"c":{"d":[1,{"e":{}}]},"a":{}}])",
      R"({"data":[{"a":1},{"a":2,"b":3,"a":4}]})",
      R"({"data":[{"a":1,"a":2}],"data":[{"a":3}]})",
      R"({"data":[{"a":1}],"data":[{"b":1},{"a":3,"a":4}]})",
      R"({"meta":[{"a":1,"a":2}],"data":[{"a":3}]})",
      R"([[{"a":1,"a":2}],{"b":{"c":1,"c":2}}])",
      R"([{"a":1,"b":2,"c":3,"d":4,"e":5,"f":6},{"f":1},{"f":1},{"f":1},{"f":1},{"f":1},{"f":1}])",
  };
  for (const char* f : files) EXPECT_EQ(tn::fuzz::jsonTableOutcome(f), tn::fuzz::jsonTableByTree(f)) << f;
  for (int depth : {511, 512, 513}) {
    // The outer list and the object make two levels, so depth - 2 inner brackets bring the total
    // to exactly depth. The three values lie just below, at and just above the limit of 512.
    const std::string deep = R"([{"a":)" + std::string(depth - 2, '[') + std::string(depth - 2, ']') + "}]";
    EXPECT_EQ(tn::fuzz::jsonTableOutcome(deep), tn::fuzz::jsonTableByTree(deep)) << depth;
  }
}
