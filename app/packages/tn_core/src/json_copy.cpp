#include "json_copy.h"

#include <cstdint>
#include <vector>

#include "json_keys.h"

namespace tn {

namespace {

using json_keys::KeyIndex;
using json_keys::kScanLimit;

// The members of a simdjson list or map, counted when its saturated count says "at least".
template <class Container>
std::size_t memberCount(const Container& c) {
  std::size_t n = c.size();
  if (n < 0xFFFFFF) return n;
  n = 0;
  for (auto it = c.begin(); it != c.end(); ++it) ++n;
  return n;
}

}  // namespace

// Depth first with an explicit stack of open containers.
bool copyDocument(simdjson::dom::element root, int maxDepth, Json& out) {
  using simdjson::dom::element_type;
  struct Open {
    Json* node;
    bool object;
    simdjson::dom::object::iterator field, fieldsEnd;
    simdjson::dom::array::iterator item, itemsEnd;
    KeyIndex index;
  };
  std::vector<Open> stack;
  // Sets `into` to the element; a list or map is opened, its members follow.
  auto visit = [&](simdjson::dom::element e, Json& into) {
    switch (e.type()) {
      case element_type::OBJECT: {
        if (stack.size() >= static_cast<std::size_t>(maxDepth)) return false;
        const simdjson::dom::object o = e.get_object().value_unsafe();
        into = Json(Json::value_t::object);
        const std::size_t n = memberCount(o);
        into.get_ref<Json::object_t&>().reserve(n);
        stack.push_back({&into, true, o.begin(), o.end(), {}, {}, {}});
        if (n >= kScanLimit) stack.back().index.reserve(n);
        return true;
      }
      case element_type::ARRAY: {
        if (stack.size() >= static_cast<std::size_t>(maxDepth)) return false;
        const simdjson::dom::array a = e.get_array().value_unsafe();
        into = Json(Json::value_t::array);
        into.get_ref<Json::array_t&>().reserve(memberCount(a));
        stack.push_back({&into, false, {}, {}, a.begin(), a.end(), {}});
        return true;
      }
      case element_type::INT64: {
        // nlohmann's reader keeps a number without a sign as unsigned; so does this one.
        const int64_t v = e.get_int64().value_unsafe();
        into = v >= 0 ? Json(static_cast<uint64_t>(v)) : Json(v);
        return true;
      }
      case element_type::UINT64:
        into = e.get_uint64().value_unsafe();
        return true;
      case element_type::DOUBLE:
        into = e.get_double().value_unsafe();
        return true;
      case element_type::STRING:
        into = e.get_string().value_unsafe();
        return true;
      case element_type::BOOL:
        into = e.get_bool().value_unsafe();
        return true;
      case element_type::NULL_VALUE:
        into = nullptr;
        return true;
    }
    return false;
  };
  if (!visit(root, out)) return false;
  while (!stack.empty()) {
    Open& top = stack.back();
    if (top.object ? top.field == top.fieldsEnd : top.item == top.itemsEnd) {
      stack.pop_back();
      continue;
    }
    // Step past the member first: visiting it may push onto the stack and move `top`.
    if (top.object) {
      const simdjson::dom::key_value_pair member = *top.field;
      ++top.field;
      Json::object_t::Container& entries = top.node->get_ref<Json::object_t&>();
      Json& slot = entries[json_keys::placeKey(entries, top.index, member.key)].second;
      if (!visit(member.value, slot)) return false;
    } else {
      const simdjson::dom::element member = *top.item;
      ++top.item;
      Json::array_t& items = top.node->get_ref<Json::array_t&>();
      items.emplace_back();
      if (!visit(member, items.back())) return false;
    }
  }
  return true;
}

}  // namespace tn
