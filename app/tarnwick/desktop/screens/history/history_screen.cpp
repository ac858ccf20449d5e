/*
 * Shows one contract of a recording through time, with a picker, chips for the series and a chart
 * for each chosen one. A table comes either from a folder, read on a worker thread by open, or
 * from the current dataset through openFile; both hand it to take, which also picks a contract.
 * The members hold all the state: every action changes them and then calls rebuild, which makes
 * the widgets anew. open and openFile share the opening_ counter, so a late read cannot replace a
 * newer choice.
 */
#include "desktop/screens/history/history_screen.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPromise>
#include <QVBoxLayout>
#include <QtConcurrent>
#include <algorithm>
#include <cmath>

#include "app/screen_frame.h"
#include "desktop/app/desk_charts.h"
#include "desktop/app/desk_files.h"
#include "desktop/app/desk_kit.h"
#include "desktop/app/failure_text.h"
#include "desktop/app/state.h"
#include "desktop/screens/history/desk_chip.h"
#include "platform/export.h"
#include "tn_api/context_future.h"
#include "tn_data/parquet/reader.h"
#include "tn_data/parquet/writer.h"
#include "tn_design_system/indicators.h"
#include "tn_design_system/page.h"
#include "tn_design_system/select.h"
#include "tn_design_system/tokens.h"
#include "tn_design_system/wrap_layout.h"

