/*
 * Shows one job and follows it until it is no longer live. The constructor draws a loading panel
 * and asks for the job; the reply or the failure is stored, and the whole content is rebuilt from
 * what is stored. A reply that is still live sets a timer for the next request, so the polling is
 * a chain of single steps, not a repeating timer. When a job seen as active comes back finished,
 * the owner is told through the callback.
 */
#include "job_detail.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "app/controller.h"
#include "screens/console/certificates/certificate_panel.h"
#include "screens/console/common/actions.h"
#include "screens/console/common/console_env.h"
#include "screens/console/common/console_text.h"
#include "screens/console/common/controls.h"
#include "screens/console/common/failure.h"
#include "screens/console/model/jobs_figures.h"
#include "tn_api/console_api.h"
#include "tn_api/context_future.h"
#include "tn_design_system/button.h"
#include "tn_design_system/charts.h"
#include "tn_design_system/clock.h"
#include "tn_design_system/icons.h"
#include "tn_design_system/indicators.h"
#include "tn_design_system/note.h"
#include "tn_design_system/panel.h"
#include "tn_design_system/placeholders.h"
#include "tn_design_system/toast.h"
#include "tn_design_system/tokens.h"
#include "tn_design_system/wrap_layout.h"

namespace tn::console {

namespace {

// A line one pixel high. Its colour is looked up at each paint, so a repaint picks up the current
// tokens.
class Rule : public QWidget {
 public:
  Rule() { setFixedHeight(1); }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), TnTokens::of(this).line); }
};

}  // namespace

// The layout has to exist before redraw, which adds to it, and redraw comes before fetch so that
// the loading panel is there while the request runs.
JobDetail::JobDetail(app::AppController& app, std::string jobId, std::function<void()> onChange, QWidget* parent)
    : QWidget(parent), app_(app), jobId_(std::move(jobId)), onChange_(std::move(onChange)) {
  setObjectName(QStringLiteral("tnJobDetail"));
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  redraw();
  fetch();
}

void JobDetail::fetch() {
  // The continuations run on this widget: once it is gone, a late reply changes nothing.
  app_.api().job(jobId_) | tn::then(this, [this](const Job& job) {
    // Has to be read before job_ is overwritten. On the first reply job_ is empty and this is
    // false, so opening a job that finished long ago does not call onChange_.
    const bool wasActive = job_ && job_->active();
    job_ = job;
    // redraw puts an error before the job, so an old error would hide the new reply.
    error_.reset();
    redraw();
    const ConsoleEnv& env = consoleEnv(app_);
    if (isLiveLabel(job.state(env.now()).label)) {
      // The wait starts after the reply, so a slow answer delays the next request and the two do
      // not overlap.
      TnClock::singleShot(int(env.jobPoll.count()), this, [this] { fetch(); });
    } else if (wasActive && onChange_) {
      onChange_();
    }
  }) | tn::onFailed(this, [this](const std::exception& e) {
    error_ = failureQText(e);
    redraw();
  });
}

// Picks one of three views in a fixed order: an error, then loading, then the job. A failed fetch
// therefore covers a job that was shown before, though job_ still holds it.
void JobDetail::redraw() {
  QWidget* next = nullptr;
  if (error_) {
    next = new TnNote({.text = *error_, .tone = TnTone::bad});
    next->setAccessibleName(*error_);
  } else if (!job_) {
    next = new TnPanel({.child = new TnLoading(QStringLiteral("Loading job"))});
  } else {
    next = new TnPanel({.child = buildJob(*job_)});
  }
  // Deleting a widget also takes it out of its layout, so only the new one is left. On the first
  // call content_ is null and the delete does nothing.
  delete content_;
  content_ = next;
  layout()->addWidget(next);
}

