// Loads as a user meets them on the data screen: what became of every row of a broken file (the summary, the
// toast, the job), the mapping of the rate, yield and timestamp columns, files that hold no table, and loads,
// dialogs and failures that outlive the page they started on. Against the build's engine.
#include <QPlainTextEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QVariant>
#include <functional>

#include "data_screen_fixture.h"
#include "desktop/live/live_panel.h"
#include "tn_data/csv.h"
#include "tn_data/synthetic_chain.h"
#include "tn_design_system/select.h"
#include "tn_desk_io/quote_files.h"

namespace tn::testing {
namespace {

// AAPL and MSFT as a vendor's end-of-day export: 2 underlyings × 4 expiries × 26 strikes × call and put, 416
// rows, each with its own rate, dividend yield and timestamp.
const std::vector<Quote>& myChain() {
  static const std::vector<Quote> q = [] {
    ChainSpec spec;
    spec.valuation = *parseIso("2026-12-01T20:45:00Z");
    spec.r = 0.0431;
    spec.underlyings = {{"AAPL", 229.87, 0.0044, false, 5}, {"MSFT", 418.2, 0.0071, false, 10}};
    spec.expiryDays = {17, 45, 80, 136};
    spec.strikes = 26;
    return syntheticChain(spec);
  }();
  return q;
}

struct Headers {
  std::string rate = "rate", yield = "dividend_yield", ts = "timestamp";
};
using Edit = std::function<void(std::size_t row, std::vector<CellValue>& cells)>;
enum Col { kUnd, kExp, kStrike, kType, kBid, kAsk, kMark, kSpot, kRate, kYield, kTs };

// The chain as CSV; `edit` sees each data row (from 1) before it is written.
QByteArray chainCsv(const Headers& h = {}, const Edit& edit = {}) {
  std::vector<std::vector<CellValue>> rows;
  for (std::size_t i = 0; i < myChain().size(); ++i) {
    const Quote& q = myChain()[i];
    std::vector<CellValue> r{
        q.underlying, q.expiry, q.strike, std::string(q.call ? "C" : "P"),    *q.bid, *q.ask, q.price,
        q.spot,       q.r,      q.q,      std::string("2026-12-01T20:45:00Z")};
    if (edit) edit(i + 1, r);
    rows.push_back(std::move(r));
  }
  return QByteArray::fromStdString(writeCsv({"underlying", "expiry", "strike", "type", "bid", "ask", "mark",
                                             "underlying_price", h.rate, h.yield, h.ts},
                                            rows));
}

class DataLoadsTest : public DataScreenTest {
 protected:
  QWidget* summary() {
    for (QWidget* w : root_->findChildren<QWidget*>(QStringLiteral("tnLoadSummary")))
      if (w->isVisible()) return w;
    return nullptr;
  }
  QStringList notes() {
    QStringList out;
    for (QWidget* w : screen_->findChildren<QWidget*>())
      if (w->isVisible() && w->property("tnTone").toString() == "bad") out << w->accessibleName();
    return out;
  }
  TnSelect<QString>* select(const QString& name) {
    for (QWidget* w : dialog()->findChildren<QWidget*>())
      if (auto* c = dynamic_cast<TnSelect<QString>*>(w); c != nullptr && c->accessibleName() == name)
        return c;
    return nullptr;
  }
};

// Rows with text in number cells, negative bids and negative marks: each is left out with its reason, the
// summary counts the rows read, used and left out, and the toast and the job count the rows read.
TEST_F(DataLoadsTest, TheSummaryCountsEveryRowAndSaysWhyEachWasLeftOut) {
  const struct {
    const char* name;
    Edit edit;
    std::vector<std::string> reasons;
  } files[] = {
      {"text_in_numbers.csv",
       [](std::size_t row, std::vector<CellValue>& c) {
         if (row == 5) c[kStrike] = std::string("one-fifty");
         if (row == 77) c[kBid] = std::string("twelve");
         if (row == 150) c[kSpot] = std::string("USD227");
         if (row == 333) c[kMark] = std::string("#N/A");
       },
       {"Row 5: the strike \"one-fifty\" is not a number.", "Row 77: the bid \"twelve\" is not a number.",
        "Row 150: the underlying price \"USD227\" is not a number.",
        "Row 333: the price \"#N/A\" is not a number."}},
      {"negative_bids_and_marks.csv",
       [](std::size_t row, std::vector<CellValue>& c) {
         if (row == 10 || row == 20 || row == 30) c[kBid] = -0.05;
         if (row == 40 || row == 50 || row == 60) c[kMark] = -1.25;
       },
       {"Row 10: the bid is negative.", "Row 20: the bid is negative.", "Row 30: the bid is negative.",
        "Row 40: the price is negative.", "Row 50: the price is negative.",
        "Row 60: the price is negative."}},
  };
  DataScreen& s = open();
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    ASSERT_TRUE(waitFor(s.load(f.name, chainCsv({}, f.edit))));
    const std::size_t used = 416 - f.reasons.size();
    ASSERT_EQ(app_->desk().current()->quotes().size(), used);
    for (const Quote& q : app_->desk().current()->quotes())
      EXPECT_GE(q.price, 0) << "no negative mark was kept";
    EXPECT_TRUE(notes().isEmpty()) << "rows left out with reasons are a summary, not an error";

    QWidget* card = summary();
    ASSERT_NE(card, nullptr);
    const QString headline = QString::fromUtf8(f.name) + ": 416 rows read, " + QString::number(used) +
                             " used, " + QString::number(f.reasons.size()) + " left out.";
    EXPECT_EQ(card->accessibleName(), headline);
    const QStringList shown = texts(card);
    for (std::size_t i = 0; i < 3; ++i)
      EXPECT_TRUE(shown.contains(QString::fromStdString(f.reasons[i]))) << i;
    EXPECT_FALSE(shown.contains(QString::fromStdString(f.reasons[3]))) << "the first three only, until asked";
    const QString showAll = "Show all " + QString::number(f.reasons.size()) + " reasons";
    ASSERT_TRUE(press(card, showAll));
    auto* all = summary()->findChild<QPlainTextEdit*>(QStringLiteral("tnLoadReasons"));
    ASSERT_NE(all, nullptr);
    EXPECT_TRUE(all->isVisible());
    QStringList want;
    for (const std::string& r : f.reasons) want << QString::fromStdString(r);
    EXPECT_EQ(all->toPlainText(), want.join('\n'));
    if (std::string(f.name) == "text_in_numbers.csv") shot("desk-data-load-summary");
    ASSERT_TRUE(press(summary(), "Hide the reasons"));

    const std::shared_ptr<desk::DeskJob> job = app_->desk().jobs().front();
    EXPECT_EQ(job->datasetName, f.name);
    EXPECT_EQ(job->rows, 416) << "the job counts the rows read, not the quotes loaded";
    const QString toast = toasts().back();
    EXPECT_TRUE(toast.startsWith(QString::fromUtf8(f.name) + ": " + QString::number(job->solved) +
                                 " of 416 solved in "))
        << toast.toStdString();
    EXPECT_TRUE(
        toast.endsWith(" ms. " + QString::number(f.reasons.size()) + " rows left out. Certificate recorded."))
        << toast.toStdString();
  }
}

// A file whose rate, yield and timestamp sit under headers no alias knows: the dialog maps them, and the rows
// then carry the file's own numbers, as the same file with the usual headers gives.
TEST_F(DataLoadsTest, TheDialogMapsRateYieldAndTimestamp) {
  DataScreen& s = open();
  const QByteArray usual = chainCsv();
  const std::vector<Quote> want = desk_io::readQuotes("usual.csv", usual.toStdString(), {});
  QFuture<void> f = s.load("my_chain.csv", chainCsv({"rf", "dy", "when"}));
  ASSERT_TRUE(spinUntil([&] { return dialog() != nullptr; }));
  EXPECT_TRUE(texts(dialog()).contains("The file has no timestamps. Set the valuation time."));
  const struct {
    const char* label;
    int row;  // "recognised automatically", then the header in file order
  } maps[] = {{"rate", 1 + kRate}, {"dividend yield", 1 + kYield}, {"timestamp", 1 + kTs}};
  for (const auto& m : maps) {
    TnSelect<QString>* sel = select(m.label);
    ASSERT_NE(sel, nullptr) << m.label;
    tnt::choose(sel, m.row);
  }
  EXPECT_EQ(select("timestamp")->props().value, "when");
  // Escape in an open drop-down closes the drop-down, not the dialog.
  QWidget* menu = select("rate")->openMenu();
  ASSERT_NE(menu, nullptr);
  spinUntil([] { return false; }, 50);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  spinUntil([] { return false; }, 50);
  EXPECT_EQ(select("rate")->menu(), nullptr);
  ASSERT_NE(dialog(), nullptr) << "the dialog stays open";
  EXPECT_FALSE(f.isFinished());
  ASSERT_TRUE(press(dialog(), "Continue"));
  ASSERT_TRUE(waitFor(f));
  EXPECT_FALSE(s.error()) << s.error()->toStdString();
  const auto& got = app_->desk().current()->quotes();
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i].r, want[i].r) << i;
    ASSERT_EQ(got[i].q, want[i].q) << i;
    ASSERT_EQ(got[i].T, want[i].T) << i << ": counted from the row's own timestamp";
  }
  EXPECT_EQ(got[0].r, 0.0431);
  EXPECT_EQ(got[0].q, 0.0044);
}

