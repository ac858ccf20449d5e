// Appending to a Json map in constant time. ordered_json's own insertion looks for the key among all
// earlier ones, so a map of n keys cost n^2 steps; the decoders append instead, and find a repeated key by
// a scan while the map is small and by a hash index once it grows. As nlohmann's reader does, a repeated
// key keeps the place of its first appearance and takes the value of its last.
#pragma once

#include <bit>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tn_core/json.h"

namespace tn::json_keys {

// Below this many keys a scan of the map finds a repeated key sooner than hashing would.
constexpr std::size_t kScanLimit = 16;

inline std::size_t hashOf(std::string_view s) {
  return std::hash<std::string_view>{}(s);
}

// Positions of a map's keys by hash, open addressing at most half full. A slot is 8 bytes (32 bits of the
// hash, which also place it, and the position), so that the table of a large map stays small.
class KeyIndex {
 public:
  void clear() {
    slots_.clear();
    used_ = 0;
  }
  // Room for n keys without growing.
  void reserve(std::size_t n) {
    if (2 * n > slots_.size()) resize(std::bit_ceil(2 * n));
  }

  // The position of key among entries, or none.
  template <class Entries>
  std::optional<std::size_t> find(std::string_view key, std::size_t hash, const Entries& entries) const {
    if (slots_.empty()) return std::nullopt;
    const uint32_t tag = tagOf(hash);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = tag & mask;; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (s.at == 0) return std::nullopt;
      if (s.tag == tag && entries[s.at - 1].first == key) return s.at - 1;
    }
  }

  void add(std::size_t hash, std::size_t position) {
    if (2 * (used_ + 1) > slots_.size()) resize(slots_.empty() ? 64 : 2 * slots_.size());
    place({tagOf(hash), static_cast<uint32_t>(position + 1)});
    ++used_;
  }

 private:
  struct Slot {
    uint32_t tag = 0;
    uint32_t at = 0;  // position + 1; 0 for an empty slot
  };

  static uint32_t tagOf(std::size_t hash) { return static_cast<uint32_t>(hash ^ (hash >> 32)); }
  void place(Slot slot) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = slot.tag & mask;
    while (slots_[i].at != 0) i = (i + 1) & mask;
    slots_[i] = slot;
  }
  void resize(std::size_t size) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(size, Slot{});
    for (const Slot& s : old)
      if (s.at != 0) place(s);
  }

  std::vector<Slot> slots_;
  std::size_t used_ = 0;
};

// Where the value of `key` goes among a map's entries: a repeated key's first entry, else a new entry at
// the end. The index is made when the map reaches kScanLimit keys and kept from then on.
template <class Entries, class Key>
std::size_t placeKey(Entries& entries, KeyIndex& index, Key&& key) {
  const std::string_view name(key);
  if (entries.size() < kScanLimit) {
    for (std::size_t i = 0; i < entries.size(); ++i)
      if (entries[i].first == name) return i;
    entries.emplace_back(std::string(std::forward<Key>(key)), Json());
    if (entries.size() == kScanLimit)
      for (std::size_t i = 0; i < entries.size(); ++i) index.add(hashOf(entries[i].first), i);
    return entries.size() - 1;
  }
  const std::size_t hash = hashOf(name);
  if (std::optional<std::size_t> at = index.find(name, hash, entries)) return *at;
  entries.emplace_back(std::string(std::forward<Key>(key)), Json());
  index.add(hash, entries.size() - 1);
  return entries.size() - 1;
}

}  // namespace tn::json_keys
