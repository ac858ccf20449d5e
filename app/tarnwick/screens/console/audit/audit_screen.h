// The console's audit log: for firm admins, the console's record of changes and module runs, newest first;
// other users get a note and no request.
#pragma once

#include <QWidget>

#include "app/scope.h"
#include "app/screen_context.h"

class TnPage;

namespace tn::console {

class AuditScreen : public QWidget, public app::TnRebuildable {
 public:
  explicit AuditScreen(app::ScreenContext& ctx, QWidget* parent = nullptr);
  void rebuild() override;

 private:
  app::AppController& app_;
  TnPage* page_;
};

}  // namespace tn::console