namespace tn::desk {

// The order here is the order of the chips and of the charts. Each key is both the recording's
// column name and the entry kept in shown_.
const HistorySeries kHistorySeries[13] = {
    {"mid", "Mid price"}, {"iv", "Implied volatility"}, {"spot", "Underlying"}, {"delta", "Delta"},
    {"gamma", "Gamma"},   {"vega", "Vega"},             {"theta", "Theta"},     {"charm", "Charm"},
    {"vanna", "Vanna"},   {"volga", "Vomma"},           {"speed", "Speed"},     {"zomma", "Zomma"},
    {"color", "Color"}};

namespace {

std::filesystem::path recordingsRoot() {
  return deskPath("recordings");
}

std::string messageOf(std::exception_ptr e) {
  return failureText(e, "The recording could not be read.");
}

// Runs on a worker thread, so it touches no widget. What it throws is held by the future and
// surfaces in open, at f.result().
std::shared_ptr<const recording::RecordingTable> readChecked(const std::filesystem::path& folder) {
  auto t = std::make_shared<recording::RecordingTable>(recording::readRecording(folder));
  if (t->columnIndex("contract") == recording::RecordingTable::npos)
    throw std::runtime_error("This recording has no contract column.");
  return t;
}

QString folderName(const std::filesystem::path& folder) {
  std::filesystem::path p = folder;
  // A path that ends in a slash has an empty filename, so "recordings/abc/" steps up to its parent
  // path and still gives "abc".
  if (p.filename().empty()) p = p.parent_path();
  return QString::fromStdString(p.filename().string());
}

// Numbers and strings pass through to the export; every other kind of value becomes
// std::monostate.
PqIn cellOf(const recording::RecordingTable& t, std::size_t row, std::size_t col) {
  const PqValue v = t.value(row, col);
  if (const double* d = std::get_if<double>(&v)) return *d;
  if (const std::string* s = std::get_if<std::string>(&v)) return *s;
  return std::monostate{};
}

}  // namespace

std::vector<recording::Recording> recordings(const AppState&) {
  try {
    return recording::recordings(recordingsRoot());
  } catch (const std::exception&) {
    return {};  // no desk folder: nothing recorded
  }
}

// Unlike recordings above, this catches nothing, so a failure reaches the caller. The symbol is
// looked up in its deskFileName form.
std::vector<recording::EarlierDay> previousDays(const AppState&, std::string_view symbol, Time now) {
  return recording::previousDays(recordingsRoot(), deskFileName(symbol), now);
}

recording::IvHistory ivHistory(const AppState&, std::string_view symbol) {
  return recording::ivHistory(recordingsRoot(), deskFileName(symbol));
}

HistoryScreen::HistoryScreen(tn::app::ScreenContext ctx, QWidget* parent) : QWidget(parent), ctx_(std::move(ctx)) {
  setObjectName(QStringLiteral("tnDeskHistory"));
  page_ = tn::app::hostPage(this);
  // page_ has to be set before the first rebuild, which fills it.
  tn::app::subscribeRebuild(&ctx_.desk, this);
  rebuild();
}

std::vector<std::string> HistoryScreen::contracts() const {
  std::vector<std::string> out;
  if (!table_) return out;
  const std::size_t c = table_->columnIndex("contract");
  if (c == recording::RecordingTable::npos) return out;
  // The set removes repeats and sorts, so the list and the contract that take picks from it do not
  // depend on row order.
  std::set<std::string> seen;
  for (std::size_t r = 0; r < table_->rowCount(); ++r) seen.insert(table_->cellText(r, c));
  return {seen.begin(), seen.end()};
}

// The rows of the chosen contract in table order. It is empty without a table or a choice, and
// children then shows neither the export button nor the charts.
std::vector<std::size_t> HistoryScreen::contractRows() const {
  std::vector<std::size_t> out;
  if (!table_ || !contract_) return out;
  const std::size_t c = table_->columnIndex("contract");
  if (c == recording::RecordingTable::npos) return out;
  for (std::size_t r = 0; r < table_->rowCount(); ++r)
    if (table_->cellText(r, c) == *contract_) out.push_back(r);
  return out;
}

void HistoryScreen::take(std::shared_ptr<const recording::RecordingTable> table,
                         std::optional<std::filesystem::path> folder) {
  folder_ = std::move(folder);
  // Has to come before contracts(), which reads table_.
  table_ = std::move(table);
  const std::vector<std::string> all = contracts();
  // Starts on the middle name of the sorted list: index 2 of five names, and also index 2 of four.
  contract_ = all.empty() ? std::nullopt : std::optional<std::string>(all[all.size() / 2]);
  error_.reset();
}

// Shows the busy line at once and reads in the background. The returned future finishes for a
// failed or superseded read as well and carries no error; a failure shows up in error_ instead.
QFuture<void> HistoryScreen::open(std::filesystem::path folder) {
  auto done = std::make_shared<QPromise<void>>();
  done->start();
  // Each open takes a number. If a second starts while the first is reading, opening_ is 2 when
  // number 1 arrives, and that result is ignored.
  const int mine = ++opening_;
  // Stays 0 when the folder is not among the listed recordings; the count only feeds the busy
  // text.
  int frames = 0;
  for (const recording::Recording& r : recordings(ctx_.desk))
    if (r.folder == folder) frames = r.files;
  busy_ = QStringLiteral("Reading ") + QString::number(frames) +
          (frames == 1 ? QStringLiteral(" frame…") : QStringLiteral(" frames…"));
  rebuild();
  QPointer<HistoryScreen> self(this);
  // The worker gets its own copy of the path and nothing of the screen, which may be gone before
  // the read ends.
  QtConcurrent::run([folder] { return readChecked(folder); }) |
      tn::then(this, [self, mine, folder, done](QFuture<std::shared_ptr<const recording::RecordingTable>> f) {
        if (self && mine == self->opening_) {
          self->busy_.clear();
          try {
            // f.result() rethrows the worker's exception, so it has to be inside the try. It
            // throws before take runs, so the earlier table and contract stay on show beside the
            // error.
            self->take(f.result(), folder);
          } catch (...) {
            self->error_ = QString::fromStdString(messageOf(std::current_exception()));
          }
          self->rebuild();
        }
        done->finish();
      });
  return done->future();
}

void HistoryScreen::openFile() {
  const std::shared_ptr<Dataset> ds = ctx_.desk.current();
  // With no dataset, or one without computed series, nothing changes, not even the error note.
  if (!ds || ds->series().empty()) return;
  try {
    // The recorder's own columns through its own writer, read back as a recording file is.
    const auto bytes = writeParquetColumns(recording::chainTable(*ds, ds->loadTime(), recording::RowMode::history),
                                           "Tarnwick Desktop, powered by Fenwold");
    auto t = std::make_shared<recording::RecordingTable>();
    t->append(readParquet(bytes));
    // Comes after the conversion has succeeded, so a failed attempt leaves a running open valid.
    ++opening_;  // an open still running is no longer wanted
    busy_.clear();
    // No folder goes with this table, so the picker goes back to its hint.
    take(std::move(t), std::nullopt);
  } catch (const std::exception& e) {
    error_ = QString::fromUtf8(e.what());
  }
  rebuild();
}

void HistoryScreen::choose(std::string contract) {
  // Taken without a check; a name that is not in the table gives no rows, and the screen says so.
  contract_ = std::move(contract);
  rebuild();
}

void HistoryScreen::toggle(const std::string& key) {
  // erase returns how many keys it removed; 0 means the series was not shown, so it is added.
  if (!shown_.erase(key)) shown_.insert(key);
  rebuild();
}

void HistoryScreen::rebuild() { page_->setChildren(children()); }

// Builds the page from top to bottom out of the current members: heading, notes, busy line,
// controls, chips, then charts or a hint.
std::vector<QWidget*> HistoryScreen::children() {
  std::vector<QWidget*> out;
  // The callbacks below hold this guarded pointer, which turns null with the screen, so a late one
  // does nothing.
  QPointer<HistoryScreen> self(this);
  auto* head = new QWidget;
  auto* hl = new QVBoxLayout(head);
  hl->setContentsMargins(0, 0, 0, 0);
  hl->setSpacing(6);
  hl->addWidget(new Label(QStringLiteral("Option History"),
                          [](const TnTokens& k) { return k.text(20, {.color = k.ink, .w = 600}); }));
  hl->addWidget(new Label(QStringLiteral("Every contract's price, implied volatility and Greeks through time, from "
                                         "your own recordings and files. Recordings are made on the Data screen "
                                         "while a live feed runs."),
                          [](const TnTokens& k) { return k.text(13, {.color = k.ink2}); }));
  out.push_back(head);
  if (error_) out.push_back(Note(*error_, "bad"));
  // Frames left out of the recording's history (out of time order): said, never silently joined or dropped.
  if (table_ && !table_->leftOut().empty())
    out.push_back(Note(QString::fromStdString(table_->summary()), "warn"));
  if (!busy_.isEmpty()) {
    auto* row = new QWidget;
    auto* rl = new QHBoxLayout(row);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->setSpacing(8);
    rl->addWidget(new TnSpinner({.size = 14}));
    rl->addWidget(new Label(busy_, [](const TnTokens& k) { return k.text(12.5, {.color = k.ink2}); }, false), 1);
    out.push_back(row);
  }

  // The controls.
  auto* controls = new QWidget;
  auto* wrap = new TnWrap(controls, 12, 12, TnWrap::RunAlign::start);
  // Listed again on every rebuild, so a recording made since the last one appears in the picker.
  const std::vector<recording::Recording> all = recordings(ctx_.desk);
  std::vector<std::pair<QString, QString>> items;
  // The hint is the first item while nothing is chosen; choosing it opens nothing.
  if (!folder_)
    items.push_back({QString(), all.empty() ? QStringLiteral("No recordings yet") : QStringLiteral("Choose a recording")});
  for (const recording::Recording& r : all)
    items.push_back({QString::fromStdString(r.folder.string()),
                     folderName(r.folder) + QString::fromUtf8(" \xC2\xB7 ") + QString::number(r.files) +
                         (r.files == 1 ? QStringLiteral(" frame") : QStringLiteral(" frames"))});
  auto* pick = new TnSelect<QString>(
      {.items = items,
       .value = folder_ ? QString::fromStdString(folder_->string()) : QString(),
       .onChanged =
           [self](const QString& path) {
             // The hint item has an empty path and is filtered out here.
             if (self && !path.isEmpty()) self->open(std::filesystem::path(path.toStdString()));
           },
       .width = 360.0});
  pick->setAccessibleName(QStringLiteral("Recording"));
  wrap->addWidget(pick);
  const auto current = ctx_.desk.current();
  auto* use = Btn(QStringLiteral("Use the current data"), current ? std::function<void()>([self] {
    if (self) self->openFile();
  })
                                                                   : std::function<void()>());
  use->setAccessibleName(QStringLiteral("Use the current data"));
  wrap->addWidget(use);
  // Found once per rebuild and used for both the export button and the charts.
  const std::vector<std::size_t> rows = contractRows();
  if (table_) {
    std::vector<std::pair<QString, QString>> names;
    for (const std::string& c : contracts()) names.push_back({QString::fromStdString(c), QString::fromStdString(c)});
    auto* which = new TnSelect<QString>({.items = names,
                                         .value = QString::fromStdString(contract_.value_or("")),
                                         .onChanged =
                                             [self](const QString& c) {
                                               if (self) self->choose(c.toStdString());
                                             },
                                         .mono = true});
    which->setAccessibleName(QStringLiteral("Contract"));
    wrap->addWidget(which);
  }
  if (!rows.empty()) {
    auto* exportButton = Btn(QStringLiteral("Export…"), [self] {
      // Checked again at the press, since the callback reads the members as they are then and not
      // as they were when the button was built.
      if (!self || !self->table_ || !self->contract_) return;
      const recording::RecordingTable& t = *self->table_;
      std::vector<std::vector<PqIn>> cells;
      for (std::size_t r : self->contractRows()) {
        std::vector<PqIn> row;
        // Every column of the recording is exported, whichever chips are selected.
        for (std::size_t c = 0; c < t.columns().size(); ++c) row.push_back(cellOf(t, r, c));
        cells.push_back(std::move(row));
      }
      tn::app::exportTable(self, "tarnwick-history-" + *self->contract_, t.columns(), std::move(cells));
    });
    exportButton->setAccessibleName(QStringLiteral("Export…"));
    wrap->addWidget(exportButton);
  }
  out.push_back(controls);

  // The chips.
  auto* chips = new QWidget;
  auto* cw = new TnWrap(chips, 8, 8, TnWrap::RunAlign::start);
  for (const HistorySeries& s : kHistorySeries) {
    const std::string key = s.key;
    // The key is copied into the callback, which runs long after this loop has ended.
    cw->addWidget(new DeskChip(QString::fromUtf8(s.label), shown_.contains(key), [self, key] {
      if (self) self->toggle(key);
    }));
  }
  out.push_back(chips);

  // The charts.
  if (!rows.empty()) {
    const recording::RecordingTable& t = *table_;
    const std::size_t ts = t.columnIndex("ts");
    auto* charts = new QWidget;
    auto* gw = new TnWrap(charts, 16, 16, TnWrap::RunAlign::start);
    for (const HistorySeries& s : kHistorySeries) {
      const std::size_t col = t.columnIndex(s.key);
      // A recording may lack a series: its chip can still be selected, but no chart appears for
      // it.
      if (!shown_.contains(s.key) || col == recording::RecordingTable::npos) continue;
      Series line{QString::fromUtf8(s.label), {}, {}, std::nullopt, 1.6, rows.size() < 40};
      line.x.reserve(rows.size());
      line.y.reserve(rows.size());
      for (std::size_t r : rows) {
        double x = 0;
        if (ts != recording::RecordingTable::npos)
          if (auto at = parseIso(t.cellText(r, ts)))
            x = static_cast<double>(
                std::chrono::duration_cast<std::chrono::milliseconds>(at->time_since_epoch()).count());
        line.x.push_back(x);
        line.y.push_back(t.number(r, col));
      }
      QWidget* card = CardBox(LineChart({std::move(line)}, std::string_view(s.key) == "iv", 200),
                              QString::fromUtf8(s.label));
      card->setFixedWidth(520);
      gw->addWidget(card);
    }
    out.push_back(charts);
  } else {
    // No rows has two causes, told apart by whether a table is loaded.
    out.push_back(new Label(table_ ? QStringLiteral("No rows for this contract.")
                                   : QStringLiteral("Choose a recording or use the current data."),
                            [](const TnTokens& k) { return k.text(12.5, {.color = k.ink3}); }));
  }
  return out;
}

}  // namespace tn::desk
