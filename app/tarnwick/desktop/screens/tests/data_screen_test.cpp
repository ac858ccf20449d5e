// The data screen: loads with the options dialog, samples, the folder watch and the loaded list, against the
// real engine and the in-process platform services.
#include "desktop/screens/data/data_screen.h"

#include <QDir>
#include <QFile>
#include <QVBoxLayout>
#include <filesystem>

#include "data_screen_fixture.h"
#include "desktop/screens/about/about_screen.h"
#include "desktop/screens/data/options_dialog.h"
#include "http_double.h"
#include "tn_core/time.h"
#include "tn_design_system/select.h"

namespace tn::testing {
namespace {

// A chain without the underlying's price: the loader asks for it.
const QByteArray kNeedsSpot = "underlying,strike,type,price,T\nSPY,100,call,7,0.5\nSPY,110,put,12,0.5\n";
const QByteArray kComplete = "underlying,strike,type,price,T,S\nSPY,100,call,7,0.5,100\nSPY,110,put,12,0.5,100\n";

TEST(LoadOptionsDialog, ContinueKeepsWhatDoesNotRead) {
  LoadOptions old;
  old.rate = 0.03;
  old.underlyingPrices = {{"QQQ", 400}};
  old.valuationTime = parseIso("2026-01-02T10:00:00Z");
  old.mapping = {{"strike", "K"}};
  struct Case {
    const char* name;
    desk::OptionsAnswers a;
    double rate;
    std::map<std::string, double, std::less<>> prices;
    std::string time;
  } cases[] = {
      {"all read", {"0.05", "2026-03-04T05:06", {{"SPY", " 512.5 "}}, {{"strike", "K"}}}, 0.05,
       {{"QQQ", 400}, {"SPY", 512.5}}, "2026-03-04T05:06:00Z"},
      {"blank and bad", {"", "tomorrow", {{"SPY", ""}, {"IWM", "abc"}}, {}}, 0.03, {{"QQQ", 400}},
       "2026-01-02T10:00:00Z"},
  };
  for (const Case& c : cases) {
    const LoadOptions got = desk::continuedOptions(old, c.a);
    EXPECT_DOUBLE_EQ(got.rate, c.rate) << c.name;
    EXPECT_EQ(got.underlyingPrices, c.prices) << c.name;
    EXPECT_EQ(isoUtc(*got.valuationTime), c.time) << c.name;
    EXPECT_EQ(got.mapping, c.a.mapping) << c.name << ": the mapping is the dialog's copy";
  }
}

TEST(SampleOptions, DefaultsAndJobOptions) {
  const LoadOptions bare = desk::sampleOptions(Json::parse(R"({"name":"x.csv","title":"X"})"));
  EXPECT_DOUBLE_EQ(bare.rate, 0.04);
  EXPECT_TRUE(bare.yields.empty());
  EXPECT_EQ(isoUtc(*bare.valuationTime), "2026-12-01T20:45:00Z");
  const LoadOptions full = desk::sampleOptions(Json::parse(
      R"({"name":"x","job_options":{"rate":0.05,"yields":{"SPY":0.013},"underlying_prices":{"SPY":601.5}}})"));
  EXPECT_DOUBLE_EQ(full.rate, 0.05);
  EXPECT_DOUBLE_EQ(full.yields.at("SPY"), 0.013);
  EXPECT_DOUBLE_EQ(full.underlyingPrices.at("SPY"), 601.5);
}

TEST_F(DataScreenTest, ASampleLoadsComputesAndIsListed) {
  DataScreen& s = open();
  shot("desk-data-fresh");
  ASSERT_FALSE(s.samples().empty());
  for (const Json& e : s.samples()) EXPECT_NE(e.at("name").get<std::string>(), desk::kUnlistedSample);
  EXPECT_TRUE(texts(&s).contains("Nothing loaded yet."));
  EXPECT_TRUE(texts(&s).contains("Everything runs on this machine with the embedded Tarnwick engine. Your files, "
                                 "keys and results never leave it."));

  const Json sample = s.samples().front();
  const QString name = QString::fromStdString(sample.at("name").get<std::string>());
  ASSERT_TRUE(waitFor(s.openSample(sample)));
  EXPECT_TRUE(s.busy().isEmpty());
  EXPECT_FALSE(s.error()) << s.error()->toStdString();
  auto ds = app_->desk().current();
  ASSERT_NE(ds, nullptr);
  EXPECT_EQ(QString::fromStdString(ds->name()), name);
  EXPECT_EQ(ds->source(), "sample");
  EXPECT_TRUE(ds->synthetic());
  EXPECT_FALSE(ds->series().empty());
  const QStringList t = toasts();
  ASSERT_EQ(t.size(), 1);
  EXPECT_TRUE(t[0].startsWith(name + ": ")) << t[0].toStdString();
  EXPECT_TRUE(t[0].endsWith(" ms. Certificate recorded.")) << t[0].toStdString();
  EXPECT_TRUE(t[0].contains(" solved in "));
  const QStringList shown = texts(&s);
  EXPECT_FALSE(shown.contains("Nothing loaded yet."));
  EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](const QString& x) {
    return x.contains(" contracts \xC2\xB7 ") && x.endsWith(" \xC2\xB7 sample \xC2\xB7 synthetic");
  }));
  shot("desk-data-loaded");

  // The same name and source replaces the dataset instead of adding a second.
  ASSERT_TRUE(waitFor(s.openSample(sample)));
  EXPECT_EQ(app_->desk().datasets().size(), 1u);
}

