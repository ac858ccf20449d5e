/*
 * While the server version is still 0, a message is read as that version; after that, dispatch
 * picks the action by the message id in the first field. Handlers stay registered under a request
 * id and can run many times, while a completion is removed before it runs. The version and next-id
 * signals fire at most once per flag. Notices, accounts and the market data type are kept as
 * state, from which lastMessage, paper and greeting build their answers.
 */
#include "tn_desk_io/tws_protocol.h"

#include "tn_core/json.h"

namespace tn::live::tws {

namespace {

std::optional<std::int64_t> whole(const std::string& text) {
  return parseWholeText(text);
}
// Text that is not a whole number gives -1, which as a message id falls to the default case. The
// index is not checked here, so dispatch compares the field count with fieldsNeeded first.
std::int64_t idAt(const TwsProtocol::Fields& f, std::size_t k) {
  return whole(f[k]).value_or(-1);
}

// The fewest fields each kind reads; a shorter message of that kind is ignored.
std::size_t fieldsNeeded(std::int64_t id, std::int64_t serverVersion) {
  switch (id) {
    case 1:
    case 2:
    case 10:
    case 15:
    case 52:
      return 3;
    case 4:
    case 58:
      return 4;
    case 21:
      // From version 156 on, message 21 carries its request id in field 1 instead of field 2, so
      // one field fewer is enough.
      return serverVersion < 156 ? 3 : 2;
    case 75:
    case 76:
      return 2;
    default:
      return 1;
  }
}

}  // namespace

// The flag is set even when no signal is attached, so one attached after the event is not run by a
// later message.
void TwsProtocol::fire(Signal& s, bool& fired) {
  if (fired) return;
  fired = true;
  if (s) {
    Signal once = std::move(s);
    s = nullptr;
    once();
  }
}

void TwsProtocol::run(std::int64_t requestId, const Fields& fields) {
  auto it = handlers_.find(requestId);
  if (it == handlers_.end()) return;
  Handler h = it->second;  // a handler may remove itself
  h(fields);
}

void TwsProtocol::end(std::int64_t requestId) {
  auto it = completions_.find(requestId);
  if (it == completions_.end()) return;
  Signal done = std::move(it->second);
  // Erased before the call, so a second end for the same id finds nothing and the completion may
  // itself change the map.
  completions_.erase(it);
  if (done) done();
}

void TwsProtocol::dispatch(const Fields& fields) {
  if (fields.empty()) {
    ++malformed_;
    return;
  }
  if (serverVersion_ == 0) {
    serverVersion_ = whole(fields[0]).value_or(0);
    fire(serverVersionSignal_, serverVersionFired_);
    return;
  }
  const std::int64_t id = idAt(fields, 0);
  if (fields.size() < fieldsNeeded(id, serverVersion_)) {
    ++malformed_;
    return;
  }
  switch (id) {
    case 1:
    case 2:
    case 10:
      run(idAt(fields, 2), fields);
      break;
    case 4: {
      Notice n{idAt(fields, 2), whole(fields[3]).value_or(0), fields.size() > 4 ? fields[4] : std::string()};
      // Copied out because n is moved into the list before these values are used.
      const std::int64_t code = n.code, request = n.requestId;
      messages_.push_back(std::move(n));
      if (messages_.size() > kKeptNotices) messages_.pop_front();
      // These codes finish the request just as messages 52 and 76 do, so its completion does not
      // wait for an end message.
      if (code == 200 || code == 321 || code == 354 || code == 10197) end(request);
      break;
    }
    case 9:
      fire(nextIdSignal_, nextIdFired_);
      break;
    case 15: {
      accounts_.clear();
      std::string_view list = fields[2];
      // Empty parts are skipped: "DU1,,DU2," gives DU1 and DU2.
      while (!list.empty()) {
        const std::size_t comma = list.find(',');
        const std::string_view part = list.substr(0, comma);
        if (!part.empty()) accounts_.emplace_back(part);
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
      }
      break;
    }
    case 21:
      run(idAt(fields, serverVersion_ < 156 ? 2 : 1), fields);
      break;
    case 52:
      end(idAt(fields, 2));
      break;
    case 58:
      // Stored before the handler runs, so the handler sees the new type. Unreadable text clears
      // the earlier value.
      marketDataType_ = whole(fields[3]);
      run(idAt(fields, 2), fields);
      break;
    case 75:
      run(idAt(fields, 1), fields);
      break;
    case 76:
      end(idAt(fields, 1));
      break;
    default:
      break;
  }
}

std::string TwsProtocol::lastMessage() const {
  if (messages_.empty()) return "no message from IBKR";
  return std::to_string(messages_.back().code) + " " + messages_.back().text;
}

// One account without the DU prefix makes the whole session count as not paper. With no accounts
// the answer is also false, so greeting then says "live".
bool TwsProtocol::paper() const {
  if (accounts_.empty()) return false;
  for (const std::string& a : accounts_)
    if (a.rfind("DU", 0) != 0) return false;
  return true;
}

std::string TwsProtocol::greeting(std::string_view host, int port) const {
  std::string list;
  for (const std::string& a : accounts_) {
    if (!list.empty()) list += ", ";
    list += a;
  }
  return "IBKR " + list + " (" + (paper() ? "paper" : "live") + ") on " + std::string(host) + ":" +
         std::to_string(port) + ", server v" + std::to_string(serverVersion_);
}

}  // namespace tn::live::tws
