/*
 * Draws the console's landing page from one load and fills it in as job details arrive. rebuild()
 * is the one drawing path: the constructor calls it, the finished load calls it again, and
 * arriving details queue further calls. It shows a loading page until data_ is finished and then
 * sets the page's children anew. loadDetails() does its work once per screen and writes into
 * details_, which the figures, the certificates panel and the jobs table read on the next draw.
 * Continuations check a QPointer before they touch the screen.
 */
#include "overview_screen.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include "app/controller.h"
#include "app/screen_frame.h"
#include "screens/console/common/actions.h"
#include "screens/console/common/console_env.h"
#include "screens/console/common/console_text.h"
#include "screens/console/common/controls.h"
#include "screens/console/common/failure.h"
#include "screens/console/common/loads.h"
#include "screens/console/overview/overview_load.h"
#include "screens/console/overview/overview_panels.h"
#include "tn_api/context_future.h"
#include "tn_core/format.h"
#include "tn_design_system/button.h"
#include "tn_design_system/charts.h"
#include "tn_design_system/columns.h"
#include "tn_design_system/icons.h"
#include "tn_design_system/page.h"
#include "tn_design_system/page_header.h"
#include "tn_design_system/panel.h"
#include "tn_design_system/placeholders.h"
#include "tn_design_system/table.h"
#include "tn_design_system/tokens.h"