TEST_F(DataScreenTest, TheOptionsDialogAsksAtMostTwiceAndCancelEndsWithTheIssue) {
  DataScreen& s = open();
  const std::string issue = "Enter the underlying price for SPY (the file has none).";

  // Cancel: the issue's message, nothing added.
  QFuture<void> f = s.load("chain.csv", kNeedsSpot);
  ASSERT_TRUE(spinUntil([&] { return dialog() != nullptr; }));
  EXPECT_NE(fieldOf(dialog(), "Underlying price for SPY"), nullptr);
  EXPECT_EQ(fieldOf(dialog(), "Risk-free rate (continuous, e.g. 0.04)")->text(), "0.04");
  shot("desk-data-options");
  ASSERT_TRUE(press(dialog(), "Cancel"));
  ASSERT_TRUE(waitFor(f));
  EXPECT_EQ(s.error().value_or(""), QString::fromStdString(issue));
  EXPECT_TRUE(s.busy().isEmpty());
  EXPECT_TRUE(app_->desk().datasets().empty());

  // Two unusable answers: the third read's issue ends the load without a third dialog.
  int dialogs = 0;
  f = s.load("chain.csv", kNeedsSpot);
  while (!f.isFinished()) {
    if (!spinUntil([&] { return dialog() != nullptr || f.isFinished(); })) break;
    if (f.isFinished()) break;
    ++dialogs;
    fieldOf(dialog(), "Underlying price for SPY")->setText("not a price");
    ASSERT_TRUE(press(dialog(), "Continue"));
    spinUntil([&] { return dialog() == nullptr; });
  }
  ASSERT_TRUE(waitFor(f));
  EXPECT_EQ(dialogs, 2);
  EXPECT_EQ(s.error().value_or(""), QString::fromStdString(issue));
  EXPECT_TRUE(app_->desk().datasets().empty());

  // A usable answer loads and computes the chain.
  f = s.load("chain.csv", kNeedsSpot);
  ASSERT_TRUE(spinUntil([&] { return dialog() != nullptr; }));
  fieldOf(dialog(), "Underlying price for SPY")->setText("105");
  ASSERT_TRUE(press(dialog(), "Continue"));
  ASSERT_TRUE(waitFor(f));
  EXPECT_FALSE(s.error());
  ASSERT_EQ(app_->desk().datasets().size(), 1u);
  EXPECT_EQ(app_->desk().current()->quotes().size(), 2u);
  EXPECT_DOUBLE_EQ(app_->desk().current()->quotes()[0].spot, 105);
}

