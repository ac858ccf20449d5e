/*
 * Shows the option chain of a chosen job's results with the selected set of Greeks. The job picker
 * calls picked(), which waits for the rows; computeColumns() then settles the underlying and
 * expiry, copies that chain and finds its columns, from the rows themselves or, for the full set,
 * from the hosted API. refresh() throws the content away and rebuilds it from the members, so each
 * change ends there. generation_ numbers the loads and computations, and an answer with an older
 * number is dropped. exportChain() writes the same rows and columns that the table was given.
 */
#include "screens/console/greeks/greeks_screen.h"

#include <QBoxLayout>
#include <QLayout>
#include <algorithm>
#include <cmath>
#include <set>

#include "app/controller.h"
#include "app/stacks.h"
#include "platform/files.h"
#include "screens/console/common/console_text.h"
#include "screens/console/common/controls.h"
#include "screens/console/common/failure.h"
#include "screens/console/greeks/chain_table.h"
#include "screens/console/model/helpers.h"
#include "screens/console/model/table_parquet.h"
#include "screens/console/workbench/result_view.h"
#include "screens/console/workbench/wrap_text.h"
#include "tn_api/console_api.h"
#include "tn_api/context_future.h"
#include "tn_core/format.h"
#include "tn_data/parquet/parquet.h"
#include "tn_design_system/button.h"
#include "tn_design_system/hover.h"
#include "tn_design_system/note.h"
#include "tn_design_system/page.h"
#include "tn_design_system/page_header.h"
#include "tn_design_system/panel.h"
#include "tn_design_system/placeholders.h"
#include "tn_design_system/segmented.h"
#include "tn_design_system/select.h"
#include "tn_design_system/toast.h"
#include "tn_design_system/tokens.h"
#include "tn_design_system/wrap_layout.h"

