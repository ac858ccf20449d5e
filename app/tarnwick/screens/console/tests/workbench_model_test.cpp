// The workbench rules without widgets: the lenient readers and table builders, the CSV reader and writer
// (with a seeded round trip), the request text, id, digest, cURL view and CSV pouring, and the renderers of
// the IV, American and early-exercise pages over small answers.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sched.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include <QString>

#include "screens/console/model/bench_request.h"
#include "screens/console/model/helpers.h"
#include "screens/console/model/renderers.h"

namespace tn::console {
namespace {

// Small JSON and CSV values go straight into the free functions of the console model, and the
// tables, texts, ids and blocks that come back are compared exactly, so key order in a literal
// matters wherever a column list or dumped text is checked. J turns a literal into JSON for most
// of the tests. The renderer tests pass an answer and a request and read the Result through small
// accessors that rely on the figures being its first block. The tests share no data, but the
// large-request test narrows the CPU affinity and puts it back, because later tests run in the
// same process.
Json J(const char* text) { return Json::parse(text); }

// NaN is unequal to itself, so EXPECT_EQ cannot check it. The type is tested first because
// get<double>() throws on a text or a null.
bool isNan(const Json& v) { return v.is_number_float() && std::isnan(v.get<double>()); }

// A value of the wrong kind gives an empty value of the wanted kind, or nullopt for a number, and
// does not throw. Renderers can therefore read fields from an answer of an unexpected shape.
// Numbers are not coerced: the text "1.5" and the flag true both give nothing.
TEST(WorkbenchHelpers, LenientReaders) {
  EXPECT_TRUE(obj(J("[1]")).empty());
  EXPECT_TRUE(obj(J("\"x\"")).is_object());
  EXPECT_TRUE(obj(Json()).is_object());
  EXPECT_TRUE(arr(J("{\"a\":1}")).is_array() && arr(J("{\"a\":1}")).empty());
  EXPECT_EQ(dbl(J("\"1.5\"")), std::nullopt);
  EXPECT_EQ(dbl(J("2")), 2.0);
  EXPECT_EQ(dbl(J("true")), std::nullopt);
  // The default limit is 12: sixteen letters keep the first twelve and gain an ellipsis, while
  // exactly twelve stay as they are.
  EXPECT_EQ(shortText(Json("abcdefghijklmnop")), "abcdefghijkl…");
  EXPECT_EQ(shortText(Json("abcdefghijkl")), "abcdefghijkl");
  // Each σ takes two bytes in UTF-8, so a limit of 2 counted in bytes would keep just one of them.
  EXPECT_EQ(shortText(Json("σσσσ"), 2), "σσ…") << "code points, not bytes";
  EXPECT_EQ(shortText(Json()), "");
}

TEST(WorkbenchHelpers, TableBuilders) {
  // The columns of recs are the union of the keys in the order they first appear, and a row has
  // null where its record lacks a key. A nested object becomes its compact text. The bare 5 is not
  // a record but still takes a row, so row numbers keep matching positions in the list.
  const TableBlock r = recs(J(R"([{"a":1,"b":{"c":2}},{"d":3},5])"));
  EXPECT_EQ(r.columns, (std::vector<std::string>{"a", "b", "d"}));
  ASSERT_EQ(r.rows.size(), 3u);
  EXPECT_EQ(r.rows[0], (std::vector<Json>{1, "{\"c\":2}", nullptr}));
  EXPECT_EQ(r.rows[1], (std::vector<Json>{nullptr, nullptr, 3}));
  EXPECT_EQ(r.rows[2], (std::vector<Json>{nullptr, nullptr, nullptr}));
  EXPECT_EQ(r.limit, 500);
  // The second argument names keys to leave out, so only "a" remains.
  EXPECT_EQ(recs(J(R"([{"a":1,"x":2}])"), {"x"}).columns, std::vector<std::string>{"a"});

  // Only lists become columns, so "n" is dropped. The longest list sets the number of rows: x has
  // three entries, and y is filled with null after its first.
  const TableBlock o = rowsOf(J(R"({"x":[1,2,3],"y":[4],"n":7})"), "T");
  EXPECT_EQ(o.columns, (std::vector<std::string>{"x", "y"}));
  ASSERT_EQ(o.rows.size(), 3u);
  EXPECT_EQ(o.rows[2], (std::vector<Json>{3, nullptr}));
  EXPECT_EQ(o.title, "T");
  EXPECT_TRUE(rowsOf(J("[1]")).rows.empty());

  // Nested objects are flattened into dotted names, a list becomes one cell of compact text, and
  // the empty object "e" adds no row. That leaves a.b, a.c and d.
  const TableBlock k = kv(J(R"({"a":{"b":1,"c":[1,2]},"e":{},"d":"x"})"));
  EXPECT_EQ(k.columns, (std::vector<std::string>{"field", "value"}));
  ASSERT_EQ(k.rows.size(), 3u);
  EXPECT_EQ(k.rows[0], (std::vector<Json>{"a.b", 1}));
  EXPECT_EQ(k.rows[1], (std::vector<Json>{"a.c", "[1,2]"}));
  EXPECT_EQ(k.rows[2], (std::vector<Json>{"d", "x"}));

  // Values are paired by position up to the shorter list, and a pair with a side that is not a
  // number is dropped. Here (1,4) and (3,6) survive, "a" takes 5 out with it, and 7 has no
  // partner.
  EXPECT_EQ(pts(J(R"([1,"a",3])"), J("[4,5,6,7]")), (std::vector<XYPoint>{{1, 4}, {3, 6}}));
  EXPECT_TRUE(pts(J("5"), J("[1]")).empty());

  // Single values, null included, are repeated to the requested length of 3. A list is passed on
  // at its own length, so K keeps two entries, and a name missing from the request (T) gives no
  // key at all.
  const Json in = inputsOf(J(R"({"S":100,"K":[90,110],"Z":null})"), 3, {"S", "K", "T", "Z"});
  EXPECT_EQ(in, J(R"({"S":[100,100,100],"K":[90,110],"Z":[null,null,null]})"));
}

// A cell becomes a number only if its whole text reads as one; otherwise the text is kept
// unchanged. The expected values also fix the JSON type, since a column of integers must not turn
// into doubles on the way through.
TEST(WorkbenchHelpers, CsvCells) {
  const auto nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* cell;
    Json want;
  };
  // The edges are uneven on purpose: trailing blanks are ignored but a leading one makes the cell
  // text, "nan" and "NaN" are numbers but "NAN" is not, and hexadecimal is read for integers only.
  // 9223372036854775808 is one above the largest signed 64-bit integer, so it becomes a double,
  // while the smallest one still fits. 1e999 overflows a double and stays text.
  const Case cases[] = {{"1e3", 1000.0},        {"0x1F", 31},         {"-", "-"},
                        {"nan", nan},           {"NaN", nan},         {"NAN", "NAN"},
                        {" 7", " 7"},           {"7 ", 7},            {"7\r", 7},
                        {"+5", 5},              {"-0x1f", -31},       {"9223372036854775808", 9223372036854775808.0},
                        {"-9223372036854775808", INT64_MIN},            {"0x", "0x"},
                        {"1e", "1e"},           {".5", 0.5},          {"5.", 5.0},
                        {"Infinity", "Infinity"}, {"inf", "inf"},     {"-inf", "-inf"},
                        {"0x1p3", "0x1p3"},     {"", ""},             {"abc", "abc"},
                        {"1e999", "1e999"},     {"-2.5e-3", -0.0025}, {"12abc", "12abc"}};
  for (const Case& c : cases) {
    const Json got = csvCell(c.cell);
    if (isNan(c.want)) {
      EXPECT_TRUE(isNan(got)) << c.cell;
      continue;
    }
    EXPECT_EQ(got, c.want) << c.cell << " gave " << got.dump();
    // JSON numbers compare by value, so 1000 equals 1000.0. Only the type check tells an integer
    // from a double.
    EXPECT_EQ(got.type(), c.want.type()) << c.cell;
  }
}

TEST(WorkbenchHelpers, CsvRecords) {
  // Inside quotes a comma is plain text and a doubled quote stands for one, so the second field
  // reads x,"y". The blank line at the end makes no row.
  const CsvText a = parseCsvText("a,b\n1,\"x,\"\"y\"\"\"\n\n");
  EXPECT_EQ(a.header, (std::vector<std::string>{"a", "b"}));
  ASSERT_EQ(a.rows.size(), 1u);
  EXPECT_EQ(a.rows[0], (std::vector<Json>{1, "x,\"y\""}));

  struct Case {
    const char* text;
    std::vector<std::vector<Json>> rows;
  };
  // A lone CR, a lone LF and a CRLF pair each end one record, and blank lines are skipped. A line
  // holding just a comma is not blank: it has two empty fields. Rows are not held to the header's
  // width here; pourCsvColumns makes that check.
  const Case cases[] = {
      {"h\r1\r2", {{1}, {2}}},
      {"h\r\n1\r\n\r\n2\r\n", {{1}, {2}}},
      {"h,k\n1,", {{1, ""}}},                        // a final comma adds an empty field
      {"h\n\"open\nstill", {{"open\nstill"}}},        // an unclosed quote runs to the end
      {"h\n\"q\"x,2\n3", {{"q"}, {"", 2}, {3}}},     // the character after a closing quote ends the record
      {"h\n a \"b\"", {{" a \"b\""}}},                // quotes inside an unquoted field are its own
      {"h\n,\n", {{"", ""}}},
  };
  for (const Case& c : cases) {
    const CsvText t = parseCsvText(c.text);
    EXPECT_EQ(t.rows, c.rows) << c.text;
  }
  EXPECT_TRUE(parseCsvText("").header.empty());
  EXPECT_TRUE(parseCsvText("\n\n").header.empty());
  // Names in the header lose the blanks around them, unlike cells, where a leading blank is kept.
  EXPECT_EQ(parseCsvText(" a , b\n").header, (std::vector<std::string>{"a", "b"}));
}

TEST(WorkbenchHelpers, CsvWriterAndRoundTrip) {
  // The second row has one value for two columns and is padded, which gives a lone comma. The
  // double 1.0 keeps its ".0", because "1" would be read back as an integer.
  EXPECT_EQ(toCsvText({"a", "b"}, {{1.0, "x,y"}, {nullptr}}), "a,b\n1.0,\"x,y\"\n,\n");
  // NaN is written as an empty cell, just like null, so neither comes back from the file as it
  // went in. An object goes out as compact JSON, quoted because of its own quotes, with each of
  // those doubled.
  EXPECT_EQ(toCsvText({"n", "f", "o"}, {{std::numeric_limits<double>::quiet_NaN(), true, J(R"({"k":"v"})")}}),
            "n,f,o\n,true,\"{\"\"k\"\":\"\"v\"\"}\"\n");
  EXPECT_EQ(jsonNumberText(2.0), "2.0");
  EXPECT_EQ(jsonNumberText(1e21), "1e+21");
  EXPECT_EQ(jsonNumberText(1e-7), "1e-07");

  // The fixed seed makes every run draw the same rows, so a failure can be repeated.
  std::mt19937_64 rng(31);
  // These doubles strain the number text: the smallest and the largest finite values, negative
  // zero, a whole number that must stay a double, and sizes that need an exponent.
  const std::vector<double> doubles = {2.0, 1e21, -0.0, 1e-7, 0.1, -123.456, 5e-324, 1.7976931348623157e308};
  // Commas, quotes, line feeds and lone carriage returns survive only if the writer quotes them,
  // because the reader would otherwise split the field or end the record there.
  const std::vector<std::string> texts = {"abc", "x,y", "say \"hi\"", "line\nbreak", "cr\rlf", "", "é ü", "a b"};
  for (int round = 0; round < 50; ++round) {
    std::vector<std::string> cols = {"t", "i", "d", "u"};
    std::vector<std::vector<Json>> rows;
    for (int r = 0; r < 20; ++r) {
      const std::string& t = texts[rng() % texts.size()];
      rows.push_back({t.empty() ? Json("z") : Json(t), Json(static_cast<std::int64_t>(rng())),
                      Json(doubles[rng() % doubles.size()]), Json(static_cast<std::int64_t>(rng() % 1000) - 500)});
    }
    const CsvText back = parseCsvText(toCsvText(cols, rows));
    ASSERT_EQ(back.header, cols);
    ASSERT_EQ(back.rows.size(), rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r)
      for (std::size_t c = 0; c < cols.size(); ++c) {
        EXPECT_EQ(back.rows[r][c], rows[r][c]) << r << "," << c;
        // Without this check a double 2.0 that came back as the integer 2 would pass, since the
        // two compare equal.
        EXPECT_EQ(back.rows[r][c].is_number_float(), rows[r][c].is_number_float());
        if (rows[r][c].is_number_float()) {
          // Negative zero equals zero, so a lost sign shows up only in the sign bit.
          EXPECT_EQ(std::signbit(back.rows[r][c].get<double>()), std::signbit(rows[r][c].get<double>()));
        }
      }
  }
}

// A run of characters outside the allowed set becomes a single hyphen: the two blanks and "<" in
// "a  <b>" give one, and ">" gives another. Dots and "=" are kept, while a slash is replaced, so
// the stem has no path separator.
TEST(WorkbenchHelpers, ExportStem) {
  EXPECT_EQ(exportStem("SPY 2026/12"), "SPY-2026-12");
  EXPECT_EQ(exportStem("T=0.2500"), "T=0.2500");
  EXPECT_EQ(exportStem("../../etc"), "..-..-etc");
  EXPECT_EQ(exportStem("a  <b>"), "a-b-");
}

TEST(BenchRequest, RequestTextFailures) {
  struct Case {
    const char* text;
    const char* want;
  };
  // All of these are valid JSON, but a request has to be an object; the message names the kind
  // that was found instead.
  const Case cases[] = {
      {"[1]", "The request is not valid JSON: it is a list, not an object."},
      {"\"x\"", "The request is not valid JSON: it is a text, not an object."},
      {"3", "The request is not valid JSON: it is a number, not an object."},
      {"true", "The request is not valid JSON: it is a flag, not an object."},
      {"null", "The request is not valid JSON: it is a null, not an object."},
  };
  for (const Case& c : cases) {
    try {
      parseRequestText(c.text);
      // Reached only if nothing was thrown. ADD_FAILURE records the failure without leaving the
      // test, so the remaining cases still run.
      ADD_FAILURE() << c.text;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.want);
    }
  }
  try {
    parseRequestText("{\n \"a\": 1,\n  x}");
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    const std::string m = e.what();
    // The match stops after "column ", so the line number is fixed (the stray x is on the third
    // line) while the exact column is left open.
    EXPECT_EQ(m.rfind("The request is not valid JSON: line 3, column ", 0), 0u) << m;
    // The JSON library puts its own exception name at the front of its messages, and that must not
    // reach the user.
    EXPECT_EQ(m.find("json.exception"), std::string::npos) << m;
  }
  // Keys keep the order in which they were typed. The request id is a digest of the dumped bytes,
  // so sorting the keys would change the id.
  EXPECT_EQ(parseRequestText(R"({"b":1,"a":2})").dump(), R"({"b":1,"a":2})");
}

