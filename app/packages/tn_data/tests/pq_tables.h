// Tables shared by the Parquet tests and the interop tool: the quote recording and tables of every kind.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "tn_data/parquet/writer.h"

namespace tn::testing {

struct PqSource {
  std::vector<std::string> columns, kinds;
  std::vector<std::vector<PqIn>> rows;
};

inline Time microsTime(int64_t us) {
  return Time(std::chrono::microseconds(us));
}

// The recorder's 16 columns plus `series` computed series, for n quotes.
inline PqSource recordingTable(size_t n, size_t series = 3) {
  PqSource t;
  t.columns = {"ts",  "underlying", "expiry", "contract", "strike", "right", "style",  "bid",
               "ask", "mid",        "spot",   "T",        "r",      "q",     "source", "oi"};
  t.kinds = {"ts",     "string", "string", "string", "double", "string", "string", "double",
             "double", "double", "double", "double", "double", "double", "string", "double"};
  static const char* names[] = {"delta", "gamma", "iv", "model_price", "vega"};
  for (size_t s = 0; s < series; ++s) {
    t.columns.push_back(names[s % 5] + (s >= 5 ? std::to_string(s) : std::string()));
    t.kinds.push_back("double");
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const char* unders[] = {"SPY", "QQQ", "Ünïcødé €", "日本株"};
  for (size_t i = 0; i < n; ++i) {
    const double strike = 400 + static_cast<double>(i % 50) * 5;
    const bool call = i % 2 == 0;
    const std::string u = unders[i % 4];
    const std::string expiry = i % 17 == 0 ? "" : "2026-0" + std::to_string(1 + i % 9) + "-16";
    std::vector<PqIn> r;
    // Quotes without a timestamp carry the write time, as the recorder sets it.
    r.push_back(microsTime(1'767'225'600'000'000LL + static_cast<int64_t>(i) * 1'000'123LL));
    r.push_back(u);
    r.push_back(expiry);
    r.push_back(i % 23 == 0 ? std::string()
                            : u + " " + expiry + (call ? " C " : " P ") + std::to_string(strike));
    r.push_back(strike);
    r.push_back(std::string(call ? "C" : "P"));
    r.push_back(std::string(i % 3 ? "american" : "european"));
    r.push_back(i % 11 == 0 ? nan : 1.25 + static_cast<double>(i) * 0.01);
    r.push_back(i % 13 == 0 ? nan : 1.35 + static_cast<double>(i) * 0.01);
    r.push_back(1.3 + static_cast<double>(i) * 0.01);
    r.push_back(601.17);
    r.push_back(0.1 + static_cast<double>(i % 7) / 365.0);
    r.push_back(0.043);
    r.push_back(0.012);
    r.push_back(std::string(i % 5 ? "alpaca: Alpaca indicative, about 15 min delayed" : "file"));
    r.push_back(i % 7 == 0 ? nan : static_cast<double>(i * 10));
    for (size_t s = 0; s < series; ++s) r.push_back(std::sin(static_cast<double>(i + s)) * 0.5);
    t.rows.push_back(std::move(r));
  }
  return t;
}

// One column of each kind fed with every kind of value.
inline PqSource allKindsTable() {
  PqSource t;
  t.columns = {"s", "d", "ts"};
  t.kinds = {"string", "double", "ts"};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Time t0 = microsTime(1'700'000'000'123'456LL);
  t.rows = {
      {std::monostate{}, std::monostate{}, std::monostate{}},
      {600.0, 1.5, t0},
      {int64_t{-42}, int64_t{123456789}, std::string("2024-02-29T12:34:56.789012Z")},
      {true, std::string("1.5e3"), 1'700'000'000'123.0},
      {std::string("=SUM(A1)"), std::string("abc"), int64_t{1'700'000'000'000}},
      {std::string("bad \xff\xfe utf8"), true, std::string("not a time")},
      {t0, nan, std::string("1969-07-20T20:17:40Z")},
      {0.1, -inf, microsTime(-1)},
      {std::string(""), inf, microsTime(253'402'300'799'999'999LL)},
      {nan, -0.0, std::string("2024-01-02")},
  };
  return t;
}

// A string column larger than 1 MiB (several pages) and a double column.
inline PqSource multiPageTable() {
  PqSource t;
  t.columns = {"text", "x"};
  t.kinds = {"string", "double"};
  for (size_t i = 0; i < 3000; ++i)
    t.rows.push_back({std::string(500 + i % 700, static_cast<char>('a' + i % 26)) + std::to_string(i),
                      static_cast<double>(i) / 7});
  return t;
}

// One text of every kind a workbook cell must give back unchanged: XML's special characters, every line end,
// blanks at the ends, the workbook's own escape written literally, the controls XML cannot carry, the
// non-characters, text beyond ASCII and beyond the basic plane, and the longest text a cell holds.
inline std::vector<std::string> workbookStringClasses() {
  static const char kControls[] = "controls \x01\x08\x0b\x0c\x1f and NUL \0 end";
  return {"plain",
          "a&b<c>d\"e'f ]]>",
          "T\rx",
          "line\nbreak",
          "crlf\r\nend",
          "\r",
          "\n\n",
          "tab\there",
          "  leading",
          "trailing  ",
          "   ",
          "_x0041_ and _x00e9_ written as they are",
          "_x005F_",
          std::string(kControls, sizeof kControls - 1),
          "non-characters \xEF\xBF\xBE \xEF\xBF\xBF",
          "replacement \xEF\xBF\xBD kept",
          "\xC3\xA9t\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 \xE2\x82\xAC",
          "astral \xF0\x9F\x98\x80 \xF0\x9D\x84\x9E",
          "=SUM(A1)",
          std::string(32767, 'w')};
}

}  // namespace tn::testing
