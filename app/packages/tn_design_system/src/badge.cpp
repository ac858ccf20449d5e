#include "tn_design_system/badge.h"

#include <QColor>
#include <QPaintEvent>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QWidget>
#include <cmath>
#include <map>
#include <tuple>
#include <utility>

#include "tn_design_system/boxes.h"
#include "tn_design_system/tokens.h"
#include "tn_design_system/zoom.h"

TnBadge::TnBadge(Props props, QWidget* parent) : QWidget(parent), props_(std::move(props)) {
  setFixedSize(sizeHint());
}

void TnBadge::setProps(Props props) {
  props_ = std::move(props);
  setFixedSize(sizeHint());
  update();
}

QSize TnBadge::sizeHint() const {
  const TnTokens& t = TnTokens::of(this);
  const auto s = t.text(10.5, {.height = 1.0, .w = 500});
  return {static_cast<int>(std::ceil(10 + (props_.dot ? 11 : 0) + tnTextWidth(s, props_.text))), 17};
}

namespace {
// A badge's box, by size, device scale and colours: a table shows dozens of badges of a few kinds, and each
// box drawn afresh is two antialiased paths. The box is drawn once into an image at the device resolution and
// blended from there; painters that are not a plain scale draw it directly.
void paintBadgeBox(QPainter& p, const QRectF& r, QColor fill, QColor outline) {
  const QTransform dt = p.deviceTransform();
  const double dpr = dt.m11();
  const bool plain = dt.type() <= QTransform::TxScale && dpr > 0 && dpr == dt.m22() &&
                     dpr == std::round(dpr) && dt.dx() == std::round(dt.dx()) &&
                     dt.dy() == std::round(dt.dy()) && p.opacity() >= 1.0 &&
                     p.compositionMode() == QPainter::CompositionMode_SourceOver;
  if (!plain || r.width() > 400 || r.height() > 100) {
    tnPaintBox(p, r, 2, fill, outline);
    return;
  }
  using Key = std::tuple<int, int, int, QRgb, QRgb>;
  static std::map<Key, QImage> boxes;
  const Key key{static_cast<int>(r.width()), static_cast<int>(r.height()), static_cast<int>(dpr), fill.rgba(),
                outline.rgba()};
  auto it = boxes.find(key);
  if (it == boxes.end()) {
    if (boxes.size() > 256) boxes.clear();
    QImage img(QSize(static_cast<int>(r.width() * dpr), static_cast<int>(r.height() * dpr)),
               QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::transparent);
    QPainter bp(&img);
    tnPaintBox(bp, QRectF(QPointF(0, 0), r.size()), 2, fill, outline);
    bp.end();
    it = boxes.emplace(key, std::move(img)).first;
  }
  p.drawImage(r.topLeft(), it->second);
}
}  // namespace

void TnBadge::paintEvent(QPaintEvent*) {
  const TnTokens& t = TnTokens::of(this);
  QPainter p(this);
  const QColor c = t.tone(props_.tone);
  paintBadgeBox(p, QRectF(rect()), t.toneSoft(props_.tone),
                props_.tone == TnTone::neutral ? t.line2 : TnTokens::alpha(c, 0.3));
  double x = 5;
  if (props_.dot) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QRectF(x, 5.5, 6, 6));
    x += 11;
  }
  tnDrawText(p, t.text(10.5, {.color = c, .height = 1.0, .w = 500}), QRectF(x, 0, width() - x, 17),
             props_.text, Qt::AlignLeft | Qt::AlignVCenter, false);
}
