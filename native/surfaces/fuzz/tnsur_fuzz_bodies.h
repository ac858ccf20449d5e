// The .tnsur fuzz body, shared by the libFuzzer target and the seeded replay test: load the bytes and, when
// a model loads, run one small evaluation through the export of its kind.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tn::fuzz {

void tnsur_load_body(const uint8_t* data, std::size_t size);

}  // namespace tn::fuzz
