#include "screens/console/model/compact_digest.h"

#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tn::console {

namespace {

// Elements of a list written by one task; lists shorter than two pieces are written in one go.
constexpr std::size_t kPiece = 32768;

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

// Objects and long lists near the top are opened up; the rest is written by the JSON writer itself, so every
// byte is the one dump() writes (keys through the same escaping, numbers through the same formatter).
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
  nlohmann::detail::serializer<Json> w(nlohmann::detail::output_adapter<char>(s.text), ' ');
  if (!s.range) {
    w.dump(*s.value, false, false, 0);
    return;
  }
  for (std::size_t i = s.from; i < s.to; ++i) {
    if (i > s.from) s.text += ',';
    w.dump((*s.value)[i], false, false, 0);
  }
}

}  // namespace

std::array<unsigned char, 32> compactSha256(const Json& value) {
  std::vector<Segment> segments;
  plan(value, 0, segments);
  std::size_t work = 0;
  for (const Segment& s : segments) work += s.range ? 1 : 0;
  const unsigned threads = work < 2 ? 1 : std::min<unsigned>({8u, std::max(1u, std::thread::hardware_concurrency()), static_cast<unsigned>(work)});
  std::atomic<std::size_t> next{0};
  std::exception_ptr failure;
  std::atomic<bool> failed{false};
  const auto run = [&] {
    for (std::size_t i = next++; i < segments.size(); i = next++) {
      try {
        write(segments[i]);
      } catch (...) {
        if (!failed.exchange(true)) failure = std::current_exception();
      }
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(run);
  run();
  for (std::thread& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);  // what dump() would throw (a text that is not UTF-8)

  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  std::array<unsigned char, 32> md{};
  unsigned int len = 0;
  EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
  for (const Segment& s : segments) EVP_DigestUpdate(ctx.get(), s.text.data(), s.text.size());
  EVP_DigestFinal_ex(ctx.get(), md.data(), &len);
  return md;
}

}  // namespace tn::console