// The id of a request is SHA-256 of dump()'s bytes whether it is written in one pass (a small request, or a
// process held to one core) or in pieces on several threads: long lists at several depths, pieces of unequal
// length, plain, escaped and non-ASCII keys, texts, and numbers of every kind (the extreme integers, -0, NaN
// and infinities, which dump() writes as null). A text that is not UTF-8 fails as dump() fails.
TEST(BenchRequest, LargeRequestDigestEqualsTheCompactText) {
  Json big = Json::object();
  Json list = Json::array(), mixed = Json::array();
  // Three number forms alternate: a double at i = 0, a negative integer at 1, a very large double
  // at 2. Their texts differ in length, and the odd count of 70,001 cannot be split into two equal
  // halves.
  for (int i = 0; i < 70001; ++i) list.push_back(i % 3 == 0 ? Json(i * 0.1) : i % 3 == 1 ? Json(-i) : Json(1e21 + i));
  // Odd entries are texts with a non-ASCII letter, a quote and a line feed to escape; even ones
  // are small objects. A piece may therefore begin or end at either kind.
  for (int i = 0; i < 65536; ++i) mixed.push_back(i % 2 ? Json("é\"\n" + std::to_string(i)) : Json{{"k", i}, {"v", nullptr}});
  big["a \"quoted\" key"] = list;
  // The second long list lies two objects down, so a split that looked only at the top level would
  // not find it. The empty list and the empty object beside it must still be written as [] and {}.
  big["nested"] = Json{{"inner", Json{{"deep", mixed}, {"empty", Json::array()}}}, {"o", Json::object()}};
  big["short"] = Json::array({true, false, 2.5});
  // Braces around pairs that start with a text build an object, so the lists are spelled out with
  // Json::array to keep them from being read as key and value.
  const Json edges = Json{{"ints", Json::array({std::numeric_limits<std::int64_t>::min(), std::int64_t{-1}, 0,
                                                std::numeric_limits<std::int64_t>::max(),
                                                std::numeric_limits<std::uint64_t>::max()})},
                          {"doubles", Json::array({-0.0, 0.0, 5e-324, 1.7976931348623157e308, 1e-7, 150.0, 1e21,
                                                   std::nan(""), HUGE_VAL, -HUGE_VAL})},
                          {"tab\tkey", std::nan("")},
                          {"σ", -HUGE_VAL},
                          {"del\x7f", Json::array({Json::array(), Json::object(), "", Json::array({Json::array()})})},
                          {"", "ctl\x01\x1f\\/"}};
  big["edges"] = edges;

  // The expected id is worked out independently: dump the value, hash the bytes with OpenSSL, and
  // write the first 10 of the 32 digest bytes as 20 hex digits after "req-". The argument only
  // labels which pass a failure came from.
  const auto expectIds = [&](const char* how) {
    for (const Json& req : {big, Json(list), edges, Json::object(), Json::array(), Json(2.5), Json("x")}) {
      const std::string bytes = req.dump();
      unsigned char md[32];
      unsigned int len = 0;
      EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr);
      char hex[41];
      // Each call writes two digits and a terminator, and the next call overwrites that
      // terminator. The last one lands at hex[20], which ends the string.
      for (int i = 0; i < 10; ++i) std::snprintf(hex + 2 * i, 3, "%02x", md[i]);
      EXPECT_EQ(requestId(req), std::string("req-") + hex) << how << ", " << bytes.size() << " bytes";
    }
    // Three ways of not being UTF-8: a byte that never occurs in it, a key that ends after the
    // first byte of a two-byte character, and a text with two bytes of a three-byte one. The last
    // follows a long list, so the error must also come out of a large request.
    for (Json bad : {Json("ok\xff"), Json{{"k\xc3", 1}}, Json{{"a", list}, {"b", Json::array({"\xe2\x82"})}}}) {
      EXPECT_THROW(bad.dump(), Json::type_error);
      EXPECT_THROW(requestId(bad), Json::type_error) << how;
    }
  };
  expectIds("all cores");
  // Held to one core, the same request is written in one pass.
  cpu_set_t all, one;
  // The allowed set is read first, both to pick a core from it and to restore it at the end.
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  CPU_ZERO(&one);
  // The lowest allowed core is searched for instead of assuming core 0, because a container or a
  // job scheduler may not grant that one, and asking for a core outside the granted set fails.
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &all)) {
      CPU_SET(c, &one);
      break;
    }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  expectIds("one core");
  // Affinity outlives the test body, so without this the tests that follow in the process would
  // stay on one core.
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
}

