// The application controller: phase and access, the route and its parameters, the appearance preferences,
// the memoised console loads, the one console client and the desk start. A change notifier: every change
// emits changed(). Lives on the UI thread.
#pragma once

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QSet>
#include <QString>
#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeindex>
#include <vector>

#include "app/config.h"
#include "app/sign_in_seam.h"
#include "app/start_options.h"
#include "tn/platform.h"
#include "tn_core/console_records.h"
#include "tn_design_system/tokens.h"

namespace tn {
class ConsoleApi;
class Cognito;
}
namespace tn::desk {
class AppState;
}

namespace tn::app {

enum class Phase { starting, signedOut, signingIn, onboarding, signedIn };
enum class Access { none, console, local };
enum class LocalMode { demo, offline };

const char* phaseName(Phase);

class AppController : public QObject {
  Q_OBJECT
 public:
  AppController(PlatformServices& platform, AppConfig config, AppLimits limits = {},
                std::unique_ptr<SignIn> signIn = {}, QObject* parent = nullptr);
  ~AppController() override;

  // Reads the preferences and the start options, decides the access and the first route. Completes when the
  // phase is known; after startWait without an answer of the sign-in, the signed-out screen with a reason.
  QFuture<void> start();
  const StartOptions& startOptions() const { return options_; }
  // The TN_SETTINGS entries that were not used, told to the user once the start is done (at once when
  // nothing was started): a warning notice each for the first three, one more counting the rest (all of them
  // are in the log).
  void noticeSettings(std::vector<std::string> lines);
  const AppLimits& limits() const { return limits_; }

  Phase phase() const { return phase_; }
  Access access() const { return access_; }
  std::optional<LocalMode> localMode() const { return localMode_; }
  // The local mode the run started in (the signed-out screen offers the way back), none otherwise.
  std::optional<LocalMode> startedLocal() const { return startedLocal_; }
  const QString& phaseReason() const { return phaseReason_; }
  void setPhase(Phase phase, QString reason = {});
  // For the sign-in: console access (signed in) or none.
  void setAccess(Access access);

  const std::string& route() const { return route_; }
  const Params& params() const { return params_; }
  void go(std::string route, Params params = {});
  // The route shown first for the current access.
  std::string defaultRoute() const;

  bool dark() const { return dark_; }
  void setDark(bool dark);
  bool sidebarCollapsed() const { return sidebar_; }
  void setSidebar(bool collapsed);
  const QSet<QString>& closedGroups() const { return closedGroups_; }
  void setClosedGroups(QSet<QString> groups);
  double uiScale() const { return uiScale_; }
  void setUiScale(double scale);
  bool prefsLoaded() const { return prefsLoaded_; }

  // One future per key until invalidated, a failed one included. Another T for a cached key is a
  // programming error (std::logic_error).
  template <class T>
  QFuture<T> load(const std::string& key, std::function<QFuture<T>()> loader);
  void invalidate(std::optional<std::string> key = std::nullopt);
  bool loadsPending() const;

  const std::optional<console::Me>& me() const { return me_; }
  bool admin() const { return me_.has_value() && me_->admin(); }
  void setMe(std::optional<console::Me> me);
  ConsoleApi& api() { return *api_; }
  // The identity-service client; std::logic_error when this sign-in has none (console pages only).
  Cognito& cognito();
  // At sign-out: a desk on the hosted engine lets it go, and the next desk use starts again.
  void dropHostedEngine();
  std::shared_ptr<ConsoleApi> apiShared() { return api_; }
  void loadModules();

  tn::desk::AppState& desk() { return *desk_; }
  const tn::desk::AppState& desk() const { return *desk_; }
  // Starts the desk once; callers meanwhile share the future; after a failure the next call tries again.
  QFuture<void> startDesk();
  bool deskStarting() const { return deskStart_.has_value() && !deskStart_->isFinished(); }
  void enterLocal(LocalMode mode);
  void leaveLocal();

  SignIn& signIn() { return *signIn_; }
  const AppConfig& config() const { return config_; }
  PlatformServices& platform() { return platform_; }

  // One T per controller, made on first use (T(AppController&) when possible, else T()).
  template <class T>
  T& extension();

 signals:
  void changed();
  void notice(QString text, TnTone tone);
  void signingOut();

 private:
  struct Load {
    std::any future;
    std::type_index type;
    std::function<bool()> finished;
  };
  void notify() { emit changed(); }
  void readPreferences();
  void applyTheme();
  void writePref(const QString& key, const PrefValue& value);
  void applyRestore(const RestoreResult& r);
  void chooseFirstRoute();

  PlatformServices& platform_;
  AppConfig config_;
  AppLimits limits_;
  std::unique_ptr<SignIn> signIn_;
  StartOptions options_;
  Phase phase_ = Phase::starting;
  QString phaseReason_;
  Access access_ = Access::none;
  std::optional<LocalMode> localMode_, startedLocal_;
  std::string route_;
  Params params_;
  bool dark_ = true, sidebar_ = false, prefsLoaded_ = false;
  QSet<QString> closedGroups_;
  double uiScale_ = 1.0;
  std::map<std::string, Load, std::less<>> loads_;
  std::optional<console::Me> me_;
  std::shared_ptr<ConsoleApi> api_;
  std::unique_ptr<tn::desk::AppState> desk_;
  std::optional<QFuture<void>> deskStart_;
  std::optional<QFuture<void>> start_;
  bool restoreDropped_ = false;
  std::map<std::type_index, std::shared_ptr<void>> extensions_;
};

template <class T>
QFuture<T> AppController::load(const std::string& key, std::function<QFuture<T>()> loader) {
  if (auto it = loads_.find(key); it != loads_.end()) {
    if (it->second.type != std::type_index(typeid(T)))
      throw std::logic_error("The load \"" + key + "\" is cached with another type.");
    return std::any_cast<QFuture<T>>(it->second.future);
  }
  QFuture<T> f;
  try {
    f = loader();
  } catch (...) {
    QPromise<T> p;
    p.start();
    p.setException(std::current_exception());
    p.finish();
    f = p.future();
  }
  loads_.emplace(key, Load{f, std::type_index(typeid(T)), [f] { return f.isFinished(); }});
  return f;
}

template <class T>
T& AppController::extension() {
  const std::type_index k(typeid(T));
  auto it = extensions_.find(k);
  if (it == extensions_.end()) {
    std::shared_ptr<T> made;
    if constexpr (std::is_constructible_v<T, AppController&>)
      made = std::make_shared<T>(*this);
    else
      made = std::make_shared<T>();
    it = extensions_.emplace(k, std::static_pointer_cast<void>(made)).first;
  }
  return *static_cast<T*>(it->second.get());
}

}  // namespace tn::app
