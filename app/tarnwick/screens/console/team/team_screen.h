// The console's team and security page: the firm's users and their roles (an admin invites, changes roles
// and removes), the signed-in user's passkeys, and the firm's data attestation as recorded at onboarding.
#pragma once

#include <QFuture>
#include <QWidget>
#include <string>

#include "app/scope.h"
#include "app/screen_context.h"
#include "tn_core/console_records.h"

class TnPage;
class TnField;
class TnButton;
template <class T>
class TnSelect;

namespace tn::console {

class TeamScreen : public QWidget, public app::TnRebuildable {
 public:
  explicit TeamScreen(app::ScreenContext& ctx, QWidget* parent = nullptr);
  void rebuild() override;

 private:
  // Runs one change: on success drops "users" and toasts message; on failure toasts the failure's text.
  void act(QFuture<void> operation, QString message);
  void invite();
  void setBusy(bool busy);
  void confirmRemove(const TeamUser& user);
  void confirmDeletePasskey(const std::string& credentialId);
  QWidget* usersTable(const std::vector<TeamUser>& users, bool admin, const std::string& mySub);
  QWidget* passkeyList(const Json& passkeys);

  app::AppController& app_;
  TnPage* page_;
  QWidget* keep_;
  QWidget* inviteRow_;
  TnField* email_;
  TnSelect<std::string>* role_;
  TnButton* send_;
  std::string inviteRole_ = "analyst";
  bool busy_ = false;
};

}  // namespace tn::console