TEST(BenchRequest, IdDigestVersionStatus) {
  const Json req = J(R"({"S":[100],"certificate":true})");
  const std::string bytes = req.dump();
  unsigned char md[32];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr);
  char hex[41];
  for (int i = 0; i < 10; ++i) std::snprintf(hex + 2 * i, 3, "%02x", md[i]);
  EXPECT_EQ(requestId(req), std::string("req-") + hex);

  // "result_digest" wins over "result_sha256". A certificate that has fields but neither of these
  // gives an empty text, which differs from nullopt, the result for an empty certificate or one
  // that is not an object.
  EXPECT_EQ(certDigest(J(R"({"certificate":{"result_digest":"abc","result_sha256":"def"}})")), "abc");
  EXPECT_EQ(certDigest(J(R"({"certificate":{"result_sha256":"def"}})")), "def");
  EXPECT_EQ(certDigest(J(R"({"certificate":{"other":1}})")), "");
  EXPECT_EQ(certDigest(J(R"({"certificate":{}})")), std::nullopt);
  EXPECT_EQ(certDigest(J(R"({"certificate":true})")), std::nullopt);
  EXPECT_EQ(answerVersion(J(R"({"version":"2.1"})")), "2.1");
  EXPECT_EQ(answerVersion(J(R"({"version":3})")), "3") << "a numeric version is shown, not a failure";
  EXPECT_EQ(answerVersion(J(R"({})")), std::nullopt);
  // The count comes from the answer's "n", and hour, minute and second are padded to two digits.
  // Without "n" the count is left blank, and the rest of the line still appears.
  EXPECT_EQ(runStatus(J(R"({"n":21})"), 9, 5, 7), "21 inputs · 09:05:07");
  EXPECT_EQ(runStatus(J(R"({})"), 23, 59, 0), " inputs · 23:59:00");
}

