// The window-filling view of the sign-in phases: the chrome background with the card of the flow's current
// screen centred on it, rebuilt whenever the flow or the controller changes.
#pragma once

#include <QWidget>

namespace tn::app {

class AppController;
class ConsoleSignIn;

class SignInView : public QWidget {
 public:
  SignInView(ConsoleSignIn& flow, AppController& app, QWidget* parent = nullptr);
  // The screen name the view shows now.
  std::string shown() const { return shown_; }
  // Whether a change of the flow or the controller waits to be shown (the rebuild runs from the event loop).
  bool rebuildPending() const { return pending_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void rebuild();
  void scheduleRebuild();

  ConsoleSignIn& flow_;
  AppController& app_;
  QWidget* card_ = nullptr;
  std::string shown_;
  bool pending_ = false;
};

}  // namespace tn::app
