/*
 * Feeds arbitrary bytes to the CSV loader, the date and option symbol parsers, and the JSON
 * readers, and aborts when a result contradicts itself. The parsers are checked by writing an
 * accepted value out and reading it again; the loader by matching its report with the table and
 * the quotes. The JSON body checks no values: it calls the readers to show that they cope with any
 * shape. Times are fixed, so an input gives the same result on every run.
 */
#include "fuzz_bodies.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "tn_core/console_records.h"
#include "tn_core/format.h"
#include "tn_core/json.h"
#include "tn_core/osi.h"
#include "tn_core/time.h"
#include "tn_data/csv.h"
#include "tn_data/quotes_from_table.h"

namespace tn::fuzz {

namespace {

// Aborting, not throwing, makes the fuzzer record the input, and no catch block on the way can
// hide the failure.
[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "fuzz invariant failed: %s\n", what);
  std::abort();
}

// Loads the table once and checks the outcome. Either every counted row ends as a quote or a skip,
// or a LoadIssue is raised that has a message and the table's own header. Any other exception
// escapes and ends the run.
void loadOnce(const TextTable& t, const LoadOptions& o) {
  LoadReport report;
  try {
    auto quotes = quotesFromTable(t, o, &report);
    if (quotes.size() + report.skippedRows != report.rows) fail("quotes + skipped != rows");
    // Only the first kSkippedReasonsKept reasons are stored, so the list may be shorter than the
    // count of skipped rows.
    if (report.skipped.size() != std::min(report.skippedRows, kSkippedReasonsKept)) fail("reasons kept");
    // A row whose quoted cell never closes is in the table but not in the report, so it is added
    // back before the two counts are compared.
    const size_t unread = t.unclosedRow() != TextTable::kNoRow ? 1 : 0;  // the unclosed cell's row
    if (report.rows + unread != t.rowCount()) fail("report rows != table rows");
    for (const auto& s : report.skipped)
      if (s.row < 1 || s.row > t.rowCount() || s.reason.empty()) fail("bad skipped row");
    // The conditions are negated comparisons because a comparison with NaN is false: !(x > 0)
    // rejects NaN, while x <= 0 would let it pass.
    for (const auto& q : quotes)
      if (!(q.strike > 0) || !(q.spot > 0) || !(q.T >= 0) || !(q.price >= 0)) fail("bad quote");
  } catch (const LoadIssue& e) {
    if (e.message.empty() || e.header != t.header()) fail("bad issue");
  }
}

}  // namespace

void csvLoad(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  TextTable t = parseCsv(std::move(text));
  // The inner loop runs to cellCount inclusive, so it also asks for one cell past the end of each
  // row; that read must be harmless.
  for (size_t r = 0; r < t.rowCount(); ++r)
    for (size_t c = 0; c <= t.cellCount(r); ++c) (void)t.cell(r, c);
  LoadOptions plain;
  loadOnce(t, plain);
  LoadOptions full;
  full.valuationTime = parseIso("2026-12-01T20:45:00Z");
  // Every header name gets a price, and the last column is forced to be the strike. Arbitrary
  // columns thus reach the code for prices and mappings that the plain options leave idle.
  for (const auto& h : t.header()) full.underlyingPrices[h] = 100;
  full.underlyingPrices["UNDERLYING"] = 100;
  if (!t.header().empty()) full.mapping["strike"] = t.header().back();
  loadOnce(t, full);
}

void iso(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto t = parseIso(text);
  auto p = parseIsoParts(text);
  if (t.has_value() != p.has_value()) fail("parseIso and parseIsoParts disagree");
  if (t) {
    const Civil c = utcCivil(*t);
    // An offset can push an accepted text out of the four-digit years: 9999-12-31T23:59 with
    // -23:59 falls in year 10000 in UTC. Such instants are not expected to read back.
    if (c.year >= 0 && c.year <= 9999) {
      auto back = parseIso(isoUtc(*t, 6));
      if (!back || *back != *t) fail("isoUtc does not read back");
    }
  }
  if (auto d = normaliseDate(text)) {
    auto again = normaliseDate(*d);
    if (!again || *again != *d) fail("normaliseDate not stable");
  }
}

void osi(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto p = parseOsi(text);
  if (!p) return;
  if (p->root.empty() || p->root.size() > 6 || !(p->strike >= 0)) fail("bad option symbol parts");
  // The parts are compared, not the text, since the input may hold blanks or lower case that the
  // written symbol does not keep. The strike must match exactly.
  const std::string again = formatOsi(p->root, p->expiry, p->call, p->strike);
  auto q = parseOsi(again);
  if (!q || q->root != p->root || q->expiry != p->expiry || q->call != p->call || q->strike != p->strike)
    fail("formatOsi does not read back");
}

void jsonRecords(const uint8_t* data, size_t size) {
  const std::optional<Json> decoded =
      parseJsonBounded(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!decoded) return;
  const Json& v = *decoded;
  const Time now = *parseIso("2026-12-01T20:45:00Z");
  (void)textForm(v);
  (void)tnInt(v);
  (void)tnNum(v, 3);
  (void)tnPct(v);
  (void)tnBytes(v);
  (void)tnDur(v);
  (void)tnWhen(v);
  (void)tnShortWhen(v, now);
  (void)tnDay(v);
  (void)tnAgo(v, now);
  // Reads one value as if it were each kind of record, whatever its real type. The results are
  // dropped: a crash or an escaping exception is the finding.
  auto visit = [&](const Json& j) {
    for (const char* k :
         {"role", "user", "firm", "status", "created", "expires", "report", "days", "limits"}) {
      (void)jText(j, k);
      (void)jNum(j, k);
      (void)jWhole(j, k);
      (void)jFlag(j, k);
      (void)jObject(j, k);
      (void)jList(j, k);
    }
    console::Me me(j);
    (void)me.role();
    (void)me.email();
    (void)me.sub();
    (void)me.attestations();
    console::Firm f = me.firm();
    (void)f.internal();
    (void)f.name();
    console::TeamUser u(j);
    (void)u.added();
    (void)u.invited();
    for (const auto& k : console::ApiKey::list(j)) {
      (void)k.name();
      (void)k.daysLeft(now);
    }
    for (const auto& e : console::AuditEvent::list(j)) (void)e.detailText();
    console::Health h(j);
    (void)h.apiOk();
    (void)h.latencyMs();
    for (const auto& c : h.connections()) (void)c.id();
    for (const auto& job : console::Job::list(j)) {
      (void)job.state(now);
      (void)job.recent(now);
      (void)job.downloads();
      (void)job.rows();
      (void)job.shortId();
    }
    console::Job job(j);
    (void)job.state(now);
    console::Usage us(j);
    for (const auto& d : us.days()) (void)(d.requests() + d.quotes() + d.computeMs());
    (void)us.plan().credit();
    (void)us.costCap();
  };
  visit(v);
  // Goes one level down, so a record nested in the input, such as the value of "user", is also
  // read as a record of its own.
  if (v.is_object() || v.is_array())
    for (const auto& e : v) visit(e);
}

}  // namespace tn::fuzz
