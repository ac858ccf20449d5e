// The data page's upload wizard: choose a file (kept by path, never read whole), pick its format and the run
// options, then create the job on the console and send the file straight to storage, or through the console
// when the direct send is blocked and the file is small enough. Replies apply only while the wizard lives.
#pragma once

#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tn_core/json.h"

class TnButton;
class TnCheck;
class TnField;
template <typename T>
class TnSelect;

namespace tn::app {
class AppController;
}

namespace tn::console {

// The sixteen formats of the "Format" select (value sent as "vendor", label), in their order.
const std::vector<std::pair<std::string, QString>>& uploadFormats();

class UploadWizard : public QWidget {
 public:
  explicit UploadWizard(app::AppController& app, QWidget* parent = nullptr);

  void pick();  // asks for a file; a cancel changes nothing
  void go();    // "Upload and run"; does nothing without a file or while busy

  const std::string& format() const { return format_; }
  int step() const;
  bool busy() const { return busy_; }
  const std::optional<QString>& error() const { return error_; }
  const std::optional<QString>& status() const { return status_; }

 private:
  void chose(const app::PickedFileInfo& file);
  void finished(std::optional<QString> error);
  void refresh();
  void refreshLater();

  app::AppController& app_;
  std::optional<app::PickedFileInfo> file_;
  std::string format_;
  std::string output_ = "csv";
  bool surfaces_ = true, busy_ = false, showExtra_ = false;
  std::optional<QString> error_, status_;

  // Kept for the wizard's life, so a redraw never clears what the user typed.
  QWidget* steps_ = nullptr;
  QWidget* fileBox_;
  TnSelect<std::string>* formatSelect_;
  TnSelect<std::string>* outputSelect_;
  TnField* treeSteps_;
  QWidget* extraToggle_;
  QWidget* extra_;
  TnField *rate_, *yields_, *prices_;
  TnCheck* surfacesCheck_;
  QWidget* attestation_ = nullptr;
  QWidget* message_ = nullptr;
  TnButton* goButton_;
  TnButton* sampleButton_;
};

}  // namespace tn::console
