// The TWS client against a loopback server that speaks the socket API's framing: the session, the chain,
// the batches, the waits that end early or run out, and the read-only rule on every message it receives.
#include "desktop/live/ibkr_tws.h"

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <map>

#include "desktop/live/tests/live_test_support.h"
#include "tn_core/expiry.h"

namespace tn::live {
namespace {

using namespace std::chrono_literals;
using Fields = std::vector<std::string>;

// The double's expiries count from this instant: 20270108 and 20270115 lie 4 and 11 days ahead,
// inside the tests' 30-day limit, and 20270301 lies 56 days ahead, outside it.
const Time kNow = *parseIso("2027-01-04T15:00:00Z");

// A zero byte ends each field, the last one included, so an empty field still takes its place:
// {"9", "1", "1"} becomes a payload of six bytes before framing.
std::string msg(const Fields& fields) {
  std::string payload;
  for (const std::string& f : fields) (payload += f) += '\0';
  return tws::frame(payload);
}

// The server side: answers the handshake, the start, contract details, option parameters and market data
// at the field positions the client reads; logs every message id it receives.
struct TwsDouble {
  TwsDouble() {
    // No port is given, so the system picks a free one and config() reads it back. The client can
    // therefore be configured only after the double is built.
    EXPECT_TRUE(server.listen(QHostAddress::LocalHost));
    QObject::connect(&server, &QTcpServer::newConnection, [this] {
      QTcpSocket* s = server.nextPendingConnection();
      QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] { read(s); });
    });
  }
  void read(QTcpSocket* s) {
    const QByteArray b = s->readAll();
    buffer.append(b.constData(), static_cast<std::size_t>(b.size()));
    if (!greeted) {
      // The greeting is 17 bytes: "API" with its zero byte, a four-byte length and the nine
      // characters "v100..163". TCP may deliver it in pieces, so nothing is consumed until it is
      // complete.
      if (buffer.size() < 4 + 4 + 9) return;
      first = buffer.substr(0, 17);
      buffer.erase(0, 17);
      greeted = true;
      if (silent) return;
      if (oversize) {
        // The explicit size keeps the three zero bytes, at which a plain C string would end. Read
        // with the high byte first, 0x80000000 is the 2147483648 in the expected failure.
        s->write(QByteArray("\x80\0\0\0", 4));  // a 2^31-byte frame announced
        return;
      }
      s->write(QByteArray::fromStdString(msg({std::to_string(version), "20270104 10:00:00 EST"})));
    }
    // The buffer is emptied after feeding, so the decoder alone carries a frame that is cut
    // between two reads.
    decoder.feed(buffer);
    buffer.clear();
    while (auto f = decoder.next()) answer(s, *f);
  }
  void answer(QTcpSocket* s, const Fields& f) {
    ids.push_back(std::stoi(f[0]));
    std::string out;
    // With noStart set, message 71 matches no branch: it is logged but not answered, and the
    // client's wait for the next id runs out.
    if (f[0] == "71" && !noStart) {
      out += msg({"15", "1", accounts});
      out += msg({"9", "1", "1"});
    } else if (f[0] == "9") {
      if (unknown)
        out += msg({"4", "2", f[2], "200", "No security definition has been found"});
      else {
        // Indices 0 to 13 need 14 fields. Those left empty must still be sent, or the contract id
        // would slide away from index 13.
        Fields data(14, "");
        data[0] = "10", data[1] = "8", data[2] = f[2], data[13] = "756733";
        out += msg(data) + msg({"52", "1", f[2]});
      }
    } else if (f[0] == "78") {
      // The lists carry their lengths in front: seven fixed fields ending in the expiry count, the
      // expiries, the strike count, the strikes. The counts come from the vectors, so a test may
      // change either list freely.
      Fields p{"75", f[1], "SMART", "756733", "SPY", "100", std::to_string(expiries.size())};
      p.insert(p.end(), expiries.begin(), expiries.end());
      p.push_back(std::to_string(strikes.size()));
      p.insert(p.end(), strikes.begin(), strikes.end());
      // Request id -1 ties this notice to no request. It arrives before the parameters and is the
      // last message that the one-sided chain's failure quotes.
      out += msg({"4", "2", "-1", "2104", "Market data farm connection is OK"});
      out += msg(p) + msg({"76", f[1]});
    } else if (f[0] == "1") {
      const std::string& id = f[2];
      if (f[5] == "STK") {
        // The default bid of 99.5 and ask of 100.5 put the spot at 100. The last price of 99.0
        // differs from that midpoint, so a test can tell which of them the client used.
        out += msg({"1", "6", id, "1", underBid, "10", "0"}) + msg({"1", "6", id, "2", "100.5", "10", "0"});
        out += msg({"1", "6", id, "4", "99.0", "10", "0"});
      } else if (twoSided-- > 0) {
        out += msg({"1", "6", id, "66", bid, "1", "0"}) + msg({"1", "6", id, "67", "1.30", "1", "0"});
        out += msg({"21", id, "13", "1", "0.2", "0.5", "1.25", "0", "0.01", "0.2", "-0.1", "100"});
        out += msg({"58", "1", id, "3"});
      }
    }
    if (!out.empty()) s->write(QByteArray::fromStdString(out));
  }
  TwsConfig config() const { return {"127.0.0.1", server.serverPort(), 77, 3}; }

