// The screenshot option: once the root shows its first screen, wait until the desk and the loads have
// settled, apply the TN_SHOT_PRESS entries, write the window as PNG (one per TN_SHOT_STEPS step), then quit
// with 0 (all written), 1 (a file could not be written) or 2 (a step or a press matched nothing).
#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tn/platform.h"

class QWidget;

namespace tn::app {

class AppController;
class TarnwickApp;
struct StartOptions;

// File dialogs answered from TN_SHOT_FILES, cancelled once the list is used up.
class ShotFileDialogs : public FileDialogs {
 public:
  explicit ShotFileDialogs(std::vector<std::string> paths);
  void openFile(QWidget*, OpenFileRequest, std::function<void(std::optional<QString>)> done) override;
  void saveFile(QWidget*, SaveFileRequest, std::function<void(std::optional<QString>)> done) override;
  void chooseFolder(QWidget*, QString, std::function<void(std::optional<QString>)> done) override;

 private:
  std::optional<QString> next();
  std::deque<QString> paths_;
};

// Presses the first shown, enabled control labelled `label` inside the root; false when none is.
bool pressLabelled(QWidget* root, const QString& label);
// Types text into the shown field labelled `label`; false when none is.
bool typeIntoField(QWidget* root, const QString& label, const QString& text);

class ShotRunner : public QObject {
 public:
  // capture: the widget whose grab is written (the host's central widget). exit: how the run ends.
  ShotRunner(TarnwickApp& root, QWidget* capture, std::function<void(int)> exit);
  void begin();

 private:
  void waitForStart();
  void settle(std::function<void()> then, bool buttons);
  bool settled(bool buttons) const;
  void runStep(std::size_t i);
  void pressAll(std::size_t entry, std::function<void()> then);
  bool write(const QString& path);
  void finish();

  TarnwickApp& root_;
  AppController& app_;
  QPointer<QWidget> capture_;
  std::function<void(int)> exit_;
  int status_ = 0;
  qint64 settleStart_ = 0;
  bool failedPress_ = false;
  int accountWaits_ = 0;
};

}  // namespace tn::app