// The beginning of the JSON view is the view's own first bytes, never a code point cut in two, and the whole
// view's length is counted in the units the code view counts (four-byte characters count two); a short view
// and a text that is not JSON come back as the view gives them.
TEST(BenchRequest, JsonViewHeadIsTheViewsBeginning) {
  Json big = Json::object();
  big["names"] = Json::array();
  // The three kinds of entry pull bytes and UTF-16 units apart: é is two bytes and one unit, the
  // emoji four bytes and two units, and plain letters one of each.
  for (int i = 0; i < 3000; ++i) big["names"].push_back(i % 3 == 0 ? "é" + std::to_string(i) : i % 3 == 1 ? "😀" : "ab");
  big["x"] = Json::array({1.5, -0.0, 1e21});
  // The request is indented by one and the view by two, so the head cannot simply be cut from the
  // request's own text.
  const std::string request = big.dump(1);
  struct Case {
    std::string text;
    std::size_t limit;
  };
  // Four limits in a row move the cut through every offset a character of up to four bytes can
  // have. The other cases cover a limit larger than the view, text that does not parse, an empty
  // text and a limit of zero.
  const std::vector<Case> cases = {{request, 1000}, {request, 1001}, {request, 1002}, {request, 1003},
                                   {request, 1 << 20}, {"{\"a\": [1, 2]}", 4}, {"{not json é😀 é😀 é😀", 9},
                                   {"", 10}, {"[1]", 0}};
  for (const Case& c : cases) {
    const std::string view = jsonView(c.text);
    const ViewHead h = jsonViewHead(c.text, c.limit);
    const QString whole = QString::fromStdString(view);
    EXPECT_EQ(h.wholeUtf16, static_cast<std::size_t>(whole.size())) << c.limit;
    EXPECT_EQ(h.cut, view.size() > c.limit) << c.limit;
    if (!h.cut) {
      EXPECT_EQ(h.text, view);
      continue;
    }
    EXPECT_EQ(view.rfind(h.text, 0), 0u) << c.limit;
    EXPECT_GE(h.text.size(), c.limit);
    // A cut inside a character is moved forward to its end, which adds at most three bytes, so the
    // head is never shorter than the limit and always less than four bytes over it.
    EXPECT_LT(h.text.size(), c.limit + 4);
    // In UTF-8 the bytes after a character's first have the form 10xxxxxx. If the next byte of the
    // view had it, the head would have split a character.
    EXPECT_NE(static_cast<unsigned char>(view[h.text.size()]) & 0xC0, 0x80) << "ends between code points";
  }
}

TEST(BenchRequest, CurlAndJsonViews) {
  // A body of exactly 1,200 and of 1,201 code points.
  auto bodyOf = [](std::size_t n) {
    std::string s = "{\"a\":\"";
    // The opening {"a":" takes six characters and the closing "} two, so n - 8 letters bring the
    // body to exactly n. For 1,200 that is 1,192 letters.
    s += std::string(n - 8, 'x');
    return s + "\"}";
  };
  // A body of 1,200 characters is still written into the command. One more and the command reads
  // request.json instead, with a first line that says how to save it.
  const std::string inline1200 = curlText("https://api.tarnwick.test", "v1/iv/european", bodyOf(1200));
  EXPECT_EQ(inline1200.rfind("curl -s https://api.tarnwick.test/v1/iv/european \\\n", 0), 0u);
  EXPECT_NE(inline1200.find("  -d '" + bodyOf(1200) + "'"), std::string::npos);
  const std::string file1201 = curlText("https://api.tarnwick.test", "v1/iv/european", bodyOf(1201));
  EXPECT_EQ(file1201.rfind("# save the JSON tab as request.json (1,201 bytes), then\n", 0), 0u);
  EXPECT_NE(file1201.find("  -d @request.json"), std::string::npos);

  // A single quote cannot be escaped inside a single-quoted shell text, so the text is closed, an
  // escaped quote is added and the text is reopened. The key stays a shell variable, so its value
  // does not appear in the command.
  EXPECT_EQ(curlText("https://h.test", "v1/x", R"({"n":"it's"})"),
            "curl -s https://h.test/v1/x \\\n"
            "  -H \"x-api-key: $TN_KEY\" -H \"content-type: application/json\" \\\n"
            "  -d '{\"n\":\"it'\\''s\"}'");
  // The semicolon would end the command in a shell, so this address is quoted; the ordinary ones
  // above are left bare.
  EXPECT_EQ(curlText("https://x;id", "v1/x", "{}").rfind("curl -s 'https://x;id/v1/x' \\\n", 0), 0u);

  // Both helpers hand back text that does not parse unchanged, so a half-typed request can still
  // be shown.
  EXPECT_EQ(compactRequest("{ \"a\" : [1, 2] }"), R"({"a":[1,2]})");
  EXPECT_EQ(compactRequest("{oops"), "{oops");
  EXPECT_EQ(jsonView("{\"a\":1}"), "{\n  \"a\": 1\n}");
  EXPECT_EQ(jsonView("{oops"), "{oops");
}

TEST(BenchRequest, PourCsvColumns) {
  const CsvText csv = parseCsvText("S,K\n100,90\n101,95\n");
  std::size_t rows = 0;
  // The columns replace the whole value under the key, so the old "S":1 is gone, while "x" beside
  // it is kept. The last argument receives the number of data rows, without the header.
  EXPECT_EQ(J(pourCsvColumns(R"({"inputs":{"S":1},"x":2})", csv, "inputs", rows).c_str()),
            J(R"({"inputs":{"S":[100,101],"K":[90,95]},"x":2})"));
  EXPECT_EQ(rows, 2u);
  // The opening brace is at position 0, so finding the line break at 1 shows the first key on its
  // own line with one blank before it.
  EXPECT_EQ(pourCsvColumns(R"({"a":1})", csv, "inputs", rows).find("\n \"a\": 1"), 1u) << "indented by one";
  // Pouring into "quotes" also removes "synthetic", so the request does not carry both sources of
  // quotes.
  EXPECT_EQ(J(pourCsvColumns(R"({"synthetic":{"n":5},"quotes":[]})", csv, "quotes", rows).c_str()),
            J(R"({"quotes":{"S":[100,101],"K":[90,95]}})"));
  // A dotted key is a path, and a missing object on the way is created. If the parent exists but
  // is not an object, the call throws, as the last case below shows.
  EXPECT_EQ(J(pourCsvColumns(R"({})", csv, "data.chain", rows).c_str()),
            J(R"({"data":{"chain":{"S":[100,101],"K":[90,95]}}})"));
  struct Case {
    const char* request;
    const char* csv;
    const char* key;
    const char* want;
  };
  // Row numbers in the message count the header as row 1, so the short line after "1,2" is row 3,
  // as a person would count it in the file.
  const Case cases[] = {
      {"[1]", "a\n1", "inputs", "The request is not a JSON object."},
      {"{oops", "a\n1", "inputs", "The request is not a JSON object."},
      {"{}", "a,b\n1,2\n3", "inputs", "Row 3 of the file has 1 cells; the header has 2."},
      {R"({"data":5})", "a\n1", "data.chain", "The request's \"data\" is not an object."},
  };
  for (const Case& c : cases) {
    try {
      pourCsvColumns(c.request, parseCsvText(c.csv), c.key, rows);
      ADD_FAILURE() << c.request;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.want);
    }
  }
}

