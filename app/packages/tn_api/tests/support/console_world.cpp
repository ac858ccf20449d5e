/*
 * Serves a firm's jobs, keys, connections, users, usage and audit log from one in-memory state,
 * behind the route hook of a ConsoleDouble. addConsoleWorld builds the state, fills it with seed
 * rows and installs a handler that shares ownership of it. Starting a job records its start time,
 * and later requests for that job's detail push it forward; once it is done, its files are written
 * to the storage double at the paths its download links name. Routes for admins check the caller's
 * role before they touch the state.
 */
#include "console_world.h"

#include <QDateTime>
#include <memory>
#include <vector>

#include "cert_cases.h"
#include "cert_check.h"
#include "keys.h"
#include "tn_core/time.h"

namespace tn::testing {

namespace {

using namespace std::chrono;

// Splits the path, without its query, at the slashes after the first character: "/jobs/job_1?x=1"
// gives "jobs" and "job_1". A trailing slash adds an empty last segment and "/" gives one empty
// segment; an empty path gives none, which the route handler tests for.
std::vector<std::string> segmentsOf(const std::string& path) {
  std::vector<std::string> out;
  const std::string bare = path.substr(0, path.find('?'));
  std::size_t at = 1;
  while (at <= bare.size()) {
    const std::size_t slash = bare.find('/', at);
    out.push_back(bare.substr(at, slash == std::string::npos ? std::string::npos : slash - at));
    if (slash == std::string::npos) break;
    at = slash + 1;
  }
  return out;
}

HttpResponse ok(const Json& body) { return HttpResponse::json(200, body); }

// A stable 64-hex-digit stand-in for a result digest (the world computes no results).
std::string digestOf(const std::string& id) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  // Each round hashes the id with the round number and yields 16 digits, lowest four bits first,
  // so rounds 0 to 3 fill the 64. The same id gives the same digest, which lets a job's report and
  // its certificate agree without storing it.
  for (int round = 0; out.size() < 64; ++round) {
    std::uint64_t h = 1469598103934665603ULL;
    for (char c : id + "#" + std::to_string(round)) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    for (int i = 0; i < 16; ++i, h >>= 4) out += hex[h & 15];
  }
  return out;
}

// Without an engine to price the sample book, a small fixture in the results layout stands in.
std::string resultsFixture(int rows) {
  std::string s = "underlying,expiry,contract,K,S,T,r,q,is_call,style,price,iv,model_price\n";
  for (int i = 0; i < rows; ++i) {
    // Strikes run from 5800 to 6190 and start again every 40 rows. As 40 is even, a strike keeps
    // its type: row 0 is the 5800 put, row 1 the 5810 call, and row 40 equals row 0.
    const int k = 5800 + 10 * (i % 40);
    s += "SPX,2027-01-15,SPX" + std::to_string(k) + (i % 2 ? "C" : "P") + "," + std::to_string(k) +
         ",6000,0.05,0.04,0.013," + (i % 2 ? "true" : "false") + ",european,42.5,0.18,42.49\n";
  }
  return s;
}

// The console and storage doubles are held by plain pointers and must outlive this state. Seed
// times are counted back from start, while later changes are stamped with the current time.
struct World {
  ConsoleDouble* console;
  StorageDouble* storage;
  ConsoleWorldOptions options;
  Time start = systemNow();
  Json jobs = Json::array();
  Json keys = Json::array();
  Json connections = Json::array();
  Json users = Json::array();
  Json audit = Json::array();
  int counter = 0;
  std::map<std::string, Time> sampleStarted;  // job id → when its run began
  std::map<std::string, QFuture<SampleResults>> engineRuns;  // job id → its run on the engine
  std::map<std::string, std::string> engineCertificates;    // job id → the engine's certificate of its run
  RootKey root;
  SignerKey signer;

