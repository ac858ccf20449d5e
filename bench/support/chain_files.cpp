/*
 * Builds a synthetic option chain, renders it as CSV text, puts that text on disk and loads files
 * back through the CSV and Parquet readers. Each writing step pulls on the one before:
 * ensureCanonicalCsv asks for the text, which is assembled by walking the chain. Chain and text
 * are function-local statics, so the first call pays for both and later calls reuse them. The load
 * functions read the whole file into memory before they parse it.
 */
#include "chain_files.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <stdexcept>

#include "tn_core/time.h"
#include "tn_data/parquet/parquet.h"
#include "tn_data/quotes_from_table.h"
#include "tn_data/synthetic_chain.h"

namespace tn::bench {

const std::vector<Quote>& benchChain() {
  static const std::vector<Quote> q = [] {
    ChainSpec s;
    s.valuation = *parseIso("2026-12-01T20:45:00Z");
    s.underlyings = {{"SPY", 600, 0.013, false, 0},
                     {"QQQ", 520, 0.006, false, 0},
                     {"IWM", 230, 0.012, false, 0},
                     {"SPX", 6000, 0.014, false, 0}};
    // Weekly expiries at 7, 14, ... 175 days; with a fixed valuation and seed the spec is the same
    // in every process.
    for (int d = 1; d <= 25; ++d) s.expiryDays.push_back(7 * d);
    s.strikes = 5000;
    s.seed = 1;
    return syntheticChain(s);
  }();
  return q;
}

std::string csvText(const std::vector<std::string>& header, std::vector<CellValue> (*row)(const Quote&)) {
  const auto& quotes = benchChain();
  std::string out;
  // Reserves 150 MiB up front, so that appending chunks does not keep reallocating and copying a
  // growing text.
  out.reserve(150u << 20);
  for (size_t i = 0; i < quotes.size(); i += 10000) {
    std::vector<std::vector<CellValue>> rows;
    for (size_t j = i; j < std::min(quotes.size(), i + 10000); ++j) rows.push_back(row(quotes[j]));
    std::string part = writeCsv(header, rows);
    // writeCsv puts the header on top of every chunk, so later chunks are cut after their first
    // newline. This relies on the header names holding no newline.
    out.append(i == 0 ? part : part.substr(part.find('\n') + 1));
  }
  return out;
}

const std::string& canonicalCsvText() {
  static const std::string text =
      csvText({"underlying", "expiry", "contract", "type", "style", "K", "S", "T", "r", "q", "price", "bid",
               "ask", "oi"},
              [](const Quote& q) {
                // The cells must stay in the order of the header list above. The lambda captures
                // nothing, because csvText takes a plain function pointer. Each quote must carry a
                // contract, bid, ask and oi, as they are dereferenced directly.
                return std::vector<CellValue>{q.underlying,
                                              q.expiry,
                                              q.contract->str(),
                                              std::string(q.call ? "call" : "put"),
                                              std::string("european"),
                                              q.strike,
                                              q.spot,
                                              q.T,
                                              q.r,
                                              q.q,
                                              q.price,
                                              *q.bid,
                                              *q.ask,
                                              *q.oi};
              });
  return text;
}

void ensureCanonicalCsv(const std::string& path) {
  const std::string& text = canonicalCsvText();
  std::error_code ec;
  // For a missing file file_size sets ec and returns the largest value, so the test fails and the
  // file is written.
  if (std::filesystem::file_size(path, ec) == text.size() && !ec) return;
  // The error is ignored here: a path without a parent reports one harmlessly, and a directory
  // that is truly absent makes the write below throw.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  // Writing beside the target and renaming at the end keeps a partly written file from appearing
  // under the final name.
  const std::string part = path + ".part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) throw std::runtime_error("cannot write " + part);
  }
  std::filesystem::rename(part, path);
}

std::string readWholeFile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) throw std::runtime_error("cannot open " + path);
  std::string bytes;
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (!ec) bytes.resize(static_cast<size_t>(size));
  const size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  // The file is already closed here, so throwing on a short read leaks no handle.
  if (got != bytes.size()) throw std::runtime_error("cannot read " + path);
  return bytes;
}

std::size_t loadCsvFile(const std::string& path) {
  LoadReport report;
  const std::vector<Quote> quotes = quotesFromCsv(readWholeFile(path), {}, &report);
  return quotes.size();
}

std::size_t readParquetFile(const std::string& path) {
  const std::string bytes = readWholeFile(path);
  // The span only views bytes, which is declared first and so outlives both the span and the
  // table.
  const PqTable t = readParquet(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  return t.rowCount();
}

}  // namespace tn::bench
