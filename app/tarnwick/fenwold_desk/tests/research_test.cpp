// The research page against the loopback console: the registry, a study opened from a card or TN_RESEARCH,
// failures, the report link and the study view's sections, as a person sees them.
#include "fenwold_desk/research.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QScrollBar>
#include <QVBoxLayout>

#include "desk_world.h"
#include "fenwold_desk/research_data.h"
#include "page_fixture.h"
#include "tn_charts/plot_view.h"
#include "tn_design_system/button.h"
#include "tn_design_system/clock.h"
#include "tn_design_system/page.h"
#include "tn_design_system/tokens.h"

namespace tn::fenwold {
namespace {

using tn::testing::DeskWorld;
using tn::testing::internalUser;
using tn::testing::shows;
using tn::testing::spinUntil;

// Signs in a person of the internal firm and points the app at the fixture's own console. The page
// itself is built by open(), so a test can first change the console's data, the user or the
// environment.
class ResearchPage : public tn::testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    makeApp(std::make_unique<tn::testing::TestSignIn>(), world_.config());
    app_->setMe(internalUser());
  }
  void TearDown() override {
    // The page and its root were built on *app_, so they go before the base class's tear-down
    // runs.
    root_.reset();
    AppFixture::TearDown();
  }
  // The returned pointer belongs to root_ through Qt's parent chain; it must not be deleted, and
  // it dies when root_ is reset. Some tests pass a lower height so that the page has something to
  // scroll.
  ResearchScreen* open(int width = 1280, int height = 1400) {
    root_ = std::make_unique<app::AppRoot>(*app_);
    root_->setPalette(TnTokens::darkSet().palette());
    root_->setAutoFillBackground(true);
    auto* l = new QVBoxLayout(root_.get());
    l->setContentsMargins(0, 0, 0, 0);
    auto* page = new ResearchScreen(*app_);
    l->addWidget(page);
    root_->resize(width, height);
    root_->show();
    return page;
  }
  bool waitFor(const QString& text) { return spinUntil([&] { return shows(root_.get(), text); }, 10000); }
  // The condition is never true, so this keeps the event loop running for the whole time given,
  // which lets replies, repaints and fades go on. It cannot fail, so the checks must follow it.
  void settle(int ms = 200) { spinUntil([] { return false; }, ms); }
  // The picture goes to fenwold_pages under the working directory. The results of making the
  // folder and saving are not checked, so a picture that cannot be written does not fail the test.
  void shot(const QString& name) {
    const QString dir = QDir::current().absoluteFilePath("fenwold_pages");
    QDir().mkpath(dir);
    root_->grab().toImage().save(dir + "/" + name + ".png");
  }
  // Filtered cards stay in the widget tree, so finding them is not enough. isVisibleTo asks
  // whether a card is hidden within the root, so one that is merely scrolled out of view still
  // counts.
  int cards() const {
    int n = 0;
    for (QWidget* w : root_->findChildren<QWidget*>(QStringLiteral("fdStudyCard")))
      if (w->isVisibleTo(root_.get())) ++n;
    return n;
  }

  // Declared before root_, so the console outlives the widgets when the fixture is destroyed.
  DeskWorld world_;
  std::unique_ptr<app::AppRoot> root_;
};

TEST_F(ResearchPage, TheRegistryShowsCardsAndFiltersWithoutFetchingAgain) {
  open();
  ASSERT_TRUE(waitFor(QStringLiteral("Put skew reverts after a spike")));
  settle();
  EXPECT_EQ(cards(), 8);
  for (const char* t : {"All (8)", "Edge (2)", "Re-run due (1)", "How to read this page", "Last run 20 Dec 2026 \u00b7 4 runs",
                        "Added 1 Dec 2026", "weak"})
    EXPECT_TRUE(shows(root_.get(), QString::fromUtf8(t))) << t;
  tn::testing::press(tn::testing::button(root_.get(), QStringLiteral("Ideas (1)")));
  ASSERT_TRUE(spinUntil([&] { return cards() == 1; }));
  tn::testing::press(tn::testing::button(root_.get(), QStringLiteral("Re-run due (1)")));
  ASSERT_TRUE(spinUntil([&] { return cards() == 1; }));
  // Still the single request from opening: both filters worked on the registry already loaded.
  EXPECT_EQ(world_.console.requestsTo("/desk/research").size(), 1u);
  tn::testing::press(tn::testing::button(root_.get(), QStringLiteral("All (8)")));
  settle();
  shot("research");
}

