/*
 * Draws the console's small display controls, nearly all composed from TextLine, which paints one
 * line itself instead of using a label. Styles are passed as functions of the design tokens and
 * evaluated when a line is measured or painted, so a line follows the current tokens without being
 * rebuilt. The composite controls lay out such lines beside badges, dots and buttons through the
 * shared row helper. StatusChip and IdCell can also be refilled in place, and must then refresh
 * their text, tooltip and accessible name together.
 */
#include "controls.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "actions.h"
#include "app/controller.h"
#include "app/scope.h"
#include "controls.h"
#include "screens/console/common/console_text.h"
#include "screens/console/model/chip_tone.h"
#include "tn_core/modules.h"
#include "tn_design_system/badge.h"
#include "tn_design_system/boxes.h"
#include "tn_design_system/button.h"
#include "tn_design_system/copy_button.h"
#include "tn_design_system/icons.h"
#include "tn_design_system/shell.h"
#include "tn_design_system/tokens.h"

namespace tn::console {

// A number outside the enum matches no case and ends as neutral too.
TnTone toTnTone(int tone) {
  switch (static_cast<Tone>(tone)) {
    case Tone::ok:
      return TnTone::ok;
    case Tone::bad:
      return TnTone::bad;
    case Tone::accent:
      return TnTone::accent;
    case Tone::warn:
      return TnTone::warn;
    case Tone::neutral:
      break;
  }
  return TnTone::neutral;
}

namespace {
// Installs the layout on w, so w must not have one yet; callers that need margins set them
// afterwards.
QHBoxLayout* row(QWidget* w, int spacing) {
  auto* l = new QHBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(spacing);
  return l;
}
}  // namespace

// The body reads the members, not the parameters, which have been moved from by then.
TextLine::TextLine(QString text, TnStyleFn style, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), style_(std::move(style)) {
  setAccessibleName(text_);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // Rounded up so that a fractional line box, say 17.4, gets 18 pixels and is not clipped.
  setFixedHeight(static_cast<int>(std::ceil(tnLineBox(style_(TnTokens::of(this))).height)));
}

void TextLine::setText(QString text) {
  if (text == text_) return;
  text_ = std::move(text);
  // The width and elision caches are keyed by font and width, not by text, so a new text has to
  // reset both; -1 matches no real width.
  measuredWidth_ = elidedFor_ = -1;
  setAccessibleName(text_);
  updateGeometry();
  update();
}

QSize TextLine::sizeHint() const {
  const TnTextStyle s = style_(TnTokens::of(this));
  const QFont font = s.font();
  // Measured again only when the text was reset or the font changed.
  if (measuredWidth_ < 0 || font != measuredFont_) {
    // Measured with the font the line paints with, so a line given its hint is never cut.
    measuredWidth_ = static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(text_))) + 2;
    measuredFont_ = font;
  }
  return {measuredWidth_, height()};
}

// The small minimum lets a layout squeeze the line far below its text width; painting then cuts it
// with an ellipsis.
QSize TextLine::minimumSizeHint() const { return {16, height()}; }

