/*
 * Draws the batch jobs page from the last answer of loadJobs and replaces its content on each
 * rebuild. rebuild stores the answer in last_ or the failure in lastError_, and hands a good
 * answer to buildList, which lays out figures, filter, table and day chart. Table rows are
 * pointers into last_->jobs, so a row is valid just as long as that vector is. A filter change
 * goes through setFilter to showFilter, which swaps the rows of the existing table. The detail of
 * a selected job outlives rebuilds by being parked under the hidden keep_ widget.
 */
#include "jobs_screen.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include "app/controller.h"
#include "app/screen_frame.h"
#include "screens/console/common/console_env.h"
#include "screens/console/common/console_text.h"
#include "screens/console/common/controls.h"
#include "screens/console/common/failure.h"
#include "screens/console/common/loads.h"
#include "screens/console/jobs/job_detail.h"
#include "screens/console/model/jobs_figures.h"
#include "tn_api/context_future.h"
#include "tn_core/format.h"
#include "tn_core/modules.h"
#include "tn_design_system/button.h"
#include "tn_design_system/charts.h"
#include "tn_design_system/icons.h"
#include "tn_design_system/note.h"
#include "tn_design_system/page.h"
#include "tn_design_system/page_header.h"
#include "tn_design_system/panel.h"
#include "tn_design_system/placeholders.h"
#include "tn_design_system/segmented.h"
#include "tn_design_system/table.h"
#include "tn_design_system/tokens.h"

namespace tn::console {

namespace {

// The filter lives on the controller so that it survives the page being rebuilt for another "job".
const char* kFilterProperty = "tnConsoleJobsFilter";

// A property that was not set yet reads as an empty string, so the first visit starts on "all".
std::string filterOf(const app::AppController& app) {
  const QString f = app.property(kFilterProperty).toString();
  return f.isEmpty() ? std::string("all") : f.toStdString();
}

// The file name, and " · sample" muted for a sample run; a table scrolling past reuses it for other jobs.
class FileCell : public QWidget {
 public:
  explicit FileCell(const Job& j) {
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    name_ = new TextLine(QString(), [](const TnTokens& t) { return t.text(12); });
    l->addWidget(name_, 0);
    sample_ = new TextLine(QStringLiteral(" · sample"), [](const TnTokens& t) { return t.text(12.5, {.color = t.ink3}); });
    l->addWidget(sample_, 0);
    l->addStretch(1);
    setJob(j);
  }
  // Sets both the name and the sample mark, since the cell may still show another job. A job
  // without a source compares unequal to "sample" and hides the mark. The constructor calls this
  // last because both lines must exist.
  void setJob(const Job& j) {
    name_->setText(q(j.filename().value_or("")));
    sample_->setVisible(j.source() == std::optional<std::string>("sample"));
    updateGeometry();
  }