TEST_F(ResearchPage, AFilterFadesItsPillAndOnlyShowsOrHidesTheCards) {
  open();
  ASSERT_TRUE(waitFor(QStringLiteral("Put skew reverts after a spike")));
  settle(300);
  // The card pointers are kept so that the later comparison can tell the same widgets from new
  // ones that look alike.
  const auto before = root_->findChildren<QWidget*>(QStringLiteral("fdStudyCard"));
  ASSERT_EQ(before.size(), 8);
  TnButton* ideas = tn::testing::button(root_.get(), QStringLiteral("Ideas (1)"));
  TnButton* all = tn::testing::button(root_.get(), QStringLiteral("All (8)"));
  ASSERT_NE(ideas, nullptr);
  const QColor primary = TnTokens::of(ideas).primary, surface = TnTokens::of(ideas).surface;
  // Grabs the pill anew at each call, so the colour read follows the fade. The point lies close to
  // the left edge, two pixels in.
  auto fill = [](QWidget* w) { return w->grab().toImage().pixelColor(2, 11); };
  EXPECT_EQ(fill(all), primary);
  EXPECT_EQ(fill(ideas), surface);
  tn::testing::press(ideas);
  EXPECT_EQ(cards(), 1);  // at once: nothing fetched, nothing rebuilt
  // A focused or hovered pill shows its hover look; the pointer leaves.
  ideas->clearFocus();
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(ideas, &leave);
  // The chosen look fades in: colours between the two looks show on the way.
  bool between = false;
  // The condition also records what it sees: each pass notes whether the colour is neither of the
  // two looks, and the wait ends at the primary colour. A pill that jumped straight to primary
  // would end the wait with between still false.
  spinUntil([&] {
    const QColor c = fill(ideas);
    between = between || (c != primary && c != surface);
    return c == primary;
  }, 2000);
  EXPECT_TRUE(between);
  EXPECT_EQ(fill(ideas), primary);
  EXPECT_EQ(fill(all), surface);
  // Equal lists mean the same eight widgets in the same order, so hiding and showing did all the
  // work.
  EXPECT_EQ(root_->findChildren<QWidget*>(QStringLiteral("fdStudyCard")), before);
  EXPECT_EQ(world_.console.requestsTo("/desk/research").size(), 1u);
  // A group without studies says so; All brings every card back.
  tn::testing::press(tn::testing::button(root_.get(), QStringLiteral("Re-run due (1)")));
  EXPECT_EQ(cards(), 1);
  tn::testing::press(all);
  EXPECT_EQ(cards(), 8);
  EXPECT_FALSE(shows(root_.get(), QStringLiteral("No studies in this group yet.")));

  // A card's border turns to the accent over 120 ms while hovered.
  QWidget* card = before.front();
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QCoreApplication::sendEvent(card, &enter);
  const QColor accent = TnTokens::of(card).accent;
  const int mid = card->height() / 2;
  // Column 0 at half height lies on the card's left border, away from the corners.
  auto border = [&] { return card->grab().toImage().pixelColor(0, mid); };
  // Longer than the 120 ms fade, so the colour read next is the final one.
  settle(300);
  const QColor hovered = border();
  QCoreApplication::sendEvent(card, &leave);
  settle(300);
  const QColor rest = border();
  // Adds up the differences in red, green and blue: a colour off by 3, 2 and 0 is at distance 5.
  // The test asks just that the hovered border is nearer the accent than the resting one, so a
  // blended edge pixel still passes.
  auto distance = [&](const QColor& c) {
    return std::abs(c.red() - accent.red()) + std::abs(c.green() - accent.green()) + std::abs(c.blue() - accent.blue());
  };
  EXPECT_LT(distance(hovered), distance(rest));
}

