/*
 * Feeds raw bytes to the bounded JSON reader and to the module catalogue reader, aborting at the
 * first broken invariant. One body holds the bounded reader to nlohmann's verdict and value, then
 * reads its own output back. The other drops text that does not decode and follows the rest
 * through to module records and sample requests. The seeds are chosen by target name and mix sound
 * and malformed texts.
 */
#include "core_fuzz_bodies.h"

#include <cstdlib>
#include <string_view>

#include "tn_core/json.h"
#include "tn_core/json_split.h"
#include "tn_core/modules.h"

namespace tn::fuzz {

namespace {

// Aborts directly because assert would vanish in a build with NDEBUG.
void check(bool ok) {
  if (!ok) std::abort();
}

std::string_view textOf(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace

void jsonDecode(const uint8_t* data, size_t size) {
  const std::string_view text = textOf(data, size);
  JsonFailure why;
  const std::optional<Json> got = parseJsonBounded(text, why);
  // The false makes nlohmann return a discarded value on bad text instead of throwing.
  const Json reference = Json::parse(text, nullptr, false);
  // A long list cut into pieces as short as they come: a value only where the whole reading gives it.
  if (const std::optional<Json> pieces = decodeInPieces(text, 512, {1, 1}))
    check(got && *pieces == *got && pieces->dump() == got->dump());
  if (!got) {
    check(reference.is_discarded() || why.explanation == "nested more than 512 levels deep");
    check(!why.explanation.empty());
    return;
  }
  check(!reference.is_discarded());
  check(*got == reference);
  // Equality alone is too weak: nlohmann holds 1 and 1.0 equal, but they are written differently.
  check(got->dump() == reference.dump());
  const std::optional<Json> again = parseJsonBounded(got->dump());
  check(again && *again == *got);
}

void modules(const uint8_t* data, size_t size) {
  const std::optional<Json> answer = parseJsonBounded(textOf(data, size));
  if (!answer) return;
  const Json& list = answer->is_object() ? jList(*answer, "modules") : *answer;
  const std::vector<TnModule> read = tnModulesFrom(list);
  // Holds for an empty list too, which the seed [] tries.
  check(!read.empty());
  for (const TnModule& m : read) {
    (void)tnModuleName(m.slug);
    for (const std::string& route : m.routes) check(sampleRequest(route).is_object());
  }
}

std::vector<std::string> coreSeeds(const std::string& target) {
  if (target == "modules_fuzz")
    return {R"({"modules":[{"slug":"iv","title":"Implied volatility","icon":"iv","hosted":true,
               "routes":["v1/iv/european"],"status":"beta"},{"title":"No slug"}]})",
            R"([{"slug":"gex","routes":["v1/gex/exposure","v1/gex/max_pain",7]},null,[]])", "[]", "{}"};
  return {
      R"({"b":1,"a":[2,"x",true,null],"c":{"d":-3.5e-2,"a":1,"a":{"x":[]}}})",
      "\xEF\xBB\xBF[\"\\u00e9\\ud83d\\ude00\",18446744073709551616,-0.0]",
      "[[[[[[[[]]]]]]]]",
      "{\"a\" 1}",
      "123456789012345678901234567890",
      "[\"\xC0\xAF\"]",
      R"({"n":[1,{"a":"[{"}],"jobs":[{"id":"a","k":1},{"id":"b","k":[{"id":2},{"id":3}]},{"id":"c\\"}],"m":7})"};
}

}  // namespace tn::fuzz
