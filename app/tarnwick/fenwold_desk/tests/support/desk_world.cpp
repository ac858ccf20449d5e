#include "desk_world.h"

#include <QFile>
#include <QUrl>
#include <chrono>

#include "tn_core/src/json.h"

namespace tn::testing {

namespace {

void liven(Json& v, Time now) {
  if (v.is_string()) {
    const std::string& s = v.get_ref<const std::string&>();
    if (s.rfind("@now", 0) != 0) return;
    long long offset = 0;
    if (s.size() > 4) {
      const char unit = s.back();
      const long long n = std::stoll(s.substr(4, s.size() - 5));
      offset = unit == 'm' ? n * 60 : unit == 'h' ? n * 3600 : n;
    }
    v = isoUtc(now + std::chrono::seconds(offset));
  } else if (v.is_structured()) {
    for (auto& e : v) liven(e, now);
  }
}

}  // namespace

Json deskFixture(const std::string& name, Time now) {
  QFile f(QStringLiteral(TN_FD_FIXTURES "/") + QString::fromStdString(name) + QStringLiteral(".json"));
  if (!f.open(QIODevice::ReadOnly)) return Json::object();
  Json j = Json::parse(f.readAll().toStdString());
  liven(j, now);
  return j;
}

const char* const DeskWorld::kSections[10] = {"summary", "pnl",  "positions", "orders",    "fills",
                                              "strategy", "data", "futures",   "analytics", "alerts"};

DeskWorld::DeskWorld() {
  console.allowOverlap(true);
  for (const char* s : kSections) {
    bodies[s] = deskFixture(s);
    console.on(std::string("/desk/") + s, [this, s](const HttpRequest&) {
      if (auto it = status.find(s); it != status.end())
        return HttpResponse::json(it->second, Json{{"error", std::string("The ") + s + " section is not available."}});
      return HttpResponse::json(200, bodies[s]);
    });
  }
  console.on("/desk/stream", [this](const HttpRequest&) {
    if (ticketStatus != 200) return HttpResponse::json(ticketStatus, Json{{"error", "No."}});
    return HttpResponse::json(200, Json{{"url", stream.url("/desk/events").toString().toStdString()},
                                        {"ticket", "t" + std::to_string(++tickets)}});
  });
  bodies["research"] = deskFixture("research");
  studies["skew-reversion"] = deskFixture("study_skew");
  studies["earnings-vol"] = deskFixture("study_idea");
  console.on("/desk/research", [this](const HttpRequest&) {
    if (researchStatus != 200) return HttpResponse::json(researchStatus, Json{{"error", "No."}});
    return HttpResponse::json(200, bodies["research"]);
  });
  console.setFallback([this](const HttpRequest& r) {
    const std::string prefix = "/desk/research/";
    if (r.path.rfind(prefix, 0) == 0) {
      researchPaths.push_back(r.path);
      const std::string id = QUrl::fromPercentEncoding(QByteArray::fromStdString(r.path.substr(prefix.size()))).toStdString();
      if (auto it = studies.find(id); it != studies.end()) return HttpResponse::json(200, it->second);
      return HttpResponse::json(404, Json{{"error", "Not found."}});
    }
    return HttpResponse::json(404, Json{{"error", "Not found."}});
  });
  stream.onRequest([this](const SseRequest&, std::shared_ptr<SseStream> s) {
    s->head();
    s->write("event: hello\ndata: {}\n\n");
    open.push_back(s);
  });
}

app::AppConfig DeskWorld::config() const {
  app::AppConfig c = app::AppConfig::builtIn();
  c.consoleUrl = console.baseUrl().toString().toStdString();
  c.deskPaperAccount = "DU1234567";
  return c;
}

void DeskWorld::push(const std::string& kind, const std::string& data, const std::string& id) {
  std::string bytes = "event: " + kind + "\n";
  if (!id.empty()) bytes += "id: " + id + "\n";
  bytes += "data: " + data + "\n\n";
  for (auto& s : open)
    if (s && !s->clientClosed()) s->write(bytes);
}

int DeskWorld::requests(const std::string& section) const {
  return static_cast<int>(console.requestsTo("/desk/" + section).size());
}

}  // namespace tn::testing
