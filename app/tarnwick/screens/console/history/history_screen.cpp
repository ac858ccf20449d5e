/*
 * Runs two separate tools on one page: a query on a simulated market, and a form that sends the
 * user's own quotes. Both follow the same path: the typed text becomes a JSON request, the hosted
 * engine answers later, the answer becomes HistoryRows, and the widgets are rebuilt from the
 * stored members. Text inputs are built once and outlive these rebuilds, so a rebuild first takes
 * them out of the old panel. A busy flag in each tool lets one request run at a time and has to be
 * dropped on each way out.
 */
#include "screens/console/history/history_screen.h"

#include <QBoxLayout>
#include <QLayout>
#include <chrono>

#include "app/controller.h"
#include "app/stacks.h"
#include "platform/files.h"
#include "screens/console/common/console_text.h"
#include "screens/console/common/controls.h"
#include "screens/console/common/failure.h"
#include "screens/console/model/bench_request.h"
#include "screens/console/model/helpers.h"
#include "screens/console/model/table_parquet.h"
#include "screens/console/workbench/result_view.h"
#include "screens/console/workbench/wrap_text.h"
#include "tn_api/console_api.h"
#include "tn_api/context_future.h"
#include "tn_core/format.h"
#include "tn_core/modules.h"
#include "tn_design_system/button.h"
#include "tn_design_system/charts.h"
#include "tn_design_system/check.h"
#include "tn_design_system/columns.h"
#include "tn_design_system/field.h"
#include "tn_design_system/hover.h"
#include "tn_design_system/note.h"
#include "tn_design_system/page.h"
#include "tn_design_system/page_header.h"
#include "tn_design_system/panel.h"
#include "tn_design_system/segmented.h"
#include "tn_design_system/select.h"
#include "tn_design_system/toast.h"
#include "tn_design_system/tokens.h"
#include "tn_design_system/wrap_layout.h"