// The column-mapping selects are controlled views: each shows the column chosen from its menu.
TEST_F(DataScreenTest, TheMappingSelectsShowTheChosenColumn) {
  DataScreen& s = open();
  QFuture<void> f = s.load("chain.csv", kNeedsSpot);
  ASSERT_TRUE(spinUntil([&] { return dialog() != nullptr; }));
  const auto select = [&](const QString& name) -> TnSelect<QString>* {
    for (QWidget* w : dialog()->findChildren<QWidget*>())
      if (auto* c = dynamic_cast<TnSelect<QString>*>(w); c != nullptr && c->accessibleName() == name)
        return c;
    return nullptr;
  };
  // Rows: "recognised automatically", then the header in file order.
  const struct {
    const char* field;
    int row;
    const char* shown;
  } cases[] = {{"right", 3, "type"}, {"strike", 2, "strike"}, {"right", 0, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " row " + std::to_string(c.row));
    TnSelect<QString>* sel = select(c.field);
    ASSERT_NE(sel, nullptr);
    tnt::choose(sel, c.row);
    EXPECT_EQ(sel->props().value, QString::fromLatin1(c.shown));
  }
  EXPECT_EQ(select("strike")->props().value, "strike") << "a choice leaves the other selects as they were";
  ASSERT_TRUE(press(dialog(), "Cancel"));
  ASSERT_TRUE(waitFor(f));
}

TEST_F(DataScreenTest, AReaderFailureIsShownAndAddsNothing) {
  DataScreen& s = open();
  ASSERT_TRUE(waitFor(s.load("broken.json", "{\"data\": 3}")));
  EXPECT_EQ(s.error().value_or(""), "This JSON file holds no list of rows.");
  EXPECT_TRUE(app_->desk().datasets().empty());
  shot("desk-data-error");
}

// A stray quote ends the read part-way: the rows before it load, and the screen says the rest was not read
// instead of showing the first rows as if they were the whole file.
TEST_F(DataScreenTest, AFileReadPartWaySaysHowManyLinesWereNotRead) {
  DataScreen& s = open();
  ASSERT_TRUE(waitFor(s.load("stray.csv",
                             "underlying,strike,type,price,T,S\nSPY,100,call,7,0.5,100\n"
                             "\"SPY,105,call,4,0.5,100\nSPY,110,put,12,0.5,100\n"
                             "SPY,95,put,2,0.5,100\n")));
  ASSERT_EQ(app_->desk().datasets().size(), 1u);
  EXPECT_EQ(app_->desk().current()->quotes().size(), 1u);
  EXPECT_EQ(s.error().value_or(""),
            "Row 2: a quoted cell is not closed; the rest of the file was not read. 3 lines not read.");
  const auto notes = s.findChildren<QWidget*>();
  EXPECT_TRUE(std::any_of(notes.begin(), notes.end(), [](QWidget* w) {
    return w->isVisible() && w->property("tnTone").toString() == "bad" &&
           w->accessibleName().endsWith("3 lines not read.");
  })) << "the note shows it";

  // Skipped rows alone are the loader's ordinary report, not an error; a whole file clears the note.
  ASSERT_TRUE(waitFor(s.load("skips.csv",
                             "underlying,strike,type,price,T,S\nSPY,abc,call,7,0.5,100\n"
                             "SPY,110,put,12,0.5,100\n")));
  EXPECT_FALSE(s.error()) << s.error()->toStdString();
  EXPECT_EQ(app_->desk().current()->quotes().size(), 1u);
}

