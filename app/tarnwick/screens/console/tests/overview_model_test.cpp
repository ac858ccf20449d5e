// The overview's figures, description and panel rows, without widgets, at a pinned time and time zone.
#include <gtest/gtest.h>

#include "scoped_tz.h"
#include "screens/console/model/health_figures.h"
#include "screens/console/model/overview_figures.h"
#include "tn_core/time.h"

namespace tn::console {

namespace {

using std::chrono::hours;
using std::chrono::minutes;

// The parsed result is dereferenced unchecked, so pass only text that parseIso accepts.
Time at(const char* iso) { return *parseIso(iso); }

// Builds a job from the same JSON shape the server sends. Without a creation time the "created"
// key is absent rather than null, and a key in extra replaces one set before it.
Job job(const std::string& id, const std::string& status, std::optional<Time> created, Json extra = Json::object()) {
  Json j = {{"job_id", id}, {"status", status}};
  if (created) j["created"] = isoUtc(*created);
  for (auto& [k, v] : extra.items()) j[k] = v;
  return Job(j);
}


// Looks a figure up by label, so the tests don't depend on the figures' order. The reference
// points into the vector passed in: with a temporary it is valid only until the end of that full
// expression. A missing label throws, which GoogleTest reports as a failure.
const Kpi& kpi(const std::vector<Kpi>& all, const std::string& label) {
  for (const Kpi& k : all)
    if (k.label == label) return k;
  throw std::runtime_error("no figure " + label);
}

}  // namespace

TEST(OverviewModel, RecentMeansAtMost168WholeHours) {
  const Time now = at("2026-12-27T12:00:00Z");
  // Age is cut to whole hours before the comparison: 168 h 30 min counts as 168 and stays, 169 h
  // goes. A job with no creation time is kept.
  const std::vector<Job> jobs{job("a", "done", now - hours(168) - minutes(30)), job("b", "done", now - hours(169)),
                              job("c", "done", std::nullopt)};
  const std::vector<Job> kept = recentJobs(jobs, now);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].id(), "a");
  EXPECT_EQ(kept[1].id(), "c");
}

TEST(OverviewModel, JobsTodayIsLocalWhileQuotesTodayAreUtc) {
  // Etc zone names carry the inverted POSIX sign, which is why the minus means ahead of UTC.
  tn::testing::ScopedTz zone("Etc/GMT-2");  // two hours east of UTC
  const Time now = at("2026-12-26T22:30:00Z");  // 00:30 local on Dec 27
  OverviewData d;
  // Created at 22:20 UTC, which is 00:20 on Dec 27 local, the same local date as now.
  d.jobs = {job("j1", "running", now - minutes(10))};
  // The two days tell the clocks apart: by UTC today has 500 quotes, by local date it would have
  // 7. The second entry has no request count and adds none to the total.
  d.usage = Usage(Json::parse(R"({"days":[{"day":"2026-12-26","quotes":500,"requests":3},
      {"day":"2026-12-27","quotes":7}], "limits":{"limits":{"daily_quote_cap":1000000}}})"));
  const auto k = overviewKpis(d, now);
  EXPECT_EQ(kpi(k, "Jobs today").value, "1");
  EXPECT_EQ(kpi(k, "Jobs today").sub, "1 in the last 7 days");
  // Today's quotes are those of the UTC date Dec 26.
  EXPECT_EQ(kpi(k, "Usage vs quota").value, "0.050%");
  EXPECT_EQ(kpi(k, "Usage vs quota").sub, "500 of 1M quotes today");
  // The meter is a fraction, not a percentage: 500 / 1,000,000 = 0.0005, printed as 0.050%.
  EXPECT_DOUBLE_EQ(*kpi(k, "Usage vs quota").meter, 0.0005);
  // The sum takes in both entries, 500 + 7, including the one dated after the current UTC day.
  EXPECT_EQ(kpi(k, "Contracts · 7d").value, "507");
  EXPECT_EQ(kpi(k, "Contracts · 7d").sub, "3 API requests");
}

