#include "screens/console/model/compact_digest.h"

#include "screens/console/model/double_text.h"

#include <openssl/evp.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace tn::console {

namespace {

// Elements of a list written by one task; lists shorter than two pieces are written in one go.
constexpr std::size_t kPiece = 32768;

// The compact text gathered in a small buffer that is handed on (hashed, or kept) whenever it fills, so the
// bytes are hashed while they are still in cache and no text of the whole request is ever held.
class Sink final : public nlohmann::detail::output_adapter_protocol<char> {
 public:
  using Drain = std::function<void(const char*, std::size_t)>;
  explicit Sink(Drain drain) : drain_(std::move(drain)) {}

  void write_character(char c) override {
    if (used_ == kSize) flush();
    buf_[used_++] = c;
  }
  void write_characters(const char* s, std::size_t n) override {
    if (n > kSize - used_) {
      flush();
      if (n > kSize) return drain_(s, n);
    }
    std::memcpy(buf_.get() + used_, s, n);
    used_ += n;
  }
  // At least `n` (<= kSize) free bytes to write into; commit() then takes what was written.
  char* room(std::size_t n) {
    if (n > kSize - used_) flush();
    return buf_.get() + used_;
  }
  void commit(const char* end) { used_ = static_cast<std::size_t>(end - buf_.get()); }
  void flush() {
    if (used_ > 0) drain_(buf_.get(), used_);
    used_ = 0;
  }

 private:
  static constexpr std::size_t kSize = 64 * 1024;
  std::unique_ptr<char[]> buf_{new char[kSize]};
  std::size_t used_ = 0;
  Drain drain_;
};

// The bytes dump() writes, with lists, maps, doubles and integers written here straight into the sink: the
// doubles in the digits the library's own formatter gives (the one dump() calls), the integers in decimal digits as
// it writes them, keys without anything to escape as they stand, and everything else (texts, escaped keys,
// flags, null) by the library's writer itself.
class CompactWriter {
 public:
  explicit CompactWriter(Sink::Drain drain)
      : sink_(std::make_shared<Sink>(std::move(drain))), json_(sink_, ' ') {}

  void value(const Json& j) {
    switch (j.type()) {
      case nlohmann::detail::value_t::number_float:
        return number(*j.get_ptr<const Json::number_float_t*>());
      case nlohmann::detail::value_t::number_integer:
        return integer(*j.get_ptr<const Json::number_integer_t*>());
      case nlohmann::detail::value_t::number_unsigned:
        return integer(*j.get_ptr<const Json::number_unsigned_t*>());
      case nlohmann::detail::value_t::array:
        if (j.empty()) return sink_->write_characters("[]", 2);
        sink_->write_character('[');
        elements(j, 0, j.size());
        return sink_->write_character(']');
      case nlohmann::detail::value_t::object: {
        if (j.empty()) return sink_->write_characters("{}", 2);
        char lead = '{';
        for (const auto& [key, v] : j.get_ref<const Json::object_t&>()) {
          sink_->write_character(lead);
          lead = ',';
          this->key(key);
          sink_->write_character(':');
          value(v);
        }
        return sink_->write_character('}');
      }
      default:
        return json_.dump(j, false, false, 0);
    }
  }

  // Elements [from, to) of a list, joined by commas.
  void elements(const Json& list, std::size_t from, std::size_t to) {
    const Json::array_t& a = list.get_ref<const Json::array_t&>();
    for (std::size_t i = from; i < to; ++i) {
      const Json& e = a[i];
      // A finite double, the bulk of a large request, goes with its comma in one step.
      if (const auto* x = e.get_ptr<const Json::number_float_t*>(); x && std::isfinite(*x)) {
        char* at = sink_->room(kNumberRoom + 1);
        if (i > from) *at++ = ',';
        sink_->commit(writeDoubleText(at, *x));
        continue;
      }
      if (i > from) sink_->write_character(',');
      value(e);
    }
  }

  void text(std::string_view s) { sink_->write_characters(s.data(), s.size()); }
  void flush() { sink_->flush(); }

 private:
  void number(double x) {
    if (!std::isfinite(x)) return sink_->write_characters("null", 4);
    char* at = sink_->room(kNumberRoom);
    sink_->commit(writeDoubleText(at, x));
  }
  template <class I>
  void integer(I x) {
    char* at = sink_->room(kNumberRoom);
    sink_->commit(std::to_chars(at, at + kNumberRoom, x).ptr);
  }
  void key(const std::string& k) {
    // Printable ASCII other than the quote and the backslash is written unescaped; anything else goes
    // through the library's escaping (and its check of the UTF-8).
    const bool plain = std::all_of(k.begin(), k.end(), [](char c) {
      const auto u = static_cast<unsigned char>(c);
      return u >= 0x20 && u < 0x80 && c != '"' && c != '\\';
    });
    if (!plain) return json_.dump(Json(k), false, false, 0);
    sink_->write_character('"');
    text(k);
    sink_->write_character('"');
  }