TEST_F(ResearchPage, TableHeadersSortFromTheKeyboard) {
  ResearchScreen* page = open();
  ASSERT_TRUE(waitFor(QStringLiteral("Put skew reverts after a spike")));
  page->open("skew-reversion");
  ResearchTable* table = nullptr;
  // Takes the first table that has a grid and at least two columns, because the keys below move to
  // the second header. !table keeps later matches from replacing it.
  ASSERT_TRUE(spinUntil([&] {
    for (QWidget* w : root_->findChildren<QWidget*>(QStringLiteral("fdResearchTable")))
      if (auto* t = dynamic_cast<ResearchTable*>(w); t && !table && t->grid() && t->data().columns.size() >= 2) table = t;
    return table != nullptr;
  }, 10000));
  settle(200);
  EXPECT_EQ(table->grid()->focusPolicy(), Qt::StrongFocus);
  table->grid()->setFocus();
  // The grid is asked for again at every key press, since sorting redraws it and an older pointer
  // might no longer be the one in use. The short settle lets that redraw finish before the next
  // key.
  auto key = [&](int k) {
    QKeyEvent down(QEvent::KeyPress, k, Qt::NoModifier);
    QCoreApplication::sendEvent(table->grid(), &down);
    settle(50);
  };
  // Focus starts on the first header, so one step right reaches column 1. Return sorts it
  // ascending, and Space on the same header then turns the order round.
  key(Qt::Key_Right);
  key(Qt::Key_Return);
  EXPECT_EQ(table->sortColumn(), std::optional<std::size_t>(1));
  EXPECT_TRUE(table->ascending());
  // The redrawn grid keeps the focus, on the same header cell.
  EXPECT_TRUE(table->grid()->hasFocus());
  key(Qt::Key_Space);
  EXPECT_EQ(table->sortColumn(), std::optional<std::size_t>(1));
  EXPECT_FALSE(table->ascending());
  key(Qt::Key_Left);
  key(Qt::Key_Left);  // stays on the first cell
  key(Qt::Key_Enter);
  // The sort moves to column 0 and starts ascending again, although column 1 was left descending.
  EXPECT_EQ(table->sortColumn(), std::optional<std::size_t>(0));
  EXPECT_TRUE(table->ascending());
}

TEST_F(ResearchPage, ARefusedReloadKeepsTheCardsUnderTheNote) {
  open();
  ASSERT_TRUE(waitFor(QStringLiteral("Put skew reverts after a spike")));
  // Set after the first load has succeeded, so there are cards on the page for the refused reload
  // to keep.
  world_.desk.researchStatus = 403;
  tn::testing::press(tn::testing::button(root_.get(), QStringLiteral("Refresh")));
  ASSERT_TRUE(waitFor(QStringLiteral("The Fenwold Desk is for the internal firm only.")));
  EXPECT_TRUE(shows(root_.get(), QStringLiteral("Put skew reverts after a spike")));
}

TEST_F(ResearchPage, StudyIdsTravelAsOneSegmentAndFailuresReadPlainly) {
  auto* page = open();
  ASSERT_TRUE(waitFor(QStringLiteral("An odd id")));
  // Unescaped, the slash would split the id into two path segments, the question mark would start
  // a query and the hash a fragment. Escaped as %2F, %3F and %23, the whole id reaches the console
  // as one segment.
  page->open("a/b?c#d");
  ASSERT_TRUE(waitFor(QStringLiteral("This study is not in the registry any more.")));
  ASSERT_FALSE(world_.desk.researchPaths.empty());
  EXPECT_EQ(world_.desk.researchPaths.back(), "/desk/research/a%2Fb%3Fc%23d");
  // An empty id gets a message of its own, different from the one for an id the registry does not
  // know.
  page->open("");
  ASSERT_TRUE(waitFor(QStringLiteral("This item has no usable id, so it cannot be loaded.")));
  tn::testing::press(tn::testing::button(root_.get(), QStringLiteral("All studies")));
  ASSERT_TRUE(waitFor(QStringLiteral("How to read this page")));
}

