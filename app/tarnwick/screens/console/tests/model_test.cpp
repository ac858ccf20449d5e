// The console rules without widgets: chip tones, safe download names and the quick-start text.
#include <gtest/gtest.h>

#include "screens/console/model/chip_tone.h"
#include "screens/console/model/download_name.h"
#include "screens/console/model/quick_start.h"
#include "screens/console/model/upload_rules.h"

namespace tn::console {

TEST(ConsoleModel, ChipToneByStateLabel) {
  // Labels match on exact text and case, so "Done" gets neutral just as the unknown and empty
  // labels do.
  const std::pair<const char*, Tone> cases[] = {
      {"done", Tone::ok},        {"failed", Tone::bad},       {"running", Tone::accent}, {"started", Tone::accent},
      {"created", Tone::warn},   {"uploaded", Tone::warn},    {"expired", Tone::neutral}, {"unknown", Tone::neutral},
      {"", Tone::neutral},       {"Done", Tone::neutral}};
  for (const auto& [label, tone] : cases) EXPECT_EQ(chipTone(label), tone) << label;
}

TEST(ConsoleModel, SafeDownloadNameStaysOneComponent) {
  // Both slash kinds separate components and the last one counts. Leading dots go, and a run of
  // other characters becomes one dash: the two spaces in "a b  c;d" give a single "-", as do the
  // two UTF-8 bytes of "é". When nothing is left, as with "dir/" or "..", the name is "download".
  const std::pair<const char*, const char*> cases[] = {
      {"../../x", "x"},
      {"a/b", "b"},
      {"a\\b\\c.csv", "c.csv"},
      {"..", "download"},
      {".", "download"},
      {"", "download"},
      {"dir/", "download"},
      {"é.csv", "-.csv"},
      {"job-1-results.parquet", "job-1-results.parquet"},
      {"...hidden", "hidden"},
      {"a b  c;d", "a-b-c-d"},
      {"k=v_1.json", "k=v_1.json"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(safeDownloadName(in), out) << in;
}

TEST(ConsoleModel, QuickStartWithAPlainEndpoint) {
  // The shell must expand $TN_KEY, so the headers sit in double quotes, while the JSON bodies sit
  // in single quotes to stay literal.
  const std::string expected =
      "curl -s https://api.tarnwick.test/v1/greeks/named \\\n"
      "  -H \"x-api-key: $TN_KEY\" -H \"content-type: application/json\" \\\n"
      "  -d '{\"S\":[100],\"K\":[105],\"T\":[0.25],\"r\":[0.04],\"q\":[0.01],\n"
      "       \"sigma\":[0.22],\"kind\":[0]}'\n"
      "\n"
      "# batch: create a job, PUT the file, poll\n"
      "curl -s https://api.tarnwick.test/v1/jobs -H \"x-api-key: $TN_KEY\" \\\n"
      "  -d '{\"filename\":\"quotes.csv\",\"output\":\"parquet\"}'";
  EXPECT_EQ(quickStart("https://api.tarnwick.test"), expected);
}

TEST(ConsoleModel, QuickStartQuotesAnythingButAPlainAddress) {
  // Plain http passes for the loopback hosts here but not for a remote one. A port, a path and a
  // percent escape are still plain; a scheme with no host is not.
  const std::pair<const char*, bool> plain[] = {
      {"https://api.tarnwick.test", true},
      {"https://api.tarnwick.test:8443/v2/base_%7E-x", true},
      {"http://127.0.0.1:5000", true},
      {"http://localhost/api", true},
      {"http://api.tarnwick.test", false},
      {"https://x;touch y", false},
      {"https://x/$(id)", false},
      {"https://x/'a'", false},
      {"https://x`id`", false},
      {"https://", false},
      {"", false},
  };
  for (const auto& [e, want] : plain) EXPECT_EQ(plainEndpoint(e), want) << e;

  // The quotes must close after the appended path, otherwise the shell would end the command at
  // the semicolon.
  const std::string t = quickStart("https://x;touch y");
  EXPECT_NE(t.find("curl -s 'https://x;touch y/v1/greeks/named' \\\n"), std::string::npos) << t;
  EXPECT_NE(t.find("curl -s 'https://x;touch y/v1/jobs' -H"), std::string::npos) << t;
  // A quote inside the address closes the string, adds an escaped quote and opens the string
  // again, so the shell still reads one argument.
  const std::string quoted = quickStart("https://x/'; rm -rf ~; '");
  EXPECT_NE(quoted.find("curl -s 'https://x/'\\''; rm -rf ~; '\\''/v1/jobs' -H"), std::string::npos) << quoted;
}

}  // namespace tn::console

namespace tn::console {

TEST(ConsoleModel, GuessFormatFromNameAndHead) {
  struct Case {
    const char* name;
    const char* head;
    const char* format;
  };
  // An empty format means no guess. "quotes.csv" says nothing by name, so its column titles
  // decide; "conId" counts only with its capital I.
  const Case cases[] = {
      {"Databento_opra.csv", "", "databento"},
      {"quotes.csv", "ts_event,rtype,bid_px_00,ask_px_00", "databento"},
      {"ThetaData_spx.JSON", "", "thetadata-v2"},
      {"thetadata_spx.json.gz", "", "thetadata-v3"},
      {"IBKR-export.csv", "", "ibkr-csv"},
      {"export.csv", "symbol,conId,strike", "ibkr-csv"},
      {"export.csv", "symbol,conid,strike", ""},
      {"book.csv", "price,S,K,T,r,q,type,style", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(guessFormat(c.name, c.head), c.format) << c.name;
}

TEST(ConsoleModel, UploadBodyKeysInOrder) {
  UploadFields f;
  // Comparing the dumped text pins the key order too: sorted keys would put "bytes" before
  // "filename". Fields left blank, such as rate and yields, send no key at all.
  EXPECT_EQ(uploadBody("book.csv", 1000, f).dump(),
            R"({"filename":"book.csv","bytes":1000,"output":"csv","surfaces":true,"tree_steps":200})");
  // Designated initialisers must follow the order in which UploadFields declares its members. "0"
  // tree steps is a real value and does not fall back to 200.
  f = {.format = "databento", .output = "parquet", .surfaces = false, .treeSteps = "0", .rate = " 0.05 ",
       .yields = R"({"SPX":0.013})", .prices = R"({"SPX":6000})"};
  EXPECT_EQ(uploadBody("q.csv", 7, f).dump(),
            R"({"filename":"q.csv","bytes":7,"output":"parquet","surfaces":false,"tree_steps":0,"vendor":"databento",)"
            R"("rate":0.05,"yields":{"SPX":0.013},"underlying_prices":{"SPX":6000}})");
  // Text that is no number, or one too large for a 32-bit int such as 99999999999, falls back to
  // 200; surrounding spaces are ignored.
  const std::pair<std::string, std::string> steps[] = {{"x", "200"}, {"99999999999", "200"}, {" 400 ", "400"}, {"", "200"}};
  for (const auto& [text, sent] : steps) {
    UploadFields g;
    g.treeSteps = text;
    EXPECT_EQ(uploadBody("a", 1, g)["tree_steps"].dump(), sent) << text;
  }
  UploadFields rate;
  rate.rate = "abc";
  EXPECT_TRUE(uploadBody("a", 1, rate)["rate"].is_null());
  // Indexing a missing key of a non-const JSON object adds it as null, so the null check alone
  // would also pass if the rate had been dropped.
  EXPECT_TRUE(uploadBody("a", 1, rate).contains("rate"));
  UploadFields bad;
  bad.yields = "{SPX: 0.01}";
  try {
    uploadBody("a", 1, bad);
    // Without this line a call that throws nothing would pass the test silently.
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "yields: not valid JSON");
  }
  // Clearing the bad yields first leaves the prices as the sole cause of the throw.
  bad = {};
  bad.prices = "[1,";
  EXPECT_THROW(uploadBody("a", 1, bad), std::runtime_error);
}

}  // namespace tn::console
