// The console's data page: the service health strip, the three ways to bring data (a file, an S3 bucket,
// the API with a key) as tabs, and the synthetic sample files to download.
#pragma once

#include <QPointer>
#include <QWidget>
#include <string>

#include "app/scope.h"
#include "app/screen_context.h"

class TnPage;

namespace tn::console {

// The health strip: four figures from the console's health report.
QWidget* healthStrip(app::AppController& app);

class UploadWizard;
class StorageWizard;

class DataScreen : public QWidget, public app::TnRebuildable {
 public:
  explicit DataScreen(app::ScreenContext& ctx, QWidget* parent = nullptr);
  void rebuild() override;

  UploadWizard* uploadWizard() const;
  StorageWizard* storageWizard() const;

 private:
  QWidget* samplesPanel();
  void makeWizard();

  app::AppController& app_;
  TnPage* page_;
  QWidget* keep_;
  std::string tab_ = "upload";  // read once from the route parameter "tab"
  // The wizard of the current tab, made afresh when the tab is shown and kept across redraws.
  QPointer<QWidget> wizardPanel_;
  QPointer<UploadWizard> upload_;
  QPointer<StorageWizard> storage_;
};

}  // namespace tn::console
