// A desk for tests: the console on a loopback HTTP double whose desk routes (the desk double) serve the
// committed fixtures, times written "@now-75m" made live UTC times; the event stream on the same server.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "app_fixture.h"
#include "desk_double.h"
#include "http_double.h"
#include "tn_core/json.h"

namespace tn::testing {

// The fixture file's JSON with its "@now…" texts made ISO UTC times around now.
Json deskFixture(const std::string& name, Time now = systemNow());
// Every section, the registry and the two studies of the fixtures.
void serveFixtures(DeskDouble& desk, Time now = systemNow());

class DeskWorld {
 public:
  static constexpr auto& kSections = DeskDouble::kSections;
  DeskWorld();
  // The controller's configuration: the console is this world's double.
  app::AppConfig config() const;
  void push(const std::string& kind, const std::string& data, const std::string& id = "") { desk.push(kind, data, id); }
  int requests(const std::string& section) const { return desk.requests(section); }

  HttpDouble console;
  DeskDouble desk{console};
};

inline console::Me internalUser(bool internal = true) {
  return console::Me(Json::parse(std::string(R"({"email":"desk@fenwold.example","role":"admin","firm":{"name":"Fenwold","internal":)") +
                                 (internal ? "true" : "false") + "}}"));
}

}  // namespace tn::testing
