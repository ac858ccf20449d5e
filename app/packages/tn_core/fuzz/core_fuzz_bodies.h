// The bodies of the core fuzz targets, shared by the libFuzzer programs and the seeded replay test. Each
// aborts when an invariant fails; a crash is a finding too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tn::fuzz {

// parseJsonBounded against nlohmann's own reader: the same texts accepted (but those nested deeper than the
// bound), the same value and written form; what it gives reads back the same. A long list read in pieces
// gives that value or none.
void jsonDecode(const uint8_t* data, size_t size);
// The hosted-module catalogue read from any decoded answer: one module per server map or the built-ins,
// every route's sample request an object.
void modules(const uint8_t* data, size_t size);

std::vector<std::string> coreSeeds(const std::string& target);

}  // namespace tn::fuzz
