// Broker wire readers without a network: TWS tick frames through the decoder and the session routing,
// ticks applied to a streamed chain, and a Client Portal 100-contract snapshot read into quotes.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "tn_core/expiry.h"
#include "tn_core/osi.h"
#include "tn_desk_io/alpaca_wire.h"
#include "tn_desk_io/ibkr_wire.h"
#include "tn_desk_io/tws_chain.h"
#include "tn_desk_io/tws_protocol.h"
#include "tn_desk_io/tws_wire.h"

namespace {

using namespace tn::live;

std::string tickFrame(int requestId, int type, double price) {
  std::string payload;
  for (const std::string& f : {std::string("1"), std::string("6"), std::to_string(requestId),
                               std::to_string(type), tws::wireDouble(price), std::string("10"),
                               std::string("0")})
    (payload += f) += '\0';
  return tws::frame(payload);
}

// Decoded and dispatched tick-price messages per second, and bytes per second.
void BM_TwsTickFrames(benchmark::State& state) {
  constexpr int kFrames = 10'000;
  std::string bytes;
  for (int i = 0; i < kFrames; ++i) bytes += tickFrame(9001 + i % 100, 1 + i % 2, 1.0 + i * 0.01);
  std::size_t seen = 0;
  for (auto _ : state) {
    tws::FrameDecoder decoder;
    tws::TwsProtocol protocol;
    protocol.dispatch({"176"});
    for (int id = 9001; id <= 9100; ++id)
      protocol.setHandler(id, [&seen](const tws::TwsProtocol::Fields&) { ++seen; });
    decoder.feed(bytes);
    while (auto f = decoder.next()) protocol.dispatch(*f);
  }
  benchmark::DoNotOptimize(seen);
  state.SetItemsProcessed(state.iterations() * kFrames);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_TwsTickFrames);

// Tick updates applied to a chain of 10,000 streamed options.
void BM_TwsTickUpdates(benchmark::State& state) {
  std::vector<tws::TwsOption> options(10'000);
  std::vector<std::vector<std::string>> ticks;
  for (int i = 0; i < 10'000; ++i)
    ticks.push_back({"1", "6", std::to_string(i), i % 2 ? "66" : "67", "1.25", "1", "0"});
  for (auto _ : state)
    for (std::size_t i = 0; i < ticks.size(); ++i)
      tws::decodeTick(ticks[i], 176, [&](int type, std::optional<double> p) {
        tws::applyOptionTick(options[i], type, p);
      });
  benchmark::DoNotOptimize(options.data());
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(ticks.size()));
}
BENCHMARK(BM_TwsTickUpdates);

// One Client Portal snapshot answer of 100 contracts, decoded and read into quotes.
void BM_PortalSnapshot100(benchmark::State& state) {
  ibkr::Contracts contracts;
  std::string body = "[";
  for (int i = 0; i < 100; ++i) {
    contracts.put(std::to_string(1000 + i), {"2027-01-15", tn::marketCloseUtc({2027, 1, 15}), 400.0 + i, i % 2 == 0});
    body += (i ? "," : "") + std::string(R"({"conid":)") + std::to_string(1000 + i) +
            R"(,"84":"C1.20","86":"1.30","31":"1.25"})";
  }
  body += "]";
  const tn::Time now = tn::fromEpochMs(1.8e12);
  for (auto _ : state) {
    std::vector<tn::Quote> out;
    ibkr::readOptionRows(ibkr::snapshotRows(ibkr::decodeAnswer("localhost", body)), contracts, "SPY", 450,
                         0.04, now, out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_PortalSnapshot100);

// One Alpaca snapshot page of n contracts as the market-data host writes it.
std::string alpacaPage(int first, int n) {
  std::string body = R"({"snapshots":{)";
  for (int i = first; i < first + n; ++i) {
    const std::string key = tn::formatOsi("SPY", i % 2 ? "2027-01-15" : "2027-02-19", i % 4 < 2, 300.0 + (i / 4) * 0.5);
    body += (i > first ? "," : "") + ("\"" + key + "\"") +
            R"(:{"latestQuote":{"bp":1.20,"ap":1.30,"bs":10,"as":12,"t":"2027-01-04T14:59:59.123456Z"},"latestTrade":{"p":1.25}})";
  }
  return body + R"(},"next_page_token":"next"})";
}

// Read one 1,000-snapshot page as the client does, while it parses.
void BM_AlpacaSnapshotPage(benchmark::State& state) {
  const std::string body = alpacaPage(0, 1000);
  for (auto _ : state) {
    alpaca::Snapshots into;
    benchmark::DoNotOptimize(alpaca::readSnapshotAnswer("data.alpaca.markets", body, into));
    benchmark::DoNotOptimize(into.entries().data());
  }
}
BENCHMARK(BM_AlpacaSnapshotPage)->Unit(benchmark::kMillisecond);

// The same page through a decoded tree, for comparison.
void BM_AlpacaSnapshotPageTree(benchmark::State& state) {
  const std::string body = alpacaPage(0, 1000);
  for (auto _ : state) {
    alpaca::Snapshots into;
    alpaca::readSnapshotPage(alpaca::decodeAnswer("data.alpaca.markets", body), into);
    benchmark::DoNotOptimize(into.entries().data());
  }
}
BENCHMARK(BM_AlpacaSnapshotPageTree)->Unit(benchmark::kMillisecond);

// One 5.4 MB page (40,000 snapshots in one map) through the streaming reader the client uses and through
// the decoded tree: both linear in the page's keys.
void BM_AlpacaSnapshotPage40k(benchmark::State& state) {
  const std::string body = alpacaPage(0, 40'000);
  for (auto _ : state) {
    alpaca::Snapshots into;
    if (state.range(0) == 0)
      benchmark::DoNotOptimize(alpaca::readSnapshotAnswer("data.alpaca.markets", body, into));
    else
      alpaca::readSnapshotPage(alpaca::decodeAnswer("data.alpaca.markets", body), into);
    benchmark::DoNotOptimize(into.entries().data());
  }
  state.SetLabel(std::to_string(body.size()) + (state.range(0) == 0 ? " bytes, streamed" : " bytes, tree"));
}
BENCHMARK(BM_AlpacaSnapshotPage40k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A 20,000-contract chain from 20 snapshot pages and 10 contract pages.
void BM_AlpacaChain20k(benchmark::State& state) {
  std::vector<std::string> pages, contractPages;
  for (int p = 0; p < 20; ++p) pages.push_back(alpacaPage(p * 1000, 1000));
  for (int p = 0; p < 10; ++p) {
    std::string body = R"({"option_contracts":[)";
    for (int i = p * 2000; i < (p + 1) * 2000; ++i)
      body += (i > p * 2000 ? "," : "") + std::string(R"({"symbol":")") +
              tn::formatOsi("SPY", i % 2 ? "2027-01-15" : "2027-02-19", i % 4 < 2, 300.0 + (i / 4) * 0.5) +
              R"(","open_interest":"1500"})";
    contractPages.push_back(body + "]}");
  }
  const tn::Time now = *tn::parseIso("2027-01-04T15:00:00Z");
  std::size_t n = 0;
  for (auto _ : state) {
    alpaca::Snapshots snapshots;
    std::map<std::string, double, std::less<>> oi;
    for (const std::string& b : pages) benchmark::DoNotOptimize(alpaca::readSnapshotAnswer("h", b, snapshots));
    for (const std::string& b : contractPages) alpaca::readContractsPage(alpaca::decodeAnswer("h", b), oi);
    n = alpaca::chainQuotes(snapshots, oi, "SPY", 1800, 0.04, now).size();
  }
  state.counters["contracts"] = static_cast<double>(n);
}
BENCHMARK(BM_AlpacaChain20k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
