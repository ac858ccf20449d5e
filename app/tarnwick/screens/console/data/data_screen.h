// The console's data page: the service health strip, the three ways to bring data (a file, an S3 bucket,
// the API with a key) as tabs, and the synthetic sample files to download.
#pragma once

#include <QWidget>
#include <string>

#include "app/scope.h"
#include "app/screen_context.h"

class TnPage;

namespace tn::console {

// The health strip: four figures from the console's health report.
QWidget* healthStrip(app::AppController& app);

class DataScreen : public QWidget, public app::TnRebuildable {
 public:
  explicit DataScreen(app::ScreenContext& ctx, QWidget* parent = nullptr);
  void rebuild() override;

 private:
  QWidget* samplesPanel();

  app::AppController& app_;
  TnPage* page_;
  std::string tab_ = "upload";  // read once from the route parameter "tab"
};

}  // namespace tn::console