// With timestamps in the file, the valuation time the dialog offers (for rows without one) is the file's.
TEST_F(DataLoadsTest, TheOfferedValuationTimeIsTheFilesOwn) {
  DataScreen& s = open();
  // No underlying price: the loader asks for it, after reading every row's timestamp.
  QByteArray noSpot =
      chainCsv({}, [](std::size_t, std::vector<CellValue>& c) { c[kSpot] = std::monostate{}; });
  QFuture<void> f = s.load("no_spot.csv", noSpot);
  ASSERT_TRUE(spinUntil([&] { return dialog() != nullptr; }));
  EXPECT_EQ(fieldOf(dialog(), "Valuation time, UTC (when the file has no timestamps)")->text(),
            "2026-12-01T20:45");
  ASSERT_TRUE(press(dialog(), "Cancel"));
  ASSERT_TRUE(waitFor(f));
}

// Files that hold no table at all: each says what is wrong with it, with no dialog, and is filed as a failed
// job.
TEST_F(DataLoadsTest, FilesWithNoTableSayWhatIsWrongWithThem) {
  DataScreen& s = open();
  std::string noise(1 << 20, '\0');
  std::uint64_t x = 0x9E3779B97F4A7C15ULL;
  for (char& c : noise) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    c = static_cast<char>(x);
  }
  const struct {
    const char* name;
    QByteArray bytes;
    QString starts;
  } files[] = {
      {"empty.csv", "", "The file is empty: it holds no header and no rows."},
      {"header_only.csv", "underlying,expiry,strike,type,bid,ask\n",
       "The file has a header (underlying, expiry, "},
      {"random.csv", QByteArray::fromStdString(noise), "The file holds binary data, not text"},
      {"excel_de.csv", "underlying;expiry;strike;type;bid;ask\nAAPL;18.12.2026;227,5;C;12,35;12,55\n",
       "The file separates its columns with semicolons"},
  };
  QStringList seen;
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    ASSERT_TRUE(waitFor(s.load(f.name, f.bytes)));
    EXPECT_EQ(dialog(), nullptr) << "a mapping cannot help";
    ASSERT_TRUE(s.error());
    EXPECT_TRUE(s.error()->startsWith(f.starts)) << s.error()->toStdString();
    EXPECT_TRUE(notes().contains(*s.error()));
    EXPECT_FALSE(seen.contains(*s.error())) << "each file its own sentence";
    seen << *s.error();
    EXPECT_EQ(app_->desk().jobs().front()->datasetName, f.name);
    EXPECT_EQ(app_->desk().jobs().front()->status, "failed");
    EXPECT_EQ(app_->desk().jobs().front()->error.value_or(""), s.error()->toStdString());
  }
  EXPECT_TRUE(app_->desk().datasets().empty());
}

