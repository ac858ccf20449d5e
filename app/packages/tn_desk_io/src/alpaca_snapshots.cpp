// The options snapshot page read as the parser goes: no tree is built, each snapshot's quote lands in its
// record directly. What it keeps is what the tree reading keeps, including for repeated keys (a map keeps
// the place of a key's first appearance and the value of its last).
#include <cmath>
#include <cstdint>
#include <vector>

#include "json_reason.h"
#include "sax_reader.h"
#include "tn_desk_io/alpaca_wire.h"
#include "utf8_check.h"

namespace tn::live::alpaca {

namespace {

// The snapshot page's handler for nlohmann's parser. Each open list or map has its box on the stack; a
// key names the slot its value fills.
class SnapshotPageSax : public desk_io::SaxReader {
 public:
  // The page's snapshots in the order met (a repeated key is put again: the later value wins, the first
  // place stays) and its token.
  std::vector<std::pair<std::string, SnapshotQuote>> entries;
  std::optional<std::string> token;
  bool object = false;  // the answer is a map

  bool null() { return scalar(); }
  bool boolean(bool) { return scalar(); }
  bool number_integer(number_integer_t v) { return number(static_cast<double>(v)); }
  bool number_unsigned(number_unsigned_t v) { return number(static_cast<double>(v)); }
  bool number_float(number_float_t v, const string_t&) { return number(v); }
  bool binary(binary_t&) { return scalar(); }
  bool string(string_t& v) {
    switch (slot_) {
      case Slot::token:
        if (!v.empty()) token = v;
        break;
      case Slot::bid:
        quote().bid = positive(parseNumericText(v));
        break;
      case Slot::ask:
        quote().ask = positive(parseNumericText(v));
        break;
      case Slot::time:
        quote().time = parseIso(v);
        break;
      default:
        break;
    }
    slot_ = Slot::none;
    return true;
  }

  bool start_object(std::size_t) {
    Box box = Box::other;
    if (boxes_.empty()) {
      box = Box::top;
      object = true;
    } else if (slot_ == Slot::snapshots) {
      box = Box::snapshots;
    } else if (slot_ == Slot::snapshot) {
      box = Box::snapshot;
    } else if (slot_ == Slot::latestQuote) {
      box = Box::quote;
    }
    return open(box);
  }
  bool start_array(std::size_t) { return open(Box::other); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& k) {
    slot_ = Slot::none;
    switch (boxes_.back()) {
      case Box::top:
        if (k == "snapshots") {
          entries.clear();  // a repeated "snapshots" replaces the earlier one whole
          slot_ = Slot::snapshots;
        } else if (k == "next_page_token") {
          token.reset();
          slot_ = Slot::token;
        }
        break;
      case Box::snapshots:
        entries.emplace_back(k, SnapshotQuote{});
        slot_ = Slot::snapshot;
        break;
      case Box::snapshot:
        if (k == "latestQuote") {
          quote() = SnapshotQuote{};
          slot_ = Slot::latestQuote;
        }
        break;
      case Box::quote:
        if (k == "bp") {
          quote().bid.reset();
          slot_ = Slot::bid;
        } else if (k == "ap") {
          quote().ask.reset();
          slot_ = Slot::ask;
        } else if (k == "t") {
          quote().time.reset();
          slot_ = Slot::time;
        }
        break;
      case Box::other:
        break;
    }
    return true;
  }

 private:
  enum class Box : std::uint8_t { top, snapshots, snapshot, quote, other };
  enum class Slot : std::uint8_t { none, snapshots, token, snapshot, latestQuote, bid, ask, time };

  static std::optional<double> positive(std::optional<double> x) {
    if (!x || !std::isfinite(*x) || *x <= 0) return std::nullopt;
    return x;
  }
  SnapshotQuote& quote() { return entries.back().second; }

  bool number(double v) {
    if (slot_ == Slot::bid) quote().bid = positive(v);
    if (slot_ == Slot::ask) quote().ask = positive(v);
    slot_ = Slot::none;
    return true;
  }
  bool scalar() {
    slot_ = Slot::none;
    return true;
  }
  // The same bound as parseJsonBounded: a list or map opened beyond it ends the parse.
  bool open(Box box) {
    slot_ = Slot::none;
    if (boxes_.size() >= kMaxDepth) {
      failed = true;
      return false;
    }
    boxes_.push_back(box);
    return true;
  }
  bool close() {
    boxes_.pop_back();
    slot_ = Slot::none;
    return true;
  }

  static constexpr std::size_t kMaxDepth = 512;
  std::vector<Box> boxes_;
  Slot slot_ = Slot::none;
};

}  // namespace

std::optional<std::string> readSnapshotAnswer(std::string_view host, std::string_view body, Snapshots& into) {
  const std::string h(host);
  if (!desk_io::wellFormedUtf8(body)) throw AlpacaError(h + " sent an answer that is not valid UTF-8.");
  SnapshotPageSax sax;
  const bool ok = Json::sax_parse(body.begin(), body.end(), &sax, Json::input_format_t::json, true);
  if (!ok || sax.failed) {
    const std::string why = desk_io::jsonFailureReason(body);
    throw AlpacaError(h + " sent an answer that is not JSON (" + why + ").");
  }
  if (!sax.object) throw AlpacaError(h + " sent an answer that is not a JSON object.");
  for (auto& [key, quote] : sax.entries) into.put(std::move(key), quote);
  return sax.token;
}

}  // namespace tn::live::alpaca
