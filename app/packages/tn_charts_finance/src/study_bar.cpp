/*
 * Builds a wrapping row with an Indicators button, one chip per study and an optional closing
 * note, and the texts that tell how exact a study's values are. The constructor does all the work
 * once: each chip nests a hover area holding label and badge, followed by a remove button. A
 * failed study changes the chip's border, tooltip and badge together, since all of them test its
 * error. The click handlers keep the raw TnStudy pointers, so the studies must live as long as the
 * bar can be clicked.
 */
#include "tn_charts_finance/study_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "tn_design_system/badge.h"
#include "tn_design_system/button.h"
#include "tn_design_system/hover.h"
#include "tn_design_system/icons.h"
#include "tn_design_system/tokens.h"
#include "tn_design_system/wrap_layout.h"

namespace tn {

namespace {

// The chip's frame: surface with a 1-px border, bad when the study failed.
class StudyChip : public QWidget {
 public:
  StudyChip(bool failed, QWidget* parent) : QWidget(parent), failed_(failed) { setFixedHeight(24); }

 protected:
  void paintEvent(QPaintEvent*) override {
    const TnTokens& t = TnTokens::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(failed_ ? t.bad : t.line, 1));
    p.setBrush(t.surface);
    // A 1-px pen is centred on its path, so the half-pixel inset puts the stroke on whole pixels:
    // at 24 px high the outline runs from 0.5 to 23.5 and covers rows 0 and 23.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
  }

 private:
  bool failed_;
};

}  // namespace

QString exactnessTooltip(TaExactness e) {
  switch (e) {
    case TaExactness::doubleDouble: return QStringLiteral("The exact value, rounded once to float64.");
    case TaExactness::rounded: return QStringLiteral("The exact value, as the nearest float64.");
    case TaExactness::integer: return QStringLiteral("Exact values (whole numbers and exact comparisons).");
  }
  return {};
}

// The error is tested first, so a failed study does not read as exact. The rounded and integer
// kinds share one short text; exactnessTooltip tells them apart.
QString studyBadgeText(const TnStudy& s) {
  if (s.error()) return QStringLiteral("Error");
  return s.function().exactness == TaExactness::doubleDouble ? QStringLiteral("Exact to rounding")
                                                             : QStringLiteral("Exact");
}

TnStudyBar::TnStudyBar(Props props, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("tnStudyBar"));
  auto* wrap = new TnWrap(this, 6, 6, TnWrap::RunAlign::center);
  auto* add = new TnButton({.label = QStringLiteral("Indicators"),
                            .onPressed = props.onAdd,
                            .icon = TnIcons::plus,
                            .kind = TnButtonKind::secondary},
                           this);
  wrap->addWidget(add);
  // Looked up once: the fonts and the note's colour stay as built, while the hover builder looks
  // the tokens up again on each call.
  const TnTokens& t = TnTokens::of(this);
  for (TnStudy* s : props.studies) {
    const QString label = QString::fromStdString(studyLabel(s->function(), s->params()));
    auto* chip = new StudyChip(s->error().has_value(), this);
    chip->setAccessibleName(label);
    auto* row = new QHBoxLayout(chip);
    row->setContentsMargins(8, 0, 2, 0);
    row->setSpacing(2);
    const QString tip = s->error() ? QString::fromStdString(*s->error()) : exactnessTooltip(s->function().exactness);
    // Copied because the handler outlives this constructor. An empty callback is passed on as an
    // empty function; wrapped in a lambda, it would throw on the tap.
    auto onPick = props.onPick;
    // The label is made after the hover area it colours.
    auto holder = std::make_shared<QLabel*>(nullptr);
    auto* hover = new TnHover({.builder =
                                   [holder](TnHover& self, bool, bool) {
                                     // Null until the label below is stored in the holder; a
                                     // builder call before that has nothing to colour.
                                     QLabel* text = *holder;
                                     if (text == nullptr) return;
                                     const TnTokens& tk = TnTokens::of(&self);
                                     QPalette pal = text->palette();
                                     pal.setColor(QPalette::WindowText, self.h() ? tk.accent : tk.ink);
                                     text->setPalette(pal);
                                   },
                               .onTap = onPick ? std::function<void()>([onPick, s] { onPick(*s); })
                                               : std::function<void()>(),
                               .tooltip = tip},
                              chip);
    auto* inner = new QHBoxLayout(hover);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(6);
    auto* text = new QLabel(label, hover);
    *holder = text;
    text->setObjectName(QStringLiteral("tnStudyChipLabel"));
    text->setFont(t.mono(11.5).font());
    // Mouse events pass through the label to the hover area, which holds the tap handler and the
    // tooltip; the badge needs the same.
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    inner->addWidget(text);
    auto* badge = new TnBadge({.text = studyBadgeText(*s), .tone = s->error() ? TnTone::bad : TnTone::ok}, hover);
    badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    inner->addWidget(badge);
    row->addWidget(hover);
    auto onRemove = props.onRemove;
    row->addWidget(new TnIconButton({.icon = TnIcons::close,
                                     .tooltip = QStringLiteral("Remove ") + label,
                                     .onPressed = onRemove ? std::function<void()>([onRemove, s] { onRemove(*s); })
                                                           : std::function<void()>(),
                                     .size = 20},
                                    chip));
    wrap->addWidget(chip);
  }
  if (props.note) {
    auto* note = new QLabel(*props.note, this);
    note->setObjectName(QStringLiteral("tnStudyBarNote"));
    note->setFont(t.small().font());
    QPalette pal = note->palette();
    pal.setColor(QPalette::WindowText, t.ink3);
    note->setPalette(pal);
    wrap->addWidget(note);
  }
}

}  // namespace tn