TEST_F(ResearchPage, TheStudyViewShowsItsSectionsAndOpensOnlyWebReports) {
  // Both variables choose what the page shows as it opens, so they are set before open() and
  // removed at the end, where later tests would otherwise inherit them.
  setenv("TN_RESEARCH", "skew-reversion", 1);
  setenv("TN_RESEARCH_AT", "tables", 1);
  // Installed before the page exists, so its scroll delay runs on this clock. The settle calls let
  // real time pass while the test clock stays at 0.
  TnTestClock::install(0);
  auto* page = open(1280, 1000);
  ASSERT_TRUE(spinUntil([&] { return shows(root_.get(), QStringLiteral("Tables")); }, 10000));
  // Opened together with the registry.
  EXPECT_EQ(world_.console.requestsTo("/desk/research").size(), 1u);
  // One request for the study as well: opening it together with the registry must not fetch it
  // twice.
  EXPECT_EQ(world_.desk.researchPaths.size(), 1u);
  for (const char* t : {"The numbers that matter", "What we tested", "On what data", "What we found", "Charts",
                        "Caveats: read before trusting the numbers", "Run it again", "The full report",
                        "How the numbers moved, run by run", "Where these facts come from", "Show all 60 rows",
                        "The study has 5000 rows; the desk keeps the first 60.", "Verdict: Edge",
                        "3 Jan 2022 to 30 Jun 2026, held back from 1 Jul 2025", "fenwold/research  \u00b7  PR #0  \u00b7  commit 4f2c9ab"})
    EXPECT_TRUE(shows(root_.get(), QString::fromUtf8(t))) << t;
  // The scroll to the tables waits 1.5 s.
  settle(100);
  const int before = page->page()->verticalScrollBar()->value();
  TnTestClock::advance(1499);
  settle(50);
  EXPECT_EQ(page->page()->verticalScrollBar()->value(), before);
  TnTestClock::advance(1);
  settle(50);
  EXPECT_GT(page->page()->verticalScrollBar()->value(), before);
  shot("study");
  // Two plots: bars with a legend, a date line chart.
  int plots = 0;
  for (QWidget* w : root_->findChildren<QWidget*>())
    if (dynamic_cast<ResearchChart*>(w)) ++plots;
  EXPECT_EQ(plots, 2);
  // A kept table keeps its sort across a rebuild.
  ResearchTable* table = nullptr;
  for (QWidget* w : root_->findChildren<QWidget*>())
    if (auto* t = dynamic_cast<ResearchTable*>(w); t && t->data().columns.size() == 4) table = t;
  ASSERT_NE(table, nullptr);
  // Column 1 is sorted first, then the same pointer is read after rebuild(). That works because
  // the page keeps this table widget and does not make a new one.
  table->pressHeader(1);
  page->rebuild();
  settle(50);
  EXPECT_EQ(table->sortColumn(), std::optional<std::size_t>(1));
  tn::testing::press(tn::testing::button(root_.get(), QStringLiteral("Open the HTML report")));
  ASSERT_EQ(urls_.opened.size(), 1u);
  EXPECT_EQ(urls_.opened[0].toString(), QStringLiteral("https://reports.fenwold.test/skew.html"));
  // The count stays at the one web address opened above: a local file, a mail address and a
  // malformed link still show the button, but pressing it opens nothing.
  for (const char* link : {"file:///etc/passwd", "mailto:a@b.example", "::garbage"}) {
    world_.desk.studies["skew-reversion"]["report"]["link"] = link;
    tn::testing::press(tn::testing::button(root_.get(), QStringLiteral("Refresh")));
    // Refresh fetches the changed record, so the button is looked up again and not kept from the
    // round before.
    ASSERT_TRUE(spinUntil([&] { return tn::testing::button(root_.get(), QStringLiteral("Open the HTML report")) != nullptr; }, 10000));
    settle(100);
    tn::testing::press(tn::testing::button(root_.get(), QStringLiteral("Open the HTML report")));
    EXPECT_EQ(urls_.opened.size(), 1u) << link;
  }
  unsetenv("TN_RESEARCH");
  unsetenv("TN_RESEARCH_AT");
}

TEST_F(ResearchPage, AnIdeaShowsOnlyItsHeadAndTheAlwaysSections) {
  auto* page = open();
  ASSERT_TRUE(waitFor(QStringLiteral("Put skew reverts after a spike")));
  // The line awaited next appears for a study without a re-run command, which shows that the
  // idea's own view has arrived before the absent sections are checked.
  page->open("earnings-vol");
  ASSERT_TRUE(waitFor(QStringLiteral("No re-run command recorded yet.")));
  EXPECT_TRUE(shows(root_.get(), QStringLiteral("Added 5 Jan 2025")));
  for (const char* absent : {"The numbers that matter", "What we found", "Charts", "Tables", "The full report"})
    EXPECT_FALSE(shows(root_.get(), QString::fromUtf8(absent))) << absent;
}