// Throws if there are no blocks or the first is not the figures. The reference points into the
// Result, which has to outlive it.
const StatsBlock& statsOf(const Result& r) { return std::get<StatsBlock>(r.blocks.at(0)); }
// Gives the first chart or nullptr, so a test can also check that no chart was drawn. The pointer
// is into the Result's blocks and ends with them.
const ChartBlock* chartOf(const Result& r) {
  for (const Block& b : r.blocks)
    if (auto* c = std::get_if<ChartBlock>(&b)) return c;
  return nullptr;
}

TEST(WorkbenchRenderers, SigmaTables) {
  // "sigma" null falls back to "iv", then to "result".
  const Json req = J(R"({"price":[1,2],"F":100,"K":[90,110],"T":0.25,"is_call":[0,1]})");
  for (const char* key : {"iv", "result"}) {
    Json answer = J(R"({"sigma":null})");
    answer[key] = J("[0.2,0.3]");
    const Result r = renderIvForward(answer, req);
    EXPECT_EQ(r.table.columns, (std::vector<std::string>{"price", "F", "K", "T", "is_call", "sigma"})) << key;
    EXPECT_EQ(r.table.rows.at(1).at(5), 0.3) << key;
    EXPECT_EQ(r.stem, "iv-forward");
  }
  // 21 quotes, 2 without σ; greeks in the answer's order after sigma.
  Json k = Json::array(), s = Json::array();
  for (int i = 0; i < 21; ++i) {
    k.push_back(80 + 2 * i);
    // Strikes run from 80 to 120 in steps of 2, and two of the 21 have no σ. The chart leaves
    // those two out and has 19 points, while the table keeps all 21 rows.
    s.push_back(i == 3 || i == 9 ? Json() : Json(0.2 + i / 1000.0));
  }
  Json spot = J(R"({"price":1,"S":100,"T":0.25,"r":0.04,"q":0.01,"is_call":1})");
  spot["K"] = k;
  Json answer = Json::object();
  answer["sigma"] = s;
  // "vega" stands before "delta" to show that columns follow the answer and are not sorted. "bad"
  // is a number and not a list, so it gets no column.
  answer["greeks"] = J(R"({"vega":[1],"delta":[2],"bad":3})");
  const Result r = renderIvSpot(answer, spot);
  EXPECT_EQ(statsOf(r).items, (std::vector<std::pair<std::string, std::string>>{{"Quotes", "21"}, {"Solved", "19 of 21"}}));
  ASSERT_NE(chartOf(r), nullptr);
  EXPECT_EQ(chartOf(r)->series.at(0).points.size(), 19u);
  EXPECT_TRUE(chartOf(r)->percentY);
  EXPECT_EQ(r.table.columns, (std::vector<std::string>{"price", "S", "K", "T", "r", "q", "is_call", "sigma", "vega", "delta"}));
  EXPECT_EQ(r.table.rows.size(), 21u);
  EXPECT_EQ(r.table.rows[20][0], 1) << "a single number is repeated on every row";
  // K a single number: no chart.
  spot["K"] = 100;
  EXPECT_EQ(chartOf(renderIvSpot(answer, spot)), nullptr);
  // An answer of another kind renders empty.
  const Result e = renderAmericanIv(J("[1,2]"), J("{}"));
  EXPECT_EQ(statsOf(e).items.at(1).second, "0 of 0");
}

