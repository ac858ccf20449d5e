// How a widget reaches the application: a walk outwards (through scaled pages' graphics views too) to the
// AppRoot that holds the controller. of() also subscribes the caller: it is rebuilt once per event-loop
// turn after any number of notifications.
#pragma once

#include <QWidget>

namespace tn::desk {
class AppState;
}

namespace tn::app {

class AppController;

// Implemented by widgets that rebuild themselves on notifications.
class TnRebuildable {
 public:
  virtual ~TnRebuildable() = default;
  virtual void rebuild() = 0;
};

// The widget at the top of the application's views; it holds the controller.
class AppRoot : public QWidget {
 public:
  explicit AppRoot(AppController& app, QWidget* parent = nullptr) : QWidget(parent), app_(app) {}
  AppController& controller() const { return app_; }

 private:
  AppController& app_;
};

// Both throw std::logic_error for a widget outside any root.
struct AppScope {
  static AppController& of(QWidget* caller);
  static AppController& read(const QWidget* caller);
};
struct DeskAppScope {
  static tn::desk::AppState& of(QWidget* caller);
  static tn::desk::AppState& read(const QWidget* caller);
};

// Connects notifier's changed() to caller's rebuild(), once per pair, coalesced per event-loop turn.
void subscribeRebuild(QObject* notifier, QWidget* caller);

}  // namespace tn::app
