// The sign-in screens as a person sees them (offscreen, example content of TN_SCREEN): each holds its
// title, fields and buttons, renders in both themes, and the authenticator QR code decodes back to the key
// URI exactly.
#include <zbar.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <cmath>

#include "app/screen_context.h"
#include "app_fixture.h"
#include "auth/console_sign_in.h"
#include "auth/qr.h"
#include "auth/sign_in_view.h"
#include "tn_api/otp_uri.h"
#include "tn_design_system/tokens.h"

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

// WCAG relative luminance and contrast ratio of two opaque colours.
double luminance(const QColor& c) {
  const auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
}
double contrast(const QColor& a, const QColor& b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The card is often built before the run's theme is applied (TN_SCREEN builds it in the window's first
// refresh) and must follow a theme change while it is shown: its heading's ink always stands out from the
// card in the set in force, and the card and the window keep the design system's fills.
TEST_F(SignInScreens, HeadingReadsOnTheCardInBothThemes) {
  struct Case {
    const char* name;
    bool builtDark;  // the theme in force while the card is built
    bool shownDark;  // the theme of the run
  };
  const Case cases[] = {{"light-after-dark", true, false},
                        {"dark-after-light", false, true},
                        {"light", false, false},
                        {"dark", true, true}};
  const QString out = QDir::current().absoluteFilePath("sign_in_screens");
  QDir().mkpath(out);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* v : {"TN_DARK", "TN_LIGHT"}) unsetenv(v);
    setenv("TN_SCREEN", "sign-in", 1);
    setenv(c.shownDark ? "TN_DARK" : "TN_LIGHT", "1", 1);
    app_.reset();
    TnTheme::setActive(c.builtDark ? TnTokens::darkSet() : TnTokens::lightSet());
    auto signIn = std::make_unique<ConsoleSignIn>(secrets_, app::AppConfig::builtIn(), shortLimits());
    ConsoleSignIn* flow = signIn.get();
    app::AppController& a = makeApp(std::move(signIn));
    app::ScreenContext ctx{a, a.desk(), services_, a.config(), "", {}};
    std::unique_ptr<QWidget> view(flow->screen("sign-in", ctx));
    ASSERT_NE(view, nullptr);
    view->resize(720, 640);
    view->show();
    spinUntil([] { return false; }, 30);
    QFuture<void> started = a.start();  // applies the theme of the run
    ASSERT_TRUE(spinUntil([&] { return started.isFinished(); }));
    spinUntil([] { return false; }, 50);
    const TnTokens& t = c.shownDark ? TnTokens::darkSet() : TnTokens::lightSet();
    ASSERT_EQ(TnTokens::of(view.get()).dark, c.shownDark);

    auto* card = view->findChild<QWidget*>(QStringLiteral("sign-in"));
    ASSERT_NE(card, nullptr);
    auto* title = card->findChild<QLabel*>(QStringLiteral("title"));
    ASSERT_NE(title, nullptr);
    ASSERT_EQ(title->text(), "Sign in to Tarnwick");
    const QImage shot = view->grab().toImage();
    shot.save(out + "/contrast-" + c.name + ".png");
    const qreal dpr = shot.devicePixelRatio();
    const auto px = [&](QPoint at) { return shot.pixelColor(int(at.x() * dpr), int(at.y() * dpr)); };
    // The window and the card fills, sampled where nothing else is drawn.
    EXPECT_EQ(px({3, 3}), t.chromeBg);
    const QColor cardFill = px(card->mapTo(view.get(), QPoint(10, card->height() / 2)));
    EXPECT_EQ(cardFill, t.bg);
    // The ink of a widget's box: the pixel that differs most from the fill behind it.
    const auto inkOf = [&](QWidget* w, const QColor& fill) {
      const QRect box(w->mapTo(view.get(), QPoint(0, 0)), w->size());
      std::pair<QColor, double> best{fill, 1.0};
      for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
          if (const double r = contrast(px({x, y}), fill); r > best.second) best = {px({x, y}), r};
      return best;
    };
    const auto [ink, ratio] = inkOf(title, cardFill);
    EXPECT_GE(ratio, 7.0) << ink.name().toStdString() << " on " << cardFill.name().toStdString();
    // And that ink is the set's own, not the other theme's.
    EXPECT_LT(contrast(ink, t.ink), 1.3) << ink.name().toStdString() << " against " << t.ink.name().toStdString();
    // The e-mail typed in the field reads on the field too.
    QLineEdit* email = nullptr;
    for (QLineEdit* e : card->findChildren<QLineEdit*>())
      if (e->text() == "you@example.com") email = e;
    ASSERT_NE(email, nullptr);
    const auto [typed, typedRatio] = inkOf(email, t.fieldBg);
    EXPECT_GE(typedRatio, 7.0) << typed.name().toStdString() << " on " << t.fieldBg.name().toStdString();
  }
  unsetenv("TN_SCREEN");
  TnTheme::setActive(TnTokens::darkSet());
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