  std::string url(const std::string& path) { return storage->url(path).toString().toStdString(); }
  std::string nextId(const std::string& prefix) { return prefix + std::to_string(++counter); }
  void event(const std::string& action, const std::string& by, Json detail) {
    audit.push_back(Json{{"at", isoUtc(systemNow())}, {"action", action}, {"by", by}, {"detail", std::move(detail)}});
  }
  Json downloads(const std::string& id) {
    return Json{{"results.csv", url("/results/" + id + "/results.csv")},
                {"certificate.json", url("/results/" + id + "/certificate.json")},
                {"report.json", url("/results/" + id + "/report.json")}};
  }
  // Builds a seeded job whose fields follow its status: only "done" gets a finish time, report and
  // download links, and only "failed" an error. A done job counts as finished one minute after its
  // creation; with 12480 rows its turnaround is 20 + 12480 % 17 = 22 seconds.
  Json job(const std::string& id, const std::string& status, minutes age, const std::string& file, int rows) {
    Json j{{"job_id", id}, {"status", status}, {"created", isoUtc(start - age)}, {"filename", file},
           {"source", "upload"}, {"input_bytes", rows * 96}, {"module", "greeks"}};
    if (status == "done") {
      j["finished"] = isoUtc(start - age + minutes(1));
      j["turnaround_s"] = 20 + rows % 17;
      j["report"] = Json{{"rows", rows}, {"solved", rows}, {"compute_ms", rows / 3},
                         {"certificate_result_digest", digestOf(id)}, {"engine", Json{{"version", "0.9.3"}}}};
      j["downloads"] = downloads(id);
    }
    if (status == "failed") j["error"] = "The file has no price column.";
    return j;
  }
  // The engine's certificate layout with this job's label and result digest, signed by the world's signer.
  std::string certificateText(const std::string& id) {
    // An engine certificate goes out byte for byte as it was received, since its signature covers
    // the text and an edit would make it fail.
    if (const auto it = engineCertificates.find(id); it != engineCertificates.end()) return it->second;
    std::string prefix = certificate_prefix(&signer, "Tarnwick job " + id + ": greeks");
    const std::string key = "\"result_digest\":\"";
    // The last occurrence is the one replaced. The prefix must contain this key with a value of 64
    // characters, the length digestOf returns, so the text around it stays intact.
    const std::size_t at = prefix.rfind(key) + key.size();
    prefix.replace(at, 64, digestOf(id));
    // Issued when the job finished.
    const Json* j = findJob(id);
    const std::string finished = j ? jTextOr(*j, "finished", "") : "";
    const std::string created = "\"created\":\"";
    // Only a time of exactly 20 characters, such as 2026-12-24T10:00:00Z, is put in, so it
    // overwrites the old value and nothing else. A job without a finish time keeps the prefix's
    // own.
    if (const std::size_t c = prefix.find(created); c != std::string::npos && finished.size() == 20)
      prefix.replace(c + created.size(), 20, finished);
    return sign_prefix(signer, prefix);
  }
  // Returns a pointer into the jobs array, or null for an unknown id. It must not be kept across
  // startJob, whose insert moves the elements.
  Json* findJob(const std::string& id) {
    for (Json& j : jobs)
      if (jTextOr(j, "job_id", "") == id) return &j;
    return nullptr;
  }
  // A started job moves on as it is polled: uploaded, running, then done after 6 seconds.
  void advance(Json& j) {
    const std::string id = jTextOr(j, "job_id", "");
    auto it = sampleStarted.find(id);
    // Only jobs begun through startJob have an entry, so a seeded job keeps its status however
    // often it is polled.
    if (it == sampleStarted.end()) return;
    const std::string status = jTextOr(j, "status", "");
    // One call makes at most one step, so a job first polled long after its start still passes
    // through "running".
    if (status == "uploaded") {
      j["status"] = "running";
    } else if (status == "running" && systemNow() - it->second >= options.sampleLeast) {
      // The least time is counted from the job's start, not from its move to "running". A job
      // without an engine run, such as an upload or a connection run, gets the fixture.
      const auto run = engineRuns.find(id);
      if (run == engineRuns.end()) {
        finish(j, id, it->second, resultsFixture(200),
               Json{{"rows", 10000}, {"solved", 10000}, {"compute_ms", 3400}, {"timings_s", Json{{"compute", 3.4}}},
                    {"certificate_result_digest", digestOf(id)}, {"engine", Json{{"version", "0.9.3"}}}});
        // Comes after finish, because certificateText takes the certificate's time from the job's
        // "finished" field.
        storage->objects["/results/" + id + "/certificate.json"] = certificateText(id);
        return;
      }
      if (!run->second.isFinished()) return;
      try {
        // result() rethrows an exception stored by the run, which the handler below turns into a
        // failed job.
        const SampleResults r = run->second.result();
        // Parsed before anything is stored, so a certificate that is not valid JSON fails the job
        // and leaves no files behind.
        const Json cert = Json::parse(r.certificate);
        engineCertificates[id] = r.certificate;
        finish(j, id, it->second, r.csv,
               Json{{"rows", r.rows}, {"solved", r.solved}, {"compute_ms", static_cast<int64_t>(r.computeMs)},
                    {"timings_s", Json{{"compute", r.computeMs / 1000.0}}},
                    {"certificate_result_digest", jTextOr(cert, "result_digest", "")},
                    {"engine", Json{{"version", jTextOr(jObject(cert, "engine"), "version", "")}}}});
        storage->objects["/results/" + id + "/certificate.json"] = r.certificate;
      } catch (const std::exception& e) {
        j["status"] = "failed";
        j["error"] = std::string("The engine run failed: ") + e.what();
      }
      engineRuns.erase(run);
    }
  }
  // Writes the results and report files but not the certificate, which each caller stores
  // afterwards. The report must have a "rows" field. The turnaround is cut to whole seconds: 6.9
  // becomes 6.
  void finish(Json& j, const std::string& id, Time started, const std::string& csv, const Json& report) {
    j["status"] = "done";
    j["finished"] = isoUtc(systemNow());
    j["turnaround_s"] = duration_cast<seconds>(systemNow() - started).count();
    j["report"] = report;
    j["downloads"] = downloads(id);
    storage->objects["/results/" + id + "/results.csv"] = csv;
    storage->objects["/results/" + id + "/report.json"] = Json{{"rows", report["rows"]}}.dump();
  }
  // Registers a job as "uploaded", puts it first in the list and starts the clock that advance
  // reads. The returned object is a copy and does not follow later changes.
  Json startJob(const std::string& file, const std::string& source) {
    const std::string id = nextId("job_");
    Json j{{"job_id", id}, {"status", "uploaded"}, {"created", isoUtc(systemNow())}, {"filename", file},
           {"source", source}, {"input_bytes", 960000}, {"module", "greeks"}};
    jobs.insert(jobs.begin(), j);
    sampleStarted[id] = systemNow();
    // Only the source "sample" reaches the engine. The label carries the job id, as
    // certificateText's does, so the certificate names the job it belongs to.
    if (source == "sample" && options.runSample) engineRuns[id] = options.runSample("Tarnwick job " + id + ": " + file);
    return j;
  }
};

// Job ages are minutes before the start: 4 * 24 * 60 + 200 is 4 days, 3 hours and 20 minutes. The
// job aged 9 days lies beyond the 7-day retention that the jobs route reports.
void fill(World& w, const std::string& adminEmail) {
  const std::vector<std::tuple<const char*, const char*, int, const char*, int>> jobs = {
      {"job_spx_eod", "done", 35, "spx_eod_2026-12-24.csv", 12480},
      {"job_ndx_live", "running", 3, "ndx_chain.parquet", 5400},
      {"job_bad_cols", "failed", 90, "vendor_export.csv", 0},
      {"job_stalled", "running", 8 * 60, "rut_quotes.csv", 2200},
      {"job_old", "done", 9 * 24 * 60, "spx_2026-12-17.csv", 11800},
      {"job_never", "created", 31 * 60, "iwm.csv", 0},
      {"job_spx_am", "done", 6 * 60, "spx_am.csv", 10000},
      {"job_vix", "done", 26 * 60, "vix_weeklies.csv", 3100},
      {"job_qqq", "done", 50 * 60, "qqq.parquet", 7600},
      {"job_es", "done", 3 * 24 * 60, "es_options.csv", 9200},
      {"job_nq", "done", 4 * 24 * 60 + 200, "nq_options.csv", 4300},
      {"job_tlt", "uploaded", 1, "tlt.csv", 1500}};
  for (const auto& [id, status, age, file, rows] : jobs) w.jobs.push_back(w.job(id, status, minutes(age), file, rows));
  w.keys = Json::parse(R"([
    {"key_id":"key_console","name":"Console","last4":"c0n5","status":"active","purpose":"console"},
    {"key_id":"key_research","name":"research-notebook","last4":"9f2a","status":"active","expires":"2027-06-30T00:00:00Z"},
    {"key_id":"key_ci","name":"ci-runner","last4":"41be","status":"active","expires":"2027-01-05T00:00:00Z"},
    {"key_id":"key_old","name":"old-laptop","last4":"77aa","status":"revoked"}])");
  w.connections = Json::array(
      {Json{{"conn_id", "conn_acme"}, {"bucket", "acme-options"}, {"input_prefix", "tarnwick/in/"}, {"status", "connected"},
            {"role_arn", "arn:aws:iam::123456789012:role/tarnwick-access-acme"}, {"created", isoUtc(w.start - hours(24 * 20))},
            {"last_checked", isoUtc(w.start - hours(2))}},
       Json{{"conn_id", "conn_lab"}, {"bucket", "lab-scratch"}, {"input_prefix", "in/"}, {"status", "error"},
            {"role_arn", "arn:aws:iam::123456789012:role/tarnwick-lab"}, {"created", isoUtc(w.start - hours(24 * 5))},
            {"last_error", "The role cannot be assumed."}},
       Json{{"conn_id", "conn_new"}, {"bucket", "eu-archive"}, {"input_prefix", "tarnwick/in/"}, {"status", "pending"},
            {"created", isoUtc(w.start - hours(3))}}});
  w.users = Json::array({Json{{"sub", "sub-admin"}, {"email", adminEmail}, {"role", "admin"},
                              {"added", isoUtc(w.start - hours(24 * 90))}},
                         Json{{"sub", "sub-analyst"}, {"email", "analyst@firm.test"}, {"role", "analyst"},
                              {"added", isoUtc(w.start - hours(24 * 30))}},
                         Json{{"sub", "sub-quant"}, {"email", "quant@firm.test"}, {"role", "analyst"},
                              {"added", isoUtc(w.start - hours(24 * 12))}},
                         Json{{"sub", "sub-new"}, {"email", "new.hire@firm.test"}, {"role", "analyst"}, {"status", "invited"}}});
  // Counts down so the oldest event comes first, 147 hours before the start for i = 6 and 27 for i
  // = 1; events appended later keep that order.
  for (int i = 6; i >= 1; --i)
    w.audit.push_back(Json{{"at", isoUtc(w.start - hours(24 * i + 3))},
                           {"action", i % 2 ? "job.create" : "key.create"},
                           {"by", i % 3 ? adminEmail : "analyst@firm.test"},
                           {"detail", i % 2 ? Json{{"job", "job_spx_eod"}} : Json{{"name", "ci-runner"}}}});
  w.storage->objects["/samples/canonical_book_10k.csv"] = resultsFixture(50);
  w.storage->objects["/samples/databento_cbbo_spx.csv"] = "ts_recv,bid_px_00,ask_px_00\n1,2,3\n";
}

