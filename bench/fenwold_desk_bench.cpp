// The internal desk's Qt-free work: the event-stream parser, the model core applying stream events, and the
// research table's reading and sorting.
#include <benchmark/benchmark.h>

#include <string>

#include "fenwold_desk/model/desk_core.h"
#include "fenwold_desk/model/research_data.h"
#include "fenwold_desk/model/sse_wire.h"

namespace {

// Times desk work that needs no window: parsing event-stream text, applying events to a model
// core, and reading and sorting a research table. Inputs are built before each timed loop, while
// parsers and cores are made anew in every iteration so that no state carries over. This sink only
// counts events, which keeps its own cost small and gives the optimizer barrier a result that
// depends on the parsing.
struct Counter : tn::sse::Parser::Sink {
  std::size_t events = 0;
  void event(std::string_view, std::string_view, std::string_view) override { ++events; }
  void bye() override {}
};

// n events of about 100 bytes each.
std::string script(int n) {
  std::string s;
  // The empty line ends each event. The value wraps at 997, so event 1000 carries 3.25.
  for (int i = 0; i < n; ++i)
    s += "event: pnl\nid: " + std::to_string(i) + "\ndata: {\"broker\":\"ibkr\",\"ts\":\"2026-12-27T15:00:00Z\",\"day_pnl\":" +
         std::to_string(i % 997) + ".25}\n\n";
  return s;
}

void ParserEventsIn4KiBPieces(benchmark::State& state) {
  const std::string bytes = script(10000);
  for (auto _ : state) {
    tn::sse::Parser p;
    Counter c;
    // Pieces are cut without regard to line ends, so the parser has to carry partial lines between
    // calls. substr shortens the last piece.
    for (std::size_t at = 0; at < bytes.size(); at += 4096) p.feed(std::string_view(bytes).substr(at, 4096), c);
    benchmark::DoNotOptimize(c.events);
  }
  state.SetItemsProcessed(state.iterations() * 10000);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(ParserEventsIn4KiBPieces);

void ParserOneMiBLine(benchmark::State& state) {
  // The prefix has 6 bytes and the filler 1,048,569, so the line with its first newline is exactly
  // 1 MiB; the second newline ends the event.
  const std::string bytes = "data: " + std::string((1 << 20) - 7, 'x') + "\n\n";
  for (auto _ : state) {
    tn::sse::Parser p;
    Counter c;
    p.feed(bytes, c);
    benchmark::DoNotOptimize(c.events);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(ParserOneMiBLine);

void ParserOneByteDrip(benchmark::State& state) {
  const std::string bytes = script(1000);
  for (auto _ : state) {
    tn::sse::Parser p;
    Counter c;
    // The view points at the loop variable, which the next byte replaces, so it is good only
    // during the call.
    for (char ch : bytes) p.feed(std::string_view(&ch, 1), c);
    benchmark::DoNotOptimize(c.events);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(ParserOneByteDrip);

void CoreApplyMixedEvents(benchmark::State& state) {
  const char* kinds[] = {"pnl", "chain", "alert", "order", "decision", "limit"};
  std::vector<std::string> data;
  for (int i = 0; i < 10000; ++i) {
    // The same i % 6 picks the kind later, which keeps payload and kind paired. Chain events have
    // odd i, so they name 20 underlyings, U1 to U39.
    const int k = i % 6;
    data.push_back(k == 1 ? "{\"underlying\":\"U" + std::to_string(i % 40) + "\",\"spot\":" + std::to_string(i) + "}"
                          : "{\"broker\":\"ibkr\",\"ts\":\"2026-12-27T15:00:00Z\",\"day_pnl\":" + std::to_string(i) + ",\"headline\":\"x\"}");
  }
  const tn::Time now = tn::systemNow();
  for (auto _ : state) {
    tn::fenwold::DeskModelCore core;
    for (int i = 0; i < 10000; ++i) core.apply(kinds[i % 6], std::to_string(i), data[static_cast<std::size_t>(i)], now);
    benchmark::DoNotOptimize(core.eventCount());
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(CoreApplyMixedEvents);

tn::Json researchRows(int n) {
  tn::Json t{{"title", "rows"}, {"columns", {"Day", "Made", "Win rate", "Note"}}, {"rows", tn::Json::array()}};
  // Made repeats every 1,000 rows, so 10,000 rows hold each value ten times and the sort meets
  // ties. Every eleventh note is null, starting with row 0.
  for (int i = 0; i < n; ++i)
    t["rows"].push_back({"2026-01-" + std::to_string(1 + i % 28), (i * 37 % 1000) / 7.0, std::to_string(i % 90) + "%",
                         i % 11 ? tn::Json("note " + std::to_string(i)) : tn::Json()});
  return t;
}

void ResearchTableRead(benchmark::State& state) {
  const tn::Json t = researchRows(10000);
  for (auto _ : state) benchmark::DoNotOptimize(tn::fenwold::researchTable(t).widths);
}
BENCHMARK(ResearchTableRead)->Unit(benchmark::kMillisecond);

void ResearchTableSort(benchmark::State& state) {
  const tn::Json t = researchRows(10000);
  const auto data = tn::fenwold::researchTable(t);
  // Column 1 is Made. The table is read once outside the loop, so only sorting is timed.
  for (auto _ : state) benchmark::DoNotOptimize(tn::fenwold::researchSorted(data, 1, false));
}
BENCHMARK(ResearchTableSort)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