TEST(WorkbenchRenderers, AmericanValueAndExercise) {
  const Json req = J(R"({"S":100,"K":[110,110,110],"T":0.5,"sigma":0.2,"is_call":[0,1,true]})");
  const Result r = renderAmericanValue(J(R"({"price":[10.5,1.2,10.4],"greeks":{"delta":[-0.9,0.2,-0.9]}})"), req);
  EXPECT_EQ(statsOf(r).items.at(1), (std::pair<std::string, std::string>{"Steps", "default"}));
  const ChartBlock* c = chartOf(r);
  ASSERT_NE(c, nullptr);
  // The second series is what exercising now would pay at S = 100: a put struck at 110 gives 10,
  // and the call gives 0 because 100 - 110 is negative.
  EXPECT_EQ(c->series.at(1).points, (std::vector<XYPoint>{{110, 10}, {110, 0}, {110, 10}}))
      << "put, call, and a true flag drawn as a put";
  EXPECT_EQ(r.table.columns.back(), "delta");
  Json stepped = req;
  stepped["steps"] = 400;
  stepped["K"] = 110;
  const Result s = renderAmericanValue(J(R"({"price":[1]})"), stepped);
  EXPECT_EQ(statsOf(s).items.at(1).second, "400");
  EXPECT_EQ(chartOf(s), nullptr);

  const Result d = renderExerciseDecision(
      J(R"({"exercise":[1,2,3],"hold":[1,1,1],"should":[true,false,true],"boundary":5})"),
      J(R"({"S":100,"K":[80,90,100],"r":0.04,"h":0.003,"divs":[[0.1,1]]})"));
  // "Exercise now" counts the true entries of "should", two out of three.
  EXPECT_EQ(statsOf(d).items, (std::vector<std::pair<std::string, std::string>>{{"Contracts", "3"}, {"Exercise now", "2"}}));
  // The single number "boundary" gets no column, and neither do r, h and the dividend list of the
  // request.
  EXPECT_EQ(d.table.columns, (std::vector<std::string>{"S", "K", "exercise", "hold", "should"}));
  EXPECT_EQ(d.stem, "exercise-decision");
  // The first output missing: scalar inputs give empty columns, the rows come from the list inputs.
  const Result v = renderExerciseValue(J(R"({"delta":[0.5]})"), J(R"({"S":100,"K":[90,100,110]})"));
  EXPECT_EQ(v.table.columns, (std::vector<std::string>{"S", "K", "delta"}));
  EXPECT_EQ(v.table.rows.size(), 3u);
  EXPECT_EQ(renderExerciseIv(J("{}"), J("{}")).stem, "american-iv");
}

}  // namespace
}  // namespace tn::console