// Covers 31 days, oldest first, ending with the day the world started. The daily figures are
// computed from i alone, so repeated requests agree: the last day, i = 0, has 40 requests, 12000 +
// 5184444 % 40000 = 36444 quotes and 1500 ms.
Json usageOf(const World& w) {
  Json days = Json::array();
  for (int i = 30; i >= 0; --i) {
    const Time d = w.start - hours(24 * i);
    days.push_back(Json{{"day", isoUtc(d).substr(0, 10)},
                        {"requests", 40 + (i * 37) % 90},
                        {"quotes", 12000 + static_cast<int>((static_cast<std::uint64_t>(i + 1) * 2654435761ULL >> 9) % 40000)},
                        {"compute_ms", 1500 + (i * 311) % 4000}});
  }
  return Json{{"days", days},
              {"keys", Json::array({Json{{"key_id", "key_research"}, {"name", "research-notebook"}, {"status", "active"},
                                         {"requests", 820}, {"quotes", 410000}, {"compute_ms", 52000}},
                                    Json{{"key_id", "key_ci"}, {"name", "ci-runner"}, {"status", "active"},
                                         {"requests", 300}, {"quotes", 120000}, {"compute_ms", 18000}}})},
              {"plan", Json{{"name", "Team"}, {"summary", "Hosted engine, 5 seats"}, {"price", "$400 / month"}}},
              {"limits", Json{{"cost_cap_usd", 500}, {"month_cost_usd", 137.5},
                              {"limits", Json{{"daily_quote_cap", 1000000}}}}},
              {"billing", "Invoiced monthly"},
              {"support", "billing@tarnwick.test"}};
}

