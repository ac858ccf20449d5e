/*
 * Drives the application through a scripted run of screenshots and ends it with an exit status.
 * begin() polls until the root has started; then either one picture is taken, or runStep() goes
 * through the listed routes, each time settling, pressing the listed controls with pressAll() and
 * writing a picture. Waiting is done with TnClock::singleShot() callbacks, not a blocking loop, so
 * the event loop can load data and rebuild pages in between. ShotFileDialogs answers file requests
 * from a prepared list, so no dialog has to be operated.
 */
#include "app/screenshot.h"

#include <QApplication>
#include <QDir>
#include <QImageWriter>
#include <QMouseEvent>
#include <QPixmap>
#include <cstdio>

#include "app/controller.h"
#include "app/logging.h"
#include "app/root.h"
#include "app/routes.h"
#include "desktop/app/desk_files.h"
#include "desktop/app/state.h"
#include "tn_design_system/button.h"
#include "tn_design_system/clock.h"
#include "tn_design_system/field.h"
#include "tn_design_system/hover.h"
#include "tn_design_system/indicators.h"
#include "tn_design_system/tokens.h"

namespace tn::app {

namespace {

// Flushed at once, so the message is out before the run ends the process.
void line(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
}

// True when w is shown inside root (through scaled pages' views too).
bool shownInside(const QWidget* w, const QWidget* root) {
  if (!w->isVisible()) return false;
  for (const QWidget* at = w; at != nullptr; at = tnOuter(at))
    if (at == root) return true;
  return false;
}

QString fieldLabel(const QWidget* w) {
  if (auto* f = dynamic_cast<const TnField*>(w)) return f->accessibleName();
  return {};
}

}  // namespace

ShotFileDialogs::ShotFileDialogs(std::vector<std::string> paths) {
  for (auto& p : paths) paths_.push_back(QString::fromStdString(p));
}

// Hands out each path once, in the order given. Open, save and folder requests draw on the same
// queue, so the list has to follow the order in which the run makes them; after the last path the
// answer is nullopt.
std::optional<QString> ShotFileDialogs::next() {
  if (paths_.empty()) return std::nullopt;
  QString p = paths_.front();
  paths_.pop_front();
  return p;
}

void ShotFileDialogs::openFile(QWidget*, OpenFileRequest, std::function<void(std::optional<QString>)> done) {
  // The path is taken now but delivered in a later event, so done never runs before openFile() has
  // returned, while requests made in a row still get their paths in order.
  auto a = next();
  QMetaObject::invokeMethod(qApp, [done, a] { done(a); }, Qt::QueuedConnection);
}

void ShotFileDialogs::saveFile(QWidget*, SaveFileRequest, std::function<void(std::optional<QString>)> done) {
  auto a = next();
  QMetaObject::invokeMethod(qApp, [done, a] { done(a); }, Qt::QueuedConnection);
}

void ShotFileDialogs::chooseFolder(QWidget*, QString, std::function<void(std::optional<QString>)> done) {
  auto a = next();
  QMetaObject::invokeMethod(qApp, [done, a] { done(a); }, Qt::QueuedConnection);
}

// Presses the enabled control with this accessible name by sending it a left press and release at
// its centre. Returns false when nothing shown inside root matches.
bool pressLabelled(QWidget* root, const QString& label) {
  // A label the frame's navigation carries too ("Chain") names the page's own control, which sits deeper
  // than the frame's; the widget list has no order of its own, so the deepest match is taken every time.
  const auto depth = [](const QWidget* w) {
    // Counts the widget and its ancestors: a top-level window has depth 1, its direct child 2.
    int d = 0;
    for (; w != nullptr; w = w->parentWidget()) ++d;
    return d;
  };
  QWidget* best = nullptr;
  for (QWidget* w : QApplication::allWidgets()) {
    auto* h = dynamic_cast<TnHover*>(w);
    if (h == nullptr || !h->enabled() || h->accessibleName() != label || !shownInside(w, root)) continue;
    if (best == nullptr || depth(w) > depth(best)) best = w;
  }
  if (best != nullptr) {
    QWidget* w = best;
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(w, &release);
    return true;
  }
  return false;
}

// Replaces the text of the first shown field found with this label; when several share it, which
// one is hit depends on the order of the widget list.
bool typeIntoField(QWidget* root, const QString& label, const QString& text) {
  for (QWidget* w : QApplication::allWidgets()) {
    auto* f = dynamic_cast<TnField*>(w);
    if (f == nullptr || fieldLabel(f) != label || !shownInside(w, root)) continue;
    f->setText(text);
    return true;
  }
  return false;
}

ShotRunner::ShotRunner(TarnwickApp& root, QWidget* capture, std::function<void(int)> exit)
    : QObject(&root), root_(root), app_(root.controller()), capture_(capture), exit_(std::move(exit)) {}

void ShotRunner::begin() { waitForStart(); }

void ShotRunner::waitForStart() {
  if (!root_.started()) {
    TnClock::singleShot(50, this, [this] { waitForStart(); });
    return;
  }
  const StartOptions& o = app_.startOptions();
  if (!o.shotSteps.empty()) {
    for (std::size_t i = 0; i < o.shotSteps.size(); ++i) {
      const std::string& r = o.shotSteps[i].route;
      // All steps are checked before the first picture, so a wrong route ends the run with status
      // 2 and no partial set of files.
      if (!routeOffered(app_, r)) {
        // Routes of the firm's own groups are offered once the account arrives: wait for it (10 s at most).
        if (app_.access() == Access::console && !app_.me() && !app_.signIn().accountError() && accountWaits_++ < 200) {
          TnClock::singleShot(50, this, [this] { waitForStart(); });
          return;
        }
        line("TN_SHOT_STEPS: the step \"" + o.shotStepTexts[i] + "\" is not a route offered here.");
        exit_(2);
        return;
      }
    }
    // With steps, the shot option names a folder, created here if needed; without them it is the
    // path of the single picture.
    QDir().mkpath(QString::fromStdString(*o.shot));
    runStep(0);
    return;
  }
  settle([this] {
    pressAll(0, [this] {
      if (!failedPress_ && !write(QString::fromStdString(*app_.startOptions().shot))) status_ = 1;
      finish();
    });
  }, false);
}

// Tells whether work the picture should wait for is over: running jobs, pending loads, the desk's
// start and visible spinners. Busy buttons count only when asked for, which pressAll() does after
// each press.
bool ShotRunner::settled(bool buttons) const {
  for (const auto& j : app_.desk().jobs())
    if (j->status == "running") return false;
  if (app_.loadsPending() || app_.deskStarting() || app_.desk().starting() || app_.desk().demoLoading())
    return false;
  // A screen that shows a spinner is still computing what it is about (the pressure map's grid, a fit): the shot
  // waits for the result, as a person would.
  for (QWidget* w : QApplication::allWidgets())
    if (dynamic_cast<TnSpinner*>(w) != nullptr && shownInside(w, &root_)) return false;
  if (buttons) {
    for (QWidget* w : QApplication::allWidgets()) {
      auto* b = dynamic_cast<TnButton*>(w);
      if (b != nullptr && b->props().busy && shownInside(w, &root_)) return false;
    }
  }
  return true;
}

// Checks every 50 ms until settled() holds or the shotSettle limit has passed, then waits the shot
// delay once more before calling then. The start time is a member shared by all calls, so only one
// settle() may be under way at a time.
void ShotRunner::settle(std::function<void()> then, bool buttons) {
  settleStart_ = TnClock::nowMs();
  auto check = std::make_shared<std::function<void()>>();
  *check = [this, then, buttons, check] {
    const bool limit = TnClock::nowMs() - settleStart_ > app_.limits().shotSettle.count();
    if (!settled(buttons) && !limit) {
      TnClock::singleShot(50, this, [check] { (*check)(); });
      return;
    }
    if (limit && !settled(buttons)) qCWarning(lcApp, "TN_SHOT: the screen did not settle; the shot is taken anyway.");
    const auto& o = app_.startOptions();
    const int delay = o.shotDelayMs.value_or(static_cast<int>(app_.limits().shotDelayDefault.count()));
    TnClock::singleShot(delay, this, then);
  };
  (*check)();
}

// Works through the press list one entry per call, settling after each, because a press may bring
// up the control the next entry names. The first entry that finds nothing sets failedPress_ and
// ends the list.
void ShotRunner::pressAll(std::size_t entry, std::function<void()> then) {
  const auto& presses = app_.startOptions().shotPress;
  if (entry >= presses.size() || failedPress_) {
    then();
    return;
  }
  const QString e = QString::fromStdString(presses[entry]);
  // The first "=" splits label from text: "Filter=a=b" types "a=b" into "Filter". Without one, or
  // with "=" in front, the whole entry is a label to press.
  const int eq = e.indexOf('=');
  const bool ok = eq > 0 ? typeIntoField(&root_, e.left(eq), e.mid(eq + 1)) : pressLabelled(&root_, e);
  if (!ok) {
    line("TN_SHOT_PRESS: nothing shown is labelled " + (eq > 0 ? e.left(eq) : e).toStdString() + ".");
    failedPress_ = true;
    status_ = 2;
    then();
    return;
  }
  settle([this, entry, then] { pressAll(entry + 1, then); }, true);
}

// Takes the picture of step i and then calls itself for i + 1. The full press list is repeated on
// every step, and a failed press ends the run without that step's picture.
void ShotRunner::runStep(std::size_t i) {
  const StartOptions& o = app_.startOptions();
  if (i >= o.shotSteps.size() || failedPress_) {
    finish();
    return;
  }
  app_.go(o.shotSteps[i].route, o.shotSteps[i].params);
  settle([this, i] {
    pressAll(0, [this, i] {
      if (!failedPress_) {
        const StartOptions& opts = app_.startOptions();
        const std::string& r = opts.shotSteps[i].route;
        char nn[8];
        // Numbered from 1 with at least two digits so that files sort in step order: i = 0 gives
        // "01", i = 11 gives "12".
        std::snprintf(nn, sizeof nn, "%02zu", i + 1);
        std::string name = r.empty() ? std::string("overview") : r;
        try {
          name = tn::desk::deskFileName(name);
        } catch (const std::exception&) {
          name = "route";
        }
        const QString path = QDir(QString::fromStdString(*opts.shot)).filePath(QString::fromStdString(std::string(nn) + "-" + name + ".png"));
        // A picture that cannot be written sets the status but does not stop the remaining steps.
        if (!write(path)) status_ = 1;
      }
      runStep(i + 1);
    });
  }, false);
}

bool ShotRunner::write(const QString& path) {
  if (capture_ == nullptr) return false;
  // Widgets inserted by the last rebuild are placed by a posted layout request; the image shows them placed.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  const QPixmap shot = capture_->grab();
  QImageWriter writer(path, "png");
  if (!writer.write(shot.toImage())) {
    line("TN_SHOT: " + path.toStdString() + " could not be written (" + writer.errorString().toStdString() + ").");
    return false;
  }
  return true;
}

// Reports 2 after a failed press, even if an earlier picture had already set 1 for a failed write.
void ShotRunner::finish() { exit_(status_); }

}  // namespace tn::app
