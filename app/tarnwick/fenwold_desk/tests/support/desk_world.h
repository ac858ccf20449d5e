// A desk for tests: the console on a loopback HTTP double serving the committed fixtures (times written
// "@now-75m" become live UTC times), the event stream on a loopback SSE server, and a controller whose user
// belongs to the internal firm.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "app_fixture.h"
#include "http_double.h"
#include "sse_server.h"
#include "tn_core/src/json.h"

namespace tn::testing {

// The fixture file's JSON with its "@now…" texts made ISO UTC times around now.
Json deskFixture(const std::string& name, Time now = systemNow());

class DeskWorld {
 public:
  static const char* const kSections[10];
  DeskWorld();
  // The controller's configuration: the console is this world's double.
  app::AppConfig config() const;
  // Pushes one event to every open stream.
  void push(const std::string& kind, const std::string& data, const std::string& id = "");
  int requests(const std::string& section) const;

  HttpDouble console;
  SseServer stream;
  std::map<std::string, Json> bodies;         // served per section
  std::map<std::string, int> status;          // a failing section answers this status
  int ticketStatus = 200;
  std::map<std::string, Json> studies;        // served under /desk/research/<id>
  int researchStatus = 200;
  std::vector<std::string> researchPaths;     // raw paths of the study requests
  int tickets = 0;
  std::vector<std::shared_ptr<SseStream>> open;
};

inline console::Me internalUser(bool internal = true) {
  return console::Me(Json::parse(std::string(R"({"email":"desk@fenwold.example","role":"admin","firm":{"name":"Fenwold","internal":)") +
                                 (internal ? "true" : "false") + "}}"));
}

}  // namespace tn::testing
