/*
 * Runs the console's model code on arbitrary bytes and aborts when a result breaks a rule. One
 * body sends CSV text through the reader, the writer and the reader again; another decodes a JSON
 * answer and hands it to the renderers, the slice planner and the table helpers; the third treats
 * the bytes as typed or pasted input. Refusals thrown as std::runtime_error are caught where they
 * are an accepted outcome, while other exceptions escape and end the run. The seeds give each
 * target starting inputs chosen by its name.
 */
#include "console_fuzz_bodies.h"

#include <cmath>
#include <cstdlib>
#include <string_view>

#include "screens/console/model/bench_request.h"
#include "screens/console/model/helpers.h"
#include "screens/console/model/history_model.h"
#include "screens/console/model/pickers.h"
#include "screens/console/model/pricer_model.h"
#include "screens/console/model/renderers.h"
#include "screens/console/model/upload_rules.h"
#include "tn_core/modules.h"

namespace tn::fuzz {

namespace {

// Aborts instead of throwing, so the catch blocks around many of the calls below cannot swallow a
// failed check; unlike assert, it also works in builds that define NDEBUG.
void check(bool ok) {
  if (!ok) std::abort();
}

// NaN is unequal even to itself, and the CSV writer leaves its field empty, which reads back as an
// empty string; that pair therefore counts as the same cell.
bool sameCell(const Json& a, const Json& b) {
  if (a.is_number_float() && std::isnan(a.get<double>()))
    return b.is_string() && b.get<std::string>().empty();
  return a == b;
}

}  // namespace

void consoleCsv(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const console::CsvText t = console::parseCsvText(text);
  if (t.header.empty()) return;
  // Rows as long as the header, so that the written table is rectangular.
  std::vector<std::vector<Json>> rows;
  for (auto row : t.rows) {
    // Also cuts rows longer than the header, since toCsvText writes just as many cells as there
    // are columns.
    row.resize(t.header.size(), Json(""));
    // A null is written as an empty field, which the reader returns as an empty string, so both
    // sides start from that form.
    for (Json& c : row)
      if (c.is_null()) c = "";
    rows.push_back(std::move(row));
  }
  const console::CsvText back = console::parseCsvText(console::toCsvText(t.header, rows));
  // With one column an empty cell writes an empty line, which reads as no record, so rows would shift.
  if (t.header.size() == 1) return;
  // With two or more columns a row writes at least one comma, so the reader cannot mistake a row
  // of empty cells for a blank line and drop it.
  check(back.rows.size() == rows.size());
  // The reader trims header names, so a name holding white space is excused from the comparison.
  for (std::size_t c = 0; c < t.header.size(); ++c)
    if (c < back.header.size())
      check(back.header[c] == t.header[c] || t.header[c].find_first_of(" \t\r\n") != std::string::npos);
  for (std::size_t r = 0; r < rows.size() && r < back.rows.size(); ++r)
    for (std::size_t c = 0; c < rows[r].size() && c < back.rows[r].size(); ++c) {
      // After the skip below, integers are what is left to compare: the cell 0x1F is read as 31,
      // written as 31 and must come back as 31.
      const Json& in = rows[r][c];
      // Texts that read as numbers, and numbers written in another form, read back as numbers.
      if (in.is_string() || in.is_number_float()) continue;
      check(sameCell(in, back.rows[r][c]));
    }
}

void consoleRender(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto answer = parseJsonBounded(text, 64);
  if (!answer) return;
  using R = console::Result (*)(const Json&, const Json&);
  // The route picks the sample request passed beside the fuzzed answer, so it must be one that
  // sampleRequest knows. A renderer with this same signature is covered by adding a pair here.
  const std::pair<const char*, R> renderers[] = {{"v1/iv/european/spot", console::renderIvSpot},
                                                 {"v1/iv/european", console::renderIvForward},
                                                 {"v1/iv/american", console::renderAmericanIv},
                                                 {"v1/price/american", console::renderAmericanValue},
                                                 {"v1/exercise/decision", console::renderExerciseDecision},
                                                 {"v1/exercise/value", console::renderExerciseValue},
                                                 {"v1/exercise/iv", console::renderExerciseIv},
                                                 {"v1/surrogate/price", console::renderSurrogatePrices},
                                                 {"v1/surrogate/iv", console::renderSurrogateIv},
                                                 {"v1/calib/heston", console::renderHeston},
                                                 {"v1/calib/sabr", console::renderSabr},
                                                 {"v1/calib/rbergomi", console::renderRBergomi},
                                                 {"v1/gex/exposure", console::renderExposure},
                                                 {"v1/gex/max_pain", console::renderMaxPain},
                                                 {"v1/ivix/strip", console::renderTviStrip},
                                                 {"v1/ivix/constant_maturity", console::renderTviConstant},
                                                 {"v1/event/implied", console::renderEventImplied},
                                                 {"v1/event/atm", console::renderEventAtm},
                                                 {"v1/indicators/compute", console::renderIndicators},
                                                 {"v1/indicators/chain", console::renderChainIndicators},
                                                 {"v1/scanner/scan", console::renderScan},
                                                 {"v1/replay/run", console::renderReplay}};
  for (const auto& [route, render] : renderers) {
    const Json request = sampleRequest(route);
    const console::Result r = render(*answer, request);
    // A row may be shorter than the column list but not longer, or its last cells would have no
    // heading; a table without column names is exempt.
    for (const auto& row : r.table.rows)
      check(row.size() <= r.table.columns.size() || r.table.columns.empty());
    // The answer as the request too: renderers read requests leniently as well.
    render(*answer, *answer);
  }
  // One try holds the whole loop, so the first refused slice ends it. A std::out_of_range, being a
  // std::logic_error, is not caught and still ends the run.
  try {
    for (const auto& s : console::rbergomiSlices(*answer, sampleRequest("v1/calib/rbergomi")))
      console::rbergomiFit(s, sampleRequest("v1/calib/rbergomi"), *answer);
  } catch (const std::runtime_error&) {
    // The planner's refusals are its answers.
  }
  // The option history's column-wise answer: bounded rows, the shift, the groups and their series.
  try {
    console::HistoryRows h = console::historyRows(*answer);
    console::shiftToClose(h, "2026-07-20");
    for (const auto& row : h.rows) check(row.size() == h.columns.size());
    // Both ways of grouping must give one entry in g.of per row of h. The range from chartedGroups
    // is then used to draw a series for each column of the answer, whatever its cells hold.
    for (const console::HistoryGroups& g : {console::queryGroups(h), console::contractGroups(h)}) {
      check(g.of.size() == h.rows.size());
      const auto [first, last] = console::chartedGroups(g.keys.size(), true);
      for (const std::string& c : h.columns) console::historySeries(h, g, c, first, last, false, true);
      console::historyFigures(h, g);
    }
    console::ownSummary(h, *answer);
  } catch (const std::runtime_error&) {
    // Answers that hold less than they announce are refused with a sentence.
  }
  // These run outside a try, so an exception on whatever kind of JSON arrives ends the run. The
  // first three rely on arr and obj turning a wrong kind into an empty one.
  console::recs(*answer);
  console::rowsOf(*answer);
  console::kv(*answer);
  console::shortText(*answer, 5);
}

void consoleInputs(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const Json request = console::parseRequestText(text);
    // A request that was accepted must be an object and must survive being written out and read
    // again without a change in keys or values.
    check(request.is_object());
    check(console::parseRequestText(request.dump()) == request);
    (void)console::requestId(request);
  } catch (const std::runtime_error&) {
    // A request that does not read is refused with a sentence.
  }
  (void)console::compactRequest(text);
  (void)console::jsonView(text);
  (void)console::jsonViewHead(text, 64);
  (void)console::selectedIndicator(text);
  (void)console::chooseIndicator(text, "RSI");
  (void)console::selectedStrategy(text);
  (void)console::chooseStrategy(text, "momentum");
  // The CSV here is fixed and well formed; the request text is what varies. Each step has its own
  // try, so a refusal in one does not keep the later ones from running.
  try {
    std::size_t rows = 0;
    (void)console::pourCsvColumns(text, console::parseCsvText("S,K\n100,95\n"), "inputs.S", rows);
  } catch (const std::runtime_error&) {
  }
  try {
    // The same bytes fill three differently named fields, so each field's reading rules can meet
    // the same malformed text.
    console::UploadFields fields;
    fields.rate = std::string(text);
    fields.yields = std::string(text);
    fields.prices = std::string(text);
    (void)console::uploadBody("book.csv", static_cast<int64_t>(size), fields);
  } catch (const std::runtime_error&) {
  }
  (void)console::guessFormat("book.csv", text);
  try {
    console::Batch batch = console::parseBatch(text);
    // Lists the row numbers from 0 up, so the request covers the whole batch: three rows give 0,
    // 1, 2. An empty batch gives an empty list.
    std::vector<std::size_t> all(batch.rows.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    (void)console::batchRequest(batch, all, false);
    (void)console::batchTable(batch);
  } catch (const std::runtime_error&) {
  }
}

// A name other than the two tested below, console_render_fuzz included, gets the render seeds. The
// input seeds mix a valid request, broken JSON, a batch table, a list where an object is expected,
// deep nesting and 1e400, which is too large for a double.
std::vector<std::string> consoleSeeds(const std::string& target) {
  if (target == "console_inputs_fuzz")
    return {R"({"inputs":{"S":[100],"K":[95]},"indicator":"RSI","strategy":{"name":"x"}})",
            "{\n \"a\": 1,\n  x}",
            "S,K,T,r,q,sigma,type\n100,95,0.5,0.01,0,0.2,call\n",
            "[1,2]",
            R"({"deep":[[[[{"a":null}]]]],"n":1e400})",
            "-"};
  // These reach the reader's branches: doubled quotes, CRLF breaks, a hexadecimal integer, a quote
  // left open and a trailing comma. In the last seed .5 and 5. read as numbers, while "-" and "1e"
  // lack needed digits and stay text.
  if (target == "console_csv_fuzz")
    return {"a,b\n1,\"x,\"\"y\"\"\"\n\n", "S,K\r\n100,0x1F\r\n", "h\n\"open", "a,b,\n1,2,\n",
            "x\n-\n.5\n5.\n1e\nnan\n"};
  // Answers close to real shapes but with lists of unequal length, text or null where numbers
  // belong, and roots that are not objects, so the renderers' fallbacks are exercised from the
  // start.
  return {
      R"({"sigma":[0.2,null,"x"],"greeks":{"delta":[1]}})",
      R"({"per_strike":{"strike":[1,2],"GEX":[1]},"totals":{"GEX":1e300},"flip":{"flip":null}})",
      R"({"params":[0.1,1.9,-0.9,0.04],"used":[true,false],"info":{"iterations":3}})",
      R"({"flags":[{"snap":1,"k":0.1,"iv":0.2,"flag_loo":true},5],"e2":[],"fits":[]})",
      R"({"attribution":{"totals":{"delta":"x"},"buckets":[1,{"a":2}],"per_position":[{"realized_pnl":null}]},"positions":[7],"warnings":[{"w":1}]})",
      R"({"outputs":[[1,2],[[3]]],"indicator":{"x":1},"result":null,"reason":5})",
      R"({"columns":["ts","contract",3],"rows":2,"data":{"ts":["2026-01-02T15:30:00Z",1],"contract":[null,"X"],"3":[1,2]}})",
      "[1,2,3]",
      "null"};
}

}  // namespace tn::fuzz
