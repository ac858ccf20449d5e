/*
 * Builds a column of rows, each with a fixed-width key on the left and either a caller's widget or
 * selectable text on the right. All of it is set up once in the constructor; the rows themselves
 * only paint the line that parts them from the next one.
 */
#include "tn_design_system/key_values.h"

#include <QHBoxLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>
#include <utility>
#include <variant>
#include <vector>

#include "text_widgets.h"
#include "tn_design_system/tokens.h"

using tn::detail::styledLabel;
using tn::detail::TextLine;

// ---- key values
// ------------------------------------------------------------------------------------------------

namespace {
class KvRow : public QWidget {
 public:
  KvRow(QWidget* parent, bool line) : QWidget(parent), line_(line) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!line_) return;
    QPainter p(this);
    p.fillRect(QRectF(0, height() - 1, width(), 1), TnTokens::of(this).line);
  }

 private:
  bool line_;
};
}  // namespace

TnKeyValues::TnKeyValues(std::vector<std::pair<QString, TnKeyValue>> items, QWidget* parent)
    : QWidget(parent) {
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  for (size_t i = 0; i < items.size(); ++i) {
    auto* row = new KvRow(this, i + 1 < items.size());
    row->setMinimumHeight(26);
    auto* rl = new QHBoxLayout(row);
    // Every row but the last gets 1 px more at the bottom, the pixel where KvRow paints its line,
    // so the content never covers it. Both tests of i + 1 must agree.
    rl->setContentsMargins(0, 5, 0, 5 + (i + 1 < items.size() ? 1 : 0));
    rl->setSpacing(0);
    auto* key =
        new TextLine(row, items[i].first, [](const TnTokens& k) { return k.text(12, {.color = k.ink3}); });
    key->setFixedWidth(150);
    rl->addWidget(key, 0, Qt::AlignTop);
    const TnKeyValue& v = items[i].second;
    // A null widget pointer falls through to the text branch and shows the dash, since it holds no
    // QString either. A real widget becomes a child of the row through the layout.
    if (auto* w = std::get_if<QWidget*>(&v); w != nullptr && *w != nullptr) {
      rl->addWidget(*w, 1, Qt::AlignLeft | Qt::AlignVCenter);
    } else {
      const QString text =
          std::holds_alternative<QString>(v) ? std::get<QString>(v) : QStringLiteral("\u2014");
      auto* label = styledLabel(
          row, text, [](const TnTokens& k) { return k.text(12, {.color = k.ink}); }, true);
      label->setTextInteractionFlags(Qt::TextSelectableByMouse);
      rl->addWidget(label, 1, Qt::AlignTop);
    }
    l->addWidget(row);
  }
}
