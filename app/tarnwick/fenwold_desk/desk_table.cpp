/*
 * Turns JSON into tables whose rows are pointers into that JSON, with small helpers for cells and
 * sort keys. The column descriptions become TnColumn callbacks, and the table itself comes from
 * Kept under its key and gets new props on each call. As nothing is copied from the rows, the JSON
 * must outlive the table's use of them and stay unchanged meanwhile.
 */
#include "fenwold_desk/desk_table.h"

#include "tn_design_system/badge.h"
#include "tn_design_system/tokens.h"

namespace tn::fenwold {

std::vector<JRow> rowsOf(const Json& section, std::string_view key) {
  std::vector<JRow> out;
  // An entry that is not an object is replaced by the shared empty one, so the column callbacks
  // can dereference each row without a null check.
  for (const Json& r : jList(section, key)) out.push_back(r.is_object() ? &r : &emptyJsonObject());
  return out;
}

// A key that holds JSON null counts as absent: for {"a": null, "b": 2} and the keys a, b the
// result points to 2.
const Json* firstOf(const Json& o, std::initializer_list<const char*> keys) {
  for (const char* k : keys)
    if (const Json* v = jFind(o, k); v && !v->is_null()) return v;
  return nullptr;
}

QWidget* brokerBadge(const Json* v) {
  const std::string b = deskText(v);
  // An unknown broker shows its own name, in the same accent tone as Alpaca.
  const QString text = b == "ibkr" ? QStringLiteral("IBKR") : b == "alpaca" ? QStringLiteral("Alpaca") : qs(b);
  auto* badge = new TnBadge({.text = text, .tone = b == "ibkr" ? TnTone::warn : TnTone::accent});
  badge->setAccessibleName(text);
  return badge;
}

TnSortKey numKey(const Json* v) {
  if (auto x = num(v)) return *x;
  return {};
}

QWidget* tonedCell(const std::string& text, DeskTone tone, bool numeric, bool mono) {
  return new Line(qs(text), [tone, mono](const TnTokens& t) {
    return mono ? t.mono(12, toneColor(t, tone)) : t.text(12, {.color = toneColor(t, tone).value_or(t.ink)});
  }, numeric ? Qt::AlignRight : Qt::AlignLeft);
}

QWidget* jsonTable(Kept& kept, JTable t) {
  std::vector<TnColumn<JRow>> cols;
  for (JCol& c : t.columns) {
    TnColumn<JRow> col{.title = c.title, .numeric = c.kind == JCol::number,
                       .mono = c.kind == JCol::code || c.kind == JCol::number, .flex = c.flex};
    if (!c.tooltip.isEmpty()) col.tooltip = c.tooltip;
    // A widget callback takes precedence over a text one. The callbacks are copied because the
    // table keeps them after the local columns are gone.
    if (c.widget) {
      auto w = c.widget;
      col.cell = [w](const JRow& r) { return w(*r); };
    } else if (c.cell) {
      auto f = c.cell;
      col.text = [f](const JRow& r) { return qs(f(*r)); };
    }
    if (c.sort) {
      auto s = c.sort;
      col.sortKey = [s](const JRow& r) { return s(*r); };
    }
    cols.push_back(std::move(col));
  }
  // The factory makes an empty table; setProps below fills it, whether new or kept.
  auto* table = kept.use<TnTable<JRow>>(t.key, [] { return new TnTable<JRow>({}); });
  table->setObjectName(qs(t.key));
  table->setProps({.columns = std::move(cols), .rows = std::move(t.rows), .emptyText = t.emptyText,
                   .minWidth = t.minWidth, .limit = t.limit, .rowHeight = t.rowHeight});
  return table;
}

QWidget* memberTable(Kept& kept, const std::string& key, std::vector<MCol> columns, const Json& object,
                     double minWidth) {
  std::vector<Member> rows;
  // One row per member of the object; anything but an object gives a table without rows.
  if (object.is_object())
    for (auto it = object.begin(); it != object.end(); ++it) rows.push_back({it.key(), &it.value()});
  std::vector<TnColumn<Member>> cols;
  for (MCol& c : columns) {
    TnColumn<Member> col{.title = c.title, .numeric = c.numeric, .mono = c.mono, .flex = c.flex};
    auto f = c.cell;
    col.text = [f](const Member& m) { return qs(f(m)); };
    if (c.sort) col.sortKey = c.sort;
    cols.push_back(std::move(col));
  }
  auto* table = kept.use<TnTable<Member>>(key, [] { return new TnTable<Member>({}); });
  table->setObjectName(qs(key));
  table->setProps({.columns = std::move(cols), .rows = std::move(rows), .minWidth = minWidth});
  return table;
}

}  // namespace tn::fenwold