  static constexpr std::size_t kNumberRoom = 64;  // what the library's own number buffer holds
  std::shared_ptr<Sink> sink_;
  nlohmann::detail::serializer<Json> json_;
};

// Processors this process may run on (a pinned process gets one): more threads than that only take turns.
unsigned usableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
  return std::max(1u, std::thread::hardware_concurrency());
}

// One stretch of the compact text, in order: fixed text, a whole value, or elements [from, to) of a list
// joined by commas.
struct Segment {
  std::string text;
  const Json* value = nullptr;
  std::size_t from = 0, to = 0;
  bool range = false;
};

void literal(std::vector<Segment>& out, std::string_view s) {
  if (out.empty() || out.back().value != nullptr) out.emplace_back();
  out.back().text += s;
}

// Objects and long lists near the top are opened up into segments that threads write apart.
void plan(const Json& j, int depth, std::vector<Segment>& out) {
  if (depth < 4 && j.is_object() && !j.empty()) {
    literal(out, "{");
    bool first = true;
    for (const auto& [key, v] : j.items()) {
      literal(out, (first ? "" : ",") + Json(key).dump() + ":");
      first = false;
      plan(v, depth + 1, out);
    }
    literal(out, "}");
    return;
  }
  if (depth < 4 && j.is_array() && j.size() >= 2 * kPiece) {
    literal(out, "[");
    for (std::size_t from = 0; from < j.size(); from += kPiece) {
      if (from > 0) literal(out, ",");
      out.push_back(Segment{{}, &j, from, std::min(j.size(), from + kPiece), true});
    }
    literal(out, "]");
    return;
  }
  out.push_back(Segment{{}, &j, 0, 0, false});
}

void write(Segment& s) {
  if (!s.value) return;
  CompactWriter w([&s](const char* p, std::size_t n) { s.text.append(p, n); });
  if (s.range)
    w.elements(*s.value, s.from, s.to);
  else
    w.value(*s.value);
  w.flush();
}

using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

std::array<unsigned char, 32> finish(EVP_MD_CTX* ctx) {
  std::array<unsigned char, 32> md{};
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx, md.data(), &len);
  return md;
}

}  // namespace

std::array<unsigned char, 32> compactSha256(const Json& value) {
  DigestContext ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);

  std::vector<Segment> segments;
  plan(value, 0, segments);
  std::size_t work = 0;
  for (const Segment& s : segments) work += s.range ? 1 : 0;
  const unsigned threads = work < 2 ? 1 : std::min<unsigned>({8u, usableCores(), static_cast<unsigned>(work)});
  if (threads == 1) {
    // One pass, hashed as it is written.
    CompactWriter w([c = ctx.get()](const char* p, std::size_t n) { EVP_DigestUpdate(c, p, n); });
    w.value(value);  // throws what dump() would throw (a text that is not UTF-8)
    w.flush();
    return finish(ctx.get());
  }

  // Writers take segments in order; this thread hashes each one as soon as it is written, and lets it go.
  const std::size_t count = segments.size();
  std::unique_ptr<std::atomic<bool>[]> done(new std::atomic<bool>[count]);
  for (std::size_t i = 0; i < count; ++i) done[i].store(segments[i].value == nullptr);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr failure;
  const auto run = [&] {
    for (std::size_t i = next++; i < count; i = next++) {
      if (!failed.load()) {
        try {
          write(segments[i]);
        } catch (...) {
          if (!failed.exchange(true)) failure = std::current_exception();
        }
      }
      done[i].store(true);
      done[i].notify_one();
    }
  };
  std::vector<std::thread> pool;
  try {
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(run);
  } catch (const std::system_error&) {
    // No more threads to be had: those started carry on; without any, this thread writes it all first.
    if (pool.empty()) run();
  }
  for (std::size_t i = 0; i < count; ++i) {
    done[i].wait(false);
    if (failed.load()) continue;
    EVP_DigestUpdate(ctx.get(), segments[i].text.data(), segments[i].text.size());
    std::string().swap(segments[i].text);
  }
  for (std::thread& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);  // what dump() would throw (a text that is not UTF-8)
  return finish(ctx.get());
}

}  // namespace tn::console
