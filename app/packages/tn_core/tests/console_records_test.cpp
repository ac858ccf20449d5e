// Console records over JSON of every shape.
#include "tn_core/console_records.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tn::console {
namespace {

// Json::parse throws on malformed text, so a typo in a fixture fails its test at once and is never
// taken for an odd record.
Json J(const char* text) {
  return Json::parse(text);
}

// Getters never throw on a missing member or a wrong kind: each falls back to a default. The
// fallback for the role is "analyst", so a broken record never reads as an admin.
TEST(Me, DefaultsAndTypes) {
  Me empty(J("{}"));
  EXPECT_EQ(empty.role(), "analyst");
  EXPECT_FALSE(empty.admin());
  EXPECT_FALSE(empty.email());
  EXPECT_EQ(empty.sub(), "");
  EXPECT_EQ(empty.firm().name(), "");
  EXPECT_TRUE(empty.attestations().empty());

  Me me(J(R"({"role":"admin","user":{"email":"a@b.c","sub":12},"firm":{"name":"Acme","firm_id":7,
              "attestation":"eod","demo":true,"internal":true,"env":"prod"},"attestations":["eod",3,"delayed"]})"));
  EXPECT_TRUE(me.admin());
  EXPECT_EQ(me.email(), "a@b.c");
  // Ids sent as JSON numbers come back as text: 12 reads as "12", and firm_id 7 below as "7".
  EXPECT_EQ(me.sub(), "12");
  EXPECT_EQ(me.firm().id(), "7");
  EXPECT_EQ(me.firm().attestation(), "eod");
  EXPECT_TRUE(me.firm().demo());
  EXPECT_FALSE(me.firm().internal());  // a demonstration firm is never internal
  EXPECT_EQ(me.firm().env(), "prod");
  // The list is stricter than the ids: the number 3 is dropped, not turned into "3", and the order
  // of the rest is kept.
  EXPECT_EQ(me.attestations(), (std::vector<std::string>{"eod", "delayed"}));

  // Wrong kinds where maps are expected.
  Me odd(J(R"({"role":null,"user":"x","firm":[1]})"));
  // A null role counts as a missing one. A "user" that is a text and a "firm" that is an array
  // read as empty maps, so the getters behind them give their defaults.
  EXPECT_EQ(odd.role(), "analyst");
  EXPECT_FALSE(odd.email());
  EXPECT_EQ(odd.firm().name(), "");
  EXPECT_FALSE(Me(J("[]")).admin());

  EXPECT_TRUE(Firm(J(R"({"internal":true})")).internal());
  // A flag needs the JSON value true; the text "true" does not set it.
  EXPECT_FALSE(Firm(J(R"({"internal":"true"})")).internal());
  EXPECT_FALSE(Firm(J(R"({"internal":true,"demo":true})")).internal());
}

TEST(TeamUserAndKeys, Read) {
  auto users = TeamUser::list(J(R"({"users":[{"sub":"s","email":"e","added":"2026-01-02","status":"invited",
                                              "role":"admin"},{"added":1700000000000},5]})"));
  // The bare 5 is no map, yet it keeps its place in the list as a record of defaults, so three
  // elements give three users.
  ASSERT_EQ(users.size(), 3u);
  EXPECT_TRUE(users[0].invited());
  EXPECT_EQ(users[0].role(), "admin");
  EXPECT_EQ(*users[0].added(), *parseIso("2026-01-02"));
  // A number is taken as milliseconds since the epoch, while Time counts microseconds, hence the
  // factor of 1000.
  EXPECT_EQ(users[1].added()->time_since_epoch().count(), 1'700'000'000'000'000);
  EXPECT_EQ(users[2].role(), "analyst");
  EXPECT_EQ(users[2].email(), "");

  const Time now = *parseIso("2026-12-01T00:00:00Z");
  auto keys = ApiKey::list(J(R"({"keys":[{"key_id":"k1","expires":"2026-12-02T12:30:00Z"},
                                         {"key_id":"k2","name":"ci","expires":"2026-11-30T00:00:00Z"},
                                         {"key_id":"k3"},{"key_id":"k4","expires":"soon"}]})"));
  ASSERT_EQ(keys.size(), 4u);
  // A key without a name shows its key_id in that place.
  EXPECT_EQ(keys[0].name(), "k1");
  EXPECT_DOUBLE_EQ(keys[0].daysLeft(now), 1.5);  // 36 h 30 min: whole hours / 24
  EXPECT_EQ(keys[1].name(), "ci");
  // An expired key gives negative days: 24 hours past is -24 / 24 = -1.
  EXPECT_DOUBLE_EQ(keys[1].daysLeft(now), -1.0);
  // No expiry and an expiry that cannot be read ("soon") both give infinity, so such a key never
  // counts as close to its end.
  EXPECT_TRUE(std::isinf(keys[2].daysLeft(now)));
  EXPECT_TRUE(std::isinf(keys[3].daysLeft(now)));
  EXPECT_FALSE(keys[2].purpose());
  // "keys" must be an array; a map there gives an empty list, not one record per member.
  EXPECT_TRUE(ApiKey::list(J(R"({"keys":{"a":1}})")).empty());
}

