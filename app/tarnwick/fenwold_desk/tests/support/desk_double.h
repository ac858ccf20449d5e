// The internal desk's console routes on one loopback HTTP double: the ten sections, the one-time stream
// ticket, the event stream on the same server and the research routes, each scriptable per test, with the
// request checks the real console makes (authorization on every console route, none on the stream).
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "http_double.h"
#include "tn_core/json.h"

namespace tn::testing {

// One open event stream as the desk double answered it.
class StreamConn {
 public:
  StreamConn(HttpRequest request, std::string ticket, std::optional<std::string> since, std::shared_ptr<HttpStream> s)
      : request(std::move(request)), ticket(std::move(ticket)), since(std::move(since)), stream_(std::move(s)) {}
  // "event: kind", "id: …" when given, one "data: " line per element, then the empty line.
  void push(const std::string& kind, const std::optional<std::string>& id, const std::vector<std::string>& data);
  void raw(const std::string& bytes, const std::vector<std::size_t>& pieces = {});
  void end();
  void reset();
  bool closed() const { return stream_->clientClosed(); }

  const HttpRequest request;
  const std::string ticket;               // decoded, "+" as a space
  const std::optional<std::string> since; // decoded; none when the query held no "since"

 private:
  std::shared_ptr<HttpStream> stream_;
};

class DeskDouble {
 public:
  static const char* const kSections[10];
  // Mounts the desk routes on the double, which allows overlapping requests from then on.
  explicit DeskDouble(HttpDouble& console, std::string streamPath = "/desk/events");

  // Whether a console request is signed in; by default any non-empty "authorization" header.
  std::function<bool(const HttpRequest&)> signedIn;

  // Sections: the body served per section, an answer used once per route before it ("/desk/pnl",
  // "/desk/stream", "/desk/research", "/desk/research/<raw segment>"), a status every section answers while
  // set (403 included), and a delay of every section's answer.
  std::map<std::string, Json> bodies;
  std::map<std::string, std::deque<HttpResponse>> once;
  std::optional<int> sectionsStatus;
  std::map<std::string, int> status;  // per section, while set
  std::chrono::milliseconds sectionDelay{0};
  int requests(const std::string& section) const;

  // The ticket route: its status while not 200, the ticket text (a fresh "t<n>" when unset) and the url
  // (this double's stream route when unset; null leaves "url" out).
  int ticketStatus = 200;
  std::optional<std::string> ticketText;
  std::optional<Json> streamUrl;
  std::vector<std::string> issued;
  int tickets() const { return static_cast<int>(issued.size()); }

  // The stream route: a status other than 200 answered with an empty body, or no answer at all. A reused
  // ticket gets 403. Accepted streams start with "hello" (data {}) and are handed to onOpen.
  int streamStatus = 200;
  bool streamSilent = false;
  std::function<void(StreamConn&)> onOpen;
  std::vector<std::shared_ptr<StreamConn>> streams;
  int openStreams() const;
  void push(const std::string& kind, const std::string& data, const std::string& id = "");
  void dropStreams();  // a reset on every open stream
  QUrl streamAddress() const { return console_.url(streamPath_); }

  // Research: the registry, studies by id, a status for both while not 200, the raw study paths asked for.
  std::map<std::string, Json> studies;
  int researchStatus = 200;
  std::vector<std::string> researchPaths;

  HttpDouble& console() { return console_; }
  const HttpDouble& console() const { return console_; }

 private:
  std::optional<HttpResponse> scripted(const std::string& route);
  HttpResponse section(const std::string& name, const HttpRequest& r);
  HttpResponse ticket(const HttpRequest& r);
  HttpResponse research(const HttpRequest& r);
  void openStream(const HttpRequest& r, std::shared_ptr<HttpStream> s);

  HttpDouble& console_;
  std::string streamPath_;
  std::map<std::string, int> unused_;  // tickets issued and not yet used, by text
};

// A query item of a raw request target, decoded as a form value ("+" as a space); none when absent.
std::optional<std::string> queryItem(const std::string& target, const std::string& name);

}  // namespace tn::testing