TEST(OverviewModel, FiguresByCase) {
  const Time now = at("2026-12-27T12:00:00Z");
  struct Case {
    const char* name;
    OverviewData data;
    // Pairs a label with its expected value and secondary line; figures not listed for a case go
    // unchecked.
    std::vector<std::pair<std::string, std::pair<std::string, std::string>>> expect;
  };
  OverviewData one;
  // With a single turnaround both percentiles are that value, 12.34 s shown as 12.3s.
  one.jobs = {job("j-1", "done", now - hours(2), {{"turnaround_s", 12.34}, {"filename", "book.csv"}})};
  // A cost cap makes the quota figure compare money instead of quotes: 12.50 / 100 = 12.5%.
  one.usage = Usage(Json::parse(R"({"limits":{"cost_cap_usd":100,"month_cost_usd":12.5}})"));
  OverviewData none;
  none.usageError = "The console is down.";
  OverviewData two;
  // A turnaround sent as text still counts as a number. Percentiles interpolate between 10 and 20:
  // p50 = 15.0 and p95 = 10 + 0.95 × 10 = 19.5. The failed job is not among the finished ones, and
  // j-b, having no filename, is shown by its id.
  two.jobs = {job("j-a", "done", now - hours(3), {{"turnaround_s", "10"}}),
              job("j-b", "done", now - hours(1), {{"turnaround_s", 20}}), job("j-c", "failed", now - hours(1))};
  // An empty usage answer is not a failed one: it reads as a plan without a cap, not as usage that
  // could not be loaded.
  two.usage = Usage(Json::object());
  const Case cases[] = {
      {"one done job, cost cap", one,
       {{"Turnaround p50/p95", {"12.3s / 12.3s", "1 finished job"}},
        {"Usage vs quota", {"12.5%", "$12.50 of $100 this month"}},
        {"Certificates · 7d", {"1", "Ed25519, root-endorsed"}},
        {"Last data upload", {"2 h ago", "book.csv"}}}},
      {"nothing, usage failed", none,
       {{"Turnaround p50/p95", {"—", "No finished jobs yet"}},
        {"Usage vs quota", {"—", "Usage could not be loaded"}},
        {"Contracts · 7d", {"0", "0 API requests"}},
        {"Last data upload", {"—", "Nothing uploaded yet"}}}},
      {"two done jobs, no cap", two,
       {{"Turnaround p50/p95", {"15.0s / 19.5s", "2 finished jobs"}},
        {"Usage vs quota", {"—", "No cap on this plan"}},
        {"Certificates · 7d", {"2", "Ed25519, root-endorsed"}},
        {"Last data upload", {"1 h ago", "j-b"}}}},
  };
  for (const Case& c : cases) {
    if (c.data.usageError) const_cast<OverviewData&>(c.data).usage.reset();
    const auto k = overviewKpis(c.data, now);
    // The number of figures stays at six even when there are no jobs and no usage.
    ASSERT_EQ(k.size(), 6u);
    for (const auto& [label, vs] : c.expect) {
      EXPECT_EQ(kpi(k, label).value, vs.first) << c.name << " / " << label;
      EXPECT_EQ(kpi(k, label).sub, vs.second) << c.name << " / " << label;
    }
  }
  EXPECT_DOUBLE_EQ(*kpi(overviewKpis(one, now), "Usage vs quota").meter, 0.125);
}

