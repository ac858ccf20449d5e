// The console rules without widgets: chip tones, safe download names and the quick-start text.
#include <gtest/gtest.h>

#include "screens/console/model/chip_tone.h"
#include "screens/console/model/download_name.h"
#include "screens/console/model/quick_start.h"

namespace tn::console {

TEST(ConsoleModel, ChipToneByStateLabel) {
  const std::pair<const char*, Tone> cases[] = {
      {"done", Tone::ok},        {"failed", Tone::bad},       {"running", Tone::accent}, {"started", Tone::accent},
      {"created", Tone::warn},   {"uploaded", Tone::warn},    {"expired", Tone::neutral}, {"unknown", Tone::neutral},
      {"", Tone::neutral},       {"Done", Tone::neutral}};
  for (const auto& [label, tone] : cases) EXPECT_EQ(chipTone(label), tone) << label;
}

TEST(ConsoleModel, SafeDownloadNameStaysOneComponent) {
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

  const std::string t = quickStart("https://x;touch y");
  EXPECT_NE(t.find("curl -s 'https://x;touch y/v1/greeks/named' \\\n"), std::string::npos) << t;
  EXPECT_NE(t.find("curl -s 'https://x;touch y/v1/jobs' -H"), std::string::npos) << t;
  const std::string quoted = quickStart("https://x/'; rm -rf ~; '");
  EXPECT_NE(quoted.find("curl -s 'https://x/'\\''; rm -rf ~; '\\''/v1/jobs' -H"), std::string::npos) << quoted;
}

}  // namespace tn::console
