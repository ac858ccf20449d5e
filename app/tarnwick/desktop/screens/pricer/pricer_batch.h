// The pricer's batch: a pasted CSV of contracts split into a European and an American group (one engine
// call each), and the engine's answers merged back into the rows in input order. No widgets.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tn_data/parquet/writer.h"
#include "tn_engine/records.h"

namespace tn::desk {

struct PricerBatch {
  std::vector<std::string> header;              // the input header, trimmed
  std::vector<std::vector<std::string>> rows;   // the input rows, cut to the header's length
  std::vector<std::size_t> european, american;  // row indices of each group, in row order
  OptionColumns europeanColumns, americanColumns;

  // Type and style are read from the columns the chain loader reads them from (type, right, … and style,
  // exercise, …) with the loader's words; a row whose word is unknown, or whose type is empty, is refused.
  // Throws std::runtime_error: "missing column <name>", or a sentence that names the row and the column
  // (a cell that is not a finite number, a missing cell, an unknown type or style).
  static PricerBatch parse(std::string text);

  struct Table {
    std::vector<std::string> header;
    std::vector<std::vector<PqIn>> rows;
  };
  // The input header then the result names (European first, first seen); per row its input cells as texts
  // and its values (none where its group's answer lacks the name).
  Table merge(const NamedSeries* europeanAnswer, const NamedSeries* americanAnswer) const;
};

inline constexpr const char* kPricerSample =
    "S,K,T,r,q,sigma,type,style\n"
    "100,90,0.25,0.04,0.01,0.24,C,european\n"
    "100,100,0.25,0.04,0.01,0.22,C,european\n"
    "100,110,0.25,0.04,0.01,0.21,C,european\n"
    "100,90,0.25,0.04,0.01,0.24,P,american\n"
    "100,100,0.25,0.04,0.01,0.22,P,american\n"
    "100,110,0.25,0.04,0.01,0.21,P,american\n";

}  // namespace tn::desk