namespace tn::console {
namespace {

// Cells are read through textForm, so names can be compared as plain strings. An empty row would
// throw at row.at(0).
std::vector<std::string> firstColumn(const TableBlock& t) {
  std::vector<std::string> out;
  for (const auto& row : t.rows) out.push_back(textForm(row.at(0)));
  return out;
}

const StatsBlock& figures(const Result& r) { return std::get<StatsBlock>(r.blocks.at(0)); }
// The fallback text keeps a missing figure apart from one that is present but blank, as "Gamma
// flip" is further down.
std::string figure(const Result& r, const std::string& label) {
  for (const auto& [l, v] : figures(r).items)
    if (l == label) return v;
  return "<absent>";
}
// Lists tables, charts and notes in display order and skips the figures. With the figures first,
// entry i here is block i + 1 of the Result. A table without a title shows as a bare "table:".
std::vector<std::string> titles(const Result& r) {
  std::vector<std::string> out;
  for (const Block& b : r.blocks) {
    if (auto* t = std::get_if<TableBlock>(&b)) out.push_back("table:" + t->title.value_or(""));
    if (auto* c = std::get_if<ChartBlock>(&b)) out.push_back("chart:" + c->title);
    if (auto* n = std::get_if<NoteBlock>(&b)) out.push_back("note:" + n->text);
  }
  return out;
}

TEST(WorkbenchRenderers, SurrogatesAndCalibration) {
  // One inner list per maturity: two lists of three give six rows, each labelled with its
  // parameter and the maturity's position.
  const Result sabr = renderSabr(Json::parse(R"({"params":[[0.2,-0.3,0.8],[0.21,-0.28,0.75]],"n":18})"), Json::object());
  EXPECT_EQ(firstColumn(sabr.table),
            (std::vector<std::string>{"alpha (maturity 0)", "rho (maturity 0)", "nu (maturity 0)", "alpha (maturity 1)",
                                      "rho (maturity 1)", "nu (maturity 1)"}));
  const Result heston = renderHeston(Json::parse(R"({"params":[1,2,3,4,5,6],"n":27})"), Json::object());
  // Parameters beyond the known names are labelled by their position, counted from 0, so the sixth
  // is "p5".
  EXPECT_EQ(firstColumn(heston.table).back(), "p5");
  EXPECT_EQ(titles(heston), (std::vector<std::string>{"table:"})) << "no info, no Solver table";
  const Result withInfo =
      renderHeston(Json::parse(R"({"result":[1],"info":{"iterations":12,"nested":{"a":1}}})"), Json::object());
  EXPECT_EQ(titles(withInfo), (std::vector<std::string>{"table:", "table:Solver"}));
  EXPECT_EQ(firstColumn(std::get<TableBlock>(withInfo.blocks.at(2))), (std::vector<std::string>{"iterations", "nested.a"}));

  // The request keeps its columns under "inputs". The single sigma is repeated on both rows, and
  // the long weights digest is cut to 12 characters.
  const Result prices = renderSurrogatePrices(
      Json::parse(R"({"price":[1,2],"model":"american_put","weights_sha256":"0123456789abcdefff"})"),
      Json::parse(R"({"inputs":{"m":[1.1,1.0],"sigma":0.25}})"));
  EXPECT_EQ(prices.table.columns, (std::vector<std::string>{"m", "sigma", "price"}));
  EXPECT_EQ(prices.table.rows.at(1).at(1), 0.25);
  EXPECT_EQ(figure(prices, "Weights"), "0123456789ab…");
  const Result iv = renderSurrogateIv(Json::parse(R"({"iv":[0.2,0.21],"jacobian":[[1,2,3,4,5],[6]]})"),
                                      Json::parse(R"({"params":[0.04,1.5,0.05,0.6,-0.6],"k":[-0.1,0],"T":0.5})"));
  // The Jacobian adds one column per parameter. Its second row holds only one value, so from d_p1
  // on, which is column 4, the cells are null.
  EXPECT_EQ(iv.table.columns, (std::vector<std::string>{"k", "T", "iv", "d_iv/d_p0", "d_iv/d_p1", "d_iv/d_p2",
                                                        "d_iv/d_p3", "d_iv/d_p4"}));
  EXPECT_EQ(iv.table.rows.at(1).at(4), nullptr) << "a short Jacobian row leaves the rest empty";

  // Three names for four parameters: the last falls back to "p3". "Quotes used" counts the true
  // flags against all of them.
  const Result rb = renderRBergomi(Json::parse(R"({"params":[0.1,1.9,-0.9,0.04],"names":["H","eta","rho"],
    "used":[true,true,false],"info":{"iterations":40,"status":"converged"}})"), Json::object());
  EXPECT_EQ(figure(rb, "Quotes used"), "2 of 3");
  EXPECT_EQ(figure(rb, "Status"), "converged");
  EXPECT_EQ(firstColumn(rb.table), (std::vector<std::string>{"H", "eta", "rho", "p3"}));
}

TEST(WorkbenchRenderers, RoughBergomiSliceCalls) {
  // The first three parameters are shared by all slices, and each slice then has one of its own,
  // so six parameters serve three slices.
  const Json answer = Json::parse(R"({"params":[0.1,1.9,-0.9,0.04,0.05,0.06]})");
  const Json req = Json::parse(R"({"slice_idx":[0,1,2,1],"k":[-0.1,0,0.1,0.2],"T":[0.25,0.5,1,0.5]})");
  const auto slices = rbergomiSlices(answer, req);
  ASSERT_EQ(slices.size(), 3u);
  // Slice 1 takes the shared three and its own value, 0.05. Quotes 1 and 3 belong to it, which
  // picks k 0 and 0.2 and T 0.5 twice. The positions are kept in "quotes" so that the answer can
  // be matched to the request again.
  EXPECT_EQ(slices[1].body.dump(), R"({"model":"rbergomi","params":[0.1,1.9,-0.9,0.05],"k":[0,0.2],"T":[0.5,0.5]})");
  EXPECT_EQ(slices[1].quotes, (std::vector<std::size_t>{1, 3}));
  const XYSeries fit = rbergomiFit(slices[1], req, Json::parse(R"({"iv":[0.3,0.2]})"));
  EXPECT_EQ(fit.name, "fit, slice 1");
  EXPECT_EQ(fit.points, (std::vector<XYPoint>{{0, 0.3}, {0.2, 0.2}}));
  // One σ for two quotes cannot be matched up, so the call throws and draws no partial curve.
  EXPECT_THROW(rbergomiFit(slices[1], req, Json::parse(R"({"iv":[0.3]})")), std::runtime_error);
  struct Case {
    const char* answer;
    const char* request;
    const char* text;
  };
  // The first case needs 3 + 2 parameters for slices 0 and 1 but has 4. The last gives no slice
  // numbers, so 4 are enough, and the check of k is reached.
  const Case bad[] = {
      {R"({"params":[1,2,3,4]})", R"({"slice_idx":[0,1],"k":[0,0]})", "The fit has 4 parameters; 2 slices need 5."},
      {R"({"params":[1,2,3,4]})", R"({"slice_idx":[0,"a"],"k":[0,0]})", "A slice number of the request is not a number."},
      {R"({"params":[1,2,3,4]})", R"({"slice_idx":[10000],"k":[0]})", "Slice numbers run from 0 to 9999."},
      {R"({"params":[1,2,3,4]})", R"({"T":[1],"k":["x"]})", "A k of the request is not a number."},
  };
  for (const Case& c : bad) {
    try {
      rbergomiSlices(Json::parse(c.answer), Json::parse(c.request));
      ADD_FAILURE() << c.request;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.text);
    }
  }
  // Without slice numbers every quote is in slice 0.
  EXPECT_EQ(rbergomiSlices(answer, Json::parse(R"({"k":[0,0.1],"T":[1,1]})")).at(0).quotes.size(), 2u);
}

TEST(WorkbenchRenderers, ExposureVarianceAndEvents) {
  const Result bare = renderExposure(Json::parse(R"({"totals":{"GEX":12345678.9,"DEX":1234.5},"flip":{}})"), Json::object());
  EXPECT_EQ(titles(bare), (std::vector<std::string>{"table:Walls", "table:By strike"}));
  EXPECT_EQ(figure(bare, "DEX ($)"), "1234.5000");
  // An "e" at index 5 means three decimals in exponent form, as in 1.235e+07, while the smaller
  // DEX above is written out with four decimals.
  EXPECT_EQ(figure(bare, "GEX ($)").find('e'), 5u) << figure(bare, "GEX ($)");
  EXPECT_EQ(figure(bare, "Gamma flip"), "");
  const Result gex = renderExposure(
      Json::parse(R"({"per_strike":{"strike":[90,100],"GEX_C":[1,2],"GEX_P":[-1,-2],"GEX":[0,0]},"flip":{"flip":99.123}})"),
      Json::object());
  EXPECT_EQ(titles(gex).at(0), "chart:Exposure by strike");
  EXPECT_EQ(figure(gex, "Gamma flip"), "99.12");

  EXPECT_EQ(figure(renderMaxPain(Json::parse(R"({"K":[95,97.5],"pain":[3,1],"max_pain":97.5})"), Json::object()), "Max pain"),
            "97.50");
  const Result strip = renderTviStrip(Json::parse(R"({"tvi":null,"terms":[{"T":0.1,"strip":[1]},{"T":0.2}]})"), Json::object());
  EXPECT_EQ(figure(strip, "TVI"), "n/a");
  EXPECT_EQ(figure(strip, "Terms"), "2");
  // The nested "strip" lists stay out of the table, and the second term lacks one altogether; only
  // T is left as a column.
  EXPECT_EQ(strip.table.columns, std::vector<std::string>{"T"});
  // A single number is shown as a table of one row, and a list gives one row per entry.
  const Result one = renderTviConstant(Json::parse(R"({"tvi":18.4321})"), Json::object());
  EXPECT_EQ(one.table.rows.size(), 1u);
  EXPECT_EQ(figure(one, "TVI"), "18.4321");
  EXPECT_EQ(renderTviConstant(Json::parse(R"({"tvi":[1,2,3]})"), Json::object()).table.rows.size(), 3u);

  // A null result is an answer in its own right: the note gives the reason sent with it, or a
  // fixed text if there is none.
  EXPECT_EQ(titles(renderEventImplied(Json::parse(R"({"result":null,"reason":"One expiry only."})"), Json::object())).at(0),
            "note:One expiry only.");
  EXPECT_EQ(titles(renderEventImplied(Json::parse(R"({"result":null})"), Json::object())).at(0), "note:No result.");
  const Result ev = renderEventImplied(
      Json::parse(R"({"result":{"implied_move_abs":0.0342,"event_var":0.00005,"status":"ok"}})"), Json::object());
  // The move is a fraction shown in percent, 0.0342 as 3.42%. The tiny variance below it switches
  // to exponent form with five decimals, since fixed decimals would show it as little more than
  // zeros.
  EXPECT_EQ(figure(ev, "Implied move (abs)"), "3.42%");
  EXPECT_EQ(figure(ev, "Event variance").find('e'), 7u) << figure(ev, "Event variance");
  EXPECT_EQ(renderEventAtm(Json::parse(R"({"F":[600],"status":"x"})"), Json::object()).table.columns,
            std::vector<std::string>{"F"});
}

TEST(WorkbenchRenderers, IndicatorsAndScanner) {
  const Json answer = Json::parse(R"({"indicator":"sma","lookback":1,"outputs":[[null,100.1,100.2]]})");
  // Inputs are whole ticks, divided by "scale" for display: 10025 / 100 is 100.25. With "prices"
  // set, as further down, they are taken as they are.
  const Result ticks = renderIndicators(answer, Json::parse(R"({"inputs":{"close":[10000,10025,9990]},"scale":100})"));
  EXPECT_EQ(ticks.table.rows.at(1).at(1), 100.25);
  EXPECT_EQ(ticks.table.rows.at(2).at(1), 99.9);
  const ChartBlock& c = std::get<ChartBlock>(ticks.blocks.at(1));
  EXPECT_EQ(c.series.at(0).name, "input") << "an SMA near the input draws it";
  EXPECT_EQ(ticks.stem, "indicator-sma");
  const Result prices = renderIndicators(answer, Json::parse(R"({"inputs":{"close":[10000,10025]},"scale":100,"prices":true})"));
  EXPECT_EQ(prices.table.rows.at(1).at(1), 10025.0);
  // The input column comes from "high" because that key is listed first; "low" would have given
  // 5000 in the second row.
  const Result rsi = renderIndicators(Json::parse(R"({"indicator":"rsi/x","outputs":[[40,60]]})"),
                                      Json::parse(R"({"inputs":{"high":[5000,5010],"low":[4990,5000]},"prices":true})"));
  EXPECT_EQ(std::get<ChartBlock>(rsi.blocks.at(1)).series.size(), 1u) << "an RSI far from prices near 5000: no input";
  EXPECT_EQ(rsi.table.rows.at(1).at(1), 5010.0) << "the first input in the object's order";
  EXPECT_EQ(rsi.stem, "indicator-rsi-x");
  const Result two = renderIndicators(Json::parse(R"({"outputs":[[1,2],[900,901]]})"),
                                      Json::parse(R"({"inputs":{"close":[[1,2],[3,4]]},"prices":true})"));
  EXPECT_EQ(std::get<ChartBlock>(two.blocks.at(1)).series.size(), 2u) << "per symbol: the first symbol, no input line";
  EXPECT_EQ(two.table.rows.size(), 2u);

  // No row has a flag, so the table lists them all as fitted quotes. "n_fitted" is absent, and the
  // number of rows, 2, stands in for it.
  const Result fitted = renderScan(Json::parse(R"({"flags":[{"snap":1,"k":0,"iv":0.2,"svi_params":[1]},{"snap":2,"k":0.1}]})"),
                                   Json::object());
  EXPECT_EQ(fitted.table.title, "Fitted quotes");
  EXPECT_EQ(figure(fitted, "Quotes fitted"), "2");
  EXPECT_EQ(titles(fitted).at(1), "note:Reversion (E2) needs two or more snapshots of the same contracts.");
  // Now only the row whose flag is set stays in the table, and the given "n_fitted" of 7 is used
  // instead of the row count.
  const Result flagged = renderScan(
      Json::parse(R"({"flags":[{"snap":1,"flag_svi":true},{"snap":1}],"n_fitted":7,"e2":[{"a":1}],"arbitrage":[{"b":2}]})"),
      Json::object());
  EXPECT_EQ(flagged.table.title, "Flagged quotes");
  EXPECT_EQ(flagged.table.rows.size(), 1u);
  EXPECT_EQ(figure(flagged, "Quotes fitted"), "7");
  EXPECT_EQ(titles(flagged), (std::vector<std::string>{"chart:First snapshot smile", "table:Reversion (E2)",
                                                       "table:Flagged quotes", "table:Static arbitrage"}));
}

TEST(WorkbenchRenderers, Replay) {
  const Result r = renderReplay(Json::parse(R"({
    "attribution":{"totals":{"delta":1.5,"realized_pnl":8.5},"per_position":[{"realized_pnl":10},{"realized_pnl":-4},{"realized_pnl":2.5}]},
    "positions":[{"id":1,"ts":"opened","qty":1},{"id":2,"opened_ts":"o2"}],
    "summary":{"quote_rows":5000,"iron_condor":{"trades":3,"_debug":{"x":1}}},
    "warnings":["w0","w1","w2","w3","w4","w5","w6","w7","w8","w9","w10","w11","w12","w13","w14","w15","w16","w17","w18","w19",{"w":20},"w21","w22","w23","w24"]})"),
                                Json::object());
  const ChartBlock& bySens = std::get<ChartBlock>(r.blocks.at(1));
  // All seven sensitivities keep their place on the axis even though the totals name only one, so
  // the labels stay with the right positions.
  EXPECT_EQ(bySens.series.at(0).points.size(), 7u);
  // Only whole positions have a name. Between two of them the formatter returns nothing, so the
  // axis shows no label there.
  EXPECT_EQ(bySens.xFormat(2.5), std::nullopt);
  EXPECT_EQ(bySens.xFormat(3), "vega");
  EXPECT_EQ(bySens.height, 200);
  // The second chart adds up the profit trade by trade: 10, then 10 - 4 = 6, then 6 + 2.5 = 8.5,
  // which is the realized total in the answer.
  EXPECT_EQ(std::get<ChartBlock>(r.blocks.at(2)).series.at(0).points,
            (std::vector<XYPoint>{{1, 10}, {2, 6}, {3, 8.5}}));
  EXPECT_EQ(std::get<TableBlock>(r.blocks.at(3)).rows.size(), 11u);
  const TableBlock& summary = std::get<TableBlock>(r.blocks.at(4));
  // Only the nested object is a strategy row. The number "quote_rows" goes to the figures instead,
  // and the nested "_debug" entry gets no column.
  EXPECT_EQ(summary.columns, (std::vector<std::string>{"strategy", "trades"}));
  EXPECT_EQ(figure(r, "Quote rows"), "5,000");
  const TableBlock& positions = std::get<TableBlock>(r.blocks.at(5));
  // The two positions name their opening time differently, "ts" and "opened_ts"; both end up in
  // one "opened" column at the end.
  EXPECT_EQ(positions.columns, (std::vector<std::string>{"id", "qty", "opened"}));
  EXPECT_EQ(positions.rows.at(0).at(2), "opened");
  const NoteBlock& warn = std::get<NoteBlock>(r.blocks.at(6));
  // Nineteen line breaks make twenty lines, so the 25 warnings are not all listed.
  EXPECT_EQ(std::count(warn.text.begin(), warn.text.end(), '\n'), 19);
  EXPECT_EQ(r.table.rows.size(), 3u);
  // An empty answer still renders and ends with a note that explains the empty page.
  EXPECT_EQ(titles(renderReplay(Json::object(), Json::object())).back(),
            "note:No trades: the strategy found no entry in these quotes.");
}

}  // namespace
}  // namespace tn::console
