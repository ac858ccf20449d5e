// The usage page: its rules as a table, and the page against a loopback console (figures, chart labels,
// the "By key" sort, and the billing mail handed to the URL opener).
#include <gtest/gtest.h>

#include <QUrlQuery>

#include "page_fixture.h"
#include "screens/console/model/usage_figures.h"
#include "screens/console/usage/usage_screen.h"
#include "tn_design_system/charts.h"
#include "tn_design_system/tokens.h"

namespace tn::testing {

using console::Usage;

TEST(UsageModel, FiguresLabelsAndPairs) {
  // The request count is given as the text "3" and still shows as 3. "compute_ms" is absent and
  // counts as zero.
  const Usage noCompute(Json::parse(R"({"days":[{"day":"2026-12-01","requests":"3","quotes":10}]})"));
  auto f = console::usageFigures(noCompute);
  ASSERT_EQ(f.size(), 3u);  // no cap: three figures
  EXPECT_EQ(f[0].value, "3");
  EXPECT_EQ(f[1].value, "10");
  EXPECT_EQ(f[2].value, "0.0 s");
  // 5400 ms become 5.4 s. A cost of 50 against a cap of 200 is 0.25, shown as 25.0% and passed on
  // unrounded to the meter.
  const Usage capped(Json::parse(R"({"days":[{"compute_ms":5400}],"limits":{"cost_cap_usd":200,"month_cost_usd":50}})"));
  f = console::usageFigures(capped);
  ASSERT_EQ(f.size(), 4u);
  EXPECT_EQ(f[2].value, "5.4 s");
  EXPECT_EQ(f[3].label, "Month cost vs cap");
  EXPECT_EQ(f[3].value, "25.0%");
  EXPECT_DOUBLE_EQ(*f[3].meter, 0.25);

  // Only a date with a real month is shortened, and its day loses the leading zero. Months 13 and
  // 00, a day that is no number and free text come back unchanged, so odd data stays visible.
  const std::pair<const char*, const char*> labels[] = {
      {"2026-12-01", "Dec 1"}, {"2026-03-07", "Mar 7"}, {"week 48", "week 48"}, {"2026-13-01", "2026-13-01"},
      {"2026-00-10", "2026-00-10"}, {"2026-12-xx", "2026-12-xx"}, {"", ""}};
  for (const auto& [in, out] : labels) EXPECT_EQ(console::dayLabel(in), out) << in;

  const Usage plan(Json::parse(R"({"plan":{"name":"Team","price":"$400 / month","credit":"$50"},
      "limits":{"expires":"2027-01-31","limits":{"daily_quote_cap":1000000,"region":"eu","flags":[1]}}})"));
  // A missing summary keeps its row with an empty value. Names from the inner limits have their
  // underscores turned into spaces, whole numbers are grouped, and a value that is neither text
  // nor number appears as its JSON.
  const std::vector<std::pair<std::string, std::string>> expected{
      {"Current plan", "Team"}, {"Summary", ""}, {"Price", "$400 / month"}, {"Credit", "$50"},
      {"daily quote cap", "1,000,000"}, {"region", "eu"}, {"flags", "[1]"}, {"Key valid to", "2027-01-31"}};
  EXPECT_EQ(console::planPairs(plan), expected);
  // With no data three pairs remain, so credit, limits and the expiry date are left out when
  // absent.
  EXPECT_EQ(console::planPairs(Usage(Json::object())).size(), 3u);

  // 1234 ms are 1.234 s, cut to two decimals. Here a missing value gives "0.00", so the table cell
  // is never blank.
  EXPECT_EQ(console::computeSeconds(Json{{"compute_ms", 1234}}), "1.23");
  EXPECT_EQ(console::computeSeconds(Json::object()), "0.00");
  EXPECT_EQ(console::computeSeconds(Json{{"compute_ms", "1234"}}), "0.00");  // texts are not parsed
}

TEST(UsageModel, BillingMailHasOneRecipientAndNoBody) {
  const QUrl plain = console::billingMailUrl(QStringLiteral("billing@firm.test"));
  // The space in the subject must be written as %20; mail programs may show a plus sign literally.
  EXPECT_EQ(plain.toString(QUrl::FullyEncoded), QStringLiteral("mailto:billing@firm.test?subject=Tarnwick%20billing"));
  // Here the address itself contains ?, & and =. Unless these are encoded, they would end the
  // recipient and add a copy address and a body to the mail.
  const QUrl hostile = console::billingMailUrl(QStringLiteral("a@b.c?bcc=x&body=y"));
  const QUrlQuery query(hostile);
  EXPECT_EQ(query.queryItems().size(), 1);
  EXPECT_EQ(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded), QStringLiteral("Tarnwick billing"));
  EXPECT_FALSE(query.hasQueryItem(QStringLiteral("bcc")));
  EXPECT_FALSE(query.hasQueryItem(QStringLiteral("body")));
  // Decoding the path gives back the whole odd text, so it is kept as one recipient rather than
  // shortened.
  EXPECT_EQ(hostile.path(QUrl::FullyDecoded), QStringLiteral("a@b.c?bcc=x&body=y"));
}

