/*
 * Checks the Parquet code from two sides. One body reads arbitrary bytes under small limits and
 * compares the different ways of getting at a cell; the other builds a table from the bytes,
 * writes it, reads it back and compares every cell. A ParquetError is a normal result only in the
 * first, because a file that was just written must be readable.
 */
#include "parquet_fuzz_bodies.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "tn_data/parquet/parquet.h"

namespace tn::fuzz {

namespace {

// Ends the process instead of throwing, so the handler for ParquetError in parquetRead cannot
// swallow a failed check.
void require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "parquet fuzz invariant failed: %s\n", what);
    std::abort();
  }
}

// Small limits keep every input cheap; the reader must honour them.
const ParquetLimits kLimits{1u << 20, 4u << 20, 2'000'000, {}};

}  // namespace

void parquetRead(const uint8_t* data, size_t size) {
  try {
    PqTable t = readParquet(std::span<const uint8_t>(data, size), kLimits);
    require(t.rowCount() * t.columns().size() <= kLimits.maxValues, "value limit");
    for (size_t c = 0; c < t.columns().size(); ++c) {
      for (size_t r = 0; r < t.rowCount(); ++r) {
        PqValue v = t.value(r, c);
        require(std::holds_alternative<std::monostate>(v) == t.isNone(r, c), "none agrees");
        if (t.kind(c) == PqColumnKind::Double && !t.isNone(r, c)) {
          const double a = std::get<double>(v), b = t.number(r, c);
          // Compares the bits, since a NaN is not equal to itself and == would treat 0 and -0 as
          // the same.
          require(std::memcmp(&a, &b, 8) == 0, "number agrees");
        }
        if (t.kind(c) == PqColumnKind::Text && !t.isNone(r, c))
          require(std::get<std::string>(v) == t.text(r, c), "text agrees");
      }
    }
  } catch (const ParquetError&) {
  }
}

void parquetRoundTrip(const uint8_t* data, size_t size) {
  size_t pos = 0;
  // Once the bytes run out this yields zeros, so every input describes a complete table. Empty
  // input gives no columns and no rows.
  auto next = [&]() -> uint8_t { return pos < size ? data[pos++] : 0; };
  const size_t ncols = next() % 5;
  const size_t nrows = next() % 40;
  static const char* kinds[] = {"string", "double", "ts"};
  std::vector<std::string> names, ks;
  for (size_t c = 0; c < ncols; ++c) {
    // A third of the byte values give the name "dup", so tables with repeated column names are
    // written and read too.
    names.push_back(next() % 3 == 0 ? std::string("dup") : std::string("c").append(std::to_string(c)));
    ks.push_back(kinds[next() % 3]);
  }
  std::vector<std::vector<PqIn>> rows(nrows);
  for (auto& row : rows) {
    for (size_t c = 0; c < ncols; ++c) {
      if (ks[c] == "string") {
        std::string s;
        const size_t n = next() % 12;
        for (size_t i = 0; i < n; ++i) s += static_cast<char>(next());
        row.push_back(s);
      } else if (ks[c] == "double") {
        uint64_t bits = 0;
        // Eight bytes become any bit pattern of a double, including NaN, infinities and -0.
        for (int i = 0; i < 8; ++i) bits = bits << 8 | next();
        double d;
        std::memcpy(&d, &bits, 8);
        row.push_back(d);
      } else {
        int64_t us = 0;
        for (int i = 0; i < 6; ++i) us = us << 8 | next();
        // Six bytes give 0 to 2^48 - 1, and taking off 2^46 puts some times before 1970: all zero
        // bytes give about 814 days before it.
        row.push_back(Time(std::chrono::microseconds(us - (int64_t{1} << 46))));
      }
    }
  }
  std::vector<uint8_t> bytes = writeParquet(names, ks, rows);
  // Read with the default limits and outside any try block, so a ParquetError here ends the run as
  // a finding.
  PqTable t = readParquet(bytes);
  require(t.rowCount() == nrows && t.columns().size() == ncols, "shape");
  for (size_t c = 0; c < ncols; ++c) {
    for (size_t r = 0; r < nrows; ++r) {
      require(!t.isNone(r, c), "no none");
      if (ks[c] == "string") {
        // The expected value is what pq::stringCell makes of the input, not the raw bytes, so a
        // change made by that conversion is not reported as a difference.
        require(t.text(r, c) == pq::stringCell(rows[r][c]), "text");
      } else if (ks[c] == "double") {
        const double want = pq::doubleCell(rows[r][c]), got = t.number(r, c);
        // Any NaN may come back for a NaN; every other value must keep its exact bits, the sign of
        // zero included.
        require(std::isnan(want) ? std::isnan(got) : std::memcmp(&want, &got, 8) == 0, "double");
      } else {
        require(t.column(c).ticks[r] == pq::tsCell(rows[r][c]), "ts");
      }
    }
  }
}

}  // namespace tn::fuzz