namespace tn::console {

namespace {

// A cell of right-aligned monospace text, with a tooltip when it stands for a failure.
QWidget* rightText(const QString& text, const QString& tooltip = {}) {
  auto* w = new QWidget;
  auto* l = new QHBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  // The stretch takes up the spare width and so pushes the text to the right edge of the cell.
  l->addStretch(1);
  auto* line = new TextLine(text, [](const TnTokens& t) { return t.mono(12, t.ink); });
  if (!tooltip.isEmpty()) line->setToolTip(tooltip);
  l->addWidget(line);
  w->setAccessibleName(text);
  return w;
}

}  // namespace

OverviewScreen::OverviewScreen(app::ScreenContext& ctx, QWidget* parent) : QWidget(parent), app_(ctx.app) {
  setObjectName(QStringLiteral("tnConsoleOverview"));
  // page_ must be set before rebuild() runs, since every path through rebuild() hands its widgets
  // to it.
  page_ = app::hostPage(this);
  app::subscribeRebuild(&app_, this);
  rebuild();
}

// Starts one request for each of the first six done jobs, or for fewer when the list is shorter.
// Answers land in details_ under the job's id, as a job or as failure text, so one failed request
// affects its own row and not the others.
void OverviewScreen::loadDetails(const std::vector<Job>& done) {
  // rebuild() comes here on every draw with loaded data, and each answer leads to a draw. Without
  // this latch an answer would send the same requests again. It closes on the first call even if
  // done is empty.
  if (detailsStarted_) return;
  detailsStarted_ = true;
  QPointer<OverviewScreen> self(this);
  auto redraw = [self] {
    // One redraw for the details that arrive together.
    if (!self || self->rebuildQueued_) return;
    // Raised before the call is posted and lowered just before the redraw. If three answers come
    // in before the posted call runs, the first posts it and the other two return early; an answer
    // after that posts a new one.
    self->rebuildQueued_ = true;
    QMetaObject::invokeMethod(self.data(), [self] {
      if (!self) return;
      self->rebuildQueued_ = false;
      self->rebuild();
    }, Qt::QueuedConnection);
  };
  for (size_t i = 0; i < done.size() && i < 6; ++i) {
    // Copied, because done is a local of rebuild() and is gone by the time an answer arrives.
    const std::string id = done[i].id();
    QFuture<Job> f = loadJob(app_, id);
    f | tn::then(this, [self, id, redraw](const Job& job) {
      if (!self) return;
      self->details_[id].job = job;
      redraw();
    }) | tn::onFailed(this, [self, id, redraw](const std::exception& e) {
      if (!self) return;
      // The failure is kept as text, so the table can draw a dash and explain it in a tooltip.
      self->details_[id].error = failureText(e);
      redraw();
    });
  }
}

// Draws from whatever is known at this moment. The first call starts the load; later calls reuse
// the same future, with a fresh time and the details received so far.
void OverviewScreen::rebuild() {
  // The clock is read once per draw, so the figures, the panels and the status chips all measure
  // from the same moment.
  const Time now = consoleEnv(app_).now();
  const std::optional<Me>& me = app_.me();
  // Without a signed-in user an empty Me stands in, so the code below needs no check of its own.
  const Me user = me.value_or(Me());
  const Firm firm = user.firm();
  QPointer<OverviewScreen> self(this);
  if (!data_) {
    data_ = loadOverview(app_);
    // A load that is already finished needs no continuation: the code falls through and draws at
    // once, where a continuation would only draw the same page a second time.
    if (!data_->isFinished())
      *data_ | tn::then(this, [self](const OverviewData&) {
        if (self) self->rebuild();
      });
  }
  if (!data_->isFinished()) {
    page_->setChildren({new TnPageHeader({.title = QStringLiteral("Overview")}),
                        new TnLoading(QStringLiteral("Loading your firm"))});
    return;
  }
  const OverviewData data = data_->result();
  const std::vector<Job> done = doneJobs(data.jobs, now);
  loadDetails(done);

  QWidget* context = this;
  auto* sample = new TnButton({.label = QStringLiteral("Run a sample"), .onPressed = [context] { runSample(context); },
                               .icon = TnIcons::play});
  sample->setAccessibleName(QStringLiteral("Run a sample"));
  // The button handlers capture plain pointers by value, because they run long after this function
  // and its locals are gone.
  app::AppController* a = &app_;
  auto* upload = new TnButton({.label = QStringLiteral("Upload data"), .onPressed = [a] { a->go("data"); },
                               .icon = TnIcons::upload, .kind = TnButtonKind::primary});
  upload->setAccessibleName(QStringLiteral("Upload data"));
  const QString description = q(overviewDescription(user, data.usage));
  auto* header = new TnPageHeader({.title = QStringLiteral("Overview"), .description = description,
                                   .actions = {sample, upload}});
  header->setAccessibleName(description);

  std::vector<QWidget*> children{header};
  if (firm.demo()) children.push_back(new DemoBanner);

  std::vector<TnKpi> kpis;
  // details_ goes in as well, so the figures are worked out again on each draw with the details
  // that have arrived.
  for (const Kpi& k : overviewKpis(data, now, details_))
    kpis.push_back({.label = q(k.label), .value = q(k.value), .sub = q(k.sub), .fraction = k.meter});
  auto* strip = new TnKpiStrip(std::move(kpis));
  strip->setObjectName(QStringLiteral("tnOverviewKpis"));
  children.push_back(strip);

  std::vector<QWidget*> mainChildren{recentJobsPanel(data, now), certificatesPanel(app_, done, details_, now),
                                     activityPanel(app_, data, now)};
  // This panel is added below the other three only while the firm has no done job.
  if (done.empty()) mainChildren.push_back(gettingStartedPanel(app_, data));
  children.push_back(new TnSplit({.mainChildren = mainChildren,
                                  .sideChildren = {connectionsPanel(app_, data, firm, now), keysPanel(app_, data, now),
                                                   modulesPanel(app_)},
                                  .sideWidth = 340}));
  page_->setChildren(children);
}

// Chooses one of three bodies: the error with two buttons, the empty state, or the table. The
// error is tested first, since an empty list that comes with an error would otherwise read as a
// firm without jobs.
QWidget* OverviewScreen::recentJobsPanel(const OverviewData& data, Time now) {
  app::AppController* a = &app_;
  QWidget* content = nullptr;
  if (data.jobsError) {
    auto* box = new QWidget;
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 12, 0, 12);
    v->setSpacing(8);
    v->addWidget(new TextLine(QStringLiteral("Jobs could not be loaded: ") + q(*data.jobsError),
                              [](const TnTokens& t) { return t.text(12.5, {.color = t.ink3}); }));
    auto* buttons = new QWidget;
    auto* b = new QHBoxLayout(buttons);
    b->setContentsMargins(0, 0, 0, 0);
    b->setSpacing(8);
    QWidget* context = this;
    for (TnButton* button :
         {new TnButton({.label = QStringLiteral("Run a sample"), .onPressed = [context] { runSample(context); },
                        .icon = TnIcons::play, .small = true}),
          new TnButton({.label = QStringLiteral("Connect data"), .onPressed = [a] { a->go("data"); },
                        .kind = TnButtonKind::ghost, .small = true})}) {
      button->setAccessibleName(button->props().label);
      b->addWidget(button);
    }
    b->addStretch(1);
    v->addWidget(buttons);
    content = box;
  } else if (data.jobs.empty()) {
    content = new EmptyJobs;
  } else {
    // The cell functions are handed to the table and outlive this call, so they share a snapshot
    // of details_. Later answers change details_ but not this copy; the next draw takes a new one.
    auto details = std::make_shared<const Details>(details_);
    // The state of a done job's detail: its job, its failure, or still on its way.
    auto slot = [details](const Job& j) -> const DetailSlot* {
      // A lookup with find adds nothing, so a job without an answer stays distinct from one with
      // an entry.
      auto it = details->find(j.id());
      return it == details->end() ? nullptr : &it->second;
    };
    // A job that isn't done gives an empty text, a done job without an answer "…", a failed detail
    // or a missing row count "—", and otherwise the formatted count.
    auto rowsText = [slot](const Job& j) -> QString {
      if (j.status() != "done") return {};
      const DetailSlot* s = slot(j);
      if (!s || (!s->job && !s->error)) return QStringLiteral("…");
      // The line above has ruled out an empty slot, so without an error the job is there and can
      // be dereferenced.
      if (s->error || !s->job->rows()) return QStringLiteral("—");
      return q(tnInt(*s->job->rows()));
    };
    std::vector<TnColumn<Job>> cols;
    cols.push_back({.title = QStringLiteral("Job"),
                    .cell = [](const Job& j) -> QWidget* { return new IdCell(q(j.id()), q(j.shortId()), true); },
                    .sortKey = [](const Job& j) -> TnSortKey { return q(j.id()); },
                    .flex = 3});
    cols.push_back({.title = QStringLiteral("Module"), .cell = [](const Job& j) -> QWidget* { return new ModuleCell(j); },
                    .flex = 4});
    cols.push_back({.title = QStringLiteral("Status"),
                    .cell = [now](const Job& j) -> QWidget* { return new StatusChip(j, now); },
                    .sortKey = [now](const Job& j) -> TnSortKey { return q(j.state(now).label); },
                    .flex = 3});
    cols.push_back({.title = QStringLiteral("Rows"),
                    .cell = [slot, rowsText](const Job& j) -> QWidget* {
                      const DetailSlot* s = slot(j);
                      return rightText(rowsText(j), s && s->error ? q(*s->error) : QString());
                    },
                    .sortKey = [rowsText](const Job& j) -> TnSortKey { return rowsText(j); },
                    .flex = 2});
    cols.push_back({.title = QStringLiteral("Duration"),
                    .text = [](const Job& j) { return j.turnaround() ? q(tnDur(*j.turnaround())) : QString(); },
                    .sortKey = [](const Job& j) -> TnSortKey {
                      if (auto t = j.turnaround()) return *t;
                      return std::monostate{};
                    },
                    .numeric = true,
                    .flex = 2});
    cols.push_back({.title = QStringLiteral("Started"),
                    .text = [now](const Job& j) { return j.created() ? q(tnShortWhen(*j.created(), now)) : QString(); },
                    .sortKey = [](const Job& j) -> TnSortKey {
                      if (auto c = j.created()) return q(*c);
                      return std::monostate{};
                    },
                    .mono = true,
                    .flex = 3});
    cols.push_back({.title = QStringLiteral("Certificate"),
                    .cell = [slot](const Job& j) -> QWidget* {
                      // Goes through the same states as the Rows column, in the same order, and
                      // then looks for a digest.
                      if (j.status() != "done") return new Dash(QStringLiteral("—"));
                      const DetailSlot* s = slot(j);
                      if (!s || (!s->job && !s->error)) return new Dash(QStringLiteral("…"));
                      if (s->error) {
                        auto* d = new Dash(QStringLiteral("—"));
                        d->setToolTip(q(*s->error));
                        return d;
                      }
                      const auto digest = s->job->digest();
                      if (!digest) return new Dash(QStringLiteral("—"));
                      // The cell receives the whole digest together with a short form of its first
                      // 12 characters and an ellipsis. substr stops at the end, so a shorter
                      // digest is taken whole.
                      return new IdCell(q(*digest), q(digest->substr(0, 12)) + QStringLiteral("…"));
                    },
                    .flex = 4});
    QWidget* context = this;
    cols.push_back({.title = QString(),
                    .cell = [context](const Job& j) -> QWidget* {
                      // Only done jobs have results to download; other rows get a blank widget in
                      // this place.
                      if (j.status() != "done") return new QWidget;
                      const std::string id = j.id();
                      return new TnIconButton({.icon = TnIcons::dl,
                                               .tooltip = QStringLiteral("Download the results file"),
                                               .onPressed = [context, id] { downloadResults(context, id); }});
                    },
                    .width = 40});
    // Takes the first eight jobs at most: 20 jobs give 8 rows, 3 give 3. The min keeps the end
    // iterator inside the list.
    std::vector<Job> rows(data.jobs.begin(), data.jobs.begin() + std::min<size_t>(8, data.jobs.size()));
    auto* table = new TnTable<Job>({.columns = std::move(cols),
                                    .rows = rows,
                                    .onTap = [a](const Job& j) { a->go("jobs", {{"job", j.id()}}); },
                                    .minWidth = 760,
                                    .rowHeight = 24});
    table->setObjectName(QStringLiteral("tnOverviewJobs"));
    content = table;
  }
  auto* all = new TnButton({.label = QStringLiteral("All jobs"), .onPressed = [a] { a->go("jobs"); }, .small = true});
  all->setAccessibleName(QStringLiteral("All jobs"));
  auto* panel = new TnPanel({.title = QStringLiteral("Recent jobs"),
                             .subtitle = QStringLiteral("Results and certificates are kept 7 days"),
                             .actions = {all},
                             .child = content});
  panel->setObjectName(QStringLiteral("tnOverviewRecent"));
  return panel;
}

}  // namespace tn::console
