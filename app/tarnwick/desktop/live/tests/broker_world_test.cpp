// The broker settings and the loopback broker world: the Alpaca hosts and the test CA read from a settings
// file, and each real client against the world's double of its broker (the doubles that the live panel's
// tests and the tn_broker_double program serve).
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "app/config.h"
#include "desktop/live/alpaca.h"
#include "desktop/live/ibkr.h"
#include "desktop/live/ibkr_tws.h"
#include "desktop/live/tests/live_test_support.h"
#include "desktop/live/tools/broker_world.h"

namespace tn::live {
namespace {

using namespace std::chrono_literals;
using doubles::AlpacaWorld;

// The returned path lies inside the temporary directory, so it is usable only while that
// QTemporaryDir lives. The QFile is closed as it goes out of scope, which puts the bytes on disk
// before the caller hands the path on. A name used twice is overwritten.
std::string write(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
  QFile f(dir.path() + "/" + name);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
  return f.fileName().toStdString();
}

TEST(BrokerSettings, AlpacaHostsAndTheTestCaComeFromTheSettingsFile) {
  const app::AppConfig builtIn = app::AppConfig::builtIn();
  {
    // With no settings file the three public hosts apply and no extra CA is accepted.
    const AlpacaEndpoints e = AlpacaEndpoints::from(builtIn);
    EXPECT_EQ(e.marketData, "data.alpaca.markets");
    EXPECT_EQ(e.liveTrading, "api.alpaca.markets");
    EXPECT_EQ(e.paperTrading, "paper-api.alpaca.markets");
    EXPECT_TRUE(e.extraCa.isEmpty());
  }
  QTemporaryDir dir;
  const testing::TlsIdentity tls = testing::makeTestTls();
  // The CA file must exist first, because its path goes into the settings JSON below.
  const std::string ca = write(dir, "ca.pem", tls.ca.toPem());
  std::vector<std::string> warnings;
  // Each address tests a different rule: an IP with a port, a host name with a trailing slash, and
  // plain http. The http one is refused, so the paper address falls back to the public host, and
  // that fallback decides the CA check further down.
  app::AppConfig c = app::AppConfig::withSettingsFile(
      write(dir, "s.json",
            QByteArray::fromStdString(Json{{"alpaca_data_url", "https://127.0.0.1:4431"},
                                           {"alpaca_live_url", "https://localhost:4432/"},
                                           {"alpaca_paper_url", "http://127.0.0.1:4433"},
                                           {"broker_test_ca", ca}}
                                          .dump())),
      &warnings);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "TN_SETTINGS: alpaca_paper_url: the address must use https; the built-in value is used.")
      << "the keys never travel in the clear, not even on this machine";
  EXPECT_EQ(c.alpacaPaperUrl, builtIn.alpacaPaperUrl);
  // Cleared so that the next count covers the warnings of AlpacaEndpoints::from alone.
  warnings.clear();
  AlpacaEndpoints e = AlpacaEndpoints::from(c, &warnings);
  EXPECT_EQ(e.marketData, "127.0.0.1:4431");
  EXPECT_EQ(e.liveTrading, "localhost:4432");
  EXPECT_TRUE(e.extraCa.isEmpty()) << "one host is not on this machine";
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0],
            "TN_SETTINGS: broker_test_ca: honoured only when the three Alpaca addresses are on this machine; "
            "ignored.");

  // Changing this one address puts all three on the loopback, which is enough for the same CA file
  // to be honoured. The IPv6 brackets stay in the result, since they separate the address from the
  // port.
  c.alpacaPaperUrl = "https://[::1]:4433";
  warnings.clear();
  e = AlpacaEndpoints::from(c, &warnings);
  EXPECT_EQ(e.paperTrading, "[::1]:4433");
  ASSERT_EQ(e.extraCa.size(), 1);
  EXPECT_EQ(e.extraCa[0], tls.ca);
  EXPECT_TRUE(warnings.empty());

  // The addresses are still local, so only the file's content can cause this warning. The list
  // needs no clearing, as it was just shown to be empty.
  c.brokerTestCaFile = write(dir, "empty.pem", "not a certificate");
  e = AlpacaEndpoints::from(c, &warnings);
  EXPECT_TRUE(e.extraCa.isEmpty());
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "TN_SETTINGS: broker_test_ca: the file holds no certificate; ignored.");
}

// The fixture gives the market, the Alpaca double and the clients one clock, the member now.
// Members are initialised in declaration order, so now and tls must stay above market and alpaca,
// which are built from them.
class BrokerWorldTest : public ::testing::Test {
 protected:
  BrokerWorldTest() : tls(testing::makeTestTls()), market([this] { return now; }), alpaca(tls, market) {}
  // Points a real client at the three doubles and makes it accept the test CA that signed their
  // certificates. Its clock captures the fixture, so the client must not outlive the test. The key
  // id matters only where a test passes "refused".
  std::unique_ptr<Alpaca> client(QString keyId = "demo") {
    AlpacaEndpoints e;
    e.marketData = AlpacaWorld::authority(alpaca.market);
    e.liveTrading = AlpacaWorld::authority(alpaca.live);
    e.paperTrading = AlpacaWorld::authority(alpaca.paper);
    e.extraCa = {tls.ca};
    return std::make_unique<Alpaca>(AlpacaConfig{keyId, "any"}, e, [this] { return now; });
  }

