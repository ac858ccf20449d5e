// libFuzzer over the bars-file reader: the first byte picks the file name (CSV or Parquet, in either case),
// the rest is the file. Anything but bars that pass the check or a BarsFileError is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tn_desk_io/bars_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const char* const names[] = {"bars.csv", "bars.parquet", "BARS.PARQUET", "bars.txt"};
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  try {
    const tn::BarsPtr b = tn::parseBarsFile(names[data[0] % 4], bytes, [](tn::Time t) { return t; });
    if (tn::checkBars(*b)) std::abort();
  } catch (const tn::BarsFileError&) {
  }
  return 0;
}
