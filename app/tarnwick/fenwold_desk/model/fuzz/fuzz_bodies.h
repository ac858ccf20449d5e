// The bodies of the desk's fuzz targets, shared by the libFuzzer programs and the seeded replay test. Each
// aborts on a finding: a different outcome for the same bytes split otherwise, or an escaping exception (the
// sanitizers of the fuzz build catch undefined behaviour and memory faults).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tn::fenwold::fuzz {

// Bytes fed in pieces chosen by the first bytes, against the same bytes in one piece.
void sseStream(const std::uint8_t* data, std::size_t size);
// Bytes decoded as JSON and given as every section and event kind, then read by every view function.
void sections(const std::uint8_t* data, std::size_t size);
// Bytes decoded as JSON and read as a registry, a study, a table and a chart record.
void researchValues(const std::uint8_t* data, std::size_t size);

}  // namespace tn::fenwold::fuzz