// The registry's edge cases: pill counts, an empty group, a verdict outside the table.
TEST_F(ResearchPage, RegistryEdgeCases) {
  Json& registry = world_.desk.bodies["research"];
  // The counts disagree with the two studies on purpose of the check: the pills show the
  // registry's numbers, "All (3)", and do not count cards. A given 0 shows as "(0)", while a
  // missing count leaves the bare label.
  registry["counts"] = Json{{"all", 3}, {"edge", 0}};
  registry["studies"] = Json::array({Json{{"id", "w"}, {"title", "A weak one"}, {"verdict", "weak"},
                                          {"headline", {{"label", "Made"}, {"value", "+1%"}}},
                                          {"runs", 3}, {"last_run", "2025-03-07T23:30:00-05:00"}},
                                     Json{{"id", "n"}, {"title", "Never run"}, {"verdict", "edge"}}});
  auto* page = open();
  ASSERT_TRUE(waitFor(QStringLiteral("A weak one")));
  for (const char* t : {"All (3)", "Edge (0)", "Re-run due", "Ideas", "weak", "Last run 8 Mar 2025 \u00b7 3 runs", "Last run not run yet"})
    EXPECT_TRUE(shows(root_.get(), QString::fromUtf8(t))) << t;
  EXPECT_FALSE(shows(root_.get(), QStringLiteral("No studies in this group yet.")));
  page->setFilter(ResearchFilter::ideas);
  EXPECT_TRUE(shows(root_.get(), QStringLiteral("No studies in this group yet.")));
  EXPECT_EQ(cards(), 0);
  // registry refers to the console's own data, so this changes what the next request returns. The
  // page shows it after Refresh.
  registry["counts"]["rerun_due"] = 0;
  tn::testing::press(tn::testing::button(root_.get(), QStringLiteral("Refresh")));
  ASSERT_TRUE(waitFor(QStringLiteral("Re-run due (0)")));
}

// The study view's edge cases, one study record per row: texts that show, and texts that do not.
TEST_F(ResearchPage, StudyViewEdgeCases) {
  struct Case {
    const char* record;
    std::vector<const char*> shows, hides;
  };
  // Half-filled records keep what they have: a start date alone runs "to today", and a held-back
  // date stands by itself. An empty repo hides the code line despite a pull request number, yet PR
  // 0 is shown. An unknown verdict appears letter for letter, tags included.
  const std::vector<Case> cases = {
      {R"({"title":"Only an idea","verdict":"idea","dates":{"created":"2025-01-05"}})",
       {"Added 5 Jan 2025", "What we tested", "On what data", "Run it again", "No re-run command recorded yet.", "Verdict: Idea"},
       {"The numbers that matter", "What we found", "Charts", "Tables", "The full report", "Dates",
        "How the numbers moved, run by run", "Where these facts come from", "Caveats: read before trusting the numbers"}},
      {R"({"title":"t","data":{"from":"2022-01-03"}})", {"3 Jan 2022 to today"}, {}},
      {R"({"title":"t","data":{"held_back_from":"2025-07-01"}})", {"held back from 1 Jul 2025"}, {}},
      {R"({"title":"t","results":{"in_sample":"","rows":[]}})", {"What we found"}, {}},
      {R"({"title":"t","code":{"repo":"","pr":3,"commit":"abc"}})", {}, {"Code"}},
      {R"({"title":"t","code":{"repo":"r","pr":0}})", {"r  \u00b7  PR #0"}, {}},
      {R"({"title":"t","verdict":"no_edge"})", {"Verdict: No edge"}, {}},
      {R"({"title":"t","verdict":"<b>x</b>"})", {"Verdict: <b>x</b>"}, {}},
  };
  auto* page = open();
  ASSERT_TRUE(waitFor(QStringLiteral("Put skew reverts after a spike")));
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    // A new id for each record, so every round asks the console for a study not opened before.
    const std::string id = "case-" + std::to_string(i++);
    world_.desk.studies[id] = Json::parse(c.record);
    page->open(id);
    ASSERT_TRUE(waitFor(QStringLiteral("Run it again")));
    for (const char* t : c.shows) EXPECT_TRUE(shows(root_.get(), QString::fromUtf8(t))) << t;
    for (const char* t : c.hides) EXPECT_FALSE(shows(root_.get(), QString::fromUtf8(t))) << t;
    if (std::string(c.record).find("results") != std::string::npos) {
      // The empty in_sample and the absent held-back text each read "Not stated.", which makes
      // exactly two.
      EXPECT_EQ(tn::testing::shownTexts(root_.get()).count(QStringLiteral("Not stated.")), 2);
    }
    // Back to the registry between rounds. "Run it again" is in every study, so the wait for it
    // would otherwise be met by the study still on screen.
    tn::testing::press(tn::testing::button(root_.get(), QStringLiteral("All studies")));
    ASSERT_TRUE(waitFor(QStringLiteral("How to read this page")));
  }

  // A result row without its held-back figure shows a dash; three runs list the newest first.
  world_.desk.studies["rows"] = Json::parse(R"({"title":"t","results":{"rows":[{"label":"Win rate","in_sample":"55%"}]},
      "history":[{"run_at":"2025-01-01"},{"run_at":"2025-02-01"},{"run_at":"2025-03-01"}]})");
  page->open("rows");
  ASSERT_TRUE(waitFor(QStringLiteral("How the numbers moved, run by run")));
  ResearchTable* results = tn::testing::firstOf<ResearchTable>(root_.get());
  ASSERT_NE(results, nullptr);
  ASSERT_EQ(results->data().rows.size(), 1u);
  // Cell 2 is the held-back figure, after the label and the in-sample one. The record lacks it,
  // and the table still keeps a cell there.
  EXPECT_EQ(rText(results->data().rows[0][2]), "\u2014");
  const QStringList texts = tn::testing::shownTexts(root_.get());
  EXPECT_LT(texts.indexOf(QStringLiteral("1 Mar 2025")), texts.indexOf(QStringLiteral("1 Feb 2025")));
  EXPECT_LT(texts.indexOf(QStringLiteral("1 Feb 2025")), texts.indexOf(QStringLiteral("1 Jan 2025")));
  EXPECT_GE(texts.indexOf(QStringLiteral("1 Jan 2025")), 0);
}