TEST(AuditAndConnections, Read) {
  auto events = AuditEvent::list(J(R"({"events":[{"at":"t","action":"key.create","by":"u",
      "detail":{"key_id":"k1","text":"skip me","n":2,"ok":true,"nested":{"a":1}}},{"detail":[1]}]})"));
  ASSERT_EQ(events.size(), 2u);
  // Members are written as key=value in the order of the JSON, with one blank between. Texts go
  // bare, other kinds as JSON, and the member called "text" is left out.
  EXPECT_EQ(events[0].detailText(), R"(key_id=k1 n=2 ok=true nested={"a":1})");
  EXPECT_EQ(events[1].detailText(), "");
  EXPECT_EQ(events[1].action(), "");

  auto conns = Connection::list(J(R"([{"conn_id":"c1","status":"ok","bucket":"b","input_prefix":"in/"},
                                     {"id":9},{"conn_id":null,"id":"x"}])"));
  // The id comes from conn_id, then from "id" when conn_id is missing or null, as in the second
  // and third elements.
  ASSERT_EQ(conns.size(), 3u);
  EXPECT_EQ(conns[0].id(), "c1");
  // inputPrefix and lastChecked hand over the raw JSON value, so a missing member shows as null
  // and not as an empty text.
  EXPECT_EQ(conns[0].inputPrefix(), Json("in/"));
  EXPECT_TRUE(conns[0].lastChecked().is_null());
  EXPECT_EQ(conns[1].id(), "9");
  EXPECT_EQ(conns[1].status(), "pending");
  EXPECT_EQ(conns[2].id(), "x");
  EXPECT_TRUE(Connection::list(J(R"({"a":1})")).empty());

  Health h(J(R"({"api":{"ok":false,"note":"n","version":2,"latency_ms":"12.5"},"connections":[{"id":1}],
                 "keys":[{"expires":"x"}]})"));
  EXPECT_EQ(h.apiOk(), false);
  EXPECT_EQ(h.apiVersion(), "2");
  // The latency is read from a text as well as from a number.
  EXPECT_EQ(h.latencyMs(), 12.5);
  EXPECT_EQ(h.connections().size(), 1u);
  EXPECT_EQ(h.keys().size(), 1u);
  EXPECT_FALSE(Health(J(R"({"api":{"ok":"yes"}})")).apiOk());
}

TEST(Job, Getters) {
  Job j(J(R"({"job_id":"job-2026-abc123","status":"done","input_bytes":"1024","turnaround_s":3,
              "report":{"rows":"12","n":40,"certificate_result_digest":"d","engine":{"version":"1.2"}},
              "downloads":{"results.csv":"https://x/y","n":5}})"));
  EXPECT_EQ(j.shortId(), "abc123");
  // Here the text "1024" is accepted as a number, unlike "rows" below, where a text is passed over
  // in favour of "n".
  EXPECT_EQ(j.inputBytes(), 1024);
  EXPECT_EQ(j.turnaround(), 3);
  EXPECT_EQ(j.rows(), 40);  // "rows" is not a number, so "n"
  EXPECT_EQ(j.digest(), "d");
  EXPECT_EQ(j.engineVersion(), "1.2");
  ASSERT_EQ(j.downloads().size(), 2u);
  // Downloads keep the order of the JSON, and a value that is no text is written out as one.
  EXPECT_EQ(j.downloads()[1], (std::pair<std::string, std::string>{"n", "5"}));
  EXPECT_TRUE(j.done());
  EXPECT_FALSE(j.active());

  Job bare(J(R"({"report":"x"})"));
  EXPECT_EQ(bare.status(), "unknown");
  EXPECT_EQ(bare.id(), "");
  EXPECT_EQ(bare.shortId(), "");
  EXPECT_TRUE(bare.report().empty());
  EXPECT_FALSE(bare.rows());
  EXPECT_FALSE(bare.active());
  EXPECT_TRUE(Job(J(R"({"status":"running"})")).active());
  EXPECT_EQ(Job::list(J(R"({"jobs":[{},{}]})")).size(), 2u);
  EXPECT_TRUE(Job::list(J(R"({"jobs":null})")).empty());
}

