/*
 * Computes the overview page's headline figures, status rows, activity bars, steps and certificate
 * list from data that is already loaded. Usage or health that is absent becomes a text or an empty
 * list, not an error. Jobs are counted by local date but usage days by UTC date, so the two
 * notions of today can differ around midnight. Details is a lookup by job id that may still be
 * incomplete: overviewKpis and certificateRows both read it, but treat a job without an entry
 * differently.
 */
#include "overview_figures.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>

#include "tn_api/attestation_labels.h"
#include "tn_core/format.h"
#include "tn_core/json.h"

namespace tn::console {

namespace {

using std::chrono::hours;

// Year-month-day texts sort in date order, which lets the callers compare them as strings.
std::string utcDate(Time t) { return isoUtc(t).substr(0, 10); }

bool sameLocalDate(Time a, Time b) {
  const Civil x = localCivil(a), y = localCivil(b);
  return x.year == y.year && x.month == y.month && x.day == y.day;
}

std::string pct(double fraction, int decimals) { return tnFixed(fraction * 100.0, decimals) + "%"; }

std::string textOf(const Json& v) { return v.is_string() ? v.get<std::string>() : std::string(); }

// "Mar 7" of a year-month-day text.
std::string monthDay(const std::string& date) {
  // "2024-03-07" reads 3 and 7, which drops the leading zeros; a text under ten characters leaves
  // both at 0.
  int month = 0, day = 0;
  if (date.size() >= 10) {
    std::from_chars(date.data() + 5, date.data() + 7, month);
    std::from_chars(date.data() + 8, date.data() + date.size(), day);
  }
  return std::string(monthAbbrev(month)) + " " + std::to_string(day);
}

}  // namespace

std::vector<Job> recentJobs(const std::vector<Job>& jobs, Time now) {
  std::vector<Job> out;
  for (const Job& j : jobs)
    if (j.recent(now)) out.push_back(j);
  return out;
}

// Goes by the label at now, not the stored status, as the certificate count in overviewKpis does.
std::vector<Job> doneJobs(const std::vector<Job>& jobs, Time now) {
  std::vector<Job> out;
  for (const Job& j : jobs)
    if (j.state(now).label == "done") out.push_back(j);
  return out;
}

std::vector<Kpi> overviewKpis(const OverviewData& data, Time now, const Details& details) {
  const std::vector<Job>& jobs = data.jobs;
  std::vector<Kpi> out;

  int today = 0;
  for (const Job& j : jobs)
    if (auto c = j.created())
      if (auto t = parseIso(*c); t && sameLocalDate(*t, now)) ++today;
  // The list's size is stated as the week's jobs without a filter here, so data.jobs has to be
  // limited to that week already.
  out.push_back({"Jobs today", tnInt(today), tnInt(double(jobs.size())) + " in the last 7 days", {}});

  // The week's usage days by UTC date: not before the date of the moment seven days ago.
  const std::string weekStart = utcDate(now - hours(168)), todayUtc = utcDate(now);
  double quotes = 0, requests = 0, quotesToday = 0;
  if (data.usage)
    for (const UsageDay& d : data.usage->days()) {
      // On March 8 the start is March 1, so up to eight UTC dates add to the sums.
      if (d.day() >= weekStart) {
        quotes += double(d.quotes());
        requests += double(d.requests());
      }
      if (d.day() == todayUtc) quotesToday += double(d.quotes());
    }
  out.push_back({"Contracts · 7d", tnInt(quotes), tnInt(requests) + " API requests", {}});

  std::vector<double> turnaround;
  int certificates = 0;
  for (const Job& j : jobs) {
    // Turnaround goes by the stored status, so a job that is done but whose label has since
    // changed still counts for it, though not for the certificates.
    if (j.status() != "done") continue;
    if (auto t = j.turnaround(); t && std::isfinite(*t)) turnaround.push_back(*t);
    if (j.state(now).label != "done") continue;  // the panel lists done jobs only
    const auto d = details.find(j.id());
    // A job counts until its details show an error or a missing digest, so the figure can fall
    // while details arrive.
    if (d != details.end() && (d->second.error || (d->second.job && !d->second.job->digest()))) continue;
    ++certificates;
  }
  if (turnaround.empty()) {
    out.push_back({"Turnaround p50/p95", "—", "No finished jobs yet", {}});
  } else {
    // Both dereferences rely on the empty list having been handled above.
    const double p50 = *tnPercentile(turnaround, 0.5), p95 = *tnPercentile(turnaround, 0.95);
    const size_t n = turnaround.size();
    out.push_back({"Turnaround p50/p95", tnFixed(p50, 1) + "s / " + tnFixed(p95, 1) + "s",
                   tnInt(double(n)) + (n == 1 ? " finished job" : " finished jobs"), {}});
  }
  out.push_back({"Certificates · 7d", tnInt(certificates), "Ed25519, root-endorsed", {}});

  // The first case that fits wins: usage not loaded, a monthly cost cap, a daily quote cap, no
  // cap. A cost of 12.5 against a cap of 50 shows 25.0% with the meter at 0.25; the meter is not
  // limited to 1.
  Kpi quota{"Usage vs quota", "—", "No cap on this plan", {}};
  if (!data.usage) {
    quota.sub = "Usage could not be loaded";
  } else if (auto cap = data.usage->costCap(); cap && *cap > 0) {
    const double cost = data.usage->monthCost().value_or(0);
    quota = {"Usage vs quota", pct(cost / *cap, 1),
             "$" + tnFixed(cost, 2) + " of $" + tnFixed(*cap, 0) + " this month", cost / *cap};
  } else if (auto daily = jNum(data.usage->limitValues(), "daily_quote_cap"); daily && *daily > 0) {
    // A cap of zero or less is no cap: a share of it means nothing.
    const double r = quotesToday / *daily;
    // Small shares get three decimals: 200 of 1,000,000 quotes reads 0.020%, where one decimal
    // would show 0.0%.
    quota = {"Usage vs quota", pct(r, r < 0.01 ? 3 : 1),
             tnInt(quotesToday) + " of " + tnCompactInt(*daily) + " quotes today", r};
  }
  out.push_back(quota);

  const Job* newest = nullptr;
  // Creation times are compared as texts, which follows time only while they share one ISO form.
  // The first of equal ones is kept.
  for (const Job& j : jobs)
    if (auto c = j.created(); c && (!newest || *c > *newest->created())) newest = &j;
  if (newest)
    out.push_back({"Last data upload", tnAgo(*newest->created(), now), newest->filename().value_or(newest->id()), {}});
  else
    out.push_back({"Last data upload", "—", "Nothing uploaded yet", {}});
  return out;
}

std::string overviewDescription(const Me& me, const std::optional<Usage>& usage) {
  const Firm firm = me.firm();
  std::string attestation = "data attestation ";
  if (auto a = firm.attestation())
    attestation += attestationLabel(*a);
  else
    attestation += "not recorded";
  if (auto at = firm.attestedAt()) attestation += " since " + tnDay(*at);
  // A field the console left empty leaves out its place, not a gap between two dots.
  std::string out;
  // The middle part is the plan's name once usage is loaded and the firm's environment until then.
  for (const std::string& part :
       {firm.name(), usage ? usage->plan().name() : firm.env().value_or(""), attestation})
    if (!part.empty()) out += (out.empty() ? "" : " · ") + part;
  return out;
}

std::vector<StatusRowSpec> connectionRows(const OverviewData& data, const Firm& firm, Time now) {
  std::vector<StatusRowSpec> out;
  const std::optional<Health>& h = data.health;
  // Three states: up, down and unknown. Unknown covers both absent health data and health data
  // without a verdict, and gives a neutral tone.
  const std::optional<bool> ok = h ? h->apiOk() : std::nullopt;
  StatusRowSpec engine{.tone = ok ? (*ok ? Tone::ok : Tone::bad) : Tone::neutral, .title = "Hosted engine",
                       .monoValue = true};
  const auto version = h ? h->apiVersion() : std::nullopt;
  engine.detail = version ? "Version " + *version : "Status unknown";
  // A measured latency takes precedence over "Online", even when the engine is not reported up.
  if (auto lat = h ? h->latencyMs() : std::nullopt)
    engine.value = tnFixed(std::round(*lat), 0) + " ms";
  else
    engine.value = ok == std::optional<bool>(true) ? "Online" : "";
  out.push_back(engine);
  out.push_back({.tone = Tone::ok, .title = "File uploads", .detail = "CSV, Parquet and 14 vendor layouts",
                 .value = "Enabled"});
  const std::vector<Connection> conns = h ? h->connections() : std::vector<Connection>{};
  // Health that is not loaded and health without connections get different rows, so a failed load
  // does not read as having no buckets.
  if (!h) {
    out.push_back({.tone = Tone::neutral, .title = "S3 buckets", .detail = "Could not be loaded"});
  } else if (conns.empty()) {
    out.push_back({.tone = Tone::neutral, .title = "S3 buckets", .detail = "Read through a role in your AWS account",
                   .value = "None"});
  }
  for (const Connection& c : conns) {
    const std::string st = c.status();
    const Json checked = c.lastChecked();
    out.push_back({.tone = st == "connected" ? Tone::ok : st == "error" ? Tone::bad : Tone::warn,
                   .title = "s3://" + c.bucket() + "/" + textOf(c.inputPrefix()),
                   .detail = checked.is_null() ? "Not verified yet" : "Checked " + tnAgo(checked, now),
                   .value = st,
                   .monoTitle = true});
  }
  const auto att = firm.attestation();
  std::string label = "Missing";
  if (att) {
    label = attestationLabel(*att);
    // Keeps the short form: "A (B)" becomes "A".
    if (auto cut = label.find(" ("); cut != std::string::npos) label.resize(cut);
  }
  // Carries the last flag, so a row added after this one has to take it over.
  out.push_back({.tone = att ? Tone::ok : Tone::warn, .title = "Data attestation",
                 .detail = firm.attestedBy() ? "By " + *firm.attestedBy() : "", .value = label, .last = true});
  return out;
}

std::vector<StatusRowSpec> keyRows(const std::vector<ApiKey>& keys, Time now) {
  std::vector<StatusRowSpec> out;
  for (size_t i = 0; i < keys.size() && i < 5; ++i) {
    const ApiKey& k = keys[i];
    const bool active = k.status() == "active";
    // The warning for fewer than 14 days left applies to active keys only; others are neutral and
    // show their status as the value.
    StatusRowSpec r{.tone = active ? (k.daysLeft(now) < 14 ? Tone::warn : Tone::ok) : Tone::neutral,
                    .title = k.name(),
                    .detail = k.id() + " ····" + k.last4().value_or(""),
                    .monoDetail = true};
    if (active) {
      const auto e = k.expires();
      r.value = e ? "to " + e->substr(0, 10) : "No expiry";
      r.monoValue = true;
    } else {
      r.value = k.status();
    }
    out.push_back(r);
  }
  // Set after the loop because the list may end before five rows; back() needs at least one.
  if (!out.empty()) out.back().last = true;
  return out;
}

std::vector<ActivityBar> activityBars(const std::optional<Usage>& usage, Time now) {
  if (!usage) return {};
  std::map<std::string, double> byDay;
  // Assigns instead of adding, so the last entry for a repeated day counts.
  for (const UsageDay& d : usage->days()) byDay[d.day()] = double(d.quotes());
  std::vector<ActivityBar> out;
  bool any = false;
  // 31 bars, from 30 days ago through today. UTC has no clock changes, so each 24-hour step lands
  // on the next date.
  for (int n = 30; n >= 0; --n) {
    const std::string date = utcDate(now - hours(24 * n));
    auto it = byDay.find(date);
    const double v = it == byDay.end() ? 0 : it->second;
    any = any || v > 0;
    out.push_back({monthDay(date), v});
  }
  // All zeros give the same empty list as absent usage, so the caller has one case for nothing to
  // chart.
  if (!any) return {};
  return out;
}

std::vector<Step> gettingStarted(const OverviewData& data) {
  // Any job counts as connected data; without one, a bucket whose status is "connected" does. The
  // other steps do not depend on the data.
  bool connected = !data.jobs.empty();
  if (data.health)
    for (const Connection& c : data.health->connections()) connected = connected || c.status() == "connected";
  return {{"Firm created and data attested", "team", true},
          {"Connect data: upload a file or link an S3 bucket", "data", connected},
          {"Run the Greeks Engine on a file", "greeks", false},
          {"Fit a volatility surface", "surface", false},
          {"Open a certificate", "jobs", false}};
}

// Looks at the first six jobs in the order given. With four digests, one error and one job still
// loading, it returns four rows, failed 1 and settled false, which tells a short list from an
// unfinished one.
CertificateRows certificateRows(const std::vector<Job>& done, const Details& details) {
  CertificateRows out;
  out.settled = true;
  for (size_t i = 0; i < done.size() && i < 6; ++i) {
    auto it = details.find(done[i].id());
    if (it == details.end() || (!it->second.job && !it->second.error)) {
      out.settled = false;
      continue;
    }
    if (it->second.error) {
      // Later failures only raise the count; the first message is kept.
      if (out.failed++ == 0) out.firstFailure = *it->second.error;
      continue;
    }
    // The job is present here, because the checks above took the entries with an error and those
    // with neither. A job without a digest gives no row and is not a failure.
    if (it->second.job->digest()) out.rows.push_back(*it->second.job);
  }
  return out;
}

}  // namespace tn::console
