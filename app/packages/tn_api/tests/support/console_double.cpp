/*
 * Answers the console's HTTP requests from memory, so that a client can be tested without the real
 * service. Each request passes through handle(), which asks the identity double whose id token it
 * carries, offers the request to the optional routes hook and then tries the built-in routes in
 * order. Users and firms are kept in two maps, filled by addMember() or, for an address not seen
 * before, by meOf(). An attestation that is posted changes the firm's record, so later "me"
 * answers for its members show it.
 */
#include "console_double.h"

#include "tn_core/time.h"

namespace tn::testing {

namespace {

HttpResponse ok(Json body) {
  return HttpResponse::json(200, body);
}

// Splits the path without its query: "/jobs/j1?x=1" gives "jobs" and "j1". Reading starts at 1 to
// skip the leading slash.
std::vector<std::string> segments(const std::string& path) {
  std::vector<std::string> out;
  std::size_t at = 1;
  const std::string bare = path.substr(0, path.find('?'));
  // The "<=" keeps the empty part after a closing slash, so "/jobs/" gives "jobs" and "" and
  // counts as two segments.
  while (at <= bare.size()) {
    const std::size_t slash = bare.find('/', at);
    out.push_back(bare.substr(at, slash == std::string::npos ? std::string::npos : slash - at));
    if (slash == std::string::npos) break;
    at = slash + 1;
  }
  return out;
}

}  // namespace

ConsoleDouble::ConsoleDouble(IdentityDouble& identity) : identity_(identity) {
  // The handler captures this, so the object must stay at its address while http_ serves requests.
  http_.setFallback([this](const HttpRequest& r) { return handle(r); });
}

void ConsoleDouble::addMember(const std::string& email, const std::string& role, const std::string& firmId,
                              const std::string& firmName, std::optional<std::string> attestation) {
  // The firm's name and attestation count only when the firm is first added; a later member joins
  // it unchanged. The user's entry is replaced each time.
  if (!firms.count(firmId)) {
    ConsoleFirm& firm = firms[firmId];
    firm.name = firmName;
    firm.attestation = std::move(attestation);
  }
  users[email] = ConsoleUser{role, firmId};
}

Json ConsoleDouble::meOf(const std::string& email) {
  // An unknown address becomes the admin of a new firm of its own, "firm-new-1", then
  // "firm-new-2", without an attestation.
  if (!users.count(email)) {
    const std::string id = "firm-new-" + std::to_string(++firmCount_);
    addMember(email, "admin", id, "Example firm", std::nullopt);
  }
  const ConsoleUser& u = users[email];
  const ConsoleFirm& f = firms[u.firmId];
  Json firm{{"id", u.firmId}, {"firm_id", u.firmId}, {"name", f.name}};
  // The attestation is present even when there is none, as null; the fields below are left out
  // when unset.
  firm["attestation"] = f.attestation ? Json(*f.attestation) : Json(nullptr);
  if (f.attestedBy) firm["attested_by"] = *f.attestedBy;
  if (f.attestedAt) firm["attested_at"] = *f.attestedAt;
  if (f.internal) firm["internal"] = true;
  if (f.demo) firm["demo"] = true;
  const auto it = identity_.users.find(email);
  // The console's record: the user's own fields in "user", the role and the firm beside it.
  return Json{{"user", {{"sub", it != identity_.users.end() ? it->second.sub : "sub-" + email}, {"email", email}}},
              {"role", u.role},
              {"firm", firm}};
}

HttpResponse ConsoleDouble::handle(const HttpRequest& r) {
  // The header's whole value is taken as the id token, with no scheme word before it.
  const auto auth = r.headers.find("authorization");
  const std::optional<std::string> email =
      auth == r.headers.end() ? std::nullopt : identity_.userOfIdToken(auth->second);
  if (!email) return HttpResponse::json(401, Json{{"error", "not signed in"}});
  // The hook runs after the sign-in check and before the built-in routes, so it can replace any of
  // them; an empty answer passes the request on.
  if (routes)
    if (std::optional<HttpResponse> answer = routes(r, *email)) return *answer;
  const std::vector<std::string> s = segments(r.path);
  const std::string& m = r.method;
  const Json body = r.json();
  const std::string route = s.empty() ? "" : s[0];
  const auto echo = [&](Json extra) {
    Json out{{"method", m}, {"segments", s}};
    for (auto& [k, v] : extra.items()) out[k] = v;
    return ok(out);
  };

  if (route == "me" && s.size() == 1) return ok(meOf(*email));
  if (route == "firm" && s.size() == 2 && s[1] == "attestation" && m == "POST") {
    // Called first because it creates the record of a first-time caller, which the role check and
    // the firm lookup below rely on.
    Json me = meOf(*email);
    if (users[*email].role != "admin")
      return HttpResponse::json(403, Json{{"error", "Only an admin can record the firm's attestation."}});
    ConsoleFirm& firm = firms[users[*email].firmId];
    firm.attestation = jTextOr(body, "attestation", "");
    firm.attestedBy = *email;
    firm.attestedAt = isoUtc(systemNow());
    return ok(Json{{"attestation", jTextOr(body, "attestation", "")}});
  }
  if (route == "jobs" && s.size() == 1)
    return ok(Json{{"jobs", Json::array({Json{{"job_id", "j1"}, {"status", "done"}}, Json{{"job_id", "j2"}}})},
                   {"retention_days", 30}});
  if (route == "jobs" && s.size() == 2) return ok(Json{{"job_id", s[1]}, {"status", "done"}});
  if (route == "jobs" && s.size() == 3 && s[2] == "certificate") return ok(Json{{"job", s[1]}, {"signature", "x"}});
  if (route == "usage") return ok(Json{{"days", Json::array()}});
  if (route == "health") return ok(Json{{"status", "ok"}});
  if (route == "keys" && s.size() == 1 && m == "GET")
    return ok(Json{{"keys", Json::array({Json{{"key_id", "k1"}, {"name", "ci"}}})}});
  if (route == "keys" && s.size() == 1 && m == "POST")
    return ok(Json{{"value", "tkn-key-" + IdentityDouble::randomHex(8)}, {"expires", "2027-01-01"}});
  if (route == "audit") return ok(Json{{"events", Json::array({Json{{"action", "sign-in"}, {"by", *email}}})}});
  if (route == "users" && s.size() == 1 && m == "GET")
    return ok(Json{{"users", Json::array({Json{{"sub", "s1"}, {"email", *email}, {"role", "admin"}}})}});
  if (route == "samples" && s.size() == 1) return ok(Json{{"files", Json::array({"canonical_book_10k.csv"})}, {"note", "n"}});
  if (route == "samples" && s.size() == 2 && s[1] == "run") return ok(Json{{"job_id", "job-sample"}});
  if (route == "connections" && s.size() == 1 && m == "GET")
    return ok(Json{{"connections", Json::array({Json{{"conn_id", "c1"}, {"status", "active"}}})}});
  // Must stay below the specific routes of the same names, which it would otherwise hide. It
  // returns what was asked: POST /users/u1/role gives the method and the segments "users", "u1",
  // "role".
  if (route == "keys" || route == "users" || route == "uploads" || route == "connections" || route == "desk")
    return echo(Json::object());
  return HttpResponse::json(404, Json{{"error", "No such route."}});
}

}  // namespace tn::testing
