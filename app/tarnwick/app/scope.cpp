/*
 * Finds the application's root from a widget inside it and ties notifiers to widgets that rebuild
 * themselves. The read() functions only look up; the of() functions also call subscribeRebuild(),
 * which hangs a RebuildSubscription under the caller and connects the notifier's changed() to its
 * schedule(). A repeated of() finds the existing subscription, so a widget may call it in every
 * rebuild().
 */
#include "app/scope.h"

#include <QPointer>
#include <stdexcept>

#include "app/controller.h"
#include "app/next_turn.h"
#include "desktop/app/state.h"
#include "tn_design_system/tokens.h"

namespace tn::app {

namespace {

AppRoot* rootOf(const QWidget* w) {
  for (const QWidget* at = w; at != nullptr; at = tnOuter(at)) {
    if (auto* r = dynamic_cast<const AppRoot*>(at)) return const_cast<AppRoot*>(r);
  }
  throw std::logic_error("This widget is not inside the application's root.");
}

// A child of the subscribed widget, so that the connection ends with it.
class RebuildSubscription : public QObject {
 public:
  RebuildSubscription(QObject* notifier, QWidget* caller, TnRebuildable* target)
      : QObject(caller), target_(target) {
    setObjectName(name(notifier));
    // Clearing the target turns a rebuild that is still scheduled when the notifier dies into a
    // no-op.
    QObject::connect(notifier, &QObject::destroyed, this, [this] { target_ = nullptr; });
  }
  // The notifier's address in hexadecimal tells the subscriptions of one widget apart.
  static QString name(QObject* notifier) {
    return QStringLiteral("tnRebuild:%1").arg(reinterpret_cast<quintptr>(notifier), 0, 16);
  }
  void schedule() {
    runOncePerTurn(this, scheduled_, [this] {
      if (target_ != nullptr) target_->rebuild();
    });
  }

 private:
  TnRebuildable* target_;
  bool scheduled_ = false;
};

}  // namespace

void subscribeRebuild(QObject* notifier, QWidget* caller) {
  auto* target = dynamic_cast<TnRebuildable*>(caller);
  if (target == nullptr || notifier == nullptr) return;
  // Direct children only: a nested widget's subscription to the same notifier must not count as
  // the caller's own.
  if (caller->findChild<RebuildSubscription*>(RebuildSubscription::name(notifier), Qt::FindDirectChildrenOnly))
    return;
  auto* sub = new RebuildSubscription(notifier, caller, target);
  if (auto* app = qobject_cast<AppController*>(notifier))
    QObject::connect(app, &AppController::changed, sub, &RebuildSubscription::schedule);
  else if (auto* desk = qobject_cast<tn::desk::AppState*>(notifier))
    QObject::connect(desk, &tn::desk::AppState::changed, sub, &RebuildSubscription::schedule);
}

AppController& AppScope::read(const QWidget* caller) { return rootOf(caller)->controller(); }

AppController& AppScope::of(QWidget* caller) {
  AppController& app = read(caller);
  subscribeRebuild(&app, caller);
  return app;
}

tn::desk::AppState& DeskAppScope::read(const QWidget* caller) { return rootOf(caller)->controller().desk(); }

tn::desk::AppState& DeskAppScope::of(QWidget* caller) {
  tn::desk::AppState& desk = read(caller);
  subscribeRebuild(&desk, caller);
  return desk;
}

}  // namespace tn::app