// Leaves out keys that are not active, and sends null for a key without an expiry. The contains
// test has to come first, because a const Json must not be indexed with a missing key.
Json healthOf(const World& w) {
  Json keys = Json::array();
  for (const Json& k : w.keys)
    if (jTextOr(k, "status", "") == "active") keys.push_back(Json{{"expires", k.contains("expires") ? k["expires"] : Json()}});
  Json conns = Json::array();
  for (const Json& c : w.connections) conns.push_back(Json{{"bucket", c["bucket"]}, {"status", c["status"]}});
  return Json{{"api", Json{{"ok", true}, {"latency_ms", 38.4}, {"version", "0.9.3"}}}, {"keys", keys}, {"connections", conns}};
}

HttpResponse forbidden() { return HttpResponse::json(403, Json{{"error", "Only firm admins can do this."}}); }

}  // namespace

ConsoleWorldRoot addConsoleWorld(ConsoleDouble& console, StorageDouble& storage, const IdentityDouble& identity,
                                 ConsoleWorldOptions options) {
  // Held by shared pointer because the handler outlives this function; its copy keeps the world
  // alive until console.routes is replaced or destroyed.
  auto w = std::make_shared<World>();
  w->console = &console;
  w->storage = &storage;
  w->options = options;
  // The root comes first, as a fresh signer is made from it. A caller that passes a signer must
  // pass its root too: a fresh root has not endorsed that signer, and the certificate check would
  // report so.
  w->root = options.root ? *options.root : make_root();
  w->signer = options.signer ? *options.signer : make_signer(w->root);
  std::string adminEmail = "admin@firm.test";
  for (const auto& [email, user] : console.users)
    if (user.firmId == options.firmId && user.role == "admin") adminEmail = email;
  if (console.firms.count(options.firmId)) {
    ConsoleFirm& firm = console.firms[options.firmId];
    firm.demo = options.demo;
    // Recorded at onboarding, some months before the world's jobs.
    if (firm.attestation && !firm.attestedBy) {
      firm.attestedBy = adminEmail;
      firm.attestedAt = isoUtc(w->start - hours(24 * 120));
    }
  }
  fill(*w, adminEmail);
  // The signed-in people's rows carry their identity subjects, so each sees their own row as theirs.
  for (Json& u : w->users)
    if (auto it = identity.users.find(jTextOr(u, "email", "")); it != identity.users.end()) u["sub"] = it->second.sub;

  // Routes are tested from top to bottom, so the GET test of keys, connections and users has to
  // stay ahead of the admin check that covers the rest of that route.
  console.routes = [w](const HttpRequest& r, const std::string& email) -> std::optional<HttpResponse> {
    const auto s = segmentsOf(r.path);
    if (s.empty()) return std::nullopt;
    const std::string& m = r.method;
    const std::string route = s[0];
    const auto user = w->console->users.find(email);
    // The role is read from console.users on every request, so a change there takes effect at
    // once; the rows in w->users are what the users page shows. An e-mail that is not in the map
    // is not an admin.
    const bool admin = user != w->console->users.end() && user->second.role == "admin";
    const Json body = r.json();
    if (route == "jobs" && s.size() == 1)
      return ok(Json{{"jobs", w->jobs}, {"retention_days", 7}});
    if (route == "jobs" && s.size() == 2) {
      Json* j = w->findJob(s[1]);
      if (!j) return HttpResponse::json(404, Json{{"error", "No such job."}});
      // The copy is taken before the job moves, so each answer shows the state the previous poll
      // left: for a new job the first says "uploaded", the second "running", and "done" appears
      // one poll after the step that finished it.
      Json shown = *j;
      w->advance(*j);
      return ok(shown);
    }
    if (route == "jobs" && s.size() == 3 && s[2] == "certificate") {
      Json* j = w->findJob(s[1]);
      if (!j || !jObject(*j, "report").contains("certificate_result_digest"))
        return HttpResponse::json(404, Json{{"error", "This job has no certificate."}});
      // Signed by the world's signer over the job's own digest; the console's verdict comes from the shared
      // rule under the world's root, which is not the build's pinned one.
      const std::string text = w->certificateText(s[1]);
      const cert::Verdict v = cert::verify_certificate(text, w->root.public_key.data());
      Json fields = Json::parse(text);
      // The parsed fields go out without the signature; certificate_text keeps it, as a signature
      // can only be checked against the exact text.
      fields.erase("signature");
      return ok(Json{{"certificate", fields}, {"certificate_text", text},
                     {"check", Json{{"signature_valid", v.signature_valid}, {"key_endorsed_by_root", v.key_endorsed},
                                    {"root_pinned", false}}}});
    }
    if (route == "usage") return ok(usageOf(*w));
    if (route == "health") return ok(healthOf(*w));
    if (route == "audit") return admin ? ok(Json{{"events", w->audit}}) : forbidden();
    if (route == "samples" && s.size() == 1)
      return ok(Json{{"files", Json::array({Json{{"name", "canonical_book_10k.csv"}, {"title", "Canonical columns, 10,000 options"},
                                                 {"bytes", 960000}, {"url", w->url("/samples/canonical_book_10k.csv")}},
                                            Json{{"name", "databento_cbbo_spx.csv"}, {"title", "Databento CBBO layout"},
                                                 {"bytes", 412000}, {"url", w->url("/samples/databento_cbbo_spx.csv")}}})},
                     {"note", "Generated by the engine from a synthetic market; safe to share."}});
    if (route == "samples" && s.size() == 2 && s[1] == "run") {
      const Json j = w->startJob("synthetic_book_10k.csv", "sample");
      w->event("job.create", email, Json{{"job", j["job_id"]}});
      return ok(Json{{"job_id", j["job_id"]}});
    }
    if (route == "uploads" && s.size() == 1 && m == "POST") {
      // The job's clock starts with this request, not with the arrival of the file; the content
      // route only acknowledges.
      const Json j = w->startJob(jTextOr(body, "filename", "upload.csv"), "upload");
      const std::string id = j["job_id"];
      w->event("upload.create", email, Json{{"job", id}});
      return ok(Json{{"job_id", id}, {"upload", Json{{"url", w->url("/uploads/" + id + "?X-Signature=9f2ac1")}}}});
    }
    if (route == "uploads" && s.size() == 3 && s[2] == "content") return ok(Json{{"ok", true}});
    if (route == "keys" && s.size() == 1 && m == "GET")
      return ok(Json{{"keys", w->keys}, {"endpoint", w->console->url().toString().toStdString() + "/hosted"}});
    if (route == "keys" && m != "GET") {
      if (!admin) return forbidden();
      if (s.size() == 1) {
        const std::string value = IdentityDouble::randomHex(40);
        const std::string id = w->nextId("key_");
        const std::string name = jTextOr(body, "name", "Programmatic");
        w->keys.push_back(Json{{"key_id", id}, {"name", name}, {"last4", value.substr(value.size() - 4)},
                               {"status", "active"}, {"expires", isoUtc(systemNow() + hours(24 * 365)).substr(0, 10)}});
        w->event("key.create", email, Json{{"name", name}});
        return ok(Json{{"key_id", id}, {"value", value}, {"expires", isoUtc(systemNow() + hours(24 * 365)).substr(0, 10)}});
      }
      for (Json& k : w->keys)
        if (jTextOr(k, "key_id", "") == s[1]) k["status"] = "revoked";
      w->event("key.revoke", email, Json{{"key", s[1]}});
      return ok(Json{{"ok", true}});
    }
    if (route == "connections" && s.size() == 1 && m == "GET") return ok(Json{{"connections", w->connections}});
    if (route == "connections") {
      if (!admin) return forbidden();
      if (s.size() == 1) {
        const std::string id = w->nextId("conn_");
        w->connections.push_back(Json{{"conn_id", id}, {"bucket", jTextOr(body, "bucket", "")},
                                      {"input_prefix", jTextOr(body, "input_prefix", "")}, {"status", "pending"},
                                      {"created", isoUtc(systemNow())}});
        w->event("connection.create", email, Json{{"bucket", jTextOr(body, "bucket", "")}});
        return ok(Json{{"conn_id", id}, {"external_id", "tn-ext-" + IdentityDouble::randomHex(6)},
                       {"template", "{\n  \"AWSTemplateFormatVersion\": \"2010-09-09\",\n  \"Description\": \"Tarnwick read access\"\n}\n"}});
      }
      // Points into w->connections. The branches below add jobs and events but no connections, so
      // it stays valid. The 404 that follows covers verify, run and delete together.
      Json* c = nullptr;
      for (Json& x : w->connections)
        if (jTextOr(x, "conn_id", "") == s[1]) c = &x;
      if (!c) return HttpResponse::json(404, Json{{"error", "No such connection."}});
      if (s.size() == 3 && s[2] == "verify") {
        if (body.contains("role_arn")) (*c)["role_arn"] = body["role_arn"];
        (*c)["status"] = "connected";
        (*c)["last_checked"] = isoUtc(systemNow());
        w->event("connection.verify", email, Json{{"connection", s[1]}});
        return ok(Json{{"ok", true}, {"objects", Json::array({"tarnwick/in/spx_2026-12-24.csv", "tarnwick/in/ndx_2026-12-24.csv"})}});
      }
      if (s.size() == 3 && s[2] == "run") {
        const Json j = w->startJob(jTextOr(body, "key", "file.csv"), "s3");
        w->event("connection.run", email, Json{{"job", j["job_id"]}});
        return ok(Json{{"job_id", j["job_id"]}});
      }
      if (m == "DELETE") {
        (*c)["status"] = "revoked";
        w->event("connection.revoke", email, Json{{"connection", s[1]}});
        return ok(Json{{"next", "Delete the stack tarnwick-access in your account."}});
      }
    }
    if (route == "users" && s.size() == 1 && m == "GET") return ok(Json{{"users", w->users}});
    if (route == "users") {
      if (!admin) return forbidden();
      if (s.size() == 1) {
        w->users.push_back(Json{{"sub", w->nextId("sub-")}, {"email", jTextOr(body, "email", "")},
                                {"role", jTextOr(body, "role", "analyst")}, {"status", "invited"}});
        w->event("user.invite", email, Json{{"email", jTextOr(body, "email", "")}});
        return ok(Json{{"ok", true}});
      }
      for (auto it = w->users.begin(); it != w->users.end(); ++it) {
        if (jTextOr(*it, "sub", "") != s[1]) continue;
        // The presence of the field decides, whatever its value. Without it the request sets a
        // role, "analyst" if none is named.
        if (body.contains("remove")) {
          // Logged before the erase, which invalidates the iterator; the return further down keeps
          // the loop from using it again.
          w->event("user.remove", email, Json{{"email", (*it)["email"]}});
          w->users.erase(it);
        } else {
          (*it)["role"] = jTextOr(body, "role", "analyst");
          w->event("user.role", email, Json{{"email", (*it)["email"]}, {"role", (*it)["role"]}});
        }
        return ok(Json{{"ok", true}});
      }
      return HttpResponse::json(404, Json{{"error", "No such user."}});
    }
    // Reached by unknown routes and by unmatched methods or lengths, such as an admin's GET on a
    // single connection; the console double's own routes then get their turn.
    return std::nullopt;
  };
  return ConsoleWorldRoot{w->root.public_key, w->root.public_hex()};
}

}  // namespace tn::testing
