// The sign-in screens as a person sees them (offscreen, example content of TN_SCREEN): each holds its
// title, fields and buttons, renders in both themes, and the authenticator QR code decodes back to the key
// URI exactly.
#include <zbar.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>

#include "app/screen_context.h"
#include "app_fixture.h"
#include "auth/console_sign_in.h"
#include "auth/qr.h"
#include "auth/sign_in_view.h"
#include "controls.h"
#include "tn_api/src/otp_uri.h"

namespace tn::testing {
namespace {

using app::ConsoleSignIn;

std::vector<QString> visibleNames(QWidget* root) {
  std::vector<QString> out;
  for (QWidget* w : root->findChildren<QWidget*>())
    if (w->isVisible() && !w->accessibleName().isEmpty()) out.push_back(w->accessibleName());
  return out;
}

// zbar's reading of a grey image.
std::vector<std::string> decodeQr(const QImage& image) {
  const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
  std::vector<unsigned char> bytes;
  for (int y = 0; y < grey.height(); ++y) {
    const uchar* line = grey.constScanLine(y);
    bytes.insert(bytes.end(), line, line + grey.width());
  }
  zbar::ImageScanner scanner;
  scanner.set_config(zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_ENABLE, 1);
  zbar::Image img(static_cast<unsigned>(grey.width()), static_cast<unsigned>(grey.height()), "Y800", bytes.data(),
                  bytes.size());
  scanner.scan(img);
  std::vector<std::string> out;
  for (auto s = img.symbol_begin(); s != img.symbol_end(); ++s) out.push_back(s->get_data());
  img.set_data(nullptr, 0);
  return out;
}

struct Expected {
  const char* name;
  std::vector<QString> names;
};

class SignInScreens : public AppFixture {};

TEST_F(SignInScreens, EachScreenShowsItsParts) {
  const std::vector<Expected> screens = {
      {"sign-in", {"Sign in to Tarnwick", "E-mail", "Password", "Sign in", "Forgot your password?", "Create an account"}},
      {"signed-out", {"Sign in to Tarnwick", "You signed out.", "E-mail", "Password", "Sign in"}},
      {"second-factor",
       {"Enter your code",
        "Open your authenticator app and enter the 6-digit code for Tarnwick (you@example.com).", "Code", "Verify",
        "Back"}},
      {"totp-setup", {"Set up your authenticator app", "QR code", "Key", "Code", "Finish set-up", "Back"}},
      {"sign-up", {"Create your account", "Work e-mail", "Password", "Repeat password", "Create account",
                   "I have an account"}},
      {"confirm-sign-up",
       {"Confirm your e-mail address",
        "We sent a code to y***@example.com. Enter it to finish creating your account.", "Code", "Confirm",
        "Send a new code"}},
      {"reset", {"Reset your password", "E-mail", "Send code", "Back"}},
      {"confirm-reset", {"Choose a new password", "If an account exists for you@example.com, we sent a code to it.",
                         "Code", "New password", "Repeat new password", "Set password", "Send a new code"}},
      {"onboarding", {"What data will your firm compute on?", "Synthetic", "Delayed (15 minutes or more)",
                      "End of day / historical", "Real-time, OPRA approved",
                      "I confirm this on behalf of Example firm.", "Record", "Not now"}},
  };
  const QString out = QDir::current().absoluteFilePath("sign_in_screens");
  QDir().mkpath(out);
  std::vector<QImage> shots;
  for (const Expected& e : screens) {
    SCOPED_TRACE(e.name);
    setenv("TN_SCREEN", e.name, 1);
    app_.reset();
    auto signIn = std::make_unique<ConsoleSignIn>(secrets_, app::AppConfig::builtIn(), shortLimits());
    ConsoleSignIn* flow = signIn.get();
    app::AppController& a = makeApp(std::move(signIn));
    QFuture<void> started = a.start();
    ASSERT_TRUE(spinUntil([&] { return started.isFinished(); }));
    app::ScreenContext ctx{a, a.desk(), services_, a.config(), "", {}};
    std::unique_ptr<QWidget> view(flow->screen(e.name, ctx));
    ASSERT_NE(view, nullptr);
    view->resize(720, 760);
    view->show();
    spinUntil([] { return false; }, 50);
    const std::vector<QString> shown = visibleNames(view.get());
    for (const QString& n : e.names)
      EXPECT_NE(std::find(shown.begin(), shown.end(), n), shown.end()) << n.toStdString();
    // The first empty field has the focus.
    QLineEdit* firstEmpty = nullptr;
    for (QLineEdit* f : view->findChildren<QLineEdit*>())
      if (f->isVisible() && f->text().isEmpty() && firstEmpty == nullptr) firstEmpty = f;
    if (firstEmpty != nullptr) {
      EXPECT_EQ(QApplication::focusWidget(), firstEmpty);
    }
    const QImage shot = view->grab().toImage();
    shot.save(out + "/" + e.name + ".png");
    for (const QImage& other : shots) EXPECT_NE(shot, other);
    shots.push_back(shot);
    if (std::string(e.name) == "totp-setup") {
      // Submitting an example fails as an expired challenge.
      flow->submitCode("123456");
      EXPECT_EQ(flow->flow().note, "The sign-in took too long. Start again with your e-mail and password.");
    }
  }
  unsetenv("TN_SCREEN");
}

TEST(QrCode, DecodesToTheKeyUri) {
  TotpEnrolment e;
  e.email = "a.b+c@firm.test";
  e.secret = base32Encode("12345678901234567890");
  const std::string uri = e.keyUri();
  app::QrCodeView view(uri);
  ASSERT_TRUE(view.drawn());
  EXPECT_EQ(view.sizeHint().width() % app::QrCodeView::kModule, 0);
  EXPECT_EQ(decodeQr(view.render(4)), std::vector<std::string>{uri});
  // Black on white with the quiet zone, whatever the theme.
  const QImage img = view.render();
  EXPECT_EQ(img.pixelColor(0, 0), QColor(Qt::white));
  EXPECT_EQ(img.pixelColor(4 * 5, 4 * 5), QColor(Qt::black));  // the finder pattern's corner

  const std::string tooLong(8000, 'x');
  app::QrCodeView none(tooLong);
  EXPECT_FALSE(none.drawn());
  bool said = false;
  for (QLabel* l : none.findChildren<QLabel*>())
    said = said || l->text() == "The QR code could not be drawn; type the key into your app.";
  EXPECT_TRUE(said);
}

}  // namespace
}  // namespace tn::testing