// The certificates figure counts what the certificates panel lists: a done job whose detail came without a
// digest, or failed to load, is no certificate; a detail still on its way counts until it says otherwise.
TEST(OverviewModel, CertificatesFigureFollowsTheDetails) {
  const Time now = at("2026-12-27T12:00:00Z");
  OverviewData d;
  d.jobs = {job("j-1", "done", now - hours(1)), job("j-2", "done", now - hours(2)),
            job("j-3", "done", now - hours(3)), job("j-4", "running", now - hours(1))};
  const Json withDigest =
      Json::parse(R"({"job_id":"j-1","status":"done","report":{"certificate_result_digest":"ab"}})");
  const Json without = Json::parse(R"({"job_id":"j-2","status":"done","report":{}})");
  Details details;
  // With no details yet, the three done jobs all count; the running one does not.
  EXPECT_EQ(kpi(overviewKpis(d, now, details), "Certificates · 7d").value, "3");
  // Indexing creates each entry. Of the three done jobs one now has a digest, one has none and one
  // failed, so the figure drops from 3 to 1.
  details["j-1"].job = Job(withDigest);
  details["j-2"].job = Job(without);
  details["j-3"].error = "Not found.";
  EXPECT_EQ(kpi(overviewKpis(d, now, details), "Certificates · 7d").value, "1");
  EXPECT_EQ(certificateRows(doneJobs(d.jobs, now), details).rows.size(), 1u);
}

TEST(OverviewModel, DescriptionLine) {
  const Me attested(Json::parse(
      R"({"firm":{"name":"Example firm","env":"sandbox","attestation":"synthetic","attested_at":"2026-03-07T10:00:00Z"}})"));
  const Me bare(Json::parse(R"({"firm":{"name":"Bare","env":"sandbox"}})"));
  const Usage usage(Json::parse(R"({"plan":{"name":"Team"}})"));
  // The plan's name takes the place of the environment, so "sandbox" is not shown here. The date
  // follows "since" because attested_at is present.
  EXPECT_EQ(overviewDescription(attested, usage), "Example firm · Team · data attestation Synthetic since Mar 7, 2026");
  // Without a usage answer the environment fills the plan's place.
  EXPECT_EQ(overviewDescription(bare, std::nullopt), "Bare · sandbox · data attestation not recorded");
  // A plan without a name leaves no empty field between two dots.
  EXPECT_EQ(overviewDescription(bare, Usage(Json::object())), "Bare · data attestation not recorded");
  EXPECT_EQ(overviewDescription(Me(Json::parse(R"({"firm":{}})")), Usage(Json::object())),
            "data attestation not recorded");
}

TEST(OverviewModel, ConnectionRows) {
  const Time now = at("2026-12-27T12:00:00Z");
  const Firm attested(Json::parse(R"({"attestation":"delayed","attested_by":"ops@firm.test"})"));
  const Firm missing(Json::object());
  OverviewData d;
  // One connection for each state: failed, verified, and one with neither status nor prefix.
  d.health = Health(Json::parse(R"({"api":{"ok":true,"version":"3.1","latency_ms":41.6},
      "connections":[{"status":"error","bucket":"b1","input_prefix":"in/"},
                     {"status":"connected","bucket":"b2","input_prefix":"x/","last_checked":"2026-12-27T11:00:00Z"},
                     {"bucket":"b3"}]})"));
  auto rows = connectionRows(d, attested, now);
  // Three rows are fixed and each connection adds one, so the buckets fill rows 2 to 4 and the
  // attestation comes last.
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0].tone, Tone::ok);
  EXPECT_EQ(rows[0].detail, "Version 3.1");
  EXPECT_EQ(rows[0].value, "42 ms");
  EXPECT_EQ(rows[2].tone, Tone::bad);
  EXPECT_EQ(rows[2].title, "s3://b1/in/");
  EXPECT_EQ(rows[2].detail, "Not verified yet");
  EXPECT_EQ(rows[2].value, "error");
  EXPECT_EQ(rows[3].tone, Tone::ok);
  EXPECT_EQ(rows[3].detail, "Checked 1 h ago");
  // A connection without a status reads as pending, with a warning tone rather than an error.
  EXPECT_EQ(rows[4].tone, Tone::warn);
  EXPECT_EQ(rows[4].value, "pending");
  EXPECT_EQ(rows[4].title, "s3://b3/");
  EXPECT_EQ(rows[5].value, "Delayed");
  EXPECT_EQ(rows[5].detail, "By ops@firm.test");
  EXPECT_TRUE(rows[5].last);

  // A working API with no latency shows "Online" instead of a time. With no connections one "None"
  // row holds the bucket place, giving four rows.
  d.health = Health(Json::parse(R"({"api":{"ok":true}})"));
  rows = connectionRows(d, missing, now);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].value, "Online");
  EXPECT_EQ(rows[0].detail, "Status unknown");
  EXPECT_EQ(rows[2].value, "None");
  EXPECT_EQ(rows[3].tone, Tone::warn);
  EXPECT_EQ(rows[3].value, "Missing");

  // No health answer must not look like an empty one: the bucket row says it could not be loaded
  // instead of "None", and the API tone is neutral, not bad.
  d.health.reset();  // the health call failed
  rows = connectionRows(d, missing, now);
  EXPECT_EQ(rows[0].tone, Tone::neutral);
  EXPECT_EQ(rows[0].detail, "Status unknown");
  EXPECT_EQ(rows[0].value, "");
  EXPECT_EQ(rows[2].title, "S3 buckets");
  EXPECT_EQ(rows[2].detail, "Could not be loaded");
  EXPECT_EQ(rows[2].value, "");
}

