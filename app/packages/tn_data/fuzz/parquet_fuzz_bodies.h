// Fuzz bodies of the Parquet reader and writer, shared by the libFuzzer programs and the replay test.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tn::fuzz {

// readParquet on arbitrary bytes: a table or ParquetError, never a crash; cells read back consistently.
void parquetRead(const uint8_t* data, size_t size);
// A random table made from the bytes goes through writeParquet and readParquet and comes back equal.
void parquetRoundTrip(const uint8_t* data, size_t size);

}  // namespace tn::fuzz
