// Desk tables over JSON records: columns named by kind (text, code, number, badge), rows pointing into the
// section, and the sort state kept across rebuilds under the table's key.
#pragma once

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "fenwold_desk/desk_views.h"
#include "tn_core/json.h"
#include "tn_design_system/table.h"

namespace tn::fenwold {

using JRow = const Json*;

struct JCol {
  enum Kind { text, code, number, badge };
  QString title;
  Kind kind = text;
  std::function<std::string(const Json&)> cell = {};     // text cells
  std::function<TnSortKey(const Json&)> sort = {};       // default: the cell text
  std::function<QWidget*(const Json&)> widget = {};      // badge and custom cells
  QString tooltip = {};
  int flex = 1;
};

struct JTable {
  std::string key;  // the kept table's key
  std::vector<JCol> columns;
  std::vector<JRow> rows;
  QString emptyText = QStringLiteral("Nothing here yet.");
  double minWidth = 0;
  std::optional<int> limit = {};
  double rowHeight = 24;
};
QWidget* jsonTable(Kept& kept, JTable t);

// A table over the members of an object (name, value as an object), kept under key.
struct Member {
  std::string name;
  const Json* value;
};
struct MCol {
  QString title;
  bool numeric = true, mono = true;
  std::function<std::string(const Member&)> cell;
  std::function<TnSortKey(const Member&)> sort = {};
  int flex = 1;
};
QWidget* memberTable(Kept& kept, const std::string& key, std::vector<MCol> columns, const Json& object,
                     double minWidth = 0);
// The value of an object member as a statistics record (empty when not an object).
inline const Json& stat(const Member& m) { return obj(m.value); }

// The elements of a list under key; non-objects as empty records (they still make a row).
std::vector<JRow> rowsOf(const Json& section, std::string_view key);
// The first key present and not null.
const Json* firstOf(const Json& o, std::initializer_list<const char*> keys);
// The broker badge: "IBKR" (warn) for "ibkr", "Alpaca" for "alpaca", else the value as text (accent).
QWidget* brokerBadge(const Json* v);
// A numeric sort key (none when the value does not read as a number).
TnSortKey numKey(const Json* v);
// A text cell in a desk tone, right-aligned when numeric.
QWidget* tonedCell(const std::string& text, DeskTone tone, bool numeric, bool mono = true);

}  // namespace tn::fenwold
