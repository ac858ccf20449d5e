/*
 * Gives typed read access to the JSON replies of a console service: firms, users, keys, audit
 * events, connections, jobs, plans and usage. A record looks its fields up by key when asked, so a
 * missing or mistyped field turns into a default or none in the accessor. The list functions take
 * the array out of a reply and wrap its elements through one shared helper, apart from the moving
 * Job overload. Job::state goes further and derives what to show from the status together with the
 * job's age.
 */
#include "tn_core/console_records.h"

#include <cmath>

namespace tn::console {

namespace {

// A value that is not an array gives an empty list. Elements are wrapped whatever their type, so a
// malformed entry still takes a place in the list.
template <class R>
std::vector<R> listOf(const Json& list) {
  std::vector<R> out;
  if (!list.is_array()) return out;
  out.reserve(list.size());
  for (const auto& e : list) out.emplace_back(e);
  return out;
}

// Accepts both forms a time may take: a number is milliseconds since the epoch, a string is ISO
// 8601 text. Any other type, or a text parseIso refuses, gives none.
std::optional<Time> timeOf(const Json& obj, std::string_view key) {
  const Json* v = jFind(obj, key);
  if (!v) return std::nullopt;
  if (v->is_number()) return fromEpochMs(v->get<double>());
  if (v->is_string()) return parseIso(v->get_ref<const std::string&>());
  return std::nullopt;
}

// Me and TeamUser share this fallback, so a record without a role counts as an analyst and
// Me::admin stays false.
std::string roleOf(const Json& v) {
  return jTextOr(v, "role", "analyst");
}

}  // namespace

std::string Firm::name() const {
  return jTextOr(v_, "name", "");
}
std::string Firm::id() const {
  return jTextOr(v_, "firm_id", "");
}
std::optional<std::string> Firm::attestation() const {
  return jText(v_, "attestation");
}
std::optional<std::string> Firm::attestedBy() const {
  return jText(v_, "attested_by");
}
std::optional<std::string> Firm::attestedAt() const {
  return jText(v_, "attested_at");
}
bool Firm::demo() const {
  return jFlag(v_, "demo");
}
std::optional<std::string> Firm::env() const {
  return jText(v_, "env");
}
// The demo flag wins: a firm marked both internal and demo is not internal.
bool Firm::internal() const {
  return jFlag(v_, "internal") && !demo();
}

std::string Me::role() const {
  return roleOf(v_);
}
bool Me::admin() const {
  return role() == "admin";
}
std::optional<std::string> Me::email() const {
  return jText(jObject(v_, "user"), "email");
}
std::string Me::sub() const {
  return jTextOr(jObject(v_, "user"), "sub", "");
}
Firm Me::firm() const {
  return Firm(jObject(v_, "firm"));
}
// Entries that are not strings are skipped, so the result can be shorter than the JSON list.
std::vector<std::string> Me::attestations() const {
  std::vector<std::string> out;
  for (const auto& e : jList(v_, "attestations"))
    if (e.is_string()) out.push_back(e.get<std::string>());
  return out;
}

std::string TeamUser::sub() const {
  return jTextOr(v_, "sub", "");
}
std::string TeamUser::email() const {
  return jTextOr(v_, "email", "");
}
std::optional<Time> TeamUser::added() const {
  return timeOf(v_, "added");
}
// Compares optionals, so a missing status is simply unequal and gives false.
bool TeamUser::invited() const {
  return jText(v_, "status") == std::optional<std::string>("invited");
}
std::string TeamUser::role() const {
  return roleOf(v_);
}
std::vector<TeamUser> TeamUser::list(const Json& reply) {
  return listOf<TeamUser>(jList(reply, "users"));
}

std::vector<ApiKey> ApiKey::list(const Json& reply) {
  return listOf<ApiKey>(jList(reply, "keys"));
}
std::string ApiKey::id() const {
  return jTextOr(v_, "key_id", "");
}
// Falls back to the key id when there is no name, so lists have something to show.
std::string ApiKey::name() const {
  auto n = jText(v_, "name");
  return n ? *n : id();
}
std::string ApiKey::status() const {
  return jTextOr(v_, "status", "");
}
std::optional<std::string> ApiKey::purpose() const {
  return jText(v_, "purpose");
}
std::optional<std::string> ApiKey::last4() const {
  return jText(v_, "last4");
}
std::optional<std::string> ApiKey::expires() const {
  return jText(v_, "expires");
}
// Counts whole hours, cut toward zero, then divides by 24: 36 h 50 min left gives 36 / 24 = 1.5,
// and a key that expired 30 minutes ago gives 0, not a negative number. Without a readable expiry
// the result is infinity, which passes any "more than n days" test.
double ApiKey::daysLeft(Time now) const {
  auto t = timeOf(v_, "expires");
  if (!t) return std::numeric_limits<double>::infinity();
  const int64_t hours = std::chrono::duration_cast<std::chrono::hours>(*t - now).count();
  return static_cast<double>(hours) / 24.0;
}

std::vector<AuditEvent> AuditEvent::list(const Json& reply) {
  return listOf<AuditEvent>(jList(reply, "events"));
}
std::optional<std::string> AuditEvent::at() const {
  return jText(v_, "at");
}
std::string AuditEvent::action() const {
  return jTextOr(v_, "action", "");
}
std::string AuditEvent::by() const {
  return jTextOr(v_, "by", "");
}
const Json& AuditEvent::detail() const {
  return jObject(v_, "detail");
}
// Joins the entries as key=value with single blanks, leaving out the "text" entry.
std::string AuditEvent::detailText() const {
  std::string out;
  for (const auto& [k, v] : detail().items()) {
    if (k == "text") continue;
    // Tests the output rather than the position, so skipping "text" as the first entry leaves no
    // leading blank.
    if (!out.empty()) out.push_back(' ');
    out += k;
    out.push_back('=');
    out += textForm(v);
  }
  return out;
}

// Takes the array itself, not a reply object around it; Health::connections passes its inner list
// here.
std::vector<Connection> Connection::list(const Json& value) {
  return listOf<Connection>(value);
}
// "conn_id" is preferred and "id" is read only in its absence.
std::string Connection::id() const {
  if (auto c = jText(v_, "conn_id")) return *c;
  return jTextOr(v_, "id", "");
}
std::string Connection::status() const {
  return jTextOr(v_, "status", "pending");
}
std::string Connection::bucket() const {
  return jTextOr(v_, "bucket", "");
}
// Hands back the raw value, whatever its type, as a copy; an absent field becomes a JSON null.
Json Connection::inputPrefix() const {
  const Json* v = jFind(v_, "input_prefix");
  return v ? *v : Json();
}
Json Connection::lastChecked() const {
  const Json* v = jFind(v_, "last_checked");
  return v ? *v : Json();
}

// Three outcomes: true, false, or none when the flag is absent or not a boolean, so callers can
// tell an unknown state from a failing one.
std::optional<bool> Health::apiOk() const {
  const Json* v = jFind(jObject(v_, "api"), "ok");
  if (!v || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}
std::optional<std::string> Health::apiNote() const {
  return jText(jObject(v_, "api"), "note");
}
std::optional<std::string> Health::apiVersion() const {
  return jText(jObject(v_, "api"), "version");
}
std::optional<double> Health::latencyMs() const {
  return jNum(jObject(v_, "api"), "latency_ms");
}
std::vector<Connection> Health::connections() const {
  return Connection::list(jList(v_, "connections"));
}
const Json& Health::keys() const {
  return jList(v_, "keys");
}

std::vector<Job> Job::list(const Json& reply) {
  return listOf<Job>(jList(reply, "jobs"));
}
// Moves the elements out of the reply instead of copying them, so the caller must not read its
// jobs afterwards. It finds the array by hand because it needs mutable access.
std::vector<Job> Job::list(Json&& reply) {
  std::vector<Job> out;
  if (!reply.is_object()) return out;
  auto it = reply.find("jobs");
  if (it == reply.end() || !it->is_array()) return out;
  out.reserve(it->size());
  for (Json& e : *it) out.emplace_back(std::move(e));
  return out;
}
std::string Job::id() const {
  return jTextOr(*v_, "job_id", "");
}
std::string Job::status() const {
  return jTextOr(*v_, "status", "unknown");
}
std::optional<std::string> Job::created() const {
  return jText(*v_, "created");
}
std::optional<std::string> Job::finished() const {
  return jText(*v_, "finished");
}
std::optional<std::string> Job::module() const {
  return jText(*v_, "module");
}
std::optional<std::string> Job::filename() const {
  return jText(*v_, "filename");
}
std::optional<std::string> Job::source() const {
  return jText(*v_, "source");
}
std::optional<std::string> Job::keyName() const {
  return jText(*v_, "key_name");
}
std::optional<std::string> Job::runner() const {
  return jText(*v_, "runner");
}
std::optional<std::string> Job::error() const {
  return jText(*v_, "error");
}
std::optional<double> Job::inputBytes() const {
  return jNum(*v_, "input_bytes");
}
std::optional<double> Job::turnaround() const {
  return jNum(*v_, "turnaround_s");
}
const Json& Job::report() const {
  return jObject(*v_, "report");
}
// Prefers "rows" and turns to "n" when "rows" is missing or not a number.
std::optional<double> Job::rows() const {
  const Json& r = report();
  const Json* rows = jFind(r, "rows");
  if (rows && rows->is_number()) return rows->get<double>();
  const Json* n = jFind(r, "n");
  if (n && n->is_number()) return n->get<double>();
  return std::nullopt;
}
std::optional<std::string> Job::digest() const {
  return jText(report(), "certificate_result_digest");
}
std::optional<std::string> Job::engineVersion() const {
  return jText(jObject(report(), "engine"), "version");
}
// Keeps what follows the last dash: "job-17-ab12" gives "ab12". An id without a dash is returned
// whole.
std::string Job::shortId() const {
  const std::string full = id();
  const size_t dash = full.rfind('-');
  return dash == std::string::npos ? full : full.substr(dash + 1);
}
std::vector<std::pair<std::string, std::string>> Job::downloads() const {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [k, v] : jObject(*v_, "downloads").items()) out.emplace_back(k, textForm(v));
  return out;
}
// Anything but the three closed statuses counts as active, including a status this code has no
// name for. A job without a status reads as "unknown" and so is not active.
bool Job::active() const {
  const std::string s = status();
  return s != "done" && s != "failed" && s != "unknown";
}
bool Job::done() const {
  return status() == "done";
}

namespace {
// Shared by recent and state, which treat none differently: recent answers true, state takes an
// age of 0.
std::optional<Time> createdTime(const Json& v) {
  const Json* c = jFind(v, "created");
  if (!c) return std::nullopt;
  if (c->is_string()) return parseIso(c->get_ref<const std::string&>());
  if (c->is_number()) return fromEpochMs(c->get<double>());
  return std::nullopt;
}
}  // namespace

bool Job::recent(Time now) const {
  auto t = createdTime(*v_);
  if (!t) return true;
  // Whole hours are compared, so 168 h 59 min still counts as 168 and passes. A creation time in
  // the future gives a negative count and passes too.
  return std::chrono::duration_cast<std::chrono::hours>(now - *t).count() <= 168;
}

// The order of the tests matters: the 7-day rule comes before any status, then the closed
// statuses, then the age limits of the open ones. Without a readable creation time the age is 0
// and no age limit applies.
JobState Job::state(Time now) const {
  auto t = createdTime(*v_);
  const int64_t age = t ? std::chrono::duration_cast<std::chrono::seconds>(now - *t).count() : 0;
  const std::string s = status();
  // 604,800 s are 7 days. A finished job 8 days old (691,200 s) is shown as expired, not done,
  // because its results are gone.
  if (age > 604'800)
    return {"expired", "results deleted",
            "Older than 7 days: its results and certificate have been deleted."};
  if (s == "done") return {"done", "", ""};
  if (s == "failed") {
    auto e = error();
    // An empty error text is treated like a missing one, so the user gets a sentence either way.
    return {"failed", "engine error",
            e && !e->empty() ? *e : "The engine reported an error. Open the job for details."};
  }
  if (s == "unknown")
    return {
        "failed", "no engine record",
        "The hosted engine has no record of this job: it never started, or its file upload did not finish."};
  // 86,400 s are 24 hours; a younger job in this status falls through to the last line.
  if (s == "created" && age > 86'400)
    return {"expired", "never uploaded", "The file was never uploaded, and the upload link has expired."};
  // The age runs from creation: a job still running after 7 hours has 25,200 s against the limit
  // of 21,600 and shows as stalled.
  if ((s == "uploaded" || s == "started" || s == "running") && age > 21'600)
    return {"failed", "stalled", "No progress for more than 6 hours."};
  // Other statuses pass through under their own name with no extra text.
  return {s, "", ""};
}

std::string Plan::name() const {
  return jTextOr(v_, "name", "");
}
std::string Plan::summary() const {
  return jTextOr(v_, "summary", "");
}
std::string Plan::price() const {
  return jTextOr(v_, "price", "");
}
std::optional<std::string> Plan::credit() const {
  return jText(v_, "credit");
}

std::string UsageDay::day() const {
  return jTextOr(v_, "day", "");
}
// The daily counters read as 0 when absent, so they can be summed without checks.
int64_t UsageDay::requests() const {
  return jWhole(v_, "requests").value_or(0);
}
int64_t UsageDay::quotes() const {
  return jWhole(v_, "quotes").value_or(0);
}
int64_t UsageDay::computeMs() const {
  return jWhole(v_, "compute_ms").value_or(0);
}

std::vector<UsageDay> Usage::days() const {
  return listOf<UsageDay>(jList(v_, "days"));
}
const Json& Usage::keys() const {
  return jList(v_, "keys");
}
const Json& Usage::limits() const {
  return jObject(v_, "limits");
}
// The reply nests one "limits" object inside another: single limits sit in the inner one, the cost
// figures below in the outer one.
const Json& Usage::limitValues() const {
  return jObject(limits(), "limits");
}
std::optional<double> Usage::costCap() const {
  return jNum(limits(), "cost_cap_usd");
}
std::optional<double> Usage::monthCost() const {
  return jNum(limits(), "month_cost_usd");
}
Plan Usage::plan() const {
  return Plan(jObject(v_, "plan"));
}
std::string Usage::billing() const {
  return jTextOr(v_, "billing", "");
}
std::string Usage::support(const std::string& defaultAddress) const {
  return jTextOr(v_, "support", defaultAddress);
}

}  // namespace tn::console
