// The bodies of the fuzz targets, shared by the libFuzzer programs and the seeded replay test. Each one
// aborts when an invariant fails; a crash is a finding too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tn::fuzz {

// parseCsv + quotesFromTable with and without a valuation time: quotes + skipped = rows unless an issue
// is raised.
void csvLoad(const uint8_t* data, size_t size);
// parseIso, parseIsoParts and normaliseDate: an accepted instant prints and reads back the same.
void iso(const uint8_t* data, size_t size);
// parseOsi: an accepted symbol formats back to a symbol that reads the same.
void osi(const uint8_t* data, size_t size);
// JSON getters, console records and the formatters over arbitrary JSON.
void jsonRecords(const uint8_t* data, size_t size);

// Small seed inputs per target, for the replay test and as a starting corpus.
std::vector<std::string> seeds(const std::string& target);

}  // namespace tn::fuzz