// A long registry shows its first cards at once and builds the rest as the page nears their place.
TEST_F(ResearchPage, ALongRegistryBuildsItsCardsAsThePageScrolls) {
  Json& list = world_.desk.bodies["research"]["studies"];
  // A copy, because the next line empties the list that holds it.
  const Json first = list[0];
  list = Json::array();
  for (int i = 0; i < 60; ++i) {
    // Every study starts as the full first record, with just id and title changed, so all sixty
    // draw as ordinary cards.
    Json s = first;
    s["id"] = "s" + std::to_string(i);
    s["title"] = "Study " + std::to_string(i);
    list.push_back(std::move(s));
  }
  auto* page = open(1280, 900);
  ASSERT_TRUE(waitFor(QStringLiteral("Study 0")));
  settle(50);
  const int atFirst = cards();
  EXPECT_GE(atFirst, 8);
  EXPECT_LT(atFirst, 60);
  EXPECT_FALSE(shows(root_.get(), QStringLiteral("Study 59")));
  ASSERT_TRUE(spinUntil([&] {
    // The end is asked for again on each pass, since cards built on the way can push it further
    // down and one jump might not reach the last.
    QScrollBar* bar = page->page()->verticalScrollBar();
    bar->setValue(bar->maximum());
    return cards() == 60;
  }, 10000));
  EXPECT_TRUE(shows(root_.get(), QStringLiteral("Study 59")));
  // The counts and the empty-group line read the whole registry, built or not.
  page->setFilter(ResearchFilter::ideas);
  // All sixty are copies of one record that is not an idea, so the group is empty.
  EXPECT_TRUE(shows(root_.get(), QStringLiteral("No studies in this group yet.")));
}

TEST_F(ResearchPage, NotForUsersOutsideTheInternalFirm) {
  // Replaces the user that SetUp signed in, before the page is built.
  app_->setMe(internalUser(false));
  open();
  settle(300);
  EXPECT_TRUE(shows(root_.get(), QStringLiteral("This screen is not available.")));
}

}  // namespace
}  // namespace tn::fenwold
