/*
 * Plays the desk's console routes and its event stream on an HttpDouble, with answers that tests
 * change through public fields. The constructor registers handlers that read those fields on each
 * request, so a change takes effect from the next one. The ticket route issues a ticket and counts
 * it as unused; opening the stream takes it from that count and keeps the connection in streams,
 * where push and dropStreams reach it. Requests of the wrong form are reported as test failures
 * but still answered.
 */
#include "desk_double.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QUrl>

namespace tn::testing {

namespace {

const std::string kResearch = "/desk/research";

HttpResponse refusal(int status, const std::string& text) {
  return HttpResponse::json(status, Json{{"error", text}});
}

}  // namespace

// The first item with the name wins, and one without "=" gives an empty value. For
// "?ticket=a%2Bb+c" the plus becomes a space before percent decoding, giving "a+b c"; the other
// order would lose the encoded plus as well. The name itself is compared undecoded.
std::optional<std::string> queryItem(const std::string& target, const std::string& name) {
  const auto q = target.find('?');
  if (q == std::string::npos) return std::nullopt;
  std::string query = target.substr(q + 1);
  query = query.substr(0, query.find('#'));
  std::size_t at = 0;
  while (at <= query.size()) {
    // The last item has no "&", so its end is the query's size; at then becomes size + 1 and the
    // loop stops.
    const std::size_t amp = std::min(query.find('&', at), query.size());
    const std::string item = query.substr(at, amp - at);
    const auto eq = item.find('=');
    if (item.substr(0, eq) == name) {
      std::string value = eq == std::string::npos ? "" : item.substr(eq + 1);
      for (char& c : value)
        if (c == '+') c = ' ';
      return QByteArray::fromPercentEncoding(QByteArray::fromStdString(value)).toStdString();
    }
    at = amp + 1;
  }
  return std::nullopt;
}

// push("pnl", "7", {"{}"}) writes "event: pnl", "id: 7", "data: {}" and an empty line. The texts
// are not escaped, so a line end inside one would start a new field.
void StreamConn::push(const std::string& kind, const std::optional<std::string>& id, const std::vector<std::string>& data) {
  std::string bytes = "event: " + kind + "\n";
  if (id) bytes += "id: " + *id + "\n";
  for (const std::string& line : data) bytes += "data: " + line + "\n";
  raw(bytes + "\n");
}

void StreamConn::raw(const std::string& bytes, const std::vector<std::size_t>& pieces) {
  if (pieces.empty()) {
    stream_->write(bytes);
  } else {
    stream_->writeInPieces(bytes, pieces);
  }
}

void StreamConn::end() {
  stream_->end();
}

void StreamConn::reset() {
  stream_->reset();
}

const char* const DeskDouble::kSections[10] = {"summary", "pnl",  "positions", "orders",    "fills",
                                               "strategy", "data", "futures",   "analytics", "alerts"};

// The handlers hold this, so the object must stay where it is for as long as the console serves
// requests.
DeskDouble::DeskDouble(HttpDouble& console, std::string streamPath) : console_(console), streamPath_(std::move(streamPath)) {
  console_.allowOverlap(true);
  signedIn = [](const HttpRequest& r) {
    const auto it = r.headers.find("authorization");
    return it != r.headers.end() && !it->second.empty();
  };
  for (const char* s : kSections) {
    bodies[s] = Json::object();
    console_.on(std::string("/desk/") + s, [this, s](const HttpRequest& r) { return section(s, r); });
  }
  console_.on("/desk/stream", [this](const HttpRequest& r) { return ticket(r); });
  console_.on(kResearch, [this](const HttpRequest& r) { return research(r); });
  // Study paths are any segment, so they come through the fallback, ahead of the one already there.
  console_.setFallback([this, before = console_.fallback()](const HttpRequest& r) {
    // The slash keeps a path such as "/desk/researcher" out. Other paths go to the fallback that
    // was set before this one replaced it.
    if (r.path.rfind(kResearch + "/", 0) == 0) return research(r);
    return before ? before(r) : refusal(404, "Not found.");
  });
  console_.onStream(streamPath_, [this](const HttpRequest& r, std::shared_ptr<HttpStream> s) { openStream(r, std::move(s)); });
}

std::optional<HttpResponse> DeskDouble::scripted(const std::string& route) {
  auto it = once.find(route);
  if (it == once.end() || it->second.empty()) return std::nullopt;
  HttpResponse r = it->second.front();
  it->second.pop_front();
  return r;
}

// The first match decides: sign-in, a scripted answer, the status for all sections, the section's
// own status, then the body. A request that is not signed in therefore uses up no scripted answer.
// sectionDelay is applied to the body answer alone.
HttpResponse DeskDouble::section(const std::string& name, const HttpRequest& r) {
  if (!signedIn(r)) return refusal(401, "Sign in again.");
  if (auto s = scripted("/desk/" + name)) return *s;
  if (sectionsStatus) return refusal(*sectionsStatus, "The Fenwold Desk is not available to this firm.");
  if (auto it = status.find(name); it != status.end())
    return refusal(it->second, "The " + name + " section is not available.");
  return HttpResponse::json(200, bodies[name], sectionDelay);
}

HttpResponse DeskDouble::ticket(const HttpRequest& r) {
  if (!signedIn(r)) return refusal(401, "Sign in again.");
  if (r.method != "POST") ADD_FAILURE() << "desk double: the ticket route was called with " << r.method;
  const auto type = r.headers.find("content-type");
  if (type == r.headers.end() || type->second.rfind("application/json", 0) != 0)
    ADD_FAILURE() << "desk double: the ticket request is not JSON";
  if (r.body != "{}") ADD_FAILURE() << "desk double: the ticket request's body is " << r.body;
  if (auto s = scripted("/desk/stream")) return *s;
  if (ticketStatus != 200) return refusal(ticketStatus, "The stream is not available to this firm.");
  const std::string t = ticketText.value_or("t" + std::to_string(issued.size() + 1));
  issued.push_back(t);
  // A count and not a flag, because a fixed ticketText can be issued repeatedly; issued twice, it
  // opens two streams.
  ++unused_[t];
  Json answer = Json::object();
  // Unset gives this double's own address, a JSON null leaves "url" out, and other values are sent
  // as they are.
  if (!streamUrl) {
    answer["url"] = streamAddress().toString().toStdString();
  } else if (!streamUrl->is_null()) {
    answer["url"] = *streamUrl;
  }
  answer["ticket"] = t;
  return HttpResponse::json(200, answer);
}

HttpResponse DeskDouble::research(const HttpRequest& r) {
  if (!signedIn(r)) return refusal(401, "Sign in again.");
  const std::string path = r.path.substr(0, r.path.find('?'));
  // Noted before the scripted and refused answers, so those requests are listed too, still
  // percent-encoded.
  if (path != kResearch) researchPaths.push_back(path);
  if (auto s = scripted(path)) return *s;
  if (researchStatus != 200) return refusal(researchStatus, "The research registry is not available.");
  if (path == kResearch) return HttpResponse::json(200, bodies["research"]);
  // studies is keyed by the decoded id, while once is keyed by the raw path.
  const std::string id =
      QByteArray::fromPercentEncoding(QByteArray::fromStdString(path.substr(kResearch.size() + 1))).toStdString();
  if (auto it = studies.find(id); it != studies.end()) return HttpResponse::json(200, it->second);
  return refusal(404, "Not found.");
}

void DeskDouble::openStream(const HttpRequest& r, std::shared_ptr<HttpStream> s) {
  const auto accept = r.headers.find("accept");
  if (accept == r.headers.end() || accept->second != "text/event-stream")
    ADD_FAILURE() << "desk double: the stream request does not accept text/event-stream";
  if (r.headers.count("authorization") != 0 || r.headers.count("cookie") != 0)
    ADD_FAILURE() << "desk double: the stream request carries a credential besides its ticket";
  // The stream stays unanswered and its ticket unused.
  if (streamSilent) return;
  const std::string t = queryItem(r.path, "ticket").value_or("");
  const auto fresh = unused_.find(t);
  if (streamStatus != 200 || fresh == unused_.end() || fresh->second == 0) {
    s->head(streamStatus != 200 ? streamStatus : 403, {{"Content-Length", "0"}, {"Connection", "close"}});
    s->end();
    return;
  }
  // Taken only once the stream is accepted, so a refusal through streamStatus leaves the ticket
  // usable. A second opening with "t1" finds 0 and gets 403.
  --fresh->second;
  auto conn = std::make_shared<StreamConn>(r, t, queryItem(r.path, "since"), s);
  streams.push_back(conn);
  s->head();
  // Sent before onOpen, so whatever a test pushes there follows the hello.
  conn->push("hello", std::nullopt, {"{}"});
  if (onOpen) onOpen(*conn);
}

int DeskDouble::requests(const std::string& section) const {
  return static_cast<int>(console_.requestsTo("/desk/" + section).size());
}

int DeskDouble::openStreams() const {
  int n = 0;
  for (const auto& s : streams) n += s->closed() ? 0 : 1;
  return n;
}

// An empty id means no id line at all; sending an empty "id: " takes StreamConn::push.
void DeskDouble::push(const std::string& kind, const std::string& data, const std::string& id) {
  for (auto& s : streams)
    if (!s->closed()) s->push(kind, id.empty() ? std::nullopt : std::optional<std::string>(id), {data});
}

void DeskDouble::dropStreams() {
  for (auto& s : streams)
    if (!s->closed()) s->reset();
}

}  // namespace tn::testing
