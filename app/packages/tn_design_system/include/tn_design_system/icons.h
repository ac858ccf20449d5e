// Icons drawn from shape tokens on a 24-unit grid, with a small SVG path-data parser and a shape cache.
#pragma once

#include <QColor>
#include <QPainterPath>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>
#include <vector>

class QPainter;

struct TnIconData {
  QString name;       // also the key of the shape cache
  QStringList paths;  // shape tokens, painted in order
};

struct TnIconShape {
  QPainterPath path;
  bool filled = false;
};

// The outcome of parsing: a path, or an error text (the path is then empty).
struct TnPathResult {
  QPainterPath path;
  std::optional<QString> error;
  bool ok() const { return !error.has_value(); }
};

TnPathResult svgPath(const QString& data);

struct TnShapeResult {
  TnIconShape shape;
  std::optional<QString> error;
};
TnShapeResult tnShape(const QString& token);

// The cached shapes of an icon's name; the first data requested for a name wins. Malformed data gives no
// shapes.
const std::vector<TnIconShape>& iconPaths(const TnIconData& icon);
void tnIconCacheResetForTests();

// Paints the icon into `box`, stroked with round caps and joins; stroke is in grid units.
void tnPaintIcon(QPainter& p, const TnIconData& icon, const QRectF& box, QColor color, double stroke = 1.8);

namespace TnIcons {
extern const TnIconData home, data, greeks, pricer, surface, history, jobs, usage, team, surrogate, calib,
    exposure, tvi, event, exercise, indicators, scanner, replay, key, shield, cert, sigma, lattice, doc;
extern const TnIconData check, chev, chevd, close, copy, dl, dot, ext, help, kbd, ladder, live, mail, moon,
    out, play, plus, pressure, refresh, search, side, strike, sun, upload, workspace;
// The icon of a screen or module name; "doc" for any other name.
const TnIconData& byName(const QString& name);
// Every built-in icon, for the gallery and the tests.
std::vector<const TnIconData*> all();
}  // namespace TnIcons

class TnIcon : public QWidget {
  Q_OBJECT
 public:
  struct Props {
    TnIconData icon;
    double size = 15;
    double stroke = 1.8;
    std::optional<QColor> color;  // none: the palette's WindowText
  };
  explicit TnIcon(Props props, QWidget* parent = nullptr);
  void setProps(Props props);
  const Props& props() const { return props_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  Props props_;
};