TEST(OverviewModel, KeyRows) {
  const Time now = at("2026-12-27T12:00:00Z");
  // The first key expires ten days after now, close enough for a warning although it is active.
  // The second has no name and is titled by its id; the third has no expiry.
  const auto keys = ApiKey::list(Json::parse(R"({"keys":[
      {"key_id":"k1","name":"ci","status":"active","last4":"9f2a","expires":"2027-01-06T12:00:00Z"},
      {"key_id":"k2","status":"revoked","last4":"77aa"},
      {"key_id":"k3","name":"forever","status":"active"}]})"));
  const auto rows = keyRows(keys, now);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].tone, Tone::warn);
  EXPECT_EQ(rows[0].value, "to 2027-01-06");
  EXPECT_EQ(rows[0].detail, "k1 ····9f2a");
  EXPECT_EQ(rows[1].tone, Tone::neutral);
  EXPECT_EQ(rows[1].title, "k2");
  EXPECT_EQ(rows[1].value, "revoked");
  EXPECT_EQ(rows[2].tone, Tone::ok);
  EXPECT_EQ(rows[2].value, "No expiry");
  EXPECT_TRUE(rows[2].last);
  EXPECT_FALSE(rows[0].last);
}

TEST(OverviewModel, ActivityBarsAndGettingStarted) {
  const Time now = at("2026-12-27T12:00:00Z");
  // Nov 20 lies before the 31-day window, and a window without usage gives no bars at all rather
  // than 31 empty ones.
  EXPECT_TRUE(activityBars(Usage(Json::parse(R"({"days":[{"day":"2026-11-20","quotes":9}]})")), now).empty());
  EXPECT_TRUE(activityBars(std::nullopt, now).empty());
  const auto bars = activityBars(
      Usage(Json::parse(R"({"days":[{"day":"2026-12-27","quotes":4},{"day":"2026-11-27","quotes":2},
                                     {"day":"2026-12-27","quotes":5}]})")),
      now);
  // Nov 27 to Dec 27 with both ends included is 4 + 27 = 31 days; days without an entry still get
  // a bar.
  ASSERT_EQ(bars.size(), 31u);
  EXPECT_EQ(bars.front().label, "Nov 27");
  EXPECT_EQ(bars.front().quotes, 2);
  EXPECT_EQ(bars.back().label, "Dec 27");
  EXPECT_EQ(bars.back().quotes, 5);  // a later entry for the same day replaces the earlier one

  OverviewData empty;
  // A pending connection does not complete the second step; it takes a connected one, as the next
  // answer shows.
  empty.health = Health(Json::parse(R"({"connections":[{"status":"pending"}]})"));
  auto steps = gettingStarted(empty);
  ASSERT_EQ(steps.size(), 5u);
  EXPECT_TRUE(steps[0].done);
  EXPECT_FALSE(steps[1].done);
  empty.health = Health(Json::parse(R"({"connections":[{"status":"connected"}]})"));
  EXPECT_TRUE(gettingStarted(empty)[1].done);
}