  QTcpServer server;
  std::string buffer, first;
  bool greeted = false, silent = false, oversize = false, noStart = false, unknown = false;
  int version = 176;
  int twoSided = 1'000'000;  // how many option lines answer with both sides
  // The list ends in a comma, as the wire sends it; the session test expects "DU111, DU222" with
  // no empty third account.
  std::string accounts = "DU111,DU222,", bid = "1.20", underBid = "99.5";
  std::vector<std::string> expiries{"20270108", "20270115", "20270301"};
  std::vector<std::string> strikes{"90", "95", "100", "105", "x"};
  tws::FrameDecoder decoder;
  std::vector<int> ids;
};

// Handshake, next id and batch are short because tests let them run out. Connecting, contract
// details and option parameters get 2 s, since there an answer is expected and a slow machine must
// not fail the test.
TwsTimings fast() {
  TwsTimings t;
  t.connect = 2s;
  t.handshake = 300ms;
  t.nextId = 300ms;
  t.contractDetails = 2s;
  t.optionParameters = 2s;
  t.underlying = 50ms;
  t.batch = 400ms;
  t.poll = 10ms;
  return t;
}

}  // namespace

TEST(IbkrTws, SessionHandshakeGreetingAndItsFailures) {
  TwsDouble d;
  IbkrTws c(d.config(), fast(), [] { return kNow; });
  EXPECT_EQ(valueOf(c.connect()).toStdString(), "IBKR DU111, DU222 (paper) on 127.0.0.1:" +
                                                    std::to_string(d.server.serverPort()) + ", server v176");
  // The length 17 is passed because the literal contains zero bytes; \x09 is the length of
  // "v100..163".
  EXPECT_EQ(d.first, std::string("API\0\0\0\0\x09v100..163", 17));
  EXPECT_EQ(d.ids, (std::vector<int>{71, 59}));
  EXPECT_TRUE(c.paper());
  c.close();

  TwsDouble silent;
  silent.silent = true;
  IbkrTws s(silent.config(), fast());
  EXPECT_EQ(failureOf<IbkrTwsError>(s.connect()), "TWS did not answer the API handshake");

  TwsDouble noStart;
  noStart.noStart = true;
  IbkrTws n(noStart.config(), fast());
  EXPECT_EQ(failureOf<IbkrTwsError>(n.connect()),
            "TWS accepted the socket but not the API session (another client id 77? accept the "
            "incoming-connection prompt)");

  TwsDouble oversize;
  oversize.oversize = true;
  // A handshake limit far longer than the work, so that a busy machine cannot make "at once" look like it.
  TwsTimings patient = fast();
  patient.handshake = testing::scaledWait(3s);
  IbkrTws o(oversize.config(), patient);
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(
      failureOf<IbkrTwsError>(o.connect()),
      "TWS sent a frame of 2147483648 bytes, more than Tarnwick reads (16 MB); the connection was closed.");
  EXPECT_LT(clock.elapsed(), patient.handshake.count() / 2);  // at once, not at the handshake's limit

  QTcpServer closed;
  // Listening and closing again yields a port number on which nobody answers, so the connection is
  // refused.
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
  const int port = closed.serverPort();
  closed.close();
  IbkrTws none({"127.0.0.1", port, 77, 3}, fast());
  EXPECT_EQ(failureOf<IbkrTwsError>(none.connect()),
            "No TWS / IB Gateway API on 127.0.0.1:" + std::to_string(port) +
                ". Start it, log in, and enable the API (Configure > API > Settings: socket port " +
                std::to_string(port) + "; Read-Only API is fine).");
}

