// The console's usage and billing page: totals of the last 31 days, quotes per day, usage by key, the plan
// and its limits, and a mail to the console's support about billing.
#pragma once

#include <QUrl>
#include <QWidget>

#include "app/scope.h"
#include "app/screen_context.h"

class TnPage;

namespace tn::console {

// "mailto:" with the address as the path (so "?", "&" and "#" in it are encoded, never a second recipient
// or a body) and the billing subject.
QUrl billingMailUrl(const QString& address);

class UsageScreen : public QWidget, public app::TnRebuildable {
 public:
  explicit UsageScreen(app::ScreenContext& ctx, QWidget* parent = nullptr);
  void rebuild() override;

 private:
  app::AppController& app_;
  TnPage* page_;
};

}  // namespace tn::console
