/*
 * Loads JSON fixtures, replaces their relative times with real ones and puts them into a
 * DeskDouble, so a DeskWorld answers with data from construction on.
 */
#include "desk_world.h"

#include <QFile>
#include <chrono>

#include "tn_core/json.h"

namespace tn::testing {

namespace {

// Walks arrays and objects and rewrites texts that begin with "@now". "@now-75m" gives -75 and
// unit m, so -4500 seconds; a bare "@now" is now itself. Units other than m and h count as
// seconds.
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
  // A fixture that cannot be opened becomes an empty object, without a test failure.
  if (!f.open(QIODevice::ReadOnly)) return Json::object();
  Json j = Json::parse(f.readAll().toStdString());
  liven(j, now);
  return j;
}

void serveFixtures(DeskDouble& desk, Time now) {
  for (const char* s : DeskDouble::kSections) desk.bodies[s] = deskFixture(s, now);
  desk.bodies["research"] = deskFixture("research", now);
  desk.studies["skew-reversion"] = deskFixture("study_skew", now);
  desk.studies["earnings-vol"] = deskFixture("study_idea", now);
}

DeskWorld::DeskWorld() {
  serveFixtures(desk);
}

app::AppConfig DeskWorld::config() const {
  app::AppConfig c = app::AppConfig::builtIn();
  c.consoleUrl = console.baseUrl().toString().toStdString();
  c.deskPaperAccount = "DU1234567";
  return c;
}

}  // namespace tn::testing
