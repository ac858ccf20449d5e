// Broker wire readers without a network: TWS tick frames through the decoder and the session routing,
// ticks applied to a streamed chain, and a Client Portal 100-contract snapshot read into quotes.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "tn_core/src/expiry.h"
#include "tn_desk_io/src/ibkr_wire.h"
#include "tn_desk_io/src/tws_chain.h"
#include "tn_desk_io/src/tws_protocol.h"
#include "tn_desk_io/src/tws_wire.h"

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

}  // namespace

BENCHMARK_MAIN();