 private:
  TextLine* name_;
  TextLine* sample_;
};

// Wraps a typed setter as a table refill callback. The callback returns false and changes nothing
// when the widget is not a W, and true once the cell shows the new job.
template <class W, class F>
std::function<bool(QWidget*, const Job* const&)> refillAs(F set) {
  return [set](QWidget* w, const Job* const& j) {
    auto* cell = dynamic_cast<W*>(w);
    if (cell == nullptr) return false;
    set(*cell, *j);
    return true;
  };
}

// Keeps a missing number apart from a real zero: 0.0 gives the key 0.0, while no value gives the
// empty key.
TnSortKey numberKey(std::optional<double> v) {
  if (v) return *v;
  return std::monostate{};
}

}  // namespace

// page_ and keep_ must exist before the detail is made and before the first rebuild, since rebuild
// parks the detail in keep_ and fills page_.
JobsScreen::JobsScreen(app::ScreenContext& ctx, QWidget* parent) : QWidget(parent), app_(ctx.app) {
  setObjectName(QStringLiteral("tnConsoleJobs"));
  page_ = app::hostPage(this);
  keep_ = new QWidget(this);
  keep_->hide();
  // An empty "job" parameter counts as no selection, so no detail is made and no row is
  // highlighted.
  if (auto it = ctx.params.find("job"); it != ctx.params.end() && !it->second.empty()) {
    selected_ = it->second;
    QPointer<JobsScreen> self(this);
    detail_ = new JobDetail(app_, selected_, [self] {
      if (self) self->refresh();
    }, keep_);
  }
  app::subscribeRebuild(&app_, this);
  rebuild();
}

void JobsScreen::refresh() { app_.invalidate("jobs"); }

// Stores the choice first, because a rebuild reads it back through filterOf. With a list on screen
// just its rows change; while loading or after a failure there is no table, so the page is rebuilt
// instead.
void JobsScreen::setFilter(const std::string& filter) {
  app_.setProperty(kFilterProperty, q(filter));
  if (table_ != nullptr && last_) {
    showFilter(filter);
    return;
  }
  rebuild();
}

// Needs last_, table_, empty_ and filter_ to be set: setFilter checks for the table before
// calling, and buildList assigns the widgets first.
void JobsScreen::showFilter(const std::string& filter) {
  const std::vector<Job>& jobs = last_->jobs;
  std::vector<const Job*> rows;
  // The filter yields positions, not jobs. If it returns 1 and 4, the rows become &jobs[1] and
  // &jobs[4], with no job copied.
  for (std::size_t i : jobFilterIndex(jobs, filter, consoleEnv(app_).now())) rows.push_back(&jobs[i]);
  empty_->setVisible(rows.empty());
  table_->setVisible(!rows.empty());
  // Comes after both visibility calls, because the move leaves rows unusable for the empty check.
  table_->setRows(std::move(rows));
  // Changes the value in a copy of the current props, so the options and the handler of the
  // control stay as they were.
  auto props = filter_->props();
  props.value = filter;
  filter_->setProps(std::move(props));
}

// Builds new content around the kept detail. While a load is pending, the previous answer or the
// previous error stays on the page, and another rebuild follows when the load ends.
void JobsScreen::rebuild() {
  if (detail_) detail_->setParent(keep_);  // the detail keeps its state and timer across rebuilds
  app::AppController* app = &app_;
  QPointer<JobsScreen> self(this);
  auto* refreshButton = new TnButton({.label = QStringLiteral("Refresh"),
                                      .onPressed = [self] {
                                        if (self) self->refresh();
                                      },
                                      .icon = TnIcons::refresh,
                                      .kind = TnButtonKind::ghost});
  refreshButton->setAccessibleName(QStringLiteral("Refresh"));
  auto* newJob = new TnButton(
      {.label = QStringLiteral("New job"), .onPressed = [app] { app->go("data"); }, .kind = TnButtonKind::primary});
  newJob->setAccessibleName(QStringLiteral("New job"));
  auto* header = new TnPageHeader(
      {.title = QStringLiteral("Jobs"),
       .description = QStringLiteral("Every batch run for your firm, from the app and from your API keys. Results and "
                                     "certificates are kept for 7 days; download links last 24 hours."),
       .actions = {refreshButton, newJob}});
  std::vector<QWidget*> children{header};
  if (detail_) {
    // Takes the detail out of the hidden holder so that the page can adopt it as a child below the
    // header.
    detail_->setParent(nullptr);
    children.push_back(detail_);
  }

  QFuture<JobsPage> f = loadJobs(app_);
  if (f.isFinished()) {
    try {
      // result() rethrows the error of a failed load, so success and failure both pass through
      // this block. Exactly one of last_ and lastError_ is set afterwards.
      last_ = f.result();
      lastError_.reset();
    } catch (const std::exception& e) {
      last_.reset();
      lastError_ = failureQText(e);
    }
  } else {
    // The answer passed in is ignored: rebuild calls loadJobs again and reads the result from the
    // future it gets there. The failure handler takes the same way, so that the error is stored in
    // one place.
    f | tn::then(this, [self](const JobsPage&) {
      if (self) self->rebuild();
    }) | tn::onFailed(this, [self] {
      if (self) self->rebuild();
    });
  }

  // The list about to be replaced points into the answer it was built from.
  table_ = nullptr;
  filter_ = nullptr;
  empty_ = nullptr;
  // The error is tested first and is cleared by the next good answer, so it stays visible during a
  // reload. The loading panel appears when there is neither an error nor an earlier answer.
  if (lastError_) {
    auto* note = new TnNote({.text = *lastError_, .tone = TnTone::bad});
    note->setAccessibleName(*lastError_);
    children.push_back(note);
  } else if (last_) {
    children.push_back(buildList(*last_));
  } else {
    children.push_back(new TnPanel({.title = QStringLiteral("All jobs"), .child = new TnLoading(QStringLiteral("Loading jobs"))}));
  }
  page_->setChildren(children);
}

QWidget* JobsScreen::buildList(const JobsPage& page) {
  // One clock reading serves the figures, the status cells, the start times and the day bars, so a
  // job on the edge of a time limit is judged alike in them.
  const Time now = consoleEnv(app_).now();
  const TnTokens& t = TnTokens::of(this);
  const std::vector<Job>& jobs = page.jobs;
  const JobsFigures fig = jobsFigures(jobs, now);
  auto count = [](int n) { return QString::number(n); };
  // The failed count is coloured when it is above zero: 0 keeps the default colour, 1 takes the
  // bad tone. Without a median the cell shows a dash instead of a zero duration.
  std::vector<TnMetric> metrics{
      {.label = QStringLiteral("Jobs · 7d"), .value = count(fig.total)},
      {.label = QStringLiteral("Done"), .value = count(fig.done), .color = t.ok},
      {.label = QStringLiteral("Failed"), .value = count(fig.failed),
       .color = fig.failed > 0 ? std::optional<QColor>(t.bad) : std::nullopt},
      {.label = QStringLiteral("Expired"), .value = count(fig.expired), .color = t.ink3},
      {.label = QStringLiteral("Running"), .value = count(fig.running), .color = t.accent},
      {.label = QStringLiteral("Median turnaround"),
       .value = fig.medianTurnaround ? q(tnDur(*fig.medianTurnaround)) : QStringLiteral("—")},
      {.label = QStringLiteral("Input · 7d"), .value = q(tnBytes(fig.inputBytes))}};

  auto* box = new QWidget;
  auto* v = new QVBoxLayout(box);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(8);
  auto* strip = new TnMetricStrip({.metrics = std::move(metrics), .cellWidth = 140});
  strip->setObjectName(QStringLiteral("tnJobsFigures"));
  v->addWidget(strip);

  const std::string filter = filterOf(app_);
  QPointer<JobsScreen> self(this);
  auto* segmented = new TnSegmented<std::string>(
      {.options = {{"all", QStringLiteral("All")},
                   {"done", QStringLiteral("Done")},
                   {"failed", QStringLiteral("Failed")},
                   {"other", QStringLiteral("Other")}},
       .value = filter,
       .onChanged = [self](const std::string& f) {
         // Deferred: the control that calls this is destroyed by the redraw.
         QMetaObject::invokeMethod(
             self.data(), [self, f] { if (self) self->setFilter(f); }, Qt::QueuedConnection);
       }});
  segmented->setObjectName(QStringLiteral("tnJobsFilter"));

  app::AppController* app = &app_;
  // Captures the controller and not the screen, so the handler touches no member of a page that
  // the navigation may replace. The job pointer must still point into last_ when it runs.
  auto open = [app](const Job* j) { app->go("jobs", {{"job", j->id()}}); };
  auto openProps = [open](const Job* j) {
    return TnButton::Props{.label = QStringLiteral("Open"), .onPressed = [open, j] { open(j); }, .small = true};
  };
  std::vector<TnColumn<const Job*>> cols;
  cols.push_back({.title = QStringLiteral("Job"),
                  .cell = [](const Job* j) -> QWidget* { return new IdCell(q(j->id()), std::nullopt, true); },
                  .sortKey = [](const Job* j) -> TnSortKey { return q(j->id()); },
                  .flex = 4,
                  .refill = refillAs<IdCell>([](IdCell& c, const Job& j) { c.setId(q(j.id())); })});
  cols.push_back({.title = QStringLiteral("Module"),
                  .text = [](const Job* j) { return q(tnModuleName(j->module())); },
                  .flex = 3});
  cols.push_back({.title = QStringLiteral("File"),
                  .cell = [](const Job* j) -> QWidget* { return new FileCell(*j); },
                  .flex = 4,
                  .refill = refillAs<FileCell>([](FileCell& c, const Job& j) { c.setJob(j); })});
  // Cell, sort key and refill share the captured time, so the column sorts by the same label that
  // its chip is built from.
  cols.push_back({.title = QStringLiteral("Status"),
                  .cell = [now](const Job* j) -> QWidget* { return new StatusChip(*j, now); },
                  .sortKey = [now](const Job* j) -> TnSortKey { return q(j->state(now).label); },
                  .flex = 3,
                  .refill = refillAs<StatusChip>([now](StatusChip& c, const Job& j) { c.setJob(j, now); })});
  cols.push_back({.title = QStringLiteral("Started"),
                  .text = [now](const Job* j) {
                    const auto c = j->created();
                    return c ? q(tnShortWhen(*c, now)) : QString();
                  },
                  .sortKey = [](const Job* j) -> TnSortKey {
                    // Sorts on the created text as it came, not on the short form shown in the
                    // cell, which depends on the current time. A job without a start time gets the
                    // empty key.
                    if (auto c = j->created()) return q(*c);
                    return std::monostate{};
                  },
                  .mono = true,
                  .flex = 3});
  cols.push_back({.title = QStringLiteral("Turnaround"),
                  .text = [](const Job* j) { return j->turnaround() ? q(tnDur(*j->turnaround())) : QString(); },
                  .sortKey = [](const Job* j) { return numberKey(j->turnaround()); },
                  .numeric = true,
                  .flex = 2});
  cols.push_back({.title = QStringLiteral("Input"),
                  .text = [](const Job* j) { return q(tnBytes(j->inputBytes())); },
                  .sortKey = [](const Job* j) { return numberKey(j->inputBytes()); },
                  .numeric = true,
                  .flex = 2});
  cols.push_back({.title = QStringLiteral("Key"),
                  .text = [](const Job* j) { return q(j->keyName().value_or("")); },
                  .flex = 3,
                  .tooltip = QStringLiteral("The API key that started it")});
  cols.push_back({.title = QString(),
                  .cell = [openProps](const Job* j) -> QWidget* {
                    auto* b = new TnButton(openProps(j));
                    b->setAccessibleName(QStringLiteral("Open"));
                    return b;
                  },
                  .width = 70,
                  .refill = [openProps](QWidget* w, const Job* const& j) {
                    auto* b = dynamic_cast<TnButton*>(w);
                    // Replaces the whole props, handler included. Without this a reused button
                    // would still open the job of the row it was first made for.
                    if (b != nullptr) b->setProps(openProps(j));
                    return b != nullptr;
                  }});
  const std::string selected = selected_;
  // sortCol counts from zero: Job 0, Module 1, File 2, Status 3, Started 4. Descending order on
  // Started puts the latest start first, so inserting a column before it means changing this
  // index.
  table_ = new TnTable<const Job*>({.columns = std::move(cols),
                                   .onTap = open,
                                   .minWidth = 980,
                                   .sortCol = 4,
                                   .desc = true,
                                   .highlight = [selected](const Job* j) { return !selected.empty() && j->id() == selected; },
                                   .rowHeight = 24});
  table_->setObjectName(QStringLiteral("tnJobsTable"));
  filter_ = segmented;
  empty_ = new EmptyJobs;
  auto* content = new QWidget;
  auto* cl = new QVBoxLayout(content);
  cl->setContentsMargins(0, 0, 0, 0);
  cl->addWidget(table_);
  cl->addWidget(empty_);
  // Fills the table, which was created without rows, and chooses between it and the empty notice.
  // It must follow the assignments of table_, filter_ and empty_.
  showFilter(filter);
  auto* panel = new TnPanel({.title = QStringLiteral("All jobs"),
                             .subtitle = QString::number(fig.total) + QStringLiteral(" in the last 7 days · ") +
                                         QString::number(fig.done) + QStringLiteral(" finished"),
                             .actions = {segmented},
                             .child = content});
  panel->setObjectName(QStringLiteral("tnJobsPanel"));
  v->addWidget(panel);

  // With no jobs at all the chart is left out; the empty notice in the panel above stands alone.
  if (!jobs.empty()) {
    std::vector<double> values;
    QStringList labels;
    for (const DayBar& b : jobsPerDay(jobs, now)) {
      values.push_back(b.count);
      labels << q(b.label);
    }
    // The highlighted index counts from zero, so 6 is the seventh bar, which stands for today as
    // the subtitle says.
    auto* chart = new TnBarChart({.values = values, .labels = labels, .height = 120, .highlight = 6});
    chart->setObjectName(QStringLiteral("tnJobsPerDay"));
    v->addWidget(new TnPanel({.title = QStringLiteral("Jobs per day"),
                              .subtitle = QStringLiteral("Last 7 days, all keys, today highlighted"),
                              .child = chart}));
  }
  return box;
}

}  // namespace tn::console
