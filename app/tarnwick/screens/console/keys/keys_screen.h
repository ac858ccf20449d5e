// The console's API keys page: the firm's keys, creating one (its secret shown once, for as long as the
// page lives) and revoking one for admins, and the quick start against the hosted endpoint.
#pragma once

#include <QWidget>
#include <optional>

#include "app/scope.h"
#include "app/screen_context.h"
#include "tn_core/console_records.h"
#include "tn_core/json.h"

class TnField;
class TnButton;
class TnPage;

namespace tn::console {

class KeysScreen : public QWidget, public app::TnRebuildable {
 public:
  explicit KeysScreen(app::ScreenContext& ctx, QWidget* parent = nullptr);
  ~KeysScreen() override;
  void rebuild() override;
  void create();
  void revoke(const ApiKey& key);

 private:
  QWidget* buildLoaded(const struct KeysPageView& view);
  void forgetCreated();

  app::AppController& app_;
  TnPage* page_;
  QWidget* content_ = nullptr;
  // Kept across rebuilds so a notice never clears what the user typed.
  TnField* name_;
  TnButton* createButton_;
  QWidget* keep_;
  std::optional<Json> created_;  // the last create reply; its "value" is the secret
  bool busy_ = false;
};

}  // namespace tn::console
