/*
 * Turns the results of a pricing engine into the answers and CSV text that an HTTP double can
 * serve. addEngineRoutes prices a fixed option chain once, when it is called, and offers it as a
 * finished job with a download, while the pricing route runs the engine anew for each request. The
 * jobs route wraps the fallback handler set at that moment, so a console must be in place before
 * the call for its jobs to be listed.
 */
#include "engine_routes.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

#include "tn_core/time.h"
#include "tn_engine/engine.h"

namespace tn::testing {

namespace {

// A column of n numbers: a list as sent, one number repeated.
std::vector<double> columnOf(const Json& request, const char* key, std::size_t n) {
  // A missing key, like a list entry that is not a number, gives NaN, and the caller decides what
  // that means. A list of another length than n throws, so the columns cannot get out of step.
  const Json* v = request.is_object() && request.contains(key) ? &request[key] : nullptr;
  std::vector<double> out(n, std::nan(""));
  if (v && v->is_number()) std::fill(out.begin(), out.end(), v->get<double>());
  if (v && v->is_array()) {
    if (v->size() != n) throw std::runtime_error(std::string("\"") + key + "\" holds " + std::to_string(v->size()) + " values for " + std::to_string(n) + " options.");
    for (std::size_t i = 0; i < n; ++i) out[i] = (*v)[i].is_number() ? (*v)[i].get<double>() : std::nan("");
  }
  return out;
}

// Shortest round-trip text; an empty cell for none.
std::string number(double x) {
  if (!std::isfinite(x)) return "";
  // The shortest form of a double takes at most 24 characters, so the buffer suffices. to_chars
  // ignores the locale, so the decimal sign is a point and cannot be taken for a CSV separator.
  char buf[32];
  const auto end = std::to_chars(buf, buf + sizeof buf, x).ptr;
  return std::string(buf, end);
}

}  // namespace

Json enginePartials(const Engine& engine, const Json& request) {
  const Json* S = request.is_object() && request.contains("S") ? &request["S"] : nullptr;
  if (!S || !S->is_array()) throw std::runtime_error("\"S\" must be a list.");
  const std::size_t n = S->size();
  const std::vector<double> s = columnOf(request, "S", n), K = columnOf(request, "K", n), T = columnOf(request, "T", n),
                            r = columnOf(request, "r", n), q = columnOf(request, "q", n),
                            sigma = columnOf(request, "sigma", n), kind = columnOf(request, "kind", n);
  std::vector<Quote> quotes(n);
  for (std::size_t i = 0; i < n; ++i) {
    quotes[i].spot = s[i];
    quotes[i].strike = K[i];
    quotes[i].T = T[i];
    // A missing r or q counts as 0, while NaN in the other numeric columns goes on to the engine.
    quotes[i].r = std::isfinite(r[i]) ? r[i] : 0;
    quotes[i].q = std::isfinite(q[i]) ? q[i] : 0;
    // Only a kind of exactly 1 makes a put; NaN compares unequal to 1, so a missing kind means a
    // call.
    quotes[i].call = kind[i] != 1;
  }
  const Partials p = engine.partials(quotes, sigma);
  Json monomials = Json::array(), derivatives = Json::array();
  for (const auto& e : p.exponents) monomials.push_back(Json::array({e[0], e[1], e[2], e[3], e[4]}));
  for (const auto& row : p.values) {
    Json out = Json::array();
    // JSON has no NaN or infinity, so such a value is sent as null.
    for (double v : row) out.push_back(std::isfinite(v) ? Json(v) : Json());
    derivatives.push_back(std::move(out));
  }
  return Json{{"monomials", monomials}, {"derivatives", derivatives}, {"n", n}};
}

std::string engineChainCsv(const Engine& engine) {
  struct Underlying {
    const char* name;
    double spot, step;
  };
  const Underlying unds[] = {{"SPX", 5000, 100}, {"AAPL", 230, 5}};
  const struct {
    const char* date;
    double T;
  } expiries[] = {{"2027-01-15", 0.05}, {"2027-03-19", 0.21}, {"2027-06-18", 0.46}};
  const double r = 0.04, q = 0.012;
  OptionColumns in;
  std::vector<std::string> und, exp;
  // 2 underlyings, 3 expiries, 11 strikes and 2 option types make 132 rows; the job in
  // addEngineRoutes states that number and has to change with the grid.
  for (const Underlying& u : unds)
    for (const auto& e : expiries)
      for (int j = -5; j <= 5; ++j)
        for (int call = 1; call >= 0; --call) {
          const double K = u.spot + j * u.step, k = std::log(K / u.spot);
          in.S.push_back(u.spot);
          in.K.push_back(K);
          in.T.push_back(e.T);
          in.r.push_back(r);
          in.q.push_back(q);
          // A volatility smile over the log-moneyness k: at the money with T = 0.05 it is 0.19 +
          // 0.02 * 0.2236, about 0.1945, and strikes below the spot lie above that.
          in.sigma.push_back(0.19 - 0.35 * k + 1.4 * k * k + 0.02 * std::sqrt(e.T));
          in.call.push_back(call);
          und.push_back(u.name);
          exp.push_back(e.date);
        }
  const NamedSeries g = engine.greeksNamed(in, false);
  const std::vector<double>* price = g.find("price");
  std::vector<double> prices = price ? *price : std::vector<double>(in.size(), std::nan(""));
  const std::vector<double> iv = engine.impliedVol(prices, in, false);
  std::string csv = "underlying,expiry,contract,K,S,T,r,q,is_call,style,price,iv,model_price";
  // The price already has its column, so it is left out here and in the rows below; both must skip
  // it or the cells would not match the header.
  for (const std::string& name : g.names)
    if (name != "price") csv += "," + name;
  csv += "\n";
  for (std::size_t i = 0; i < in.size(); ++i) {
    const std::string contract = und[i] + " " + exp[i] + " " + (in.call[i] ? "C" : "P") + " " + number(in.K[i]);
    csv += und[i] + "," + exp[i] + "," + contract + "," + number(in.K[i]) + "," + number(in.S[i]) + "," + number(in.T[i]) + "," +
           number(r) + "," + number(q) + "," + (in.call[i] ? "1" : "0") + ",european," + number(prices[i]) + "," +
           number(iv[i]) + "," + number(prices[i]);
    for (std::size_t c = 0; c < g.names.size(); ++c)
      if (g.names[c] != "price") csv += "," + number(g.values[c][i]);
    csv += "\n";
  }
  return csv;
}

std::string bookResultsCsv(const std::vector<Quote>& rows, const BookResult& result) {
  const NamedSeries& v = result.values;
  std::string csv = "underlying,expiry,contract,K,S,T,r,q,is_call,style,price";
  for (const std::string& name : v.names) csv += "," + name;
  csv += "\n";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Quote& q = rows[i];
    csv += q.underlying + "," + q.expiry + "," + q.label() + "," + number(q.strike) + "," + number(q.spot) + "," +
           number(q.T) + "," + number(q.r) + "," + number(q.q) + "," + (q.call ? "1" : "0") + "," +
           (q.american ? "american" : "european") + "," + number(q.price);
    // A column shorter than the book leaves its remaining cells empty, so each row keeps the
    // header's width.
    for (const std::vector<double>& column : v.values) csv += "," + (i < column.size() ? number(column[i]) : "");
    csv += "\n";
  }
  return csv;
}