TEST(Job, StateRules) {
  const Time now = *parseIso("2026-12-01T00:00:00Z");
  // Builds a job created ageSeconds before now. A null status or error leaves that member out
  // altogether, which is how the missing-status case below is made.
  auto job = [&](const char* status, int64_t ageSeconds, const char* error = nullptr) {
    Json v = Json::object();
    if (status) v["status"] = status;
    v["created"] = isoUtc(now - std::chrono::seconds(ageSeconds));
    if (error) v["error"] = error;
    return Job(v);
  };
  const JobState expired{"expired", "results deleted",
                         "Older than 7 days: its results and certificate have been deleted."};
  // Seven days are 604,800 seconds and the limit is strict: one second more expires the job, the
  // exact age does not.
  EXPECT_EQ(job("done", 604'801).state(now), expired);
  EXPECT_EQ(job("done", 604'800).state(now), (JobState{"done", "", ""}));
  // The job's own error text is shown when there is one; otherwise a general sentence takes its
  // place.
  EXPECT_EQ(job("failed", 10, "Bad column K.").state(now),
            (JobState{"failed", "engine error", "Bad column K."}));
  EXPECT_EQ(job("failed", 10).state(now),
            (JobState{"failed", "engine error", "The engine reported an error. Open the job for details."}));
  const JobState noRecord{
      "failed", "no engine record",
      "The hosted engine has no record of this job: it never started, or its file upload did "
      "not finish."};
  EXPECT_EQ(job("unknown", 10).state(now), noRecord);
  EXPECT_EQ(job(nullptr, 10).state(now), noRecord);
  // A job still at "created" has one day, 86,400 seconds, again with a strict limit.
  EXPECT_EQ(job("created", 86'401).state(now),
            (JobState{"expired", "never uploaded",
                      "The file was never uploaded, and the upload link has expired."}));
  EXPECT_EQ(job("created", 86'400).state(now), (JobState{"created", "", ""}));
  // These three statuses share the limit of 6 hours, 21,600 seconds, counted from the creation
  // time.
  for (const char* s : {"uploaded", "started", "running"}) {
    EXPECT_EQ(job(s, 21'601).state(now),
              (JobState{"failed", "stalled", "No progress for more than 6 hours."}));
    EXPECT_EQ(job(s, 21'600).state(now), (JobState{s, "", ""}));
  }
  EXPECT_EQ(job("queued", 5).state(now), (JobState{"queued", "", ""}));
  // 168 h 30 min: still recent by whole hours, but past the 7-day age.
  Job old = job("done", 168 * 3600 + 1800);
  EXPECT_TRUE(old.recent(now));
  EXPECT_EQ(old.state(now), expired);
  // recent() drops the odd minutes: 168 h 30 min counts as 168 and passes, 169 is the first hour
  // that does not. state() compares the full age, so the two can disagree for up to an hour.
  EXPECT_FALSE(job("done", 169 * 3600).recent(now));
  // A creation time that cannot be read gives no age, so no age limit applies: the job stays
  // recent and keeps its status.
  Job unreadable(J(R"({"status":"running","created":"yesterday"})"));
  EXPECT_TRUE(unreadable.recent(now));
  EXPECT_EQ(unreadable.state(now), (JobState{"running", "", ""}));
}

TEST(Usage, Read) {
  Usage u(
      J(R"({"days":[{"day":"2026-11-30","requests":"12","quotes":7.9,"compute_ms":"abc"},{"requests":-2.5}],
                "limits":{"limits":{"rps":5},"cost_cap_usd":"100","month_cost_usd":12.5},
                "billing":"invoice"})"));
  auto days = u.days();
  ASSERT_EQ(days.size(), 2u);
  // Counts accept numeric texts, cut fractions towards zero (7.9 gives 7, -2.5 gives -2) and read
  // anything else as 0.
  EXPECT_EQ(days[0].requests(), 12);
  EXPECT_EQ(days[0].quotes(), 7);
  EXPECT_EQ(days[0].computeMs(), 0);
  EXPECT_EQ(days[1].requests(), -2);
  EXPECT_EQ(days[1].day(), "");
  // The rates sit in a "limits" map inside the outer "limits", next to the cost members read
  // below.
  EXPECT_EQ(u.limitValues().size(), 1u);
  EXPECT_EQ(u.costCap(), 100);
  EXPECT_EQ(u.monthCost(), 12.5);
  EXPECT_EQ(u.plan().name(), "");
  EXPECT_FALSE(u.plan().credit());
  EXPECT_EQ(u.billing(), "invoice");
  // The argument is only the fallback; the record's own support address wins, as in the next line.
  EXPECT_EQ(u.support("help@x"), "help@x");
  EXPECT_EQ(Usage(J(R"({"support":"s@y","plan":{"name":"Pro","credit":50}})")).support("help@x"), "s@y");
  EXPECT_EQ(Usage(J(R"({"plan":{"name":"Pro","credit":50}})")).plan().credit(), "50");
  EXPECT_TRUE(Usage(J("7")).days().empty());
}

}  // namespace
}  // namespace tn::console
