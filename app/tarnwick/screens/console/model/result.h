// A hosted answer as the console draws it: figures, charts, tables and notes, plus the table the CSV export
// writes and its file stem. Plain data without widgets, so renderers stay pure and fuzzable.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "tn_core/json.h"

namespace tn::console {

enum class BlockTone { neutral, accent, ok, warn, bad };

struct XYPoint {
  double x, y;
  bool operator==(const XYPoint&) const = default;
};
struct XYSeries {
  std::string name;
  std::vector<XYPoint> points;
  bool dots = false;
  bool line = true;
};
struct StatsBlock {
  std::vector<std::pair<std::string, std::string>> items;  // values already formatted
};
struct ChartBlock {
  std::vector<XYSeries> series;
  std::string xLabel, title;
  bool percentY = false;
  std::function<std::optional<std::string>(double)> xFormat;
  double height = 230;
};
// Rows are positional: one value per column, null for a missing value.
struct TableBlock {
  std::vector<std::string> columns;
  std::vector<std::vector<Json>> rows;
  std::optional<std::string> title;
  int limit = 500;
};
struct NoteBlock {
  std::string text;
  BlockTone tone = BlockTone::neutral;
};
using Block = std::variant<StatsBlock, ChartBlock, TableBlock, NoteBlock>;

struct Result {
  std::vector<Block> blocks;
  TableBlock table;  // what the CSV export writes
  std::string stem;  // the file is "tarnwick-" + stem + ".csv"
};

}  // namespace tn::console
