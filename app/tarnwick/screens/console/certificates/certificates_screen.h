// The page of the "certificates" module: the certificates of the firm's recent batch jobs, a certificate
// file checked on this device (nothing of it leaves the machine), the pinned root key and the offline steps.
#pragma once

#include <QWidget>
#include <string>

#include "app/scope.h"
#include "app/screen_context.h"

class TnPage;
class QVBoxLayout;

namespace tn::console {


class CertificatesScreen : public QWidget, public app::TnRebuildable {
 public:
  explicit CertificatesScreen(app::ScreenContext& ctx, QWidget* parent = nullptr);
  void rebuild() override;
  // Opens the file dialog and checks the chosen file; the outcome replaces the previous one.
  void chooseAndCheck();

 private:
  QWidget* recentPanel();
  void setCheckView(QWidget* view);

  app::AppController& app_;
  TnPage* page_;
  QWidget* verifyPanel_ = nullptr;  // kept across rebuilds with its outcome
  QVBoxLayout* checkBox_ = nullptr;
  QWidget* checkView_ = nullptr;
};

}  // namespace tn::console