namespace tn::console {

namespace {

using app::column;

QWidget* labelled(const QString& label, QWidget* control) {
  return column({new TextLine(label, [](const TnTokens& t) { return t.text(12, {.color = t.ink2, .w = 500}); }), control}, 6);
}

QWidget* note(const std::string& text, TnTone tone) {
  auto* n = new TnNote({.text = q(text), .tone = tone});
  n->setAccessibleName(q(text));
  return n;
}

// Returns the same button, so it can wrap a constructor inside a list. The accessible name is
// copied from the label at the time of the call.
TnButton* named(TnButton* b) {
  b->setAccessibleName(b->props().label);
  return b;
}

QWidget* buttonRow(std::vector<QWidget*> buttons) {
  auto* w = new QWidget;
  auto* l = new QHBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(8);
  for (QWidget* b : buttons) l->addWidget(b);
  // The stretch takes the spare width, which keeps the buttons together at the left.
  l->addStretch(1);
  return w;
}

// The owner has to be an object that outlives the control, since a choice usually makes the owner
// rebuild the panel the control sits in.
template <class T>
TnSegmented<T>* segmented(std::vector<std::pair<T, QString>> options, T value, std::function<void(T)> set, QWidget* owner) {
  // The labels are copied first because the options are moved into the control on the next
  // statement.
  QStringList labels;
  for (const auto& o : options) labels << o.second;
  // Queued, not called directly: the setter rebuilds the panel that holds this control, which
  // would pull the control away while its own handler is still running. If the owner is destroyed
  // first, Qt drops the call.
  auto* s = new TnSegmented<T>({.options = std::move(options), .value = value, .onChanged = [set, owner](const T& v) {
                                  QMetaObject::invokeMethod(owner, [set, v] { set(v); }, Qt::QueuedConnection);
                                }});
  // Names are matched by position: the first hover child gets the first label, and so on. Hover
  // children beyond the number of labels keep the name they had.
  int i = 0;
  for (QWidget* w : s->template findChildren<QWidget*>())
    if (dynamic_cast<TnHover*>(w) && i < labels.size()) w->setAccessibleName(labels[i++]);
  return s;
}

void clear(QLayout* l) {
  app::clearLayout(l);
}

// Copies the series into the chart's own types, so the chart does not depend on the rows
// afterwards. The callers set percent for the iv column alone.
TnXYChart* chartOf(const std::vector<XYSeries>& series, double height, bool percent, bool time) {
  std::vector<TnXYSeries> out;
  for (const XYSeries& s : series) {
    TnXYSeries t{q(s.name), {}, s.dots, s.line};
    t.points.reserve(s.points.size());
    for (const XYPoint& p : s.points) t.points.emplace_back(p.x, p.y);
    out.push_back(std::move(t));
  }
  return new TnXYChart({.series = std::move(out), .height = height, .percent = percent, .time = time});
}

TableBlock tableOf(const HistoryRows& rows) {
  TableBlock t;
  t.columns = rows.columns;
  t.rows = rows.rows;
  // Limits the table only. The exports read the stored rows directly, so a result of 2,000 rows is
  // still written in full.
  t.limit = 500;
  return t;
}

// Falls back to an empty object when there is no sample, so the text box still starts with a JSON
// object that loadCsv can add rows to.
std::string exampleText() {
  const Json sample = sampleRequest("v1/history/compute");
  return sample.empty() ? "{}" : sample.dump(1);
}

}  // namespace

// The text box is made here once and filled before the first refresh, which gives it its parent
// and its place.
OwnQuotes::OwnQuotes(app::AppController& app, QWidget* parent) : QWidget(parent), app_(app) {
  area_ = new TnTextArea({.label = QStringLiteral("Request (JSON)"), .minLines = 8, .maxLines = 14});
  area_->setText(q(exampleText()));
  area_->setObjectName("tnHistoryOwnArea");
  body_ = new QVBoxLayout(this);
  body_->setContentsMargins(0, 0, 0, 0);
  refresh();
}

// Rebuilds everything but the text box from busy_, error_, summary_ and rows_, so it has to be
// called after any of these changes.
void OwnQuotes::refresh() {
  // A Qt child is destroyed with its parent, so the box leaves the old panel before that is
  // cleared; otherwise the typed text would go with it.
  area_->setParent(this);
  clear(body_);
  const bool hasRows = !rows_.rows.empty();
  std::vector<QWidget*> parts = {
      new WrapText("Send your own captured quotes over time (columns ts, contract, S, K, T, r, q, is_call or right, price, "
                   "and optionally style american or european) and get each contract's σ and sensitivities through time. "
                   "Nothing is stored.",
                   [](const TnTokens& t) { return t.text(12.5, {.color = t.ink2}); }),
      area_,
      buttonRow({named(new TnButton({.label = "Load synthetic example", .onPressed = [this] { loadExample(); }, .kind = TnButtonKind::ghost})),
                 named(new TnButton({.label = "Load rows from CSV", .onPressed = [this] { loadCsv(); }, .kind = TnButtonKind::ghost})),
                 named(new TnButton({.label = "Compute history", .onPressed = [this] { run(); }, .kind = TnButtonKind::primary, .busy = busy_})),
                 named(new TnButton({.label = "Export CSV",
                                     .onPressed = hasRows ? std::function<void()>([this] { exportCsv(); }) : nullptr,
                                     .kind = TnButtonKind::ghost}))})};
  // A new run clears the error but not the rows, so after a failed request this note stands above
  // the previous result.
  if (error_) parts.push_back(note(*error_, TnTone::bad));
  if (hasRows) {
    if (summary_) {
      auto* s = new TextLine(q(*summary_), [](const TnTokens& t) { return t.text(12.5, {.color = t.ink2}); });
      s->setAccessibleName(q(*summary_));
      parts.push_back(s);
    }
    const HistoryGroups groups = contractGroups(rows_);
    const std::size_t ts = rows_.column("ts");
    // The axis shows time only if there is a ts column and its first value is a string; a ts of 0,
    // 1, 2 is drawn as plain numbers. The index is tested first because a missing column gives one
    // past the end, and hasRows makes front() valid.
    const bool time = ts < rows_.columns.size() && rows_.rows.front()[ts].is_string();
    std::vector<QWidget*> charts;
    // One chart for each column that can be drawn, with a fixed group range of 0 to 6, whereas the
    // market query takes its range from chartedGroups.
    for (const std::string& c : ownChartColumns(rows_))
      charts.push_back(new TnPanel({.title = q(c), .child = chartOf(historySeries(rows_, groups, c, 0, 6, true, true), 190, c == "iv", time)}));
    if (!charts.empty()) parts.push_back(new TnGrid(charts, 420));
    parts.push_back(new DataTable2(tableOf(rows_)));
  }
  body_->addWidget(new TnPanel({.title = "From your own quotes", .subtitle = "POST /v1/history/compute", .child = column(parts, 12)}), 0,
                   Qt::AlignTop);
}

void OwnQuotes::loadExample() { area_->setText(q(exampleText())); }

// Turns the file's rows into columns and puts them in the request now in the text box, leaving its
// other keys as they are. A header of ts,K over the lines a,100 and b,105 gives a ts list of a, b
// and a K list of 100, 105.
void OwnQuotes::loadCsv() {
  app::pickFile(this, {"csv"}, "Load rows from CSV") |
      tn::then(this,
               [this](const std::optional<app::PickedFile>& f) {
                 // No file was picked, so the text stays.
                 if (!f) return;
                 // The box is read once the file has arrived, not at the click, so edits made in
                 // between are kept.
                 const std::optional<Json> request = parseJsonBounded(area_->text().toStdString());
                 if (!request || !request->is_object()) return;  // the text stays as the user left it
                 const CsvText csv = parseCsvText(QString::fromUtf8(f->bytes).toStdString());
                 Json rows = Json::object();
                 for (std::size_t c = 0; c < csv.header.size(); ++c) {
                   Json list = Json::array();
                   // A line shorter than the header is filled with nulls, which keeps all lists
                   // equally long: two cells under three headers give a null in the third list.
                   // Cells beyond the header are dropped, and of two columns with the same name
                   // the later one stays.
                   for (const auto& r : csv.rows) list.push_back(c < r.size() ? r[c] : Json());
                   rows[csv.header[c]] = std::move(list);
                 }
                 Json next = *request;
                 // Replaces any rows already in the request, such as those of the example; the two
                 // sets are not merged.
                 next["rows"] = std::move(rows);
                 area_->setText(q(next.dump(1)));
                 tnToast(this,
                         "Loaded " + q(tnInt(FmtValue(static_cast<double>(csv.rows.size())))) + " rows.",
                         TnTone::ok);
               }) |
      tn::onFailed(this, [this](const std::exception& e) { tnToast(this, failureQText(e), TnTone::bad); });
}

// Parses the text at once and sends it, then finishes in one of the two continuations. A parse
// error never reaches the engine.
void OwnQuotes::run() {
  if (busy_) return;
  busy_ = true;
  error_.reset();
  Json request;
  try {
    request = parseRequestText(area_->text().toStdString());
  } catch (const std::exception& e) {
    error_ = failureText(e);
    // Without this the guard at the top would turn away each later run.
    busy_ = false;
    refresh();
    return;
  }
  // Draws the busy button and removes the old error before the wait begins.
  refresh();
  app_.api().hosted("v1/history/compute", request) | tn::then(this, [this](const Json& a) {
    busy_ = false;
    // The engine may answer with CSV text in place of rows. That text goes straight to a file, and
    // the rows shown before stay on the page.
    if (const Json* csv = jFind(a, "csv"); csv && csv->is_string()) {
      refresh();
      app::saveBytes(this, "tarnwick-history.csv", QByteArray::fromStdString(csv->get<std::string>()),
                     "text/csv") |
          tn::then(this, [](const std::optional<QString>&) {}) |
          tn::onFailed(this,
                       [this](const std::exception& e) { tnToast(this, failureQText(e), TnTone::bad); });
      return;
    }
    try {
      // If the answer cannot be read, historyRows throws before the assignment and the previous
      // rows remain.
      rows_ = historyRows(a);
      summary_ = ownSummary(rows_, a);
    } catch (const std::exception& e) {
      error_ = failureText(e);
    }
    refresh();
  }) | tn::onFailed(this, [this](const std::exception& e) {
    error_ = failureText(e);
    busy_ = false;
    refresh();
  });
}

// Writes all stored rows, not just those the table shows. The check is repeated here because the
// method is public and can be called without the button.
void OwnQuotes::exportCsv() {
  if (rows_.rows.empty()) return;
  app::saveBytes(this, "tarnwick-history-own-quotes.csv",
                 QByteArray::fromStdString(toCsvText(rows_.columns, rows_.rows)), "text/csv") |
      tn::then(this, [](const std::optional<QString>&) {}) |
      tn::onFailed(this, [this](const std::exception& e) { tnToast(this, failureQText(e), TnTone::bad); });
}

// Order matters: the fields and both host layouts have to exist before the first refresh, which
// uses them without a null check.
HistoryScreen::HistoryScreen(app::AppController& app, QWidget* parent) : QWidget(parent), app_(app) {
  setObjectName("tnConsoleHistory");
  // These have to be spelled like the keys of historyFields, since a check box finds its state by
  // that key.
  for (const char* f : {"mid", "iv", "delta", "gamma", "vega", "theta"}) ticked_.insert(f);
  const Time now = systemNow();
  const std::pair<const char*, std::pair<const char*, int>> specs[] = {
      {"symbol", {"Symbol (synthetic)", 120}}, {"strike", {"Strike", 110}}, {"from", {"From", 130}},
      {"to", {"To", 130}},                     {"seed", {"Seed", 80}}};
  for (const auto& [key, spec] : specs) {
    auto* f = new TnField({.label = spec.first, .mono = true});
    f->setFixedWidth(spec.second);
    // The screen owns the fields, hidden, until refreshPanel places them. One that is not placed,
    // such as the strike in chain mode, still exists and can be read.
    f->setParent(this);
    f->hide();
    f->setAccessibleName(spec.first);
    fields_[key] = f;
  }
  fields_["symbol"]->setText("XYZ");
  fields_["strike"]->setText("150");
  fields_["seed"]->setText("7");
  // Going back 29 days makes a range of 30 dates with both ends counted: on 30 June it starts at 1
  // June.
  fields_["from"]->setText(q(isoDate(now - std::chrono::hours(24 * 29))));
  fields_["to"]->setText(q(isoDate(now)));

  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  const QString title = "Option History";
  auto* header = new TnPageHeader({.title = title, .eyebrow = "Module",
                                   .description = "Every contract's price, σ and sensitivities through time: query one contract or a "
                                                  "whole chain over a date range, chart any field, export CSV or Parquet."});
  header->setAccessibleName(title);
  auto* warn = note("Synthetic market. This shows a seeded simulated market computed by the engine; it is not market data. "
                    "For your own data, send your captured quotes in the section below: the engine computes each contract's "
                    "history and nothing is stored.",
                    TnTone::warn);
  // The panel and the results have a host each, so ticking a box redraws the controls without
  // rebuilding charts and table.
  auto* panelHost = new QWidget;
  panel_ = new QVBoxLayout(panelHost);
  panel_->setContentsMargins(0, 12, 0, 12);
  auto* resultsHost = new QWidget;
  results_ = new QVBoxLayout(resultsHost);
  results_->setContentsMargins(0, 0, 0, 0);
  results_->setSpacing(12);
  own_ = new OwnQuotes(app_);
  l->addWidget(new TnPage({header, warn, panelHost, resultsHost, own_}));
  refreshPanel();
  refreshResults();
}

// Affects the next query only. The results on screen follow shownChain_, which is set when an
// answer arrives.
void HistoryScreen::setChain(bool chain) {
  chain_ = chain;
  refreshPanel();
}
void HistoryScreen::setCall(bool call) {
  call_ = call;
  refreshPanel();
}
// The panel's controls show these values only when it is drawn again.
void HistoryScreen::setSteps(int steps) {
  steps_ = steps;
  refreshPanel();
}
// The charts do not change here: they follow charted_, taken from the last request that succeeded.
void HistoryScreen::setField(const std::string& key, bool on) {
  if (on)
    ticked_.insert(key);
  else
    ticked_.erase(key);
  refreshPanel();
}

// Passes the texts on as typed; historyRequest turns them into a request and throws on input it
// rejects. It uses at() because operator[] is not available on a const map.
HistoryQuery HistoryScreen::current() const {
  HistoryQuery h;
  h.chain = chain_;
  h.call = call_;
  h.symbol = fields_.at("symbol")->text().toStdString();
  h.strike = fields_.at("strike")->text().toStdString();
  h.seed = fields_.at("seed")->text().toStdString();
  h.from = fields_.at("from")->text().toStdString();
  h.to = fields_.at("to")->text().toStdString();
  h.steps = steps_;
  h.fields = ticked_;
  return h;
}

void HistoryScreen::refreshPanel() {
  // The fields go back to the screen before the old panel is cleared, so they keep their text and
  // are not destroyed with it.
  for (auto& [key, f] : fields_) f->setParent(this), f->hide();
  clear(panel_);
  auto* controls = new QWidget;
  auto* wrap = new TnWrap(controls, 12, 12, TnWrap::RunAlign::start);
  wrap->addWidget(labelled("Query by", segmented<bool>({{false, "Contract"}, {true, "Chain"}}, chain_, [this](bool v) { setChain(v); }, this)));
  wrap->addWidget(fields_["symbol"]);
  if (!chain_) wrap->addWidget(fields_["strike"]);
  wrap->addWidget(labelled("Right", segmented<bool>({{true, "Call"}, {false, "Put"}}, call_, [this](bool v) { setCall(v); }, this)));
  wrap->addWidget(fields_["from"]);
  wrap->addWidget(fields_["to"]);
  std::vector<std::pair<int, QString>> steps;
  for (const auto& [v, label] : historySteps()) steps.emplace_back(v, q(label));
  wrap->addWidget(new TnSelect<int>({.items = std::move(steps), .value = steps_,
                                     .onChanged = [this](const int& v) { setSteps(v); }, .label = QStringLiteral("Samples a day")}));
  wrap->addWidget(fields_["seed"]);
  // The fields were hidden explicitly above, and Qt keeps such a widget hidden even when its new
  // parent appears, so each one placed has to be shown again.
  for (const char* key : {"symbol", "from", "to", "seed"}) fields_[key]->show();
  fields_["strike"]->setVisible(!chain_);

  auto* checks = new QWidget;
  auto* cw = new TnWrap(checks, 14, 8, TnWrap::RunAlign::start);
  for (const HistoryField& f : historyFields()) {
    // Copied so that the handler holds its own key after the loop has moved on.
    const std::string key = f.key;
    auto* c = new TnCheck({.value = ticked_.count(key) > 0, .onChanged = [this, key](bool on) { setField(key, on); }, .label = q(f.label)});
    c->setAccessibleName(q(f.label));
    cw->addWidget(c);
  }
  std::vector<QWidget*> parts = {controls,
                                 new TextLine("Fields", [](const TnTokens& t) { return t.text(12, {.color = t.ink2, .w = 600}); }),
                                 checks};
  if (error_) parts.push_back(note(*error_, TnTone::bad));
  const bool hasRows = !rows_.rows.empty();
  parts.push_back(buttonRow(
      {named(new TnButton({.label = "Run query", .onPressed = [this] { query(); }, .kind = TnButtonKind::primary, .busy = busy_})),
       named(new TnButton({.label = "Export CSV", .onPressed = hasRows ? std::function<void()>([this] { exportResult(false); }) : nullptr,
                           .kind = TnButtonKind::ghost})),
       named(new TnButton({.label = "Export Parquet", .onPressed = hasRows ? std::function<void()>([this] { exportResult(true); }) : nullptr,
                           .kind = TnButtonKind::ghost}))}));
  panel_->addWidget(new TnPanel({.child = column(parts, 12)}), 0, Qt::AlignTop);  // aligned: its height follows its width
}

// Draws from rows_, charted_ and shownChain_, which query sets together, and not from the
// controls, which may have changed since.
void HistoryScreen::refreshResults() {
  clear(results_);
  if (rows_.rows.empty()) return;
  const HistoryGroups groups = queryGroups(rows_);
  // The figures above cover all groups; this range narrows the charts alone, and depends on the
  // number of groups and on whether a chain was queried.
  const auto [first, last] = chartedGroups(groups.keys.size(), shownChain_);
  for (QWidget* w : renderBlocks(this, {historyFigures(rows_, groups)})) results_->addWidget(w);
  if (shownChain_)
    results_->addWidget(new WrapText("Charts show the four contracts nearest the money; the export holds the whole chain.",
                                     [](const TnTokens& t) { return t.text(12, {.color = t.ink3}); }));
  std::vector<QWidget*> charts;
  for (const std::string& f : charted_)
    charts.push_back(new TnPanel({.title = q(historyFieldLabel(f)),
                                  .child = chartOf(historySeries(rows_, groups, f, first, last, false, false), 200, f == "iv", true)}));
  if (!charts.empty()) results_->addWidget(new TnGrid(charts, 460));
  results_->addWidget(new TnPanel({.title = "Table", .subtitle = "First 500 rows.", .child = new DataTable2(tableOf(rows_))}));
  results_->addSpacing(12);
}

void HistoryScreen::query() {
  if (busy_) return;
  busy_ = true;
  error_.reset();
  refreshPanel();
  // Shared by a rejected input and a failed request. It redraws only the panel, as the earlier
  // results are untouched and stay visible.
  const auto failed = [this](const std::exception& e) {
    error_ = failureText(e);
    busy_ = false;
    refreshPanel();
  };
  HistoryRequest req;
  try {
    req = historyRequest(current());
  } catch (const std::exception& e) {
    failed(e);
    return;
  }
  // The end date and the mode are copied when the request is sent. If the user switches to
  // Contract while a chain is on its way, the answer is still handled and drawn as a chain.
  const std::string to = fields_["to"]->text().toStdString();
  const bool chain = chain_;
  app_.api().hosted("v1/history/synthetic", req.body) | tn::then(this, [this, req, to, chain](const Json& a) {
    busy_ = false;
    try {
      // Worked on in a local first: if reading or shifting throws, the rows, charted fields, file
      // name and mode all still belong to the previous answer.
      HistoryRows rows = historyRows(a);
      shiftToClose(rows, to);
      rows_ = std::move(rows);
      charted_ = req.charted;
      stem_ = req.stem;
      shownChain_ = chain;
    } catch (const std::exception& e) {
      error_ = failureText(e);
    }
    refreshPanel();
    refreshResults();
  }) | tn::onFailed(this, failed);
}

// Encodes the whole result in memory before asking where to save it, so a failed encoding ends in
// a toast and no file is offered.
void HistoryScreen::exportResult(bool parquet) {
  if (rows_.rows.empty()) return;
  QByteArray bytes;
  try {
    if (parquet) {
      std::vector<std::string> kinds;
      for (std::size_t c = 0; c < rows_.columns.size(); ++c) {
        // A column is text if it is ts or holds at least one string, and the scan stops at the
        // first one found. Thus 1.2, null, "x" makes a string column, while 1.2, null makes a
        // double one.
        bool text = rows_.columns[c] == "ts";
        for (std::size_t i = 0; !text && i < rows_.rows.size(); ++i) text = rows_.rows[i][c].is_string();
        kinds.push_back(text ? "string" : "double");
      }
      const auto v = tableParquet(rows_.columns, kinds, rows_.rows, "Tarnwick, powered by Fenwold (synthetic Option History)");
      // QByteArray copies the bytes, which is needed because v ends with this block.
      bytes = QByteArray(reinterpret_cast<const char*>(v.data()), static_cast<qsizetype>(v.size()));
    } else {
      bytes = QByteArray::fromStdString(toCsvText(rows_.columns, rows_.rows));
    }
  } catch (const std::exception& e) {
    tnToast(this, failureQText(e), TnTone::bad);
    return;
  }
  // Counted now, because another query may replace rows_ before the save finishes.
  const std::size_t n = rows_.rows.size();
  app::saveBytes(this, q(stem_ + (parquet ? ".parquet" : ".csv")), bytes,
                 parquet ? "application/octet-stream" : "text/csv") |
      tn::then(this,
               [this, n](const std::optional<QString>& path) {
                 // No path means nothing was saved, so no success is reported.
                 if (path) tnToast(this, "Exported " + QString::number(n) + " rows.", TnTone::ok);
               }) |
      tn::onFailed(this, [this](const std::exception& e) { tnToast(this, failureQText(e), TnTone::bad); });
}

}  // namespace tn::console
