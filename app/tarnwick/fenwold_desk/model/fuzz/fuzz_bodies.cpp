/*
 * Runs raw bytes through the desk's parsers and view functions and aborts when a checked property
 * fails. sseStream compares two runs of the stream parser, logged by Recorder, over the same bytes
 * cut differently. sections and researchValues decode the bytes as JSON, or wrap them as a JSON
 * text, and call the readers on the whole and on nested values. The results of the view calls are
 * thrown away, since what counts there is that they return.
 */
#include "fenwold_desk/model/fuzz/fuzz_bodies.h"

#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "fenwold_desk/model/alerts_view.h"
#include "fenwold_desk/model/book_view.h"
#include "fenwold_desk/model/desk_core.h"
#include "fenwold_desk/model/desk_format.h"
#include "fenwold_desk/model/pnl_view.h"
#include "fenwold_desk/model/research_data.h"
#include "fenwold_desk/model/sse_wire.h"
#include "fenwold_desk/model/strategy_view.h"

namespace tn::fenwold::fuzz {

namespace {

struct Recorder : sse::Parser::Sink {
  std::string log;
  void event(std::string_view name, std::string_view id, std::string_view data) override {
    // Lengths go before the fields so that different events cannot give the same log: name ab, id
    // 1 and data x give E2:ab1:11:x.
    log += "E" + std::to_string(name.size()) + ":" + std::string(name) + std::to_string(id.size()) + ":" + std::string(id) +
           std::to_string(data.size()) + ":" + std::string(data);
  }
  void bye() override { log += "B"; }
};

// Small limits, so that short inputs reach the limit paths.
constexpr sse::Limits kLimits{64, 256};

std::string run(std::string_view bytes, const std::vector<std::size_t>& cuts) {
  sse::Parser p(kLimits);
  Recorder r;
  std::size_t at = 0;
  for (std::size_t cut : cuts) {
    // Cuts must rise and lie inside the bytes; others are skipped, so a cut never makes an empty
    // piece.
    if (cut <= at || cut >= bytes.size()) continue;
    p.feed(bytes.substr(at, cut - at), r);
    at = cut;
  }
  p.feed(bytes.substr(at), r);
  p.end(r);
  // The error is part of the result, so both runs must also fail alike.
  return r.log + "|" + p.error().value_or("");
}

void each(const Json& j, const std::function<void(const Json&)>& f, int depth = 0) {
  f(j);
  // The value is visited before this check, so levels 0 to 4 are reached and deeper ones are not.
  if (depth > 3 || !j.is_structured()) return;
  for (const Json& e : j) each(e, f, depth + 1);
}

}  // namespace

void sseStream(const std::uint8_t* data, std::size_t size) {
  // One byte picks the step, and at least one must be left to parse.
  if (size < 2) return;
  const std::size_t step = 1 + data[0] % 16;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<std::size_t> cuts;
  // The gap is the step plus 0 to 3 from the low bits of the byte at the cut, so pieces vary in
  // size: step 4 at a byte of 0x0A moves on by 6.
  for (std::size_t c = step; c < bytes.size(); c += step + (bytes[c] & 3)) cuts.push_back(c);
  const std::string one = run(bytes, {}), many = run(bytes, cuts);
  if (one != many) std::abort();
}

void sections(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto decoded = parseJsonBounded(text, 64);
  // Bytes that do not decode still serve as a text value, which reaches the paths for a reply of
  // the wrong type.
  const Json j = decoded ? *decoded : Json(std::string(text));
  static const char* const kSections[] = {"summary", "pnl", "positions", "orders", "fills",
                                          "strategy", "data", "futures", "analytics", "alerts"};
  static const char* const kKinds[] = {"hello", "bye", "problem", "pnl", "account", "chain", "order", "fill",
                                       "decision", "book", "hedge", "limit", "alert", "futures", "recorder"};
  // The limits are low enough for one input to reach them: if it is an object, twelve of the kinds
  // above are recorded, and the seventh already cuts the list to five.
  DeskModelCore m(DeskLimits{.eventsCutAt = 6, .eventsKept = 5, .maxTicks = 10, .maxChains = 4, .maxDepth = 64});
  for (const char* s : kSections) m.stored(s, j);
  // The replace handler is needed because the text may hold invalid UTF-8, on which the default
  // strict dump throws.
  const std::string dump = j.dump(-1, ' ', false, Json::error_handler_t::replace);
  for (const char* k : kKinds) m.apply(k, "i", dump, systemNow());
  const Json& o = obj(j);
  const Time now = systemNow();
  (void)ibkrTicks(m, o);
  (void)pnlSamples(ibkrTicks(m, o));
  (void)pnlCurves(obj(jFind(o, "curve")));
  (void)pnlMetrics(o, o, "x");
  (void)funnelRows(o, "IBKR");
  (void)captureLine(o, "IBKR");
  (void)underlyingRows(o);
  (void)limitTile(limitOf(m, o));
  (void)alertRows(m, o);
  (void)alpacaSignals(m, o);
  each(j, [&](const Json& v) {
    (void)num(&v);
    (void)fixedText(&v, 3);
    (void)pct(&v, 1);
    (void)usd(&v, true);
    (void)etTime(&v);
    (void)deskText(&v);
    (void)toneOf(&v);
    (void)tradeLine(obj(v));
    (void)positionRow(obj(v), now);
    (void)legsText(obj(v));
    (void)kindLabel(obj(v));
    (void)alertLimitCaption(obj(v));
    (void)whatText(obj(v));
    (void)decisionTime(&v);
  });
}

void researchValues(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto decoded = parseJsonBounded(text, 64);
  const Json j = decoded ? *decoded : Json(std::string(text));
  each(j, [](const Json& v) {
    (void)researchNumber(&v);
    (void)researchCell(&v);
    (void)researchDate(&v);
    if (auto x = researchNumber(&v)) (void)researchDay(*x);
    const Json& o = obj(v);
    (void)cardFooter(o);
    (void)sparkGeometry(o, 200, 44);
    for (ResearchFilter f : {ResearchFilter::all, ResearchFilter::edge, ResearchFilter::rerun}) (void)keeps(f, o);
    const ResearchTableData t = researchTable(o);
    // At most four columns are sorted, which bounds the work per table; either direction must give
    // back as many rows as the table has.
    for (std::size_t c = 0; c < t.columns.size() && c < 4; ++c) {
      const auto up = researchSorted(t, c, true), down = researchSorted(t, c, false);
      if (up.size() != t.rows.size() || down.size() != t.rows.size()) std::abort();
    }
  });
}

}  // namespace tn::fenwold::fuzz
