// The bodies of the console fuzz targets, shared by the libFuzzer programs and the seeded replay test. Each
// aborts when an invariant fails; a crash or an escaping exception is a finding too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tn::fuzz {

// parseCsvText on any bytes; toCsvText of its rows reads back to the same cells, except texts that the
// reader would take for numbers.
void consoleCsv(const uint8_t* data, size_t size);
// Every pure renderer, the helpers and the rough Bergomi slice planner over a JSON answer decoded from the
// bytes, with each route's sample request: nothing throws.
void consoleRender(const uint8_t* data, size_t size);

// What a person types or pastes into the console: the workbench request (read, compacted, viewed, its
// indicator and strategy picked, CSV columns poured in), the upload rules' JSON fields and the pricer's
// batch text. Refusals are sentences (std::runtime_error); an accepted request reads back the same.
void consoleInputs(const uint8_t* data, size_t size);

std::vector<std::string> consoleSeeds(const std::string& target);

}  // namespace tn::fuzz