  // A Monday, 10:00 in New York.
  Time now = *parseIso("2027-01-04T15:00:00Z");
  testing::TlsIdentity tls;
  doubles::MovingMarket market;
  AlpacaWorld alpaca;
};

TEST_F(BrokerWorldTest, AlpacaServesAccountChainAndBarsAndMovesOnEveryRequest) {
  auto c = client();
  EXPECT_EQ(valueOf(c->check()), "Paper account PA000001 (ACTIVE)");
  const std::vector<Quote> first = valueOf(c->chain("SPY", 45, 0.04));
  // Five expiries within 45 days, every strike within ±15 % of the spot, a call and a put each.
  EXPECT_GE(first.size(), 250u);
  EXPECT_GT(alpaca.market.requestsTo("/v1beta1/options/snapshots/SPY").size(), 1u) << "paged";
  for (const Quote& q : first) {
    EXPECT_TRUE(q.bid && q.ask && *q.bid <= *q.ask && q.price > 0) << q.label();
    EXPECT_TRUE(q.oi.has_value()) << q.label();
  }
  const std::vector<Quote> second = valueOf(c->chain("SPY", 45, 0.04));
  ASSERT_FALSE(second.empty());
  EXPECT_NE(first[0].spot, second[0].spot) << "the market moves on every request";

  // 140 days are 20 weeks, or about 100 weekdays; the bounds leave room for holidays and for the
  // edges of the range.
  const std::vector<BarRecord> bars = valueOf(c->bars("SPY", 140));
  EXPECT_GE(bars.size(), 95u);
  EXPECT_LE(bars.size(), 101u);
  for (std::size_t i = 1; i < bars.size(); ++i) EXPECT_LT(bars[i - 1].time, bars[i].time);
  EXPECT_LT(bars.back().time, now);
  // 2000 days hold roughly 1,400 weekdays, more than a page of 1000 can carry, so a single request
  // proves that the client sent its own limit.
  const std::vector<BarRecord> years = valueOf(c->bars("QQQ", 2000));
  EXPECT_GT(years.size(), 1000u);
  EXPECT_EQ(alpaca.market.requestsTo("/v2/stocks/QQQ/bars").size(), 1u)
      << "one page of the client's limit of 10000, not pages of the default 1000";
}

TEST_F(BrokerWorldTest, AlpacaRefusesTheKeyIdRefusedAndClosesWhileDown) {
  EXPECT_EQ(failureOf<AlpacaError>(client("refused")->check()),
            "Alpaca refused the keys or the feed (401): request is not authorized");
  // The same world is switched off and on again, which shows that an outage leaves nothing behind
  // that would spoil the next request.
  alpaca.down = true;
  EXPECT_EQ(failureOf<AlpacaError>(client()->chain("SPY", 45, 0.04)),
            "The connection to 127.0.0.1 was closed before the answer was complete.");
  alpaca.down = false;
  EXPECT_FALSE(valueOf(client()->chain("SPY", 45, 0.04)).empty());
}

TEST_F(BrokerWorldTest, PortalAndTwsServeTheirChains) {
  doubles::PortalWorld portal(tls, market);
  PortalOptions o;
  o.timings.snapshotPause = 5ms;
  o.now = [this] { return now; };
  Ibkr ibkr(portal.http.port(), o);
  EXPECT_EQ(valueOf(ibkr.status()), "IBKR gateway connected");
  const auto viaPortal = valueOf(ibkr.chain("QQQ", 30, 0.04));
  EXPECT_GE(viaPortal.size(), 100u);
  // Read after the chain, because the client learns from the snapshot answers whether its data is
  // delayed.
  EXPECT_EQ(ibkr.delayLabel(), "IBKR delayed (your subscription)");

  doubles::TwsWorld tws(market);
  TwsTimings t;
  t.batch = 2s;
  // The last value, 3, is the one marketDataType() must report once the chain has been read.
  IbkrTws socket({"127.0.0.1", tws.port(), 77, 3}, t, [this] { return now; });
  EXPECT_EQ(valueOf(socket.connect()).toStdString(),
            "IBKR DU1234567 (paper) on 127.0.0.1:" + std::to_string(tws.port()) + ", server v176");
  const auto viaTws = valueOf(socket.chain("SPX", 30, 0.04));
  EXPECT_GE(viaTws.size(), 50u);
  EXPECT_EQ(socket.marketDataType(), 3);
  // A closed list: an id outside these six fails the test and is printed.
  for (int id : tws.ids()) EXPECT_TRUE(id == 1 || id == 2 || id == 9 || id == 59 || id == 71 || id == 78) << id;
  // Waits for the close to finish while the double is still alive to take part in it.
  testing::waitFor(socket.close());
}

}  // namespace
}  // namespace tn::live
