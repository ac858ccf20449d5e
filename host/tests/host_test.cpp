/*
 * Checks the frame arithmetic, preference storage, URL rule and main window, plus the test doubles
 * for the platform services. Tests that touch settings use an INI file in a temporary folder, so
 * the user's own configuration is not involved. Window tests share one QApplication through the
 * HostWindow fixture. Asynchronous answers arrive only when a test runs the event loop or calls
 * processEvents.
 */
#include "host.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <cfloat>

#include "platform_testing.h"

namespace {

using tn::host::initialFrame;

// The cases cover both sides capped, neither capped, width only, and no screen.
TEST(HostFrame, CapsAndCentresOnTheVisibleArea) {
  struct Case {
    std::optional<QRectF> visible;
    QRectF frame;
  } cases[] = {
      {QRectF(0, 25, 1920, 1055), QRectF(240, 102.5, 1440, 900)},
      {QRectF(0, 25, 1280, 775), QRectF(0, 25, 1280, 775)},
      {QRectF(0, 0, 1920, 700), QRectF(240, 0, 1440, 700)},
      {std::nullopt, QRectF(0, 0, 1440, 900)},
  };
  for (const auto& c : cases) EXPECT_EQ(initialFrame(c.visible), c.frame);
  EXPECT_EQ(tn::host::toWindowRect(QRectF(240, 102.5, 1440, 900)), QRect(240, 103, 1440, 900));
}

// Comparing PrefValue variants checks the type as well as the value, so 2.0 returning as integer 2
// would fail. "b,c" tests a comma inside a list element, and the last key holds all three escaped
// characters.
TEST(HostPreferences, ValuesKeepTheirTypeThroughTheIniFile) {
  QTemporaryDir dir;
  QSettings settings(dir.filePath("Tarnwick.conf"), QSettings::IniFormat);
  tn::host::SettingsPreferences prefs(&settings);
  const std::vector<std::pair<QString, tn::PrefValue>> cases = {
      {"tn-theme", QString("dark")},
      {"flag", true},
      {"count", std::int64_t(-42)},
      {"tn-ui-scale", 1.3},
      {"tiny", 1e-300},
      {"whole", 2.0},
      {"one", QStringList{"Console"}},
      {"tn-drawings/chart-1", QStringList{"a", "b,c"}},
      {"100%/x\\y", QString("odd key")},
  };
  for (const auto& [k, v] : cases) prefs.set(k, v);
  QSettings again(dir.filePath("Tarnwick.conf"), QSettings::IniFormat);
  tn::host::SettingsPreferences reread(&again);
  for (const auto& [k, v] : cases) {
    auto got = reread.get(k);
    ASSERT_TRUE(got.has_value()) << k.toStdString();
    EXPECT_EQ(*got, v) << k.toStdString();
  }
  // The prefix holds a plain slash although the stored key has "%2F".
  EXPECT_TRUE(reread.keys("tn-drawings/").contains("tn-drawings/chart-1"));
  // Written directly, bypassing set, to plant text that does not parse.
  again.setValue("prefs/broken", "{not json");
  EXPECT_FALSE(reread.get("broken").has_value());
  reread.remove("flag");
  EXPECT_FALSE(reread.get("flag").has_value());
}

// Calls the rule that DesktopUrlOpener::open applies, so no browser is started.
TEST(HostUrls, OnlyWebAndMailAddressesOpen) {
  const std::pair<const char*, bool> cases[] = {
      {"https://example.com/a", true},
      {"http://example.com", true},
      {"mailto:desk@example.com", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"tarnwick-custom://x", false},
      {"", false},
  };
  for (const auto& [u, ok] : cases) EXPECT_EQ(tn::urlAllowed(QUrl(u)), ok) << u;
}

class HostWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // QApplication keeps references to argc and argv, so they must last as long as it does; hence
    // static.
    static int argc = 1;
    static char name[] = "tarnwick_host_tests";
    static char* argv[] = {name, nullptr};
    // Qt allows one application object per process. The first test makes it, and later ones reuse
    // it with app_ left null.
    if (QApplication::instance() == nullptr) app_ = new QApplication(argc, argv);
  }
  QApplication* app_ = nullptr;
};