QWidget* JobDetail::buildJob(const Job& job) {
  // Read once, so that the chip, the spinner and the note judge the job at the same moment.
  const Time now = consoleEnv(app_).now();
  const JobState st = job.state(now);
  const bool live = isLiveLabel(st.label);
  // The handlers capture this pointer and a copy of the id, so they do not depend on the job
  // object, which the next reply overwrites.
  app::AppController* app = &app_;
  const std::string id = job.id();

  auto* box = new QWidget;
  auto* v = new QVBoxLayout(box);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);

  auto* head = new QWidget;
  auto* h = new QHBoxLayout(head);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(0);
  h->addWidget(new TextLine(QStringLiteral("Job"), [](const TnTokens& t) { return t.text(13.5, {.w = 600}); }));
  h->addSpacing(10);
  h->addWidget(new IdCell(q(id)));
  h->addSpacing(10);
  h->addWidget(new StatusChip(job, now));
  if (live) {
    h->addSpacing(10);
    h->addWidget(new TnSpinner({.size = 13}));
    h->addSpacing(6);
    h->addWidget(new TextLine(QStringLiteral("Updating every 3 seconds…"),
                              [](const TnTokens& t) { return t.text(12, {.color = t.ink3}); }));
  }
  h->addStretch(1);
  auto* close = new TnButton({.label = QStringLiteral("Close"), .onPressed = [app] { app->go("jobs"); },
                              .kind = TnButtonKind::ghost, .small = true});
  close->setAccessibleName(QStringLiteral("Close"));
  h->addWidget(close);
  v->addWidget(head);

  const JobDetailFigures f = jobDetailFigures(job);
  // A figure the job does not have yet (a running job, an old report) reads "—", not a blank tile.
  const auto shown = [](const std::string& text) {
    return text.empty() ? QStringLiteral("\u2014") : q(text);
  };
  v->addSpacing(12);
  v->addWidget(new TnKpiStrip({{QStringLiteral("Rows"), shown(f.rows)},
                               {QStringLiteral("IV solved"), shown(f.solved)},
                               {QStringLiteral("Turnaround"), shown(f.turnaround)},
                               {QStringLiteral("Compute"), shown(f.compute)},
                               {QStringLiteral("Runner"), shown(f.runner)}}));

  const std::string error = job.error().value_or("");
  // The job's own error is preferred to the state's longer text, and with neither there is no
  // note. The tone follows the label alone: expired is neutral, and any other state with a text is
  // shown as bad.
  if (!st.longText.empty() || !error.empty()) {
    v->addSpacing(12);
    auto* note = new TnNote({.text = q(error.empty() ? st.longText : error),
                             .tone = st.label == "expired" ? TnTone::neutral : TnTone::bad});
    note->setObjectName(QStringLiteral("tnJobNote"));
    note->setAccessibleName(q(error.empty() ? st.longText : error));
    v->addWidget(note);
  }

  const auto downloads = job.downloads();
  // The links to the other two screens sit in the same row, so a job without downloads offers none
  // of these buttons.
  if (!downloads.empty()) {
    v->addSpacing(12);
    auto* row = new QWidget;
    auto* wrap = new TnWrap(row, 8, 8, TnWrap::RunAlign::start);
    for (const auto& [name, url] : downloads) {
      QWidget* self = this;
      // The name and the address are copied into the handler, because the loop's bindings are gone
      // by the time the button is pressed.
      auto* b = new TnButton({.label = q(name),
                              .onPressed =
                                  [self, name = name, url = url] {
                                    // The detail itself shows nothing of a failed download: a toast tells it.
                                    saveDownload(self, QUrl(q(url)), name) |
                                        tn::onFailed(self, [self](const std::exception& e) {
                                          tnToast(self, failureQText(e), TnTone::bad);
                                        });
                                  },
                              .icon = TnIcons::dl,
                              .kind = TnButtonKind::ghost,
                              .small = true});
      b->setAccessibleName(q(name));
      wrap->addWidget(b);
    }
    auto* greeks = new TnButton({.label = QStringLiteral("Open in Greeks Engine"),
                                 .onPressed = [app, id] { app->go("greeks", {{"job", id}}); },
                                 .kind = TnButtonKind::primary,
                                 .small = true});
    greeks->setAccessibleName(QStringLiteral("Open in Greeks Engine"));
    wrap->addWidget(greeks);
    auto* surface = new TnButton({.label = QStringLiteral("Fit surface"),
                                  .onPressed = [app, id] { app->go("surface", {{"job", id}}); },
                                  .kind = TnButtonKind::ghost,
                                  .small = true});
    surface->setAccessibleName(QStringLiteral("Fit surface"));
    wrap->addWidget(surface);
    v->addWidget(row);
  }

  const bool hasCertificate =
      std::any_of(downloads.begin(), downloads.end(), [](const auto& d) { return d.first == "certificate.json"; });
  // Both conditions are needed: a done job that lists no certificate.json gets neither the panel
  // nor the line above it.
  if (st.label == "done" && hasCertificate) {
    v->addSpacing(16);
    v->addWidget(new Rule);
    v->addSpacing(16);
    v->addWidget(new CertificatePanel(app_, id));
  }
  return box;
}

}  // namespace tn::console
