// The data page's storage connection wizard: register a bucket and prefixes with the console, hand over the
// access-role template, verify that the console can assume the role and list the input prefix, and start
// jobs on the files found. Its side panel lists the firm's connections. No secret passes through it: the
// console reaches the bucket through a role the firm creates, bound to an external ID, never through keys.
// Admin actions are offered to firm admins only (the console refuses them to others as well).
#pragma once

#include <QPointer>
#include <QWidget>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tn_core/console_records.h"
#include "tn_core/json.h"

class TnButton;
class TnField;

namespace tn::app {
class AppController;
}

namespace tn::console {

class StorageWizard : public QWidget {
 public:
  explicit StorageWizard(app::AppController& app, QWidget* parent = nullptr);
  ~StorageWizard() override;

  // The "Your connections" panel, placed by the page in its side column; it lives as long as the wizard.
  QWidget* connectionsPanel() const { return side_; }
  // Draws the list again from the cached "connections" load (the page calls it on every controller notice).
  void refreshConnections();

  void make();
  void doVerify(const std::string& id, const std::string& role);
  void run(const std::string& id, const std::string& key);
  void revoke(const std::string& id);

  int step() const { return step_; }

 private:
  enum class NoteKind { none, loading, ok, bad };
  void refresh();
  void reload();
  QWidget* roleSection();
  QWidget* connectionsContent(const std::vector<Connection>& list);

  app::AppController& app_;
  std::optional<Json> created_;
  std::optional<QString> error_;
  bool busy_ = false;
  NoteKind verifyKind_ = NoteKind::none;
  QString verifyText_;
  std::map<std::string, std::vector<std::string>> objects_;
  int step_ = 0;

  // Kept for the wizard's life, so a redraw never clears what the user typed.
  TnField *bucket_, *inputPrefix_, *outputPrefix_, *roleArn_;
  TnButton* createButton_;
  QWidget *steps_, *adminNote_, *errorBox_, *role_;
  QPointer<QWidget> side_;
  QWidget* sideContent_;
};

}  // namespace tn::console
