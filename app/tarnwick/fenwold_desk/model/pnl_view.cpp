/*
 * Turns the P&L section, positions, trades and the IBKR loss limit into the rows, samples and
 * texts the desk draws. One path runs from ibkrTicks, which gathers and sorts ticks, to
 * pnlSamples, which reduces them to points that rise strictly in time. pnlCurves merges the two
 * books' curves in a similar way, and the rest read JSON records and format them with the shared
 * text helpers. Nothing here keeps state; only ibkrTicks and limitOf look at the model. ibkrTicks
 * returns borrowed pointers, so the model and the section must stay unchanged while they are in
 * use.
 */
#include "fenwold_desk/model/pnl_view.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>

#include "tn_core/format.h"

namespace tn::fenwold {

namespace {

const Json* key(const Json& o, std::string_view k) { return jFind(o, k); }
std::string text(const Json& o, std::string_view k) { return deskText(key(o, k)); }
// The value's text, "0" when absent.
std::string countText(const Json& o, std::string_view k) { return deskTextOr(key(o, k), "0"); }
// A missing or unreadable value counts as 0, so an amount shows as $0.00 where num alone would
// give a dash.
std::optional<double> numOr0(const Json& o, std::string_view k) {
  auto x = num(key(o, k));
  return x ? x : std::optional<double>(0.0);
}

// Only the exact text ibkr counts; a tick that names no broker is left out.
bool isIbkr(const Json& tick) {
  const Json* b = key(tick, "broker");
  return b && b->is_string() && b->get_ref<const std::string&>() == "ibkr";
}

// Removes a final ":\d\d ET".
std::string cutSeconds(std::string s, bool keepEt) {
  if (s.size() >= 6) {
    // The ending is six characters long, so p is where its colon must stand: 09:30:05 ET becomes
    // 09:30 ET or 09:30. A dash does not match and passes through.
    const std::size_t p = s.size() - 6;
    if (s[p] == ':' && std::isdigit(static_cast<unsigned char>(s[p + 1])) &&
        std::isdigit(static_cast<unsigned char>(s[p + 2])) && s.compare(p + 3, 3, " ET") == 0)
      s = s.substr(0, p) + (keepEt ? " ET" : "");
  }
  return s;
}

}  // namespace

std::string noCents(std::string s) {
  // Each .00 goes, wherever it stands: $300.00 of $1,500.00 becomes $300 of $1,500, while $12.50
  // keeps its cents.
  for (std::size_t p; (p = s.find(".00")) != std::string::npos;) s.erase(p, 3);
  return s;
}

// The model and the section can hold the same tick, since storing a pnl reply copies its ticks
// into the model. Such repeats stay in this list and fall out in pnlSamples.
std::vector<const Json*> ibkrTicks(const DeskModelCore& m, const Json& pnl) {
  std::vector<const Json*> out;
  for (const auto& t : m.ticks())
    if (t && isIbkr(*t)) out.push_back(t.get());
  for (const Json& t : jList(pnl, "ticks"))
    if (t.is_object() && isIbkr(t)) out.push_back(&t);
  // Each time's text is made once, not at every comparison (up to 10,000 ticks after a burst).
  std::vector<std::pair<std::string, const Json*>> keyed;
  keyed.reserve(out.size());
  for (const Json* t : out) keyed.emplace_back(deskText(key(*t, "ts")), t);
  // The stable sort keeps the model's tick ahead of the section's at equal times, and pnlSamples
  // keeps the first. The order is that of the texts, so it follows time only where they share one
  // format and zone.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return codeUnitLess(a.first, b.first); });
  for (std::size_t i = 0; i < keyed.size(); ++i) out[i] = keyed[i].second;
  return out;
}

std::vector<PnlSample> pnlSamples(const std::vector<const Json*>& ticks) {
  std::vector<PnlSample> out;
  for (const Json* t : ticks) {
    auto at = deskInstant(deskText(key(*t, "ts")));
    auto v = num(key(*t, "day_pnl"));
    // A tick needs both a readable time and a number; without them it gives no point, not a zero.
    if (!at || !v) continue;
    // The clock counts microseconds, so ticks at 1,000,400 and 1,000,900 both floor to 1000 ms.
    const double ms = std::floor(static_cast<double>(at->time_since_epoch().count()) / 1000.0);
    // Times must rise strictly: a repeated or earlier one is dropped, so the first value of a
    // millisecond wins.
    if (!out.empty() && ms <= out.back().timeMs) continue;
    out.push_back({ms, *v});
  }
  return out;
}

std::string etMinutes(const Json* v, bool keepEt) { return cutSeconds(etTime(v), keepEt); }

CurveColumns pnlCurves(const Json& curve) {
  // One value of either book, tagged with its book so that both can be sorted on one time line.
  struct Point {
    std::string ts;
    bool paper;
    double v;
  };
  std::vector<Point> pts;
  for (const char* book : {"paper", "shadow"}) {
    for (const Json& e : jList(curve, book)) {
      if (!e.is_object()) continue;
      // An entry whose pnl is not a number is left out, so the book's line stays at its value from
      // before.
      if (auto v = num(key(e, "pnl"))) pts.push_back({text(e, "ts"), book[0] == 'p', *v});
    }
  }
  // At equal times paper points stay ahead of shadow ones, because they were added first.
  std::stable_sort(pts.begin(), pts.end(), [](const Point& a, const Point& b) { return codeUnitLess(a.ts, b.ts); });
  CurveColumns out;
  // Each book's last value is carried on until it has a new one, starting from 0. Paper 10, then
  // shadow 5, then paper 12 give the pairs 10 and 0, 10 and 5, 12 and 5, so both columns are as
  // long as the labels.
  double paper = 0, shadow = 0;
  for (const Point& p : pts) {
    (p.paper ? paper : shadow) = p.v;
    // etTime reads a JSON value, so the text is wrapped in one again.
    const Json ts = p.ts;
    out.labels.push_back(cutSeconds(etTime(&ts), false));
    out.paper.push_back(paper);
    out.shadow.push_back(shadow);
  }
  return out;
}

// Tones come from the raw values, while the book, test and hedge amounts go through numOr0, so a
// missing one reads $0.00 with no tone. A missing account result shows a dash instead.
std::vector<MetricText> pnlMetrics(const Json& account, const Json& pnl, const std::string& paperAccount) {
  const Json& byBook = obj(key(pnl, "by_book"));
  const Json& paper = obj(key(byBook, "paper"));
  const Json& shadow = obj(key(byBook, "shadow"));
  const Json& tests = obj(key(pnl, "tests"));
  const Json& hedge = obj(key(pnl, "hedge_attribution"));
  const Json& sw = obj(key(pnl, "e2_switch"));
  std::vector<MetricText> out;
  out.push_back({"IBKR day P&L", usd(key(account, "day_pnl"), true), toneOf(key(account, "day_pnl")),
                 "The IBKR paper account's result today, test orders included",
                 "What the IBKR paper account (" + paperAccount +
                     ") made or lost today, including test orders \u00b7 Delayed 15 min"});
  out.push_back({"E2 paper book", usd(numOr0(paper, "pnl"), true), toneOf(key(paper, "pnl")),
                 "E2 trades that filled at IBKR, at real prices \u00b7 " + countText(paper, "n") + " trades", ""});
  out.push_back({"E2 shadow book", usd(numOr0(shadow, "pnl"), true), toneOf(key(shadow, "pnl")),
                 "Every other E2 signal, at our own prices \u00b7 " + countText(shadow, "n") + " signals", ""});
  out.push_back({"Test orders", usd(numOr0(tests, "pnl"), true), toneOf(key(tests, "pnl")),
                 "IBKR test battery, not the strategy \u00b7 " + countText(tests, "n") + " fills", ""});
  out.push_back({"Hedge (account)", usd(numOr0(hedge, "hedge_pnl"), true), toneOf(key(hedge, "hedge_pnl")),
                 "Stock traded to offset E2's option risk, on the account", ""});
  // The switch reads Not on only when this flag is true; otherwise E2 is shown as stopped.
  const bool trading = jFlag(sw, "trading");
  out.push_back({"Manual off switch", trading ? "Not on" : "On", trading ? DeskTone::ok : DeskTone::bad,
                 trading ? "Owner only \u00b7 E2 may trade (new trades stop at 15:30 ET)"
                         : "Owner only \u00b7 E2 is stopped until the owner turns it off",
                 "Manual off switch (owner only). " + deskTextOr(key(sw, "text"), "") + " " +
                     deskTextOr(key(sw, "why"), "")});
  return out;
}

// Each row has a paper, a shadow and a combined column. The combined one is read from the funnel
// record, except in the hedge row, where it is added up here.
std::vector<FunnelRow> funnelRows(const Json& pnl, const std::string& broker) {
  const Json& byBook = obj(key(pnl, "by_book"));
  const Json& paper = obj(key(byBook, "paper"));
  const Json& shadow = obj(key(byBook, "shadow"));
  const Json& funnel = obj(key(pnl, "funnel"));
  std::vector<FunnelRow> out;
  // Shows one key's value as it is stored, with 0 when it is absent; the helper below serves keys
  // that need a format of their own.
  auto counts = [&](std::string name, const char* k, std::string meaning) {
    out.push_back({std::move(name), countText(paper, k), countText(shadow, k), countText(funnel, k),
                   std::move(meaning)});
  };
  auto each = [&](std::string name, const std::function<std::string(const Json&)>& f, std::string meaning) {
    out.push_back({std::move(name), f(paper), f(shadow), f(funnel), std::move(meaning)});
  };
  counts("Trades", "n", "Closed E2 positions today");
  counts("Sent to " + broker, "sent", "Orders that actually went to the broker");
  counts("Filled", "filled", "Orders someone took at our price");
  each("Fill rate", [](const Json& o) { return pct(key(o, "fill_rate"), 0); }, "Filled out of sent");
  counts("Not sent", "skipped", "The gap was gone at the fresh quote, so no order went out");
  counts("Refused", "refused", "The manual off switch stopped the order");
  // This row appears only when the combined count is above zero, so the number of rows is not
  // fixed.
  if (auto ro = num(key(funnel, "reduce_only")); ro && *ro > 0)
    counts("Reduce-only", "reduce_only",
           "Would-be trades after the daily loss limit: no order, kept in the shadow book so E2 keeps learning");
  each("Made", [](const Json& o) { return usd(numOr0(o, "pnl"), true); }, "Profit or loss after fees");
  each("Expected", [](const Json& o) { return usd(numOr0(o, "expected")); }, "What our model expected to make on them");
  // Written out because the combined record calls this figure per_signal where the books call it
  // per_trade.
  out.push_back({"Per trade", usd(key(paper, "per_trade"), true), usd(key(shadow, "per_trade"), true),
                 usd(key(funnel, "per_signal"), true), "Made divided by trades"});
  each("Capture", [](const Json& o) { return pct(key(o, "capture"), 0); }, "Made as a share of expected");
  const Json* label = key(obj(key(pnl, "labels")), "hedge_pnl");
  // A book without a readable value adds 0, so 12 and a missing one give +$12.00.
  const double both = num(key(paper, "hedge_pnl")).value_or(0) + num(key(shadow, "hedge_pnl")).value_or(0);
  out.push_back({"Hedge (per trade)", usd(numOr0(paper, "hedge_pnl"), true), usd(numOr0(shadow, "hedge_pnl"), true),
                 usd(both, true),
                 (label ? deskText(label) : std::string("Hedge (per trade, our marks)")) +
                     ": each trade's own stock hedge, at our prices (not the account's real hedge)"});
  return out;
}

// The figures and the tail are filled only when ratio is set; otherwise text is the whole message.
CaptureLine captureLine(const Json& pnl, const std::string& broker) {
  const Json& paper = obj(key(obj(key(pnl, "by_book")), "paper"));
  const Json& funnel = obj(key(pnl, "funnel"));
  auto p = num(key(paper, "pnl")), f = num(key(funnel, "pnl"));
  CaptureLine out;
  // A combined result of zero stops here because the ratio below divides by it.
  if (!p || !f || *f == 0) {
    out.text = "Captured at " + broker + ": nothing to compare yet. This fills in once E2 closes trades.";
    return out;
  }
  out.ratio = true;
  out.text = "Captured at " + broker + ": ";
  out.figures = usd(p, true) + " of " + usd(f, true);
  // With 30 on paper out of 120 combined, the quotient is 0.25 and the tail says 25.0%.
  out.tail = "  (" + pct(*p / *f, 1) + "). The rest is edge we saw but did not trade.";
  return out;
}

std::vector<UnderlyingRow> underlyingRows(const Json& pnl) {
  std::vector<UnderlyingRow> out;
  const Json& by = obj(key(pnl, "by_underlying"));
  // Explicit iterators give the key along with the value; the key is the row's name.
  for (auto it = by.begin(); it != by.end(); ++it) {
    const Json& e = obj(&it.value());
    UnderlyingRow r;
    r.key = it.key();
    r.closed = text(e, "n");
    r.madeValue = num(key(e, "pnl"));
    r.made = usd(key(e, "pnl"), true);
    r.madeTone = toneOf(key(e, "pnl"));
    r.expected = usd(key(e, "expected"));
    r.option = usd(key(e, "option_pnl"), true);
    r.optionTone = toneOf(key(e, "option_pnl"));
    r.hedge = usd(key(e, "hedge_pnl"), true);
    r.hedgeTone = toneOf(key(e, "hedge_pnl"));
    r.fees = usd(key(e, "fees"));
    const double wins = num(key(e, "wins")).value_or(0);
    // A missing or zero count is taken as 1, so the division below is defined: 3 wins of 4 give
    // 75%, and 0 of 0 give 0%.
    double n = num(key(e, "n")).value_or(1);
    if (n == 0) n = 1;
    r.winRate = pct(wins / n, 0);
    out.push_back(std::move(r));
  }
  return out;
}

TradeLine tradeLine(const Json& row) {
  TradeLine out;
  // The stage alone picks the badge, apart from filled, which also looks at the open flag. A
  // missing or unknown stage falls through to signal only.
  const std::string stage = text(row, "stage");
  if (stage == "filled") {
    out.badge = jFlag(row, "open") ? "open" : "traded";
    out.tone = 1;
    out.mainInk = true;
  } else if (stage == "sent") {
    out.badge = "not filled", out.tone = 2;
  } else if (stage == "refused") {
    out.badge = "refused", out.tone = 3;
  } else if (stage == "reduce_only") {
    out.badge = "reduce-only", out.tone = 4;
  } else if (stage == "skipped") {
    out.badge = "not sent";
  } else {
    out.badge = "signal only";
  }
  out.text = text(row, "text");
  // An absent pnl leaves the text and tone at their defaults; one that is there but does not read
  // as a number shows a dash.
  if (const Json* p = key(row, "pnl")) {
    out.pnl = usd(p, true);
    out.pnlTone = toneOf(p);
  }
  return out;
}

std::string heldFor(const Json* opened, Time now) {
  if (!opened) return "";
  auto at = deskInstant(deskText(opened));
  if (!at) return "";
  // Whole minutes from microseconds, cut and not rounded: 95.7 minutes gives 95, and then 1 h 35
  // min.
  const double minutes = std::trunc(static_cast<double>((now - *at).count()) / 60e6);
  if (minutes >= 60) {
    const double h = std::floor(minutes / 60);
    return tnFixed(h, 0) + " h " + tnFixed(minutes - h * 60, 0) + " min";
  }
  return tnFixed(minutes, 0) + " min";
}

PositionRow positionRow(const Json& row, Time now) {
  PositionRow r;
  r.what = text(row, "what");
  r.why = text(row, "why");
  r.entry = fixedText(key(row, "entry"));
  r.entryValue = num(key(row, "entry"));
  r.current = fixedText(key(row, "current"));
  r.currentValue = num(key(row, "current"));
  r.unrealised = usd(key(row, "unrealized_pnl"), true);
  r.unrealisedValue = num(key(row, "unrealized_pnl"));
  r.unrealisedTone = toneOf(key(row, "unrealized_pnl"));
  const Json* opened = key(row, "opened");
  // With no opening time this shows a dash, while the holding time beside it is empty.
  r.opened = opened ? etMinutes(opened, true) : "\u2014";
  r.held = heldFor(opened, now);
  r.closes = deskTextOr(key(row, "closes"), "");
  const Json* hs = key(row, "hedge_shares");
  // Only an absent key means no hedge; a stored 0 still shows as 0 sh.
  r.hedge = hs ? deskText(hs) + " sh" : "\u2014";
  r.hedgeSub = hs ? "against it" : "none";
  r.hedgeValue = num(hs);
  return r;
}

// Picks between the streamed limit event and the section's record. An event without a headline
// never wins, and a record that is empty or not marked fresh loses to an event that has one.
Json limitOf(const DeskModelCore& m, const Json& record) {
  const auto& event = m.ibkrLimit();
  if (!event || !event->is_object() || !key(*event, "headline")) return record;
  if (!record.is_object() || record.empty() || !jFlag(record, "fresh")) return *event;
  // The first key present counts, whatever its value. If none is there, the empty text sorts
  // before a real time.
  auto first = [](const Json& o, std::initializer_list<const char*> keys) {
    for (const char* k : keys)
      if (const Json* v = key(o, k)) return deskText(v);
    return std::string();
  };
  const std::string te = first(*event, {"ts", "checked", "since"});
  const std::string tr = first(record, {"checked", "since"});
  // Only an event older than the record loses: 10:05 against 10:07 gives the record, and equal
  // times give the event. As texts are compared, both must use one format.
  return codeUnitLess(te, tr) ? record : *event;
}

LimitTileText limitTile(const Json& limit) {
  LimitTileText out;
  // Without a filled record the tile keeps its default fields, and shown is not set.
  if (!limit.is_object() || limit.empty()) return out;
  out.shown = true;
  const std::string mode = text(limit, "mode");
  out.reduceOnly = mode == "reduce_only";
  if (out.reduceOnly) {
    out.badge = "Reduce-only", out.badgeTone = 4;
  } else if (mode == "normal") {
    out.badge = "Trading normally", out.badgeTone = 1;
  } else {
    out.badge = "Not checked yet";
  }
  // 1500 replaces a limit that does not read, both in the standard tooltip and in the meter text.
  const double amount = num(key(limit, "limit")).value_or(1500);
  const std::string amountText = noCents(usd(amount));
  out.headline = deskTextOr(key(limit, "headline"), "");
  const std::string why = deskTextOr(key(limit, "why"), "");
  // A reason from the record replaces the standard sentence; an empty one counts as missing.
  out.tooltip = !why.empty() ? why
                             : "At -" + amountText +
                                   " on the day E2 stops opening new trades until the next trading day. It never "
                                   "turns itself off.";
  out.detail = deskTextOr(key(limit, "detail"), "");
  // Reduce-only has no meter. Otherwise used goes to the meter and used_usd to its text, and
  // without a readable used neither is set.
  if (!out.reduceOnly) {
    if (auto used = num(key(limit, "used"))) {
      out.meter = *used;
      out.meterText = noCents(usd(numOr0(limit, "used_usd"))) + " of " + amountText;
    }
  }
  return out;
}

}  // namespace tn::fenwold