TEST(OverviewModel, CertificateRowsSettleWithFailures) {
  const Time now = at("2026-12-27T12:00:00Z");
  std::vector<Job> done;
  // One job more than the six whose details matter: j6 never gets a detail below, yet the rows
  // still settle.
  for (int i = 0; i < 7; ++i) done.push_back(job("j" + std::to_string(i), "done", now - hours(1)));
  Details details;
  EXPECT_FALSE(certificateRows(done, details).settled);
  for (int i = 0; i < 6; ++i) details["j" + std::to_string(i)].error = "Not found.";
  CertificateRows r = certificateRows(done, details);
  EXPECT_TRUE(r.settled);
  EXPECT_EQ(r.failed, 6);
  EXPECT_EQ(r.firstFailure, "Not found.");
  EXPECT_TRUE(r.rows.empty());
  // Replacing the whole entry also clears its earlier error, so failures fall from 6 to 4. A
  // detail without a digest, as for j3, is neither a failure nor a row.
  details["j2"] = {Job(Json::parse(R"({"job_id":"j2","report":{"certificate_result_digest":"ab"}})")), {}};
  details["j3"] = {Job(Json::parse(R"({"job_id":"j3","report":{}})")), {}};
  r = certificateRows(done, details);
  EXPECT_EQ(r.failed, 4);
  ASSERT_EQ(r.rows.size(), 1u);
  EXPECT_EQ(r.rows[0].id(), "j2");
}

}  // namespace tn::console

namespace tn::console {

TEST(HealthModel, FourFiguresByCase) {
  struct Case {
    const char* reply;
    // Listed in the order healthFigures returns them, since the check below goes by index.
    std::vector<std::pair<std::string, std::string>> values;  // value, secondary line
    bool bad;
  };
  // The earliest expiry wins, whether written as a date or a full timestamp, and the key without
  // one is skipped but still counted in the 3. An empty reply gives "—" for the API and is not
  // marked bad; only an explicit "ok":false is.
  const Case cases[] = {
      {R"({"api":{"ok":true,"latency_ms":41.6},"keys":[{"expires":"2026-03-01T00:00:00Z"},{"expires":"2025-12-31"},{}],
          "connections":[{"bucket":"a","status":"connected"},{"bucket":"b"}]})",
       {{"Online", "42 ms"}, {"3", ""}, {"2025-12-31", ""}, {"1 of 2", "a: connected · b: pending"}},
       false},
      {R"({"api":{"ok":false,"note":"Maintenance until 10:00"}})",
       {{"Unavailable", "Maintenance until 10:00"}, {"0", ""}, {"No expiry", ""}, {"None", ""}},
       true},
      {R"({})", {{"—", ""}, {"0", ""}, {"No expiry", ""}, {"None", ""}}, false},
  };
  for (const Case& c : cases) {
    const auto f = healthFigures(Health(Json::parse(c.reply)));
    // Stops the test on a wrong count, because the loop indexes four figures unchecked.
    ASSERT_EQ(f.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(f[i].value, c.values[i].first) << c.reply << " / " << f[i].label;
      EXPECT_EQ(f[i].sub, c.values[i].second) << c.reply << " / " << f[i].label;
    }
    EXPECT_EQ(f[0].bad, c.bad) << c.reply;
  }
}

}  // namespace tn::console