// The pricing handler holds the engine by reference, so the engine must outlive the routes.
void addEngineRoutes(HttpDouble& http, const Engine& engine) {
  http.on("/hosted/v1/greeks/european", [&engine](const HttpRequest& req) {
    try {
      Json a = enginePartials(engine, req.json());
      a["compute_ms"] = 1.5;
      a["version"] = engine.version();
      return HttpResponse::json(200, a);
    } catch (const std::exception& e) {
      return HttpResponse::json(400, Json{{"error", e.what()}});
    }
  });
  const std::string csv = engineChainCsv(engine);
  const std::string base = http.baseUrl().toString().toStdString();
  // Finished an hour before each request, so it never ages out of the results' retention.
  const auto job = [base] {
    return Json{{"job_id", "job-chain"},
                {"status", "done"},
                {"created", isoUtc(systemNow() - std::chrono::hours(1))},
                {"filename", "engine_chain.csv"},
                {"rows", 132},
                {"downloads", {{"results.csv", base + "/files/job-chain/results.csv"}}}};
  };
  http.on("/files/job-chain/results.csv", [csv](const HttpRequest&) {
    HttpResponse r;
    r.contentType = "text/csv";
    r.body = csv;
    return r;
  });
  http.on("/jobs/job-chain", [job](const HttpRequest&) { return HttpResponse::json(200, job()); });
  // The console's own jobs follow this one.
  const HttpDouble::Handler console = http.fallback();
  http.on("/jobs", [job, console](const HttpRequest& req) {
    HttpResponse r = console ? console(req) : HttpResponse::json(200, Json{{"jobs", Json::array()}});
    // Parsed without exceptions: a body that is not a JSON object, or a status other than 200,
    // goes back unchanged, so the console's refusals still reach the client.
    Json body = Json::parse(r.body, nullptr, false);
    if (r.status != 200 || !body.is_object()) return r;
    Json jobs = Json::array({job()});
    if (body.contains("jobs") && body["jobs"].is_array())
      for (const Json& j : body["jobs"]) jobs.push_back(j);
    body["jobs"] = jobs;
    return HttpResponse::json(200, body);
  });
}

}  // namespace tn::testing
