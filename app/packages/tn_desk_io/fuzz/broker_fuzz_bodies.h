// The bodies of the broker fuzz targets, shared by the libFuzzer programs and the seeded replay test. Each
// aborts when an invariant fails; a crash is a finding too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tn::fuzz {

// Bytes through FrameDecoder and TwsProtocol with handlers registered, in one piece and in pieces cut by
// the input: the same frames both ways, and only the decoder's failure.
void twsFrames(const std::uint8_t* data, std::size_t size);
// Bytes through every Alpaca and Client Portal answer reader: a result or the client's error class.
void brokerJson(const std::uint8_t* data, std::size_t size);

// The first byte picks a file name, the rest is the file: jsonTable over it, and readQuotes under the name.
// Only a table, LoadIssue, CsvError, ParquetError or the JSON and gzip sentences may come out.
void jsonTableFile(const std::uint8_t* data, std::size_t size);

// The JSON quote table read through a decoded tree, the way jsonTable read it before it read as it parses:
// the oracle of jsonTable in the tests and the fuzz target. Header and rows, or the failure's sentence.
struct JsonTableOutcome {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
  std::string failure;
  bool operator==(const JsonTableOutcome&) const = default;
};
JsonTableOutcome jsonTableByTree(std::string_view text);
JsonTableOutcome jsonTableOutcome(std::string_view text);  // jsonTable's own, in the same form

// Small seed inputs per target ("tws_frames", "broker_json", "json_table").
std::vector<std::string> brokerSeeds(const std::string& target);

}  // namespace tn::fuzz