// The router deletes the page on every navigation: a load started there goes on, its outcome is shown when
// the user comes back, a dialog it needs waits for the screen, and the live panel is the same panel.
TEST_F(DataLoadsTest, ALoadOutlivesItsPage) {
  DataScreen& first = open();
  QPointer<tn::live::LivePanel> live = first.livePanel();
  QSignalSpy notices(&app_->desk(), &desk::AppState::notice);

  QFuture<void> f =
      first.load("text_in_numbers.csv", chainCsv({}, [](std::size_t row, std::vector<CellValue>& c) {
                   if (row == 5) c[kStrike] = std::string("one-fifty");
                 }));
  leave();
  ASSERT_TRUE(waitFor(f));
  ASSERT_NE(app_->desk().current(), nullptr);
  EXPECT_EQ(app_->desk().current()->name(), "text_in_numbers.csv");
  EXPECT_FALSE(app_->desk().current()->series().empty()) << "computed while the user was away";
  EXPECT_EQ(app_->desk().jobs().front()->status, "done");
  ASSERT_FALSE(notices.isEmpty());
  EXPECT_TRUE(notices.back()[0].toString().endsWith(" ms. 1 row left out. Certificate recorded."))
      << "the toast is a desk notice while no data screen is shown";
  ASSERT_NE(live, nullptr) << "the feed's panel lives on";
  DataScreen& back = comeBack();
  EXPECT_EQ(back.livePanel(), live.data());
  ASSERT_NE(summary(), nullptr);
  EXPECT_EQ(summary()->accessibleName(), "text_in_numbers.csv: 416 rows read, 415 used, 1 left out.");

  // A failure while away: shown on return, and in Desk jobs.
  f = back.load("bad.json", "[not json");
  leave();
  ASSERT_TRUE(waitFor(f));
  comeBack();
  ASSERT_TRUE(screen_->error());
  EXPECT_TRUE(screen_->error()->startsWith("The file is not valid JSON")) << screen_->error()->toStdString();
  EXPECT_TRUE(notes().contains(*screen_->error()));
  EXPECT_EQ(app_->desk().jobs().front()->datasetName, "bad.json");
  EXPECT_EQ(app_->desk().jobs().front()->status, "failed");

  // A load that needs answers while away (a file the watched folder read, say) waits for the screen, says so,
  // and asks when the user comes back. (Started with no screen shown: a load started on the screen may read a
  // small file before the page goes, and then asks at once, on the screen.)
  const QByteArray needsSpot = "underlying,strike,type,price,T\nSPY,100,call,7,0.5\nSPY,110,put,12,0.5\n";
  leave();
  f = desk::DeskLoads::of(context()).load("chain.csv", needsSpot, std::nullopt, QStringLiteral("folder"));
  const QString waits = "chain.csv needs a few details before it can be loaded: open Desk data to give them.";
  ASSERT_TRUE(spinUntil([&] {
    return std::any_of(notices.begin(), notices.end(),
                       [&](const QList<QVariant>& n) { return n[0] == waits; });
  })) <<
      [&] {
        std::string all = "busy \"" + desk::DeskLoads::of(context()).busy().toStdString() + "\" finished " +
                          std::to_string(f.isFinished()) + " error \"" +
                          desk::DeskLoads::of(context()).error().value_or("").toStdString() + "\" notices:";
        for (const auto& n : notices) all += " | " + n[0].toString().toStdString();
        return all;
      }();
  spinUntil([] { return false; }, 200);
  EXPECT_FALSE(f.isFinished());
  EXPECT_EQ(dialog(), nullptr) << "no dialog over another screen";
  comeBack();
  ASSERT_TRUE(spinUntil([&] { return dialog() != nullptr; }));
  fieldOf(dialog(), "Underlying price for SPY")->setText("105");
  ASSERT_TRUE(press(dialog(), "Continue"));
  ASSERT_TRUE(waitFor(f));
  EXPECT_EQ(app_->desk().current()->name(), "chain.csv");
  EXPECT_DOUBLE_EQ(app_->desk().current()->quotes()[0].spot, 105);
}

}  // namespace
}  // namespace tn::testing
