// The data screen's test fixture: a started desk over the build's engine in a fresh home, the screen in an
// overlay root, and what a person reads on it (labels, notes, toasts, the options dialog).
#pragma once

#include <QVBoxLayout>
#include <memory>

#include "app/scope.h"
#include "app_fixture.h"
#include "desktop/app/desk_kit.h"
#include "desktop/screens/data/data_screen.h"
#include "engine_test_support.h"
#include "http_double.h"
#include "input_testing.h"
#include "tn_design_system/field.h"

namespace tn::testing {

using desk::DataScreen;

class DataScreenTest : public AppFixture {
 protected:
  DataScreen& open(desk::DataTimings timings = {}) {
    setenv("TN_OFFLINE", "1", 1);
    setenv("TARNWICK_LIB", kRealLibrary.c_str(), 1);
    app::AppController& app = makeApp();
    app.start();
    EXPECT_TRUE(waitFor(app.startDesk()));
    root_ = std::make_unique<app::AppRoot>(app);
    root_->resize(1200, 900);
    TnOverlay::install(root_.get());
    auto* l = new QVBoxLayout(root_.get());
    l->setContentsMargins(0, 0, 0, 0);
    app::ScreenContext ctx{app, app.desk(), services_, app.config(), "desk-data", {}};
    screen_ = new DataScreen(ctx, timings, root_.get());
    l->addWidget(screen_);
    root_->show();
    EXPECT_TRUE(spinUntil([&] { return screen_->samplesRead(); }));
    return *screen_;
  }
  app::ScreenContext context() { return {*app_, app_->desk(), services_, app_->config(), "desk-data", {}}; }
  // The user goes to another screen: the router deletes the page.
  void leave() {
    delete screen_;
    screen_ = nullptr;
  }
  // The user comes back: a new page over the same desk.
  DataScreen& comeBack() {
    screen_ = new DataScreen(context(), {}, root_.get());
    root_->layout()->addWidget(screen_);
    screen_->show();
    return *screen_;
  }
  void TearDown() override {
    root_.reset();
    AppFixture::TearDown();
  }
  // Writes a picture of the window when TN_TEST_PNG_DIR names a folder, for a person to look at.
  void shot(const char* name) {
    spinUntil([] { return false; }, 700);  // the page's rise animation ends
    if (const char* dir = std::getenv("TN_TEST_PNG_DIR"))
      root_->grab().save(QString::fromUtf8(dir) + "/" + name + ".png");
  }
  QWidget* dialog() {
    for (QWidget* w : root_->findChildren<QWidget*>(QStringLiteral("tnLoadOptionsDialog")))
      if (w->isVisible()) return w;
    return nullptr;
  }
  bool press(QWidget* in, const QString& label) {
    for (auto* b : in->findChildren<TnButton*>())
      if (b->accessibleName() == label && b->isVisible() && b->enabled()) {
        b->props().onPressed();
        return true;
      }
    return false;
  }
  TnField* fieldOf(QWidget* in, const QString& label) {
    for (auto* f : in->findChildren<TnField*>())
      if (f->accessibleName() == label) return f;
    return nullptr;
  }
  QStringList texts(QWidget* in) {
    QStringList out;
    for (QWidget* w : in->findChildren<QWidget*>())  // Label has no meta-object of its own
      if (auto* l = dynamic_cast<desk::Label*>(w); l != nullptr) out << l->text();
    return out;
  }
  QStringList toasts() {
    QStringList out;
    for (QWidget* w : root_->findChildren<QWidget*>(QStringLiteral("tnToast")))
      out << w->property("tnToastText").toString();
    return out;
  }
  std::unique_ptr<app::AppRoot> root_;
  DataScreen* screen_ = nullptr;
};

}  // namespace tn::testing
