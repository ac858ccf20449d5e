/*
 * Holds the app's state for the windows: phase, access, route, appearance and signed-in user, and
 * connects the sign-in, the console client and the desk. start reads the preferences, lays the
 * options of this run over them and then either enters a local mode or waits for the sign-in to be
 * restored. The setters change the state first and call notify last, so listeners see it complete.
 * Preferences are written only after they have been read once.
 */
#include "app/controller.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QPromise>
#include <cmath>

#include "app/logging.h"
#include "app/routes.h"
#include "desktop/app/state.h"
#include "tn_api/console_api.h"
#include "tn_api/context_future.h"
#include "tn_core/modules.h"
#include "tn_design_system/clock.h"

namespace tn::app {

namespace {

const QString kTheme = QStringLiteral("tn-theme");
const QString kSidebar = QStringLiteral("tn-sidebar");
const QString kNavClosed = QStringLiteral("tn-nav-closed");
const QString kUiScale = QStringLiteral("tn-ui-scale");

QFuture<void> readyFuture() {
  QPromise<void> p;
  p.start();
  p.finish();
  return p.future();
}

}  // namespace

// The switch has no default, so compilers can warn when a new phase has no name here. The names go
// to the phase log.
const char* phaseName(Phase p) {
  switch (p) {
    case Phase::starting:
      return "starting";
    case Phase::signedOut:
      return "signedOut";
    case Phase::signingIn:
      return "signingIn";
    case Phase::onboarding:
      return "onboarding";
    case Phase::signedIn:
      return "signedIn";
  }
  return "?";
}

AppController::AppController(PlatformServices& platform, AppConfig config, AppLimits limits,
                             std::unique_ptr<SignIn> signIn, QObject* parent)
    : QObject(parent),
      platform_(platform),
      config_(std::move(config)),
      limits_(limits),
      signIn_(signIn ? std::move(signIn) : std::make_unique<NoSignIn>()) {
  // Neither api_ nor desk_ exists yet, so attach must not use them.
  signIn_->attach(*this);
  ConsoleConfig cc;
  cc.baseUrl = QUrl(QString::fromStdString(config_.consoleUrl));
  // The client asks the sign-in anew through these callbacks instead of keeping a token, so a
  // renewed one is used at once.
  cc.idToken = [this] { return signIn_->idToken(); };
  cc.onSessionEnded = [this] { signIn_->sessionEnded(); };
  // Several calls meet the activation at once; one toast per two minutes says it.
  auto lastNotice = std::make_shared<std::optional<QElapsedTimer>>();
  cc.onActivationNotice = [this, lastNotice](const std::string& text) {
    // The timer restarts only when a notice is shown: after one at 0 s, one at 60 s is dropped and
    // one at 130 s is shown.
    if (*lastNotice && (*lastNotice)->elapsed() < 120000) return;
    lastNotice->emplace();
    (*lastNotice)->start();
    emit notice(QString::fromStdString(text), TnTone::neutral);
  };
  cc.activationDelay = limits_.activationDelay;
  cc.activationRetries = limits_.activationRetries;
  cc.freshen = [this] { return signIn_->freshen(); };
  cc.hostedEndpoint = QString::fromStdString(config_.hostedEndpoint);
  cc.replyLimit = limits_.consoleReplyLimit;
  cc.downloadLimit = limits_.downloadLimit;
  cc.transferStall = limits_.transferStall;
  api_ = std::make_shared<ConsoleApi>(std::move(cc));
  // Created last, because the desk is given the whole controller.
  desk_ = std::make_unique<tn::desk::AppState>(*this);
}

AppController::~AppController() {
  // The desk's runs hold continuations on the desk; end them before the client they may use.
  desk_.reset();
  extensions_.clear();
}

// A missing value, or one of another type, mostly leaves the member as it was; the text size falls
// back to 1.0 instead. Any theme text other than "light" means dark.
void AppController::readPreferences() {
  Preferences* prefs = platform_.preferences;
  if (prefs != nullptr) {
    if (auto v = prefs->get(kTheme); v && std::holds_alternative<QString>(*v))
      dark_ = std::get<QString>(*v) != QLatin1String("light");
    if (auto v = prefs->get(kSidebar); v && std::holds_alternative<QString>(*v))
      sidebar_ = std::get<QString>(*v) == QLatin1String("collapsed");
    if (auto v = prefs->get(kNavClosed)) {
      if (std::holds_alternative<QStringList>(*v)) {
        const QStringList& l = std::get<QStringList>(*v);
        closedGroups_ = QSet<QString>(l.begin(), l.end());
      } else if (std::holds_alternative<QString>(*v)) {
        // A single text is taken as a list with one group.
        closedGroups_ = {std::get<QString>(*v)};
      }
    }
    if (auto v = prefs->get(kUiScale)) {
      double s = NAN;
      if (std::holds_alternative<double>(*v)) s = std::get<double>(*v);
      // A whole number such as 1 may be stored as an integer, so both number types are accepted.
      if (std::holds_alternative<std::int64_t>(*v)) s = static_cast<double>(std::get<std::int64_t>(*v));
      uiScale_ = std::isfinite(s) ? clampUiScale(s) : 1.0;
    }
  }
  prefsLoaded_ = true;
}

// The theme is held in two places, the design system and the desk, and both must change together.
void AppController::applyTheme() {
  TnTheme::setActive(dark_ ? TnTokens::darkSet() : TnTokens::lightSet());
  desk_->setDark(dark_);
}

void AppController::writePref(const QString& key, const PrefValue& value) {
  // Before the preferences are read, the members still hold defaults, and writing those would
  // overwrite the user's stored choice.
  if (prefsLoaded_ && platform_.preferences != nullptr) platform_.preferences->set(key, value);
}

QFuture<void> AppController::start() {
  // A later call gets the same future, so the start runs once.
  if (start_) return *start_;
  readPreferences();
  options_ = StartOptions::fromEnvironment();
  // Set directly and not through setDark, so an option for this run is not saved as the user's
  // preference.
  if (options_.dark) dark_ = *options_.dark;
  if (options_.uiScale) uiScale_ = *options_.uiScale;
  applyTheme();
  notify();

  if (options_.demo || options_.offline) {
    startedLocal_ = options_.demo ? LocalMode::demo : LocalMode::offline;
    enterLocal(*startedLocal_);
    start_ = readyFuture();
    return *start_;
  }
  // Shared, because the timer and both restore handlers hold it and any one of them may be the one
  // to finish it.
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  start_ = promise->future();
  QPointer<AppController> self(this);
  // The restore and this timer race, and the first one wins. If the restore has already moved the
  // phase on, the timer does nothing; otherwise it sets restoreDropped_, which makes both handlers
  // ignore a late answer. So the promise is finished once.
  TnClock::singleShot(static_cast<int>(limits_.startWait.count()), this, [this, promise] {
    if (phase_ != Phase::starting) return;
    restoreDropped_ = true;
    setPhase(Phase::signedOut, QStringLiteral("Restoring your sign-in took too long. Sign in again."));
    promise->finish();
  });
  signIn_->restore(options_) | tn::then(this, [this, promise](RestoreResult r) {
    if (restoreDropped_) return;
    applyRestore(r);
    promise->finish();
  }) | tn::onFailed(this, [this, promise] {
    if (restoreDropped_) return;
    applyRestore(RestoreResult{false, QStringLiteral("Your sign-in could not be restored. Sign in again.")});
    promise->finish();
  });
  return *start_;
}

void AppController::noticeSettings(std::vector<std::string> lines) {
  if (lines.empty()) return;
  // After the start (never starting it): the window shows once the start is done.
  const QFuture<void> started = start_ ? *start_ : readyFuture();
  started | tn::then(this, [this, lines = std::move(lines)] {
    // At most three lines become notices and the rest are summed up: five lines give three notices
    // and one that says 2 more.
    const std::size_t shown = std::min<std::size_t>(lines.size(), 3);
    for (std::size_t i = 0; i < shown; ++i) emit notice(QString::fromStdString(lines[i]), TnTone::warn);
    if (lines.size() > shown)
      emit notice(lines.size() - shown == 1
                      ? QStringLiteral("TN_SETTINGS: 1 more entry was not used; the log lists it.")
                      : QStringLiteral("TN_SETTINGS: %1 more entries were not used; the log lists them.")
                            .arg(lines.size() - shown),
                  TnTone::warn);
  });
}

void AppController::applyRestore(const RestoreResult& r) {
  if (r.signedIn) {
    // Access comes first because the choice of route reads it, and the route comes before setPhase
    // because setPhase notifies the listeners. The sign-in hears of it last, when the phase is
    // already signedIn.
    access_ = Access::console;
    chooseFirstRoute();
    setPhase(Phase::signedIn);
    signIn_->restored();
  } else {
    access_ = Access::none;
    setPhase(Phase::signedOut, r.reason);
  }
}

// Takes the route asked for at the start if it is offered, and the default route otherwise.
// access_ must already be set.
void AppController::chooseFirstRoute() {
  if (options_.gotoRoute) {
    if (routeOffered(*this, options_.gotoRoute->route)) {
      route_ = options_.gotoRoute->route;
      params_ = options_.gotoRoute->params;
      return;
    }
    // A console route waits for "me", which the sign-in loads next and which decides whether it is offered.
    if (access_ == Access::console && !me_ && routeInfo(options_.gotoRoute->route)) {
      // Shows the default for now but keeps the request in options_, so that a later call can
      // still take it once me_ is known.
      route_ = defaultRoute();
      params_.clear();
      return;
    }
    qCWarning(lcApp, "TN_GOTO: the route \"%s\" is not offered here; the default route is shown.",
              options_.gotoRoute->route.c_str());
    // Cleared, so that a refused request is logged once and not tried again.
    options_.gotoRoute.reset();
  }
  route_ = defaultRoute();
  params_.clear();
}

std::string AppController::defaultRoute() const {
  return access_ == Access::console ? std::string() : std::string("workspace");
}

void AppController::setPhase(Phase phase, QString reason) {
  phase_ = phase;
  // Replaced on every change, so the reason for an earlier sign-out does not linger.
  phaseReason_ = std::move(reason);
  if (phase == Phase::signedIn) {
    // Reads access_ and localMode_, so callers set both before they enter signedIn.
    const char* how = access_ == Access::console                                       ? "console"
                      : localMode_ == LocalMode::demo                                  ? "local demo"
                                                                                       : "local offline";
    qCInfo(lcPhase, "phase signedIn %s", how);
  } else {
    qCInfo(lcPhase, "phase %s", phaseName(phase));
  }
  notify();
}

void AppController::setAccess(Access access) {
  access_ = access;
  // A local mode has meaning only with local access, so the two are kept in step.
  if (access != Access::local) localMode_.reset();
  notify();
}

void AppController::go(std::string route, Params params) {
  // The route is not checked here; only chooseFirstRoute asks whether it is offered.
  route_ = std::move(route);
  params_ = std::move(params);
  notify();
}

void AppController::setDark(bool dark) {
  dark_ = dark;
  writePref(kTheme, QString(dark ? QStringLiteral("dark") : QStringLiteral("light")));
  applyTheme();
  notify();
}

void AppController::setSidebar(bool collapsed) {
  sidebar_ = collapsed;
  writePref(kSidebar, QString(collapsed ? QStringLiteral("collapsed") : QStringLiteral("expanded")));
  notify();
}

void AppController::setClosedGroups(QSet<QString> groups) {
  closedGroups_ = std::move(groups);
  QStringList l(closedGroups_.begin(), closedGroups_.end());
  // A QSet has no fixed order, so sorting makes the same groups give the same stored list.
  l.sort();
  writePref(kNavClosed, l);
  notify();
}

void AppController::setUiScale(double scale) {
  // Limited before it is stored, so the preference holds the value in use and not the one asked
  // for.
  uiScale_ = clampUiScale(scale);
  writePref(kUiScale, uiScale_);
  notify();
}

// With a key one load is forgotten, without one all are. A load that was still running then no
// longer counts in loadsPending.
void AppController::invalidate(std::optional<std::string> key) {
  if (key)
    loads_.erase(*key);
  else
    loads_.clear();
  notify();
}

bool AppController::loadsPending() const {
  for (const auto& [k, l] : loads_)
    if (!l.finished()) return true;
  return false;
}

void AppController::setMe(std::optional<console::Me> me) {
  me_ = std::move(me);
  notify();
}

void AppController::loadModules() {
  QFuture<Json> f = load<Json>("modules-live", [this] { return api().hosted("v1/modules", std::nullopt); });
  f | tn::then(this, [this](const Json& answer) {
    const Json& list = jList(answer, "modules");
    // An answer without a list, or with an empty one, keeps the modules in use. So does a failed
    // call, which is ignored below.
    if (!list.is_array() || list.empty()) return;
    setTnModules(tnModulesFrom(list));
    notify();
  }) | tn::onFailed(this, [] {});
}

// Callers share one start. While it runs, or after it succeeded, they get the same future; after a
// failure the next call tries again.
QFuture<void> AppController::startDesk() {
  if (deskStart_) {
    if (!deskStart_->isFinished()) return *deskStart_;
    bool failed = false;
    try {
      // Does not block, since the future is finished; it is called because it throws the stored
      // exception.
      deskStart_->waitForFinished();
    } catch (...) {
      failed = true;
    }
    if (!failed) return *deskStart_;
  }
  deskStart_ = desk_->start();
  notify();
  return *deskStart_;
}

Cognito& AppController::cognito() {
  Cognito* c = signIn_->cognito();
  // Throws because a reference cannot stand for nothing. Callers need a sign-in that has such a
  // client.
  if (c == nullptr) throw std::logic_error("This build signs nobody in, so there is no identity-service client.");
  return *c;
}

void AppController::dropHostedEngine() {
  if (desk_->dropHostedEngine()) {
    // Forgets the finished start, so the next startDesk starts the desk again without the dropped
    // engine.
    deskStart_.reset();
    notify();
  }
}

void AppController::enterLocal(LocalMode mode) {
  // Access and mode are set before the route and the phase, which both read them.
  access_ = Access::local;
  localMode_ = mode;
  chooseFirstRoute();
  setPhase(Phase::signedIn);
  if (mode == LocalMode::demo) {
    // The future is not awaited, so openDemo is called while the desk may still be starting.
    startDesk();
    desk_->openDemo();
  }
}

// Ends local use without a reason text. The route stays as it was until the next entry chooses
// one.
void AppController::leaveLocal() {
  access_ = Access::none;
  localMode_.reset();
  setPhase(Phase::signedOut);
}

}  // namespace tn::app