class UsagePageTest : public ConsolePages {
 protected:
  void SetUp() override {
    ConsolePages::SetUp();
    server_.on("/usage", [this](const HttpRequest&) {
      if (fail_) return HttpResponse::json(500, Json{{"error", "Usage is resting."}});
      return HttpResponse::json(200, usage_);
    });
  }
  // The last day is no date and has no compute time. The second key lacks "compute_ms" too, and
  // its name contains markup that must appear as typed.
  Json usage_ = Json::parse(R"({
    "days":[{"day":"2026-12-25","requests":120,"quotes":48000,"compute_ms":5400},
            {"day":"2026-12-26","requests":80,"quotes":32000,"compute_ms":2600},
            {"day":"week 52","requests":1,"quotes":5}],
    "keys":[{"key_id":"key_ci","name":"ci-runner","status":"active","requests":150,"quotes":70000,"compute_ms":7000},
            {"key_id":"key_none","name":"<b>idle</b>","status":"active","requests":1,"quotes":5},
            {"key_id":"key_web","name":"web","status":"revoked","requests":50,"quotes":10000,"compute_ms":1000}],
    "plan":{"name":"Team","summary":"Five seats, 10M quotes a month","price":"$400 / month"},
    "limits":{"cost_cap_usd":200,"month_cost_usd":50,"limits":{"daily_quote_cap":1000000}},
    "billing":"Invoiced monthly."})");
  bool fail_ = false;
};

TEST_F(UsagePageTest, FiguresChartKeysAndTheBillingMail) {
  auto& a = signIn("admin");
  auto* page = open<console::UsageScreen>(a, "usage");
  settle();
  spinUntil([] { return false; }, 200);
  EXPECT_EQ(server_.requestsTo("/usage").size(), 1u);
  auto* chart = firstOf<TnLineChart>(page, QStringLiteral("tnUsageChart"));
  ASSERT_NE(chart, nullptr);
  // The labels are read from a property on the chart, since drawn text cannot be found among the
  // widgets.
  EXPECT_EQ(chart->property("tnLabels").toStringList(), (QStringList{"Dec 25", "Dec 26", "week 52"}));
  for (const char* t : {"Invoiced monthly.", "Team", "Five seats, 10M quotes a month", "1,000,000", "<b>idle</b> "})
    EXPECT_TRUE(shows(page, QString::fromUtf8(t))) << t;

  // "Compute (s)" sorted: the key without "compute_ms" ("0.00") comes last both ways.
  auto* table = firstOf<TnTable<Json>>(page, QStringLiteral("tnUsageKeys"));
  ASSERT_NE(table, nullptr);
  // The two presses sort the column one way and then the other. shown() holds row numbers from the
  // original data, where key_none is 1, so the last entry must be 1 both times even though a plain
  // numeric sort would put 0.00 first in one direction.
  for (int click = 0; click < 2; ++click) {
    press(table->headerCell(4));
    spinUntil([] { return false; }, 50);
    ASSERT_EQ(table->shown().size(), 3u);
    EXPECT_EQ(table->shown().back(), 1) << click;
  }
  shot(QStringLiteral("usage"));

  button(page, QStringLiteral("Write about billing"))->props().onPressed();
  // The opener is a double that records addresses, so no mail program starts.
  ASSERT_EQ(urls_.opened.size(), 1u);
  EXPECT_EQ(urls_.opened[0].scheme(), QStringLiteral("mailto"));
  EXPECT_EQ(urls_.opened[0].path(), QString::fromStdString(a.config().supportAddress));
  EXPECT_EQ(urls_.opened[0].query(QUrl::FullyEncoded), QStringLiteral("subject=Tarnwick%20billing"));
}

TEST_F(UsagePageTest, AFailedLoadShowsItsText) {
  // This must be set before the page opens, because opening it sends the request.
  fail_ = true;
  auto& a = signIn("admin");
  auto* page = open<console::UsageScreen>(a, "usage");
  settle();
  EXPECT_TRUE(spinUntil([&] { return shows(page, QStringLiteral("Usage is resting.")); }));
}

}  // namespace tn::testing
