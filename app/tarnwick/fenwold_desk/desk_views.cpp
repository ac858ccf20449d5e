#include "fenwold_desk/desk_views.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QStyleOption>
#include <QTextLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>

#include "app/stacks.h"
#include "tn_design_system/badge.h"
#include "tn_design_system/panel.h"
#include "tn_design_system/placeholders.h"
#include "tn_design_system/tokens.h"

namespace tn::fenwold {

Para::Para(const QString& text, TnStyleFn style, QWidget* parent) : QLabel(parent), style_(std::move(style)) {
  setTextFormat(Qt::PlainText);
  setWordWrap(true);
  setText(text);
  applyStyle();
}

void Para::changeEvent(QEvent* e) {
  if (e->type() == QEvent::ParentChange || e->type() == QEvent::PaletteChange) applyStyle();
  if (e->type() == QEvent::FontChange || e->type() == QEvent::ContentsRectChange) fit_ = nullptr;
  QLabel::changeEvent(e);
}

namespace {
// Measures by text, font and form; cleared whole when it grows past its bound (the generation tells
// paragraphs that their entry is gone).
struct ParaFits {
  std::unordered_map<QString, ParaFit> byKey;
  unsigned generation = 1;
};
ParaFits& paraFits() {
  static ParaFits fits;
  return fits;
}
}  // namespace

ParaFit& Para::fit() const {
  ParaFits& all = paraFits();
  const qint64 form = (qint64(textInteractionFlags()) << 32) | qint64(alignment());
  if (fit_ && fitGeneration_ == all.generation && fitForm_ == form && text() == fitText_) return *fit_;
  if (all.byKey.size() >= 20000) {
    all.byKey.clear();
    ++all.generation;
  }
  fitText_ = text();
  fitForm_ = form;
  const QMargins m = contentsMargins();
  const QString key = fitText_ + QChar(0x1f) + font().key() + QChar(0x1f) +
                      QString::number(int(alignment())) + ',' + QString::number(int(textInteractionFlags())) + ',' +
                      QString::number(wordWrap()) + ',' + QString::number(margin()) + ',' + QString::number(indent()) + ',' +
                      QString::number(m.left()) + ',' + QString::number(m.top()) + ',' + QString::number(m.right()) + ',' +
                      QString::number(m.bottom()) + ',' + QString::number(logicalDpiY());
  fit_ = &all.byKey[key];
  fitGeneration_ = all.generation;
  return *fit_;
}

int Para::heightForWidth(int width) const {
  ParaFit& f = fit();
  if (auto h = f.heights.find(width)) return *h;
  return f.heights.put(width, QLabel::heightForWidth(width));
}

QSize Para::sizeHint() const {
  ParaFit& f = fit();
  if (!f.hint) f.hint = QLabel::sizeHint();
  return *f.hint;
}

QSize Para::minimumSizeHint() const {
  ParaFit& f = fit();
  if (!f.minimumHint) f.minimumHint = QLabel::minimumSizeHint();
  return *f.minimumHint;
}



void Para::applyStyle() {
  const TnTextStyle s = style_(TnTokens::of(this));
  if (font() != s.font()) setFont(s.font());
  QPalette p = palette();
  if (p.color(QPalette::WindowText) != s.color) {
    p.setColor(QPalette::WindowText, s.color);
    setPalette(p);
  }
}

Line::Line(const QString& text, TnStyleFn style, Qt::Alignment align, QWidget* parent)
    : QWidget(parent), text_(text), style_(std::move(style)), align_(align) {
  setAccessibleName(text);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

namespace {
// What a one-line text measures and how it is cut, by font and text: tables show the same texts rebuild after
// rebuild, and measuring or cutting a text shapes it again. Cleared whole past its bound.
struct LineFit {
  double advance = -1;
  std::vector<std::pair<int, QString>> cuts;  // width, shown text
};
LineFit& lineFit(const QFont& font, const QString& text) {
  static std::unordered_map<QString, LineFit> fits;
  if (fits.size() >= 20000) fits.clear();
  return fits[font.key() + QChar(0x1f) + text];
}
}  // namespace

QSize Line::sizeHint() const {
  if (hint_.isValid()) return hint_;
  const TnTextStyle s = style_(TnTokens::of(this));
  const QFont font = s.font();
  LineFit& fit = lineFit(font, text_);
  if (fit.advance < 0) fit.advance = QFontMetricsF(font).horizontalAdvance(text_);
  hint_ = {static_cast<int>(std::ceil(fit.advance)) + 2, static_cast<int>(std::ceil(s.size * s.height))};
  return hint_;
}

QSize Line::minimumSizeHint() const { return {0, sizeHint().height()}; }

void Line::paintEvent(QPaintEvent*) {
  const TnTextStyle s = style_(TnTokens::of(this));
  const QFont font = s.font();
  QPainter p(this);
  p.setFont(font);
  p.setPen(s.color);
  if (shownWidth_ != width()) {
    LineFit& fit = lineFit(font, text_);
    auto it = std::find_if(fit.cuts.begin(), fit.cuts.end(), [&](const auto& c) { return c.first == width(); });
    if (it != fit.cuts.end()) {
      shown_ = it->second;
    } else {
      shown_ = QFontMetricsF(font).elidedText(text_, Qt::ElideRight, width());
      if (fit.cuts.size() >= 8) fit.cuts.erase(fit.cuts.begin());
      fit.cuts.emplace_back(width(), shown_);
    }
    shownWidth_ = width();
  }
  drawLine(p, rect(), align_, shown_);
}

namespace {
// A text laid out once per font, text and line width, as the painter's own text drawing lays it out for a box
// (one line with its trailing spaces when not wrapped; each line a leading below the last, ceiled), so that
// drawing it again does not shape it again. Cleared whole past its bound.
constexpr double kNoWrap = 0x01000000;
QTextLayout& laidText(const QFont& font, const QString& text, double lineWidth) {
  static std::unordered_map<QString, std::unique_ptr<QTextLayout>> laid;
  if (laid.size() >= 4096) laid.clear();
  auto& slot = laid[font.key() + QChar(0x1f) + QString::number(lineWidth) + QChar(0x1f) + text];
  if (!slot) {
    slot = std::make_unique<QTextLayout>(text, font);
    slot->setCacheEnabled(true);
    QTextOption opt;
    if (lineWidth == kNoWrap) opt.setFlags(QTextOption::IncludeTrailingSpaces);
    opt.setTextDirection(Qt::LeftToRight);
    slot->setTextOption(opt);
    const double leading = QFontMetricsF(font).leading();
    double height = 0;
    slot->beginLayout();
    while (true) {
      QTextLine line = slot->createLine();
      if (!line.isValid()) break;
      line.setLineWidth(lineWidth);
      height = std::ceil(height + leading);
      line.setPosition(QPointF(0, height));
      height += line.ascent() + line.descent();
    }
    slot->endLayout();
  }
  return *slot;
}

// Texts the kept layouts draw as the painter does: left to right, without breaks or tabs.
bool plainText(const QPainter& p, const QString& text) {
  const bool plain = std::none_of(text.begin(), text.end(), [](QChar c) {
    return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t') || c == QChar::LineSeparator;
  });
  // The painter's default direction follows the text, which for such a text is left to right.
  return plain && !text.isEmpty() && p.layoutDirection() != Qt::RightToLeft && !text.isRightToLeft();
}

// Draws the lines of a kept layout in box as the painter does: the lines that start inside the box, the
// block aligned in it, clipped to it when it does not fit.
void drawLaid(QPainter& p, const QRect& box, Qt::Alignment align, const QTextLayout& layout) {
  int n = 0;
  double height = 0, width = 0;
  for (; n < layout.lineCount();) {
    const QTextLine line = layout.lineAt(n++);
    height = line.y() + line.ascent() + line.descent();
    width = std::max(width, line.naturalTextWidth());
    if (height >= box.height()) break;
  }
  double yoff = 0;
  if (align & Qt::AlignBottom) yoff = box.height() - height;
  else if (align & Qt::AlignVCenter) yoff = (box.height() - height) / 2;
  double bx = 0;
  if (align & Qt::AlignRight) bx = box.width() - width;
  else if (align & Qt::AlignHCenter) bx = (box.width() - width) / 2;
  const bool clip = !QRectF(box).contains(QRectF(box.x() + bx, box.y() + yoff, width, height));
  if (clip) {
    p.save();
    p.setClipRect(box, Qt::IntersectClip);
  }
  for (int i = 0; i < n; ++i) {
    const QTextLine line = layout.lineAt(i);
    double xoff = 0;
    if (align & Qt::AlignRight) xoff = box.width() - line.horizontalAdvance();
    else if (align & Qt::AlignHCenter) xoff = (box.width() - line.horizontalAdvance()) / 2;
    line.draw(&p, QPointF(box.x() + xoff, box.y() + yoff));
  }
  if (clip) p.restore();
}
}  // namespace

void drawLine(QPainter& p, const QRect& box, Qt::Alignment align, const QString& text) {
  if (!plainText(p, text)) {
    p.drawText(box, int(align | Qt::AlignVCenter), text);
    return;
  }
  drawLaid(p, box, align | Qt::AlignVCenter, laidText(p.font(), text, kNoWrap));
}

void Para::paintEvent(QPaintEvent* e) {
  // The label's own painting of a plain, enabled, unframed, unselectable text, from a kept layout.
  QPainter p(this);
  if (!isEnabled() || (textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard)) || frameWidth() != 0 || margin() != 0 ||
      indent() > 0 || (alignment() & Qt::AlignJustify) || !plainText(p, text())) {
    p.end();
    QLabel::paintEvent(e);
    return;
  }
  QStyleOption opt;
  opt.initFrom(this);
  p.setPen(QPen(opt.palette.brush(foregroundRole()), p.pen().widthF()));
  const QRect box = contentsRect();
  const Qt::Alignment align = alignment();
  drawLaid(p, box, align, laidText(p.font(), text(), wordWrap() ? std::max(0, box.width()) : kNoWrap));
}

QWidget* stack(std::vector<QWidget*> children, int spacing) {
  return app::column(std::move(children), spacing);
}

QWidget* gap(int height) {
  return app::gap(height);
}

QWidget* metricStrip(TnMetricStrip::Props props) {
  return new TnMetricStrip(std::move(props));
}

QWidget* aboutView(const QString& text) {
  auto* p = new Para(text, [](const TnTokens& t) { return t.text(13, {.color = t.ink2, .height = 1.4}); });
  auto* w = stack({p, gap(10)});
  w->setObjectName(QStringLiteral("fdAbout"));
  return w;
}

QWidget* loadingView() {
  auto* w = new QWidget;
  auto* l = new QVBoxLayout(w);
  l->setContentsMargins(20, 20, 20, 20);
  l->addWidget(new TnLoading(QStringLiteral("Loading the desk")));
  w->setObjectName(QStringLiteral("fdLoading"));
  return w;
}

QWidget* paneFrame(const QString& title, QWidget* child, std::vector<QWidget*> actions,
                   std::optional<QString> badge) {
  if (badge) {
    auto* b = new TnBadge({.text = *badge, .tone = badge->startsWith(QStringLiteral("Delayed")) ? TnTone::warn : TnTone::accent});
    b->setAccessibleName(*badge);  // painted, so screen readers get the text here
    actions.push_back(b);
  }
  auto* panel = new TnPanel({.title = title, .actions = std::move(actions), .child = child, .flush = true});
  panel->setAccessibleName(title);
  return stack({panel, gap(12)});
}

std::optional<QColor> toneColor(const TnTokens& t, DeskTone tone) {
  switch (tone) {
    case DeskTone::ok:
      return t.ok;
    case DeskTone::bad:
      return t.bad;
    case DeskTone::none:
      break;
  }
  return std::nullopt;
}

Kept::Kept(QWidget* owner) : park_(new QWidget(owner)) { park_->hide(); }

void Kept::park() {
  used_.clear();
  for (auto& [key, w] : widgets_)
    if (w) w->setParent(park_);
}

QWidget* Kept::same(const std::string& key, const Json& input, const std::function<QWidget*()>& make) {
  auto it = widgets_.find(key);
  if (it != widgets_.end() && it->second) {
    const TnTokens* tokens = &TnTokens::of(nullptr);
    if (auto in = inputs_.find(key); in != inputs_.end() && in->second.second == tokens && in->second.first == input) {
      used_.push_back(key);
      return it->second.data();
    }
    delete it->second.data();  // parked, out of the tree
  }
  QWidget* w = make();
  if (!w) {
    widgets_.erase(key);
    inputs_.erase(key);
    return nullptr;
  }
  used_.push_back(key);
  widgets_[key] = w;
  inputs_[key] = {input, &TnTokens::of(nullptr)};
  return w;
}

void Kept::sweep() {
  for (auto it = widgets_.begin(); it != widgets_.end();) {
    if (!it->second || std::find(used_.begin(), used_.end(), it->first) == used_.end()) {
      delete it->second.data();
      inputs_.erase(it->first);
      it = widgets_.erase(it);
    } else {
      // reparenting hid it; a widget with no parent yet is left to the layout that takes it (shown alone, it
      // would be a window)
      if (QWidget* parent = it->second->parentWidget(); parent && parent != park_) it->second->show();
      ++it;
    }
  }
}

}  // namespace tn::fenwold
