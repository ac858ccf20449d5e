/*
 * Lays one chain out by strike and paints it as a single widget. The constructor pairs the call
 * row and the put row of each strike, sorts the strikes and fixes the size; the rows do not change
 * afterwards. paintEvent() works out which lines meet the exposed area and asks cellText() and
 * shaded() for each visible cell. chainBox() puts the table in a scroll area.
 */
#include "screens/console/greeks/chain_table.h"

#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <map>

#include "tn_core/format.h"
#include "tn_design_system/scroll_area.h"
#include "tn_design_system/tokens.h"

namespace tn::console {

namespace {
constexpr int kCell = 104, kStrike = 84, kRow = 24, kHead = 22;
}

ChainTable::ChainTable(ResultsTable rows, std::vector<GreekColumn> columns, std::string side, QWidget* parent)
    : QWidget(parent), rows_(std::move(rows)), columns_(std::move(columns)) {
  setObjectName("tnChainTable");
  // Calls come first when both sides show. A value other than "calls" or "puts" leaves both in.
  if (side != "puts") sides_.push_back(true);
  if (side != "calls") sides_.push_back(false);
  std::map<double, std::pair<long, long>> byStrike;
  std::vector<double> nanStrikes;
  for (std::size_t r = 0; r < rows_.rows.size(); ++r) {
    // A NaN key would break the map's ordering, so a row without a usable strike is filed under
    // infinity and turned back into NaN below. Strikes 100, NaN, 90 come out as 90, 100, NaN.
    const double k = num0(rows_, r, "K");
    // An existing slot is kept, so a put joins the call at its strike: call row 3 and put row 7 at
    // 100 give (3, 7).
    auto& slot = byStrike.try_emplace(std::isnan(k) ? INFINITY : k, std::make_pair(-1L, -1L)).first->second;
    (isCall(rows_, r) ? slot.first : slot.second) = static_cast<long>(r);  // the later row wins
  }
  for (const auto& [k, slot] : byStrike) {
    strikes_.push_back(std::isinf(k) ? NAN : k);
    at_.push_back(slot);
  }
  // The first row's spot stands for the whole chain. Without rows it is NaN.
  spot_ = rows_.rows.empty() ? NAN : num0(rows_, 0, "S");
  // Needs the sides, columns and strikes filled in above.
  setFixedSize(sizeHint());
  QStringList names;
  for (const GreekColumn& c : columns_) names << QString::fromStdString(c.label);
  setAccessibleName(names.join("|"));
}

QSize ChainTable::sizeHint() const {
  // Two sides of 5 columns and 40 strikes give 104 × 10 + 84 = 1124 wide and 44 + 24 × 40 = 1004
  // high.
  const int w = kCell * static_cast<int>(sides_.size() * columns_.size()) + kStrike;
  return {w, 2 * kHead + kRow * static_cast<int>(strikes_.size())};
}

bool ChainTable::shaded(std::size_t s, bool call) const {
  const double k = strikes_[s];
  // Strict on both sides: at spot 100 the 95 call and the 105 put are shaded, and strike 100 is
  // not. A NaN strike or spot compares false, so nothing is shaded.
  return call ? k < spot_ : k > spot_;
}

QString ChainTable::cellText(std::size_t s, bool call, std::size_t c) const {
  const long r = call ? at_[s].first : at_[s].second;
  // Must come before the cast below, which would turn -1 into a huge index.
  if (r < 0) return {};
  const std::string& key = columns_[c].key;
  const Json& v = rows_.value(static_cast<std::size_t>(r), key);
  if (key == "iv") return QString::fromStdString(tnPct(FmtValue(v), 2));
  if (key == "price" || key == "model_price") return QString::fromStdString(tnNum(FmtValue(v), 4));
  return QString::fromStdString(tnNum(FmtValue(v), 5));
}

void ChainTable::paintEvent(QPaintEvent* e) {
  const TnTokens& t = TnTokens::of(this);
  QPainter p(this);
  const QRect view = e->rect();
  const int ncol = static_cast<int>(columns_.size());
  auto sideX = [&](std::size_t i) {  // left of side i's first cell
    return i == 0 ? 0 : ncol * kCell + kStrike;
  };
  const QFont eyebrow = t.text(10.5, {.color = t.ink3, .w = 600}).font();
  const QFont head = t.text(10.5, {.color = t.ink3, .w = 500}).font();
  const QFont mono = t.mono(11.5).font();
  p.fillRect(QRect(0, 0, width(), 2 * kHead), t.hoverBg);
  // The strike column: after the first side when both are shown, else at the start of the only side's right.
  const int strikeX = sides_.size() == 2 ? ncol * kCell : (sides_.front() ? ncol * kCell : 0);
  auto cellX = [&](std::size_t side, int c) {
    if (sides_.size() == 2) return sideX(side) + c * kCell;
    return sides_.front() ? c * kCell : kStrike + c * kCell;
  };
  p.fillRect(QRect(strikeX, 0, kStrike, height()), t.hoverBg);
  p.setPen(t.ink3);
  for (std::size_t s = 0; s < sides_.size(); ++s) {
    p.setFont(eyebrow);
    const int x0 = cellX(s, 0);
    p.drawText(QRect(x0, 0, ncol * kCell, kHead), Qt::AlignCenter, sides_[s] ? "CALLS" : "PUTS");
    p.setFont(head);
    for (int c = 0; c < ncol; ++c) {
      const QRect r(cellX(s, c), kHead, kCell, kHead);
      if (!r.intersects(view)) continue;
      const QString label = QFontMetrics(head).elidedText(QString::fromStdString(columns_[c].label).toUpper(), Qt::ElideRight, kCell - 10);
      p.drawText(r.adjusted(4, 0, -6, 0), Qt::AlignRight | Qt::AlignVCenter, label);
    }
  }
  p.setFont(head);
  p.drawText(QRect(strikeX, kHead, kStrike, kHead), Qt::AlignCenter, "STRIKE");
  // An exposed top of 300 gives (300 - 44) / 24 = 10, the row that spans 284 to 307. Without
  // strikes the last row is -1 and the loop does not run.
  const int first = std::max(0, (view.top() - 2 * kHead) / kRow);
  const int last = std::min(static_cast<int>(strikes_.size()) - 1, (view.bottom() - 2 * kHead) / kRow);
  const int c0 = 0, c1 = ncol - 1;
  for (int s = first; s <= last; ++s) {
    const int y = 2 * kHead + s * kRow;
    for (std::size_t side = 0; side < sides_.size(); ++side) {
      for (int c = c0; c <= c1; ++c) {
        const QRect r(cellX(side, c), y, kCell, kRow);
        if (!r.intersects(view)) continue;
        if (shaded(static_cast<std::size_t>(s), sides_[side])) p.fillRect(r, t.itm());
        p.setFont(mono);
        p.setPen(t.ink);
        p.drawText(r.adjusted(4, 0, -8, 0), Qt::AlignRight | Qt::AlignVCenter,
                   cellText(static_cast<std::size_t>(s), sides_[side], static_cast<std::size_t>(c)));
      }
    }
    // Set again in each row, because the cells above switch the font.
    p.setFont(t.mono(11.5, {}, 1.45, 500).font());
    p.setPen(t.ink);
    p.drawText(QRect(strikeX, y, kStrike, kRow), Qt::AlignCenter, QString::fromStdString(tnNum(FmtValue(strikes_[s]), 2)));
    p.setPen(t.line);
    p.drawLine(0, y + kRow - 1, width(), y + kRow - 1);
  }
}

QWidget* chainBox(ChainTable* table) {
  auto* box = new QWidget;
  auto* l = new QVBoxLayout(box);
  l->setContentsMargins(1, 1, 1, 1);
  auto* scroll = new TnScrollArea;
  scroll->setWidget(table);
  scroll->setFrameShape(QFrame::NoFrame);
  // As high as the rows and the sideways scroll bar need, at most 620.
  scroll->setFixedHeight(std::min(620, table->sizeHint().height() + 18));
  l->addWidget(scroll);
  return box;
}

}  // namespace tn::console
