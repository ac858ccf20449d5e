// The live panel's keys in the real system keychain (gnome-keyring's secret service on a private D-Bus
// session, started by session_keyring_test.sh): Connect stores the three entries, a new panel reads them
// back, Forget removes the two keys and keeps the paper choice.
#include <QVBoxLayout>

#include "app/scope.h"
#include "app_fixture.h"
#include "desktop/live/live_panel.h"
#include "desktop/live/tools/broker_world.h"
#include "engine_test_support.h"
#include "host.h"
#include "http_double.h"
#include "tn_design_system/field.h"

namespace tn::testing {
namespace {

// Drives the panel against local broker doubles while its secrets go through
// host::KeychainStorage. The fixture starts a desk, panel() builds a fresh panel over that desk
// and the shared keychain, and read() asks the same keychain directly. Entries outlive a panel, so
// the test can destroy one and check what the next one loads.
class LivePanelKeyring : public AppFixture {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp, so no app is made and the test body does not run.
    if (qEnvironmentVariable("TN_KEYRING_CASE") != "service") GTEST_SKIP() << "run by session_keyring_test.sh";
    AppFixture::SetUp();
    services_.secrets = &keychain;
    setenv("TN_OFFLINE", "1", 1);
    setenv("TARNWICK_LIB", kRealLibrary.c_str(), 1);
    makeApp().start();
    ASSERT_TRUE(waitFor(app_->startDesk()));
  }
  std::unique_ptr<live::LivePanel> panel() {
    live::LiveServices s{app_->desk(), &keychain, {}};
    s.endpoints.marketData = live::doubles::AlpacaWorld::authority(alpaca.market);
    s.endpoints.liveTrading = live::doubles::AlpacaWorld::authority(alpaca.live);
    s.endpoints.paperTrading = live::doubles::AlpacaWorld::authority(alpaca.paper);
    s.endpoints.extraCa = {tls.ca};
    s.recordingsRoot = std::filesystem::path(deskDir()) / "recordings";
    auto p = std::make_unique<live::LivePanel>(
        [this](std::shared_ptr<Dataset> ds) {
          app_->desk().addDataset(ds);
          return app_->desk().run(ds).then([](std::shared_ptr<desk::DeskJob>) {});
        },
        s);
    // Keys arrive asynchronously; without this wait a caller could check or fill the fields before
    // they are loaded. EXPECT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(spinUntil([&] { return p->keysLoaded(); }, 20000));
    return p;
  }
  SecretResult read(const QString& key) {
    std::optional<SecretResult> r;
    keychain.read(key, [&](SecretResult x) { r = x; });
    spinUntil([&] { return r.has_value(); }, 20000);
    // A timeout becomes Failed, so it cannot pass for the NotFound expected after forget().
    return r.value_or(SecretResult{SecretStatus::Failed, std::nullopt, "no answer"});
  }

  host::KeychainStorage keychain;
  TlsIdentity tls = makeTestTls();
  live::doubles::MovingMarket market;
  // Declared after tls and market, which its constructor takes: members are initialized in
  // declaration order.
  live::doubles::AlpacaWorld alpaca{tls, market};
};

TEST_F(LivePanelKeyring, ConnectStoresReadsBackAndForgetRemovesTheKeys) {
  {
    auto p = panel();
    p->field("API key id")->setText("demo-keyring");
    p->field("Secret key")->setText("secret-keyring");
    ASSERT_TRUE(waitFor(p->connectAlpaca()));
    EXPECT_FALSE(p->error()) << p->error()->toStdString();
    EXPECT_TRUE(p->live());
    p->stop();
  }
  EXPECT_EQ(read("alpaca.key_id").value.value_or(""), "demo-keyring");
  // The test never touches the account choice, so "true" is the panel's starting value, stored by
  // Connect.
  EXPECT_EQ(read("alpaca.paper").value.value_or(""), "true");
  {
    // The first panel is gone, so these texts can only come from the keychain.
    auto p = panel();
    EXPECT_EQ(p->field("API key id")->text(), "demo-keyring");
    EXPECT_EQ(p->field("Secret key")->text(), "secret-keyring");
    EXPECT_TRUE(p->keysSaved());
    ASSERT_TRUE(waitFor(p->forget()));
    EXPECT_EQ(p->status().value_or(""), "Keys removed from the keychain.");
  }
  EXPECT_EQ(read("alpaca.key_id").status, SecretStatus::NotFound);
  EXPECT_EQ(read("alpaca.secret").status, SecretStatus::NotFound);
  EXPECT_EQ(read("alpaca.paper").status, SecretStatus::Ok) << "the paper choice stays";
}

}  // namespace
}  // namespace tn::testing