void TextLine::paintEvent(QPaintEvent*) {
  const TnTextStyle s = style_(TnTokens::of(this));
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setFont(s.font());
  p.setPen(s.color);
  // Cutting is repeated only after a change of width, font or text, so plain repaints reuse the
  // stored string.
  if (elidedFor_ != width() || p.font() != elidedFont_) {
    elided_ = p.fontMetrics().elidedText(text_, Qt::ElideRight, width());
    elidedFor_ = width();
    elidedFont_ = p.font();
  }
  const QString& shown = elided_;
  // Plain text, never markup: drawText does not interpret tags.
  p.drawText(QRectF(0, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

// The state is worked out once for the given time; the chip does not age by itself and needs
// setJob to move on.
StatusChip::StatusChip(const Job& job, Time now, QWidget* parent) : QWidget(parent) {
  const JobState st = job.state(now);
  auto* l = row(this, 6);
  badge_ = new TnBadge({.text = q(st.label), .tone = toTnTone(static_cast<int>(chipTone(st.label)))});
  l->addWidget(badge_);
  detail_ = new TextLine(q(st.shortText), [](const TnTokens& t) { return t.small(); });
  l->addWidget(detail_, 1);
  // The detail line is created even when empty and merely hidden, so setJob can fill it later.
  detail_->setVisible(!st.shortText.empty());
  if (!st.shortText.empty()) setToolTip(q(st.longText));
  setAccessibleName(q(st.label));
}

void StatusChip::setJob(const Job& job, Time now) {
  const JobState st = job.state(now);
  badge_->setProps({.text = q(st.label), .tone = toTnTone(static_cast<int>(chipTone(st.label)))});
  detail_->setText(q(st.shortText));
  detail_->setVisible(!st.shortText.empty());
  // Cleared explicitly, since a reused chip may still carry the previous job's tooltip.
  setToolTip(st.shortText.empty() ? QString() : q(st.longText));
  setAccessibleName(q(st.label));
  updateGeometry();
}

// The label changes only what is displayed and announced: with id "abcdef" and label "abc…", the
// tooltip and the copy button still hold "abcdef".
IdCell::IdCell(QString id, std::optional<QString> label, bool accent, QString copyTip, QWidget* parent)
    : QWidget(parent) {
  auto* l = row(this, 4);
  text_ = new TextLine(label.value_or(id), [accent](const TnTokens& t) {
    return t.mono(11.5, accent ? t.accent : t.ink);
  });
  text_->setToolTip(id);
  l->addWidget(text_, 1);
  copy_ = new TnCopyButton({.text = id, .label = copyTip});
  copy_->setFixedSize(22, 22);
  l->addWidget(copy_);
  setAccessibleName(label.value_or(id));
}

// Omitting the label shows the id itself; a label from an earlier call is not kept.
void IdCell::setId(QString id, std::optional<QString> label) {
  text_->setText(label.value_or(id));
  text_->setToolTip(id);
  copy_->setText(id);
  setAccessibleName(label.value_or(id));
}

Dash::Dash(QString text, QWidget* parent)
    : TextLine(std::move(text), [](const TnTokens& t) { return t.text(12.5, {.color = t.ink3}); }, parent) {}

ModuleCell::ModuleCell(const Job& job, QWidget* parent) : QWidget(parent) {
  auto* l = row(this, 0);
  l->addWidget(new TextLine(q(tnModuleName(job.module())), [](const TnTokens& t) { return t.text(12); }));
  // Comparing optionals means a job without a source simply does not match.
  if (job.source() == std::optional<std::string>("sample"))
    l->addWidget(new TextLine(QStringLiteral(" · sample"), [](const TnTokens& t) { return t.text(12, {.color = t.ink3}); }));
  l->addStretch(1);
}

StatusRow::StatusRow(Props props, QWidget* parent) : QWidget(parent), last_(props.last) {
  auto* l = row(this, 10);
  l->setContentsMargins(0, 8, 0, 8);
  l->addWidget(new TnStatusDot(props.tone), 0, Qt::AlignTop);
  auto* col = new QWidget;
  auto* v = new QVBoxLayout(col);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(2);
  // Copied into locals so the style functions, which run long after the constructor, capture plain
  // flags and not props.
  const bool mt = props.monoTitle, md = props.monoDetail, mv = props.monoValue;
  v->addWidget(new TextLine(props.title, [mt](const TnTokens& t) { return mt ? t.mono(12) : t.text(13); }));
  if (!props.detail.isEmpty())
    v->addWidget(new TextLine(props.detail, [md](const TnTokens& t) {
      return md ? t.mono(11, t.ink3) : t.text(12, {.color = t.ink3});
    }));
  l->addWidget(col, 1);
  l->addWidget(new TextLine(props.value, [mv](const TnTokens& t) {
    return mv ? t.mono(11.5, t.ink2) : t.text(12.5, {.color = t.ink2});
  }));
  setAccessibleName(props.title);
}

void StatusRow::paintEvent(QPaintEvent*) {
  // The last row of a group draws no divider.
  if (last_) return;
  QPainter p(this);
  // Fills the bottom pixel row: in a row 40 high, the strip starts at y = 39.
  p.fillRect(QRectF(0, height() - 1, width(), 1), TnTokens::of(this).line);
}

DemoBanner::DemoBanner(QWidget* parent) : QWidget(parent) {
  setMinimumHeight(32);
  auto* l = row(this, 8);
  l->setContentsMargins(12, 6, 12, 6);
  l->addWidget(new TnStatusDot(TnTone::warn));
  l->addWidget(new TextLine(QStringLiteral("Demo firm. "), [](const TnTokens& t) { return t.text(12.5, {.w = 600}); }));
  l->addWidget(new TextLine(
                   QStringLiteral("Every number on this page comes from synthetic data. No market data is shown or stored."),
                   [](const TnTokens& t) { return t.text(12.5, {.color = t.ink2}); }),
               1);
  setAccessibleName(QStringLiteral("Demo firm."));
}

void DemoBanner::paintEvent(QPaintEvent*) {
  const TnTokens& t = TnTokens::of(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The half-pixel inset centres the one-pixel border on whole pixels, which keeps it sharp under
  // antialiasing and inside the widget.
  tnPaintBox(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, t.warnSoft(), t.line, 1);
}

EmptyJobs::EmptyJobs(QWidget* parent) : QWidget(parent) {
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 24, 0, 24);
  v->setSpacing(6);
  auto* title = new TextLine(QStringLiteral("No jobs in the last 7 days"), [](const TnTokens& t) { return t.text(13, {.w = 500}); });
  v->addWidget(title, 0, Qt::AlignHCenter);
  v->addWidget(new TextLine(QStringLiteral("Upload a file, connect an S3 bucket, or run the synthetic sample (10,000 "
                                           "options) to see a job here."),
                            [](const TnTokens& t) { return t.text(12, {.color = t.ink3}); }),
               0, Qt::AlignHCenter);
  auto* buttons = new QWidget;
  auto* b = row(buttons, 8);
  // The buttons are descendants of this widget, so the pointer stays valid for as long as they can
  // be clicked.
  QWidget* self = this;
  b->addWidget(new TnButton({.label = QStringLiteral("Run a sample"), .onPressed = [self] { runSample(self); },
                             .icon = TnIcons::play, .small = true}));
  // The scope is looked up on the click, not here, because the widget may not yet sit under a
  // controller while it is being constructed.
  b->addWidget(new TnButton({.label = QStringLiteral("Connect data"),
                             .onPressed = [self] { app::AppScope::read(self).go("data"); },
                             .kind = TnButtonKind::ghost, .small = true}));
  v->addWidget(buttons, 0, Qt::AlignHCenter);
}

}  // namespace tn::console