TEST_F(DataScreenTest, AWatchedFolderReadsOnlyNewOrChangedQuoteFiles) {
  QTemporaryDir folder;
  auto write = [&](const QString& name, const QByteArray& bytes) {
    QFile f(folder.path() + "/" + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  };
  write("before.csv", kComplete);
  files_.folderAnswers.push_back(folder.path());
  DataScreen& s = open({.folderScan = std::chrono::milliseconds(5)});
  s.chooseFolder();
  ASSERT_TRUE(spinUntil([&] { return s.watching(); }));
  ASSERT_EQ(files_.folderTitles, std::vector<QString>{"Choose a folder to watch"});
  EXPECT_TRUE(texts(&s).contains("Watching " + folder.path()));

  // Present at the choice: not read. Other extensions: ignored.
  write("ignored.pq", kComplete);
  write("ignored.gz", kComplete);
  write("ignored.txt", kComplete);
  spinUntil([] { return false; }, 200);
  EXPECT_TRUE(app_->desk().datasets().empty());

  write("new.csv", kComplete);
  ASSERT_TRUE(spinUntil([&] { return app_->desk().datasets().size() == 1 && s.busy().isEmpty(); }));
  EXPECT_EQ(app_->desk().current()->name(), "new.csv");
  EXPECT_EQ(app_->desk().current()->source(), "folder");

  // A failing file is read once, then only again when it changes.
  write("bad.json", "[not json");
  ASSERT_TRUE(spinUntil([&] { return s.error().has_value(); }));
  EXPECT_TRUE(s.error()->startsWith("The file is not valid JSON")) << s.error()->toStdString();
  shot("desk-data-watching");
  EXPECT_EQ(app_->desk().datasets().size(), 1u);
  QFile::remove(folder.path() + "/bad.json");
  write("bad.json", "[{\"underlying\":\"SPY\",\"strike\":100,\"type\":\"call\",\"price\":7,\"T\":0.5,\"S\":100}]");
  QFile(folder.path() + "/bad.json")
      .setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime);
  ASSERT_TRUE(spinUntil([&] { return app_->desk().datasets().size() == 2 && s.busy().isEmpty(); }));
  EXPECT_EQ(app_->desk().current()->name(), "bad.json");

  // The watch is the desk's: closing the screen does not end it, and a file dropped later is read.
  delete screen_;
  screen_ = nullptr;
  write("after.csv", kComplete);
  ASSERT_TRUE(spinUntil([&] { return app_->desk().datasets().size() == 3; }));
  EXPECT_EQ(app_->desk().current()->name(), "after.csv");
  auto& loads = desk::DeskLoads::of({*app_, app_->desk(), services_, app_->config(), "desk-data", {}});
  EXPECT_TRUE(loads.watching());
  EXPECT_EQ(loads.watchedFolder().value_or(""), folder.path());
}

TEST_F(DataScreenTest, AboutNamesTheLocalEngineItsCpuPathAndTheDataFolder) {
  open();
  const std::string want = "Engine " + app_->desk().version() + " \xC2\xB7 CPU path ";
  const QString line = desk::engineLine(app_->desk());
  ASSERT_TRUE(line.startsWith(QString::fromStdString(want))) << line.toStdString();
  EXPECT_GT(line.size(), static_cast<qsizetype>(QString::fromStdString(want).size())) << "the local engine names its path";
  // The name is the same on every processor, so the line says what it means (neon2x2 on x86-64 too).
  EXPECT_TRUE(line.endsWith(" (four-lane vector kernels)") || line.endsWith(" (one-lane kernels)"))
      << line.toStdString();
  delete screen_;
  screen_ = nullptr;
  auto* about = new desk::AboutScreen(
      app::ScreenContext{*app_, app_->desk(), services_, app_->config(), "desk-about", {}}, root_.get());
  root_->layout()->addWidget(about);
  const QStringList shown = texts(about);
  EXPECT_TRUE(shown.contains(line));
  EXPECT_TRUE(shown.contains(QString::fromStdString("Data folder: " + deskDir() + "/")));
  // The built-in support address is a placeholder that reaches no one, so no line offers it.
  ASSERT_TRUE(app::reservedMailbox(app_->config().supportAddress));
  for (const QString& t : shown) EXPECT_FALSE(t.startsWith("Support:")) << t.toStdString();
  shot("desk-about");
}

}  // namespace
}  // namespace tn::testing