TEST_F(HostWindow, TitleMinimumSizeAndOneEntryCallAfterTheServices) {
  QTemporaryDir dir;
  QSettings settings(dir.filePath("Tarnwick.conf"), QSettings::IniFormat);
  int calls = 0;
  bool servicesReady = false;
  tn::host::TnMainWindow window(
      [&](QMainWindow& w, tn::PlatformServices& s) {
        ++calls;
        servicesReady = s.files && s.secrets && s.preferences && s.urls && w.centralWidget();
      },
      &settings, QRectF(0, 25, 1920, 1055));
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(servicesReady);
  EXPECT_EQ(window.windowTitle(), "Tarnwick");
  EXPECT_EQ(window.minimumSize(), QSize(720, 520));
  // The centred y of 102.5 rounds to 103.
  EXPECT_EQ(window.geometry(), QRect(240, 103, 1440, 900));
}

// An empty entry is allowed here, since TnMainWindow tests it before the call.
TEST_F(HostWindow, RememberedFrameWinsAndCorruptBytesFallBack) {
  QTemporaryDir dir;
  QSettings settings(dir.filePath("Tarnwick.conf"), QSettings::IniFormat);
  {
    tn::host::TnMainWindow w({}, &settings, QRectF(0, 0, 1920, 1080));
    w.setGeometry(100, 50, 1000, 700);
    w.saveFrame();
  }
  {
    tn::host::TnMainWindow w({}, &settings, QRectF(0, 0, 1920, 1080));
    // The computed frame would be 1440 × 900, so this size can come only from the saved bytes.
    EXPECT_EQ(w.geometry().size(), QSize(1000, 700));
  }
  settings.setValue("window/TarnwickMain", QByteArray("garbage"));
  tn::host::TnMainWindow w({}, &settings, QRectF(0, 0, 1920, 1080));
  // restoreGeometry rejects the bytes, leaving the computed frame: y is 540 - 450 = 90.
  EXPECT_EQ(w.geometry(), QRect(240, 90, 1440, 900));
}

TEST_F(HostWindow, ClosingTheWindowEndsTheLoop) {
  QTemporaryDir dir;
  QSettings settings(dir.filePath("Tarnwick.conf"), QSettings::IniFormat);
  QApplication::setQuitOnLastWindowClosed(true);
  tn::host::TnMainWindow w({}, &settings, std::nullopt);
  QSignalSpy spy(qApp, &QGuiApplication::lastWindowClosed);
  w.show();
  QTimer::singleShot(50, &w, [&w] { w.close(); });
  // Ends a stuck loop after five seconds with code 3, so the test fails instead of hanging.
  QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(3); });
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_EQ(spy.count(), 1);
}

}  // namespace

namespace {

// Requests are queued first and answered by processEvents, in call order.
TEST_F(HostWindow, TestDoublesAnswerLaterAndOnce) {
  tn::testing::InMemorySecureStorage secrets;
  std::vector<tn::SecretStatus> got;
  auto record = [&](tn::SecretResult r) { got.push_back(r.status); };
  secrets.write("k", "v", record);
  EXPECT_TRUE(got.empty()) << "completions come later, on the UI thread";
  QCoreApplication::processEvents();
  secrets.read("k", record);
  secrets.remove("k", record);
  secrets.read("k", record);
  // Changed while earlier requests are still queued; those are expected to keep the outcome of the
  // mode they were made under.
  secrets.mode = tn::SecretStatus::Denied;
  secrets.write("k", "v", record);
  secrets.mode = tn::SecretStatus::Unavailable;
  secrets.read("k", record);
  QCoreApplication::processEvents();
  EXPECT_EQ(got, (std::vector<tn::SecretStatus>{tn::SecretStatus::Ok, tn::SecretStatus::Ok,
                                                tn::SecretStatus::Ok, tn::SecretStatus::NotFound,
                                                tn::SecretStatus::Denied, tn::SecretStatus::Unavailable}));
  // The one stored item was removed, and the denied write must not add another.
  EXPECT_TRUE(secrets.items.isEmpty());
  tn::testing::ScriptedFileDialogs dialogs;
  dialogs.openAnswers = {QString("/tmp/chain.csv"), std::nullopt};
  std::vector<std::optional<QString>> paths;
  // Three requests meet two scripted answers; the third must count as cancelled.
  for (int i = 0; i < 3; ++i)
    dialogs.openFile(nullptr, {"Open", {"csv"}}, [&](std::optional<QString> p) { paths.push_back(p); });
  QCoreApplication::processEvents();
  EXPECT_EQ(paths,
            (std::vector<std::optional<QString>>{QString("/tmp/chain.csv"), std::nullopt, std::nullopt}));
  tn::testing::RecordingUrlOpener urls;
  EXPECT_TRUE(urls.open(QUrl("https://example.com")));
  EXPECT_FALSE(urls.open(QUrl("file:///etc/passwd")));
  EXPECT_EQ(urls.opened.size(), 1u);
  EXPECT_EQ(urls.refused.size(), 1u);
}

}  // namespace
