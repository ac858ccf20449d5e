/*
 * Turns a list of quote rows into a scrolling column of fixed-height label and value lines, with
 * up to two notes beneath. All widgets are built once in the constructor, so new statistics need a
 * new pane. A row looks up its colours when it paints, so a later repaint uses the tokens of that
 * moment. Both notes need at least one row; an empty list leaves a bare pane.
 */
#include "quote_pane.h"

#include <QPainter>
#include <QVBoxLayout>

#include "desktop/app/desk_kit.h"
#include "tn_design_system/scroll_area.h"
#include "tn_design_system/tokens.h"

namespace tn::workspace {

namespace {

class RowView : public QWidget {
 public:
  explicit RowView(QuoteRow r) : r_(std::move(r)) {
    setFixedHeight(22);
    setAccessibleName(QString::fromStdString(r_.label + ": " + r_.value));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const TnTokens& t = TnTokens::of(this);
    QColor c = t.ink;
    switch (r_.tone) {
      case QuoteTone::ok: c = t.ok; break;
      case QuoteTone::bad: c = t.bad; break;
      case QuoteTone::warn: c = t.warn; break;
      case QuoteTone::accent: c = t.accent; break;
      case QuoteTone::ink: break;
    }
    tnDrawText(p, t.text(11.5, {.color = t.ink3}), QRectF(10, 0, width() / 2.0, 22), QString::fromStdString(r_.label));
    // The value's box ends 10 pixels from the right edge: at width 300 it runs from 140 to 290. It
    // overlaps the label's box, 10 to 160, by 20 pixels.
    tnDrawText(p, t.mono(11.5, c), QRectF(width() / 2.0 - 10, 0, width() / 2.0, 22), QString::fromStdString(r_.value),
               Qt::AlignRight | Qt::AlignVCenter);
    // Pixel 21 is the last of the fixed 22, so the rule closes the row.
    p.fillRect(QRectF(10, 21, width() - 20, 1), TnTokens::alpha(t.line, t.line.alphaF() * 0.6));
  }

 private:
  QuoteRow r_;
};

}  // namespace

QuotePane::QuotePane(std::vector<QuoteRow> rows, bool synthetic, std::optional<std::string> noBarsFor,
                     QWidget* parent)
    : QWidget(parent), rows_(std::move(rows)) {
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new TnScrollArea;
  auto* box = new QWidget;
  auto* bl = new QVBoxLayout(box);
  bl->setContentsMargins(0, 4, 0, 6);
  bl->setSpacing(0);
  for (const QuoteRow& r : rows_) bl->addWidget(new RowView(r));
  auto addNote = [&](const QString& text, const char* name) {
    auto* note = new desk::Label(text, [](const TnTokens& t) { return t.text(10.5, {.color = t.ink3}); });
    note->setObjectName(QString::fromLatin1(name));
    auto* nb = new QWidget;
    auto* nl = new QVBoxLayout(nb);
    nl->setContentsMargins(10, 6, 10, 0);
    nl->addWidget(note);
    bl->addWidget(nb);
  };
  if (synthetic && !rows_.empty())
    addNote(QStringLiteral("Synthetic sample: bars and open interest are seeded, not market data."),
            "tnSyntheticNote");
  if (noBarsFor && !rows_.empty())
    addNote("No daily bars were loaded for " + QString::fromStdString(*noBarsFor) +
                ": its change, HV and range need them. Open bars\u2026 in the chart pane reads a bars file.",
            "tnNoBarsNote");
  // Takes the spare height, so a short list stays packed at the top.
  bl->addStretch(1);
  scroll->setContent(box);
  l->addWidget(scroll);
}

}  // namespace tn::workspace
