/*
 * Holds the light and dark colour sets, blends their ramps channel by channel, and builds the text
 * styles and anchored text that the painters draw with. seq and div bring their input into range
 * before mixing, so callers may pass unclamped or NaN values.
 */
#include "desktop/studio/view/palette.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace tn::studio {

namespace {

QColor hex(const char* s) { return QColor(QString::fromLatin1(s)); }

// t is expected within 0..1. Halfway from 138 to 11 is 74.5, which rounds to 75.
QColor mix(const QColor& a, const QColor& b, double t) {
  const auto ch = [t](int x, int y) { return static_cast<int>(std::round(x + (y - x) * t)); };
  return QColor(ch(a.red(), b.red()), ch(a.green(), b.green()), ch(a.blue(), b.blue()), ch(a.alpha(), b.alpha()));
}

}  // namespace

const Tn& Tn::light() {
  // The values follow the declaration order of Tn's fields, so reordering those would silently
  // swap colours. The set is built on first use and lives until exit, so pointers to it stay
  // valid.
  static const Tn t{false,          hex("#FFFFFF"), hex("#F6F8FA"), hex("#070A0F"), hex("#55606F"), hex("#D9DEE6"),
                    hex("#E7EBF0"), hex("#0B5BE0"), hex("#D4E3FD"), hex("#0B5BE0"), hex("#E8590C")};
  return t;
}

const Tn& Tn::darkSet() {
  static const Tn t{true,           hex("#0D1015"), hex("#090B0F"), hex("#E8ECF2"), hex("#7D8899"), hex("#1A1F28"),
                    hex("#161B24"), hex("#4C9AFF"), hex("#0C2350"), hex("#5AA9FF"), hex("#F2B33D")};
  return t;
}

QColor Tn::seq(double v) const {
  if (std::isnan(v)) v = 0;
  return mix(seqLo, seqHi, std::clamp(v, 0.0, 1.0));
}

QColor Tn::div(double v) const {
  // std::clamp would let NaN through, and converting it to an int channel is undefined; it becomes
  // the neutral grey instead.
  if (std::isnan(v)) v = 0;
  v = std::clamp(v, -1.0, 1.0);
  static const QColor grey = hex("#8A949C");
  return v < 0 ? mix(grey, seqHi, -v) : mix(grey, highlight, v);
}

TnTextStyle Tn::text(double size, std::optional<QColor> colour, bool mono, int weight) const {
  TnTextStyle s;
  s.families = {mono ? QStringLiteral("IBM Plex Mono") : QStringLiteral("Inter")};
  s.size = size;
  s.weight = weight;
  s.color = colour.value_or(ink);
  s.height = 1.25;
  s.mono = mono;
  return s;
}

void drawText(QPainter& p, const QString& text, QPointF at, const TnTextStyle& style, double anchor) {
  if (!std::isfinite(at.x()) || !std::isfinite(at.y())) return;
  const double w = tnTextWidth(style, text);
  const double h = style.size * style.height;
  // The box starts anchor · w left of the point: a width of 40 at x = 100 starts at 60 for anchor
  // 1 and at 80 for 0.5. The extra pixel leaves room for rounding in the measured width.
  tnDrawText(p, style, QRectF(at.x() - anchor * w, at.y() - h / 2, w + 1, h), text,
             Qt::AlignLeft | Qt::AlignVCenter, false);
}

}  // namespace tn::studio
