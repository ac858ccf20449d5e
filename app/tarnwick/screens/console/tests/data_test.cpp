// The data page against a loopback console: the health strip, the tabs and the sample files with their
// downloads (saved under a safe name; a failure toasts its text).
#include <gtest/gtest.h>

#include <QFile>

#include "page_fixture.h"
#include "screens/console/data/data_screen.h"
#include "tn_design_system/button.h"
#include "tn_design_system/charts.h"
#include "tn_design_system/segmented.h"
#include "tn_design_system/tokens.h"

namespace tn::testing {

class DataPageTest : public ConsolePages {
 protected:
  void SetUp() override {
    ConsolePages::SetUp();
    // The values exercise the strip's formatting: 41.6 ms is shown as 42, the earlier of the two
    // expiries is shown although one has a time and the other only a date, and one of two
    // connections counts as connected.
    server_.on("/health", [](const HttpRequest&) {
      return HttpResponse::json(200, Json::parse(R"({"api":{"ok":true,"latency_ms":41.6},
          "keys":[{"expires":"2027-03-01T00:00:00Z"},{"expires":"2026-12-31"}],
          "connections":[{"bucket":"acme","status":"connected"},{"bucket":"lab","status":"error"}]})"));
    });
    const std::string base = server_.baseUrl().toString().toStdString();
    // The first file's name climbs out of its folder, to test the name suggested for saving. The
    // second has no title, so its line starts at the separator (" · 10 B"), and its address is
    // plain http on another host.
    server_.on("/samples", [base](const HttpRequest&) {
      return HttpResponse::json(200, Json{{"files",
                                           {{{"name", "../../book.csv"}, {"title", "Canonical columns"}, {"bytes", 2048},
                                             {"url", base + "/files/book.csv"}},
                                            {{"name", "quotes.json"}, {"bytes", 10}, {"url", "http://files.example.test/q.json"}}}},
                                          {"note", "Generated nightly."}});
    });
    server_.on("/files/book.csv", [](const HttpRequest&) {
      HttpResponse r;
      r.status = 200;
      r.body = "price,S,K\n1,2,3\n";
      return r;
    });
  }
};

TEST_F(DataPageTest, HealthTabsAndSamples) {
  auto& a = signIn("admin");
  auto* page = open<console::DataScreen>(a, "data");
  settle();
  // Runs the event loop for 200 ms, as the condition is never true, so that replies can be drawn
  // before the strip is read.
  spinUntil([] { return false; }, 200);
  auto* strip = firstOf<TnMetricStrip>(page, QStringLiteral("tnHealthStrip"));
  ASSERT_NE(strip, nullptr);
  EXPECT_EQ(strip->accessibleDescription(),
            QStringLiteral("Hosted API: Online (42 ms); Active API keys: 2; Key valid to: 2026-12-31; "
                           "S3 connections: 1 of 2 (acme: connected · lab: error)"));
  for (const char* t : {"../../book.csv", "Canonical columns · 2.0 KB", " · 10 B", "Generated nightly."})
    EXPECT_TRUE(shows(page, QString::fromUtf8(t))) << t << "\n" << shownTexts(page).join("|").toStdString();
  shot(QStringLiteral("data"));

  // The first download is saved under its last component; the second (http to another host) toasts why.
  files_.saveAnswers.push_back(home_.path() + "/book.csv");
  // Gathered in the order of the widget tree, which the test relies on to match the order of the
  // files: index 0 is book.csv and index 1 is quotes.json.
  std::vector<TnButton*> downloads;
  for (TnButton* b : page->findChildren<TnButton*>())
    if (b->props().label == QStringLiteral("Download")) downloads.push_back(b);
  ASSERT_EQ(downloads.size(), 2u);
  downloads[0]->props().onPressed();
  // The save request and the written file are awaited separately, because the file appears only
  // after the dialog's answer has been used.
  ASSERT_TRUE(spinUntil([&] { return !files_.saveRequests.empty(); }));
  EXPECT_EQ(files_.saveRequests[0].suggestedName, QStringLiteral("book.csv"));
  ASSERT_TRUE(spinUntil([&] { return QFile::exists(home_.path() + "/book.csv"); }));
  downloads[1]->props().onPressed();
  // Two toasts are awaited in all, since the first download adds one of its own. The save requests
  // must still number one afterwards: the second download is refused before a dialog opens.
  ASSERT_TRUE(spinUntil([&] { return toasts(root_.get()).size() >= 2; })) << toasts(root_.get()).join("|").toStdString();
  EXPECT_EQ(files_.saveRequests.size(), 1u);

  // "API keys" goes to the keys page; the tab stays.
  auto* tabs = firstOf<TnTabs<std::string>>(page, QStringLiteral("tnDataTabs"));
  ASSERT_NE(tabs, nullptr);
  // Segments count from zero, so this is the third tab.
  press(tabs->segment(2));
  EXPECT_EQ(a.route(), "keys");
}

TEST_F(DataPageTest, TheTabParameterOpensTheStorageTab) {
  auto& a = signIn("admin");
  auto* page = open<console::DataScreen>(a, "data", {{"tab", "s3"}});
  settle();
  auto* tabs = firstOf<TnTabs<std::string>>(page, QStringLiteral("tnDataTabs"));
  ASSERT_NE(tabs, nullptr);
  auto* wizard = page->findChild<QWidget*>(QStringLiteral("tnDataWizard"));
  ASSERT_NE(wizard, nullptr);
  EXPECT_EQ(wizard->accessibleName(), QStringLiteral("Connect an S3 bucket"));
  // Checked after the wizard is found, so the page is known to be built when the absence of a
  // request is asserted.
  EXPECT_EQ(server_.requestsTo("/samples").size(), 0u);  // the samples belong to the upload tab
}

}  // namespace tn::testing