TEST(IbkrTws, ChainStreamsBatchesAndSendsOnlyReadOnlyMessages) {
  TwsDouble d;
  d.accounts = "DU111,U333";
  IbkrTws c(d.config(), fast(), [] { return kNow; });
  // The lower-case symbol must come back as "SPY" in the contracts. As for the strike window,
  // ln(95/100) is about -0.051 and ln(105/100) about 0.049, while ln(90/100) is about -0.105.
  const auto quotes = valueOf(c.chain("spy", 30, 0.04));
  // Two expiries within 30 days; 95 … 105 lie within |ln(K/S)| ≤ 0.08 of 100, 90 not; "x" is skipped.
  ASSERT_EQ(quotes.size(), 2u * 3 * 2);
  EXPECT_EQ(*quotes[0].contract, "SPY 2027-01-08 C 95.0");
  EXPECT_EQ(*quotes[1].contract, "SPY 2027-01-08 P 95.0");
  EXPECT_DOUBLE_EQ(quotes[0].price, 1.25);
  EXPECT_EQ(quotes[0].spot, 100);
  EXPECT_EQ(quotes[0].T, yearFraction(kNow, marketCloseUtc({2027, 1, 8})));
  // One account without the DU prefix among the two is enough for the session not to count as
  // paper.
  EXPECT_FALSE(c.paper());
  EXPECT_EQ(c.marketDataType(), 3);
  for (int id : d.ids) EXPECT_TRUE(id == 1 || id == 2 || id == 9 || id == 59 || id == 71 || id == 78) << id;
  EXPECT_EQ(std::count(d.ids.begin(), d.ids.end(), 1), 13);  // the underlying and 12 options
  EXPECT_EQ(std::count(d.ids.begin(), d.ids.end(), 2), 13);  // every line cancelled
  c.close();
}

TEST(IbkrTws, ChainFailuresCarryTheLastMessage) {
  {
    TwsDouble d;
    d.unknown = true;
    TwsTimings patient = fast();
    // The limit is long so that finishing within half of it proves the error message ended the
    // wait.
    patient.contractDetails = testing::scaledWait(4s);
    IbkrTws c(d.config(), patient);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(failureOf<IbkrTwsError>(c.chain("SPY", 30, 0)), "IBKR does not know SPY (STK)");
    EXPECT_LT(clock.elapsed(), patient.contractDetails.count() / 2);  // ended by code 200, not by the wait
  }
  {
    TwsDouble d;
    d.bid = "0";  // every option one-sided at 0: no quote
    IbkrTws c(d.config(), fast(), [] { return kNow; });
    EXPECT_EQ(failureOf<IbkrTwsError>(c.chain("SPY", 30, 0)),
              "no two-sided option quotes for SPY (2104 Market data farm connection is OK)");
  }
  {
    TwsDouble d;
    d.underBid = "101";  // crossed: the last price
    IbkrTws c(d.config(), fast(), [] { return kNow; });
    EXPECT_EQ(valueOf(c.chain("SPY", 30, 0))[0].spot, 99);
  }
  // Nothing needs to listen on this port: the blank symbol is reported instead of a connection
  // failure, so it is checked first.
  IbkrTws c({"127.0.0.1", 1, 77, 3}, fast());
  EXPECT_EQ(failureOf<IbkrTwsError>(c.chain(" ", 30, 0)), "Enter a symbol.");
}

TEST(IbkrTws, BatchEndsEarlyAtNinetyFivePercentTwoSided) {
  const auto timed = [](int twoSided) {
    TwsDouble d;
    d.expiries = {"20270108"};
    d.strikes.clear();
    // 45 strikes from 95.0 to 99.4, a call and a put each, one expiry: 90 option lines.
    for (int i = 0; i < 45; ++i) d.strikes.push_back(std::to_string(95 + i * 0.1));
    d.twoSided = twoSided;
    TwsTimings t = fast();
    t.batch = testing::scaledWait(1500ms);
    IbkrTws c(d.config(), t, [] { return kNow; });
    QElapsedTimer clock;
    clock.start();
    const auto quotes = valueOf(c.chain("SPY", 30, 0));
    // Only the lines answered with both sides become quotes, whether the batch ended early or ran
    // out.
    EXPECT_EQ(quotes.size(), static_cast<std::size_t>(twoSided));
    return clock.elapsed();
  };
  EXPECT_LT(timed(86), testing::scaledWaitMs(1200));  // 86 of 90 ≥ 85.5
  EXPECT_GE(timed(85), testing::scaledWaitMs(1500));  // runs the whole batch time
}

}  // namespace tn::live
