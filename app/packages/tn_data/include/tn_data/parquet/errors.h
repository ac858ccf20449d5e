// The reader's and writer's error type and the fixed texts of the reader's failures.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tn {

class ParquetError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace pq {

[[noreturn]] void damaged(std::string_view detail);
[[noreturn]] void notParquet();
[[noreturn]] void encrypted();
[[noreturn]] void nested(std::string_view column);
// 1234567 → "1,234,567".
std::string groupDigits(uint64_t n);

}  // namespace pq
}  // namespace tn