namespace tn::console {

namespace {

void clear(QLayout* l) {
  app::clearLayout(l);
}

QWidget* badNote(const std::string& text) {
  auto* n = new TnNote({.text = q(text), .tone = TnTone::bad});
  n->setAccessibleName(q(text));
  return n;
}

// A labelled segmented control. The choice is passed on through the event queue, because set leads
// to a rebuild that clears this very control while its callback would still be running. With
// context as the receiver, a choice still queued when the page is destroyed is dropped.
template <class T>
QWidget* seg(const QString& label, std::vector<std::pair<T, QString>> options, T value, std::function<void(T)> set,
             QWidget* context) {
  // The labels are taken before the options are moved into the control, since they are needed
  // again below.
  QStringList labels;
  for (const auto& o : options) labels << o.second;
  auto* s = new TnSegmented<T>({.options = std::move(options), .value = value, .onChanged = [set, context](const T& v) {
                                  QMetaObject::invokeMethod(context, [set, v] { set(v); }, Qt::QueuedConnection);
                                }});
  // Names the hover children in the order they are found, which relies on the control creating one
  // per option, in option order.
  int i = 0;
  for (QWidget* w : s->template findChildren<QWidget*>())
    if (dynamic_cast<TnHover*>(w) && i < labels.size()) w->setAccessibleName(labels[i++]);
  auto* box = new QWidget;
  auto* l = new QVBoxLayout(box);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(6);
  l->addWidget(new TextLine(label, [](const TnTokens& t) { return t.text(12, {.color = t.ink2, .w = 500}); }));
  l->addWidget(s, 0, Qt::AlignLeft);
  return box;
}

// The page's own copy of one chain's rows, so that the full set's values never reach the shared results.
ResultsTable copyChain(const ResultsTable& t, const std::vector<std::size_t>& rows) {
  ResultsTable c;
  c.columns = t.columns;
  // The copy numbers its rows from 0: source rows 4 and 7 become 0 and 1. Indices into the shared
  // results must not be used on the copy.
  for (std::size_t r : rows) c.rows.push_back(t.rows[r]);
  return c;
}

}  // namespace

GreeksScreen::GreeksScreen(app::AppController& app, std::optional<std::string> job, QWidget* parent)
    : QWidget(parent), app_(app) {
  setObjectName("tnConsoleGreeks");
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  auto* upload = new TnButton({.label = "Upload data", .onPressed = [this] { app_.go("data"); }, .kind = TnButtonKind::ghost});
  upload->setAccessibleName("Upload data");
  auto* header = new TnPageHeader({.title = "Greeks Engine",
                                   .eyebrow = "Module",
                                   .description = "σ inversion and every partial derivative to third order for each contract "
                                                  "in your file. European and American exercise, documented accuracy, the "
                                                  "same numbers on every machine.",
                                   .actions = {upload}});
  header->setAccessibleName("Greeks Engine");
  auto* body = new QWidget;
  content_ = new QVBoxLayout(body);
  content_->setContentsMargins(0, 0, 0, 0);
  content_->setSpacing(8);
  // The picker after the box it reports into.
  auto* picker = new JobPicker(
      app_, [this](ResultsFuture f) { picked(std::move(f)); }, std::move(job));
  l->addWidget(new TnPage({header, new TnPanel({.child = picker}), body}));
  // Gives the first state of the content; if the picker has already reported a choice, this simply
  // draws its loading state again.
  refresh();
}

// Starts waiting for another job's rows. The old results go at once, but the underlying, expiry,
// set and side are kept, so the new job opens on the same chain if it has one.
void GreeksScreen::picked(ResultsFuture f) {
  const int gen = ++generation_;  // the newest choice wins
  loading_ = true;
  loadFailure_.reset();
  results_.reset();
  refresh();
  f | tn::then(this, [this, gen](const std::shared_ptr<const ResultsTable>& t) {
    // A newer choice has raised the number in the meantime, and the loading state now belongs to
    // that one, so this answer must not touch it. The failure handler tests the same.
    if (gen != generation_) return;
    loading_ = false;
    results_ = t;
    computeColumns();
  }) | tn::onFailed(this, [this, gen](const std::exception& e) {
    if (gen != generation_) return;
    loading_ = false;
    loadFailure_ = failureText(e);
    refresh();
  });
}

void GreeksScreen::setSet(const std::string& set) {
  set_ = set;
  computeColumns();
}
// The side affects the drawing alone. The rows and columns stay as they are, so a redraw is enough
// and a full set is not requested again.
void GreeksScreen::setSide(const std::string& side) {
  side_ = side;
  refresh();
}
void GreeksScreen::setUnderlying(const std::string& u) {
  underlying_ = u;
  // An expiry belongs to its underlying, so it is dropped and computeColumns() takes the first one
  // of the new underlying.
  expiry_.reset();
  computeColumns();
}
void GreeksScreen::setExpiry(const std::string& e) {
  expiry_ = e;
  computeColumns();
}

// Turns the current choices into the rows, columns and caption to show. Each path ends in
// refresh(). The early returns come before the generation is raised, so changing a control while a
// job still loads does not make that load stale.
void GreeksScreen::computeColumns() {
  if (!results_) return refresh();
  const auto groups = groupChain(*results_);
  if (groups.empty()) return refresh();
  // The first group is the fallback when nothing was chosen or the chosen underlying is not in
  // this job. The result is written back, so the controls show what is really used.
  const UnderlyingGroup* u = &groups.front();
  for (const auto& g : groups)
    if (underlying_ && g.underlying == *underlying_) u = &g;
  underlying_ = u->underlying;
  std::vector<const ChainGroup*> exps;
  for (const auto& e : u->expiries) exps.push_back(&e);
  // The pointers lead into groups, which lives to the end of this call. Expiries are compared as
  // text, the same order refresh() uses for its list, so the default is the first item there.
  std::stable_sort(exps.begin(), exps.end(), [](auto* a, auto* b) { return a->expiry < b->expiry; });
  const ChainGroup* chain = exps.front();
  for (auto* e : exps)
    if (expiry_ && e->expiry == *expiry_) chain = e;
  expiry_ = chain->expiry;
  ResultsTable rows = copyChain(*results_, chain->rows);
  columnFailure_.reset();
  // Raised for the local sets too: moving from "full" to "core" during a request must keep the
  // late answer from replacing the core columns.
  const int gen = ++generation_;
  if (set_ != "full") {
    // The copied rows are already this chain alone, so the index list names all of them: 0, 1, 2
    // and so on.
    std::vector<std::size_t> all(rows.rows.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    shownColumns_ = namedColumns(rows, all, set_);
    shownRows_ = std::move(rows);
    caption_.reset();
    computing_ = false;
    return refresh();
  }
  std::vector<std::size_t> all(rows.rows.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  const std::vector<std::size_t> used = fullSetRows(rows, all);
  // With no row fit for the request nothing is sent. The table then has its strikes but no value
  // columns.
  if (used.empty()) {
    shownColumns_.clear();
    shownRows_ = std::move(rows);
    caption_.reset();
    computing_ = false;
    return refresh();
  }
  computing_ = true;
  refresh();
  // Shared with the answer's handler, which runs long after this function has returned and fills
  // the values in there.
  auto copy = std::make_shared<ResultsTable>(std::move(rows));
  app_.api().hosted("v1/greeks/european", fullSetRequest(*copy, used)) |
      tn::then(this,
               [this, gen, copy, used](const Json& answer) {
                 if (gen != generation_) return;
                 const FullSet f = fullSetFrom(answer, used.size());
                 // The values go into the page's copy under "d_" keys, so the table and the export read them.
                 for (const GreekColumn& c : f.columns) copy->columns.push_back(c.key);
                 // Rows that were not sent get null in the new columns, so all rows keep the same
                 // width as the column list.
                 for (auto& row : copy->rows) row.resize(copy->columns.size());
                 // The first new column: 14 columns of the file and 55 added make 69, and 69 - 55
                 // = 14.
                 const std::size_t base = copy->columns.size() - f.columns.size();
                 // The answer is numbered by the rows sent, not by the rows of the chain. With
                 // used {0, 2}, its second line belongs to row 2 of the copy.
                 for (std::size_t i = 0; i < used.size(); ++i)
                   for (std::size_t j = 0; j < f.columns.size(); ++j)
                     copy->rows[used[i]][base + j] = f.values[i][j];
                 shownRows_ = *copy;
                 shownColumns_ = f.columns;
                 caption_ = fullSetCaption(used.size(), f.missing);
                 computing_ = false;
                 refresh();
               }) |
      tn::onFailed(this, [this, gen](const std::exception& e) {
        if (gen != generation_) return;
        computing_ = false;
        columnFailure_ = e.what();
        refresh();
      });
}

// Rebuilds the content from the members, most pressing state first: load failure, loading, no job,
// no rows. The computing and column failure states come after the controls, so the user can still
// switch to another set or chain.
void GreeksScreen::refresh() {
  clear(content_);
  if (loadFailure_) return content_->addWidget(badNote(*loadFailure_));
  if (loading_) return content_->addWidget(new TnLoading("Loading results"));
  if (!results_) return;
  const auto groups = groupChain(*results_);
  if (groups.empty()) return content_->addWidget(new TnEmpty("The results file has no rows."));
  std::size_t solved = 0;
  for (std::size_t r = 0; r < results_->rows.size(); ++r) {
    const double iv = num0(*results_, r, "iv");
    // A missing volatility reads as NaN and fails the finite test; zero and negative values do not
    // count as solved either.
    solved += std::isfinite(iv) && iv > 0;
  }
  const UnderlyingGroup* u = &groups.front();
  for (const auto& g : groups)
    if (underlying_ && g.underlying == *underlying_) u = &g;
  std::vector<std::string> labels;
  for (const auto& e : u->expiries) labels.push_back(e.expiry);
  std::sort(labels.begin(), labels.end());
  // The contract, solved and underlying counts cover the whole file, whichever chain is shown. The
  // expiry count is for the selected underlying.
  const StatsBlock figures{{{"Contracts", tnInt(FmtValue(static_cast<double>(results_->rows.size())))},
                            {"IV solved", tnInt(FmtValue(static_cast<double>(solved)))},
                            {"Underlyings", std::to_string(groups.size())},
                            {"Expiries (" + u->underlying + ")", std::to_string(labels.size())}}};
  for (QWidget* w : renderBlocks(this, {figures})) content_->addWidget(w);

  auto* controls = new QWidget;
  auto* wrap = new TnWrap(controls, 16, 10, TnWrap::RunAlign::start);
  std::vector<std::pair<std::string, QString>> us, es;
  for (const auto& g : groups) us.emplace_back(g.underlying, q(g.underlying));
  for (const auto& e : labels) es.emplace_back(e, q(e));
  // Queued for the same reason as in seg(): setUnderlying() ends in a rebuild that clears the
  // layout holding this select. The expiry select below does likewise.
  wrap->addWidget(new TnSelect<std::string>({.items = us, .value = u->underlying, .onChanged = [this](const std::string& v) {
                                               QMetaObject::invokeMethod(this, [this, v] { setUnderlying(v); }, Qt::QueuedConnection);
                                             },
                                             .label = QStringLiteral("Underlying")}));
  wrap->addWidget(new TnSelect<std::string>({.items = es, .value = expiry_.value_or(""), .onChanged = [this](const std::string& v) {
                                               QMetaObject::invokeMethod(this, [this, v] { setExpiry(v); }, Qt::QueuedConnection);
                                             },
                                             .label = QStringLiteral("Expiry"), .mono = true}));
  wrap->addWidget(seg<std::string>("Columns", {{"core", "Core"}, {"first", "First order"}, {"second", "Second order"},
                                               {"third", "Third order"}, {"full", "Full set (55)"}},
                                   set_, [this](std::string v) { setSet(v); }, this));
  wrap->addWidget(seg<std::string>("Show", {{"both", "Both"}, {"calls", "Calls"}, {"puts", "Puts"}}, side_,
                                   [this](std::string v) { setSide(v); }, this));
  for (bool parquet : {false, true}) {
    auto* b = new TnButton({.label = parquet ? "Export Parquet" : "Export CSV", .onPressed = [this, parquet] { exportChain(parquet); },
                            .kind = TnButtonKind::ghost, .small = true});
    b->setAccessibleName(b->props().label);
    wrap->addWidget(b);
  }
  content_->addWidget(controls);
  if (computing_) return content_->addWidget(new TnLoading("Computing"));
  if (columnFailure_) return content_->addWidget(badNote(*columnFailure_));
  content_->addWidget(chainBox(new ChainTable(shownRows_, shownColumns_, side_)));
  // Style, spot and time are read from the first row and stand for the whole chain. Without rows
  // the style is empty and the numbers are NaN.
  const std::string style = shownRows_.rows.empty() ? "" : textForm(shownRows_.value(0, "style"));
  const std::string text =
      "Underlying " + tnNum(FmtValue(shownRows_.rows.empty() ? NAN : num0(shownRows_, 0, "S")), 2) + " · T " +
      tnNum(FmtValue(shownRows_.rows.empty() ? NAN : num0(shownRows_, 0, "T")), 4) + " years · " + style +
      " · shaded = in the money. Units: per 1.00 of the underlying, per 1.00 (100 points) of volatility, per 1.00 of "
      "rate and dividend yield, per year of time; Theta is the calendar-time decay. " +
      caption_.value_or("");
  content_->addWidget(new WrapText(q(text), [](const TnTokens& t) { return t.text(11.5, {.color = t.ink3}); }));
}

// Exports both calls and puts of the shown chain, whatever the side control says, because the side
// is applied in the drawing and not to the rows.
void GreeksScreen::exportChain(bool parquet) {
  if (shownRows_.rows.empty()) return;
  std::vector<std::string> cols;
  // The identifying columns come first, and those the file lacks are left out. A set may name some
  // of them again, such as "iv", so the loop below skips a key already listed.
  for (const char* k : {"id", "underlying", "expiry", "K", "S", "T", "r", "q", "is_call", "style", "price", "iv"})
    if (shownRows_.columnIndex(k) < shownRows_.columns.size()) cols.push_back(k);
  for (const GreekColumn& c : shownColumns_)
    if (std::find(cols.begin(), cols.end(), c.key) == cols.end()) cols.push_back(c.key);
  std::vector<std::vector<Json>> rows;
  for (std::size_t r = 0; r < shownRows_.rows.size(); ++r) {
    std::vector<Json> row;
    for (const std::string& c : cols) row.push_back(shownRows_.value(r, c));
    rows.push_back(std::move(row));
  }
  const std::string stem = exportStem("tarnwick-greeks-" + underlying_.value_or("") + "-" + expiry_.value_or("") + "-" + set_);
  QByteArray bytes;
  QString name;
  try {
    if (parquet) {
      std::vector<std::string> kinds;
      // A column's kind is judged by its first row alone: text makes it "string", and anything
      // else, null included, "double". The test for empty rows at the top makes rows[0] valid.
      for (std::size_t c = 0; c < cols.size(); ++c) kinds.push_back(rows[0][c].is_string() ? "string" : "double");
      const auto v = tableParquet(cols, kinds, rows, kConsoleCreatedBy);
      // The bytes are copied, since v is gone at the end of this block and the save happens after
      // it.
      bytes = QByteArray(reinterpret_cast<const char*>(v.data()), static_cast<qsizetype>(v.size()));
      name = q(stem + ".parquet");
    } else {
      bytes = QByteArray::fromStdString(toCsvText(cols, rows));
      name = q(stem + ".csv");
    }
  } catch (const std::exception& e) {
    tnToast(this, failureQText(e), TnTone::bad);
    return;
  }
  const std::size_t n = rows.size();
  app::saveBytes(this, name, bytes, parquet ? "application/octet-stream" : "text/csv") |
      tn::then(this,
               [this, n](const std::optional<QString>& path) {
                 // No path means that the user cancelled the save, so no message appears.
                 if (path)
                   tnToast(this, "Exported " + q(tnInt(FmtValue(static_cast<double>(n)))) + " rows.",
                           TnTone::ok);
               }) |
      tn::onFailed(this, [this](const std::exception& e) { tnToast(this, failureQText(e), TnTone::bad); });
}

}  // namespace tn::console
