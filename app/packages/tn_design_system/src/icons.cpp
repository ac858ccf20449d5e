/*
 * Parses compact shape tokens and SVG path data into painter paths, caches them by icon name and
 * paints them from a 24 by 24 grid. A token goes from the icon table through tnShape() to
 * svgPath(), which splits the data with tokenize() and walks it command by command, handing arcs
 * to arcTo(). Errors travel back as text in the result, and iconPaths() answers one with a warning
 * and an empty icon. Since the name is the cache key, two icons with the same name would share one
 * drawing.
 */
#include "tn_design_system/icons.h"

#include <QPainter>
#include <charconv>
#include <cmath>
#include <numbers>
#include <unordered_map>

namespace {

// One piece of path data: command counts when isCommand is true, number otherwise. The number
// stays text because flag() in svgPath() may have to take digits off its front.
struct Tok {
  bool isCommand;
  QChar command;
  QString number;
};

bool isCommandChar(QChar c) {
  return QStringLiteral("MmLlHhVvCcSsQqTtAaZz").contains(c);
}

// Command letters and numbers (optional sign, digits with an optional point or a leading point, optional
// exponent); everything else only separates.
std::vector<Tok> tokenize(const QString& s) {
  std::vector<Tok> out;
  int i = 0;
  const int n = s.size();
  auto digit = [&](int k) { return k < n && s[k].isDigit() && s[k].unicode() < 128; };
  while (i < n) {
    QChar c = s[i];
    if (isCommandChar(c)) {
      out.push_back({true, c, {}});
      ++i;
      continue;
    }
    int start = i, k = i;
    if (k < n && (s[k] == '-' || s[k] == '+')) ++k;
    bool any = false;
    if (digit(k)) {
      while (digit(k)) ++k;
      any = true;
      // Only one point belongs to a number, so 1.5.3 splits into 1.5 and .3. A sign also starts a
      // new number: 8-8 gives 8 and -8.
      if (k < n && s[k] == '.') {
        ++k;
        while (digit(k)) ++k;
      }
    } else if (k < n && s[k] == '.' && digit(k + 1)) {
      ++k;
      while (digit(k)) ++k;
      any = true;
    }
    if (!any) {
      // Restarts one character further on, not at k, so a stray sign is dropped without losing
      // what follows it.
      ++i;
      continue;
    }
    if (k < n && (s[k] == 'e' || s[k] == 'E')) {
      // The exponent is taken only when digits follow; otherwise k stays in front of the letter
      // and the number ends there.
      int e = k + 1;
      if (e < n && (s[e] == '-' || s[e] == '+')) ++e;
      if (digit(e)) {
        while (digit(e)) ++e;
        k = e;
      }
    }
    out.push_back({false, {}, s.mid(start, k - start)});
    i = k;
  }
  return out;
}

// std::from_chars ignores the locale, so the point is the decimal sign everywhere. It rejects a
// leading plus, which is skipped first. The whole text must be used up: 1.5x fails.
bool toDouble(const QString& s, double& v) {
  QByteArray b = s.toLatin1();
  const char* first = b.constData();
  if (!b.isEmpty() && b[0] == '+') ++first;
  auto r = std::from_chars(first, b.constData() + b.size(), v);
  return r.ec == std::errc() && r.ptr == b.constData() + b.size();
}

// Converts an SVG arc, given by its end points, into a centre, a start angle and a sweep, and
// draws it as cubic curves of at most a quarter turn each. A zero radius or equal end points give
// a straight line instead.
void arcTo(QPainterPath& path, QPointF p0, double rx, double ry, double phiDeg, bool fa, bool fs, QPointF p) {
  if (rx == 0 || ry == 0 || p0 == p) {
    path.lineTo(p);
    return;
  }
  rx = std::fabs(rx);
  ry = std::fabs(ry);
  const double phi = phiDeg * std::numbers::pi / 180.0;
  const double c = std::cos(phi), s = std::sin(phi);
  const double dx = (p0.x() - p.x()) / 2, dy = (p0.y() - p.y()) / 2;
  // Half the chord, turned into the ellipse's own axes, where the centre is easier to solve for.
  const double x1 = c * dx + s * dy, y1 = -s * dx + c * dy;
  // Above 1 the radii are too short to join the end points, and both grow by the root until they
  // just do. For a level chord of 10 and radii of 4 this is 25/16, so the radii become 4 * 1.25 =
  // 5.
  const double lambda = x1 * x1 / (rx * rx) + y1 * y1 / (ry * ry);
  if (lambda > 1) {
    rx *= std::sqrt(lambda);
    ry *= std::sqrt(lambda);
  }
  const double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
  const double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
  // After such scaling the quotient should be zero but can round to slightly below it; the max
  // keeps the root from returning NaN.
  double coef = den == 0 ? 0 : std::sqrt(std::max(0.0, num / den));
  // Two ellipses of this size pass through both points. The sign picks the centre that matches the
  // two flags.
  if (fa == fs) coef = -coef;
  const double cxp = coef * rx * y1 / ry, cyp = -coef * ry * x1 / rx;
  const double cx = c * cxp - s * cyp + (p0.x() + p.x()) / 2, cy = s * cxp + c * cyp + (p0.y() + p.y()) / 2;
  auto angle = [](double ux, double uy, double vx, double vy) {
    return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
  };
  const double ux = (x1 - cxp) / rx, uy = (y1 - cyp) / ry, vx = (-x1 - cxp) / rx, vy = (-y1 - cyp) / ry;
  const double t1 = angle(1, 0, ux, uy);
  double dt = angle(ux, uy, vx, vy);
  // atan2 gives the shorter way round, from -180 to 180 degrees. When that runs against the sweep
  // flag, a full turn is added or taken off: -90 with fs set becomes 270.
  if (!fs && dt > 0) dt -= 2 * std::numbers::pi;
  if (fs && dt < 0) dt += 2 * std::numbers::pi;
  int segs = static_cast<int>(std::ceil(std::fabs(dt) / (std::numbers::pi / 2)));
  segs = std::clamp(segs, 1, 8);
  const double delta = dt / segs;
  // Length of the control handles on a unit circle for one piece. For a quarter turn it is 4/3 *
  // tan(22.5°), about 0.552.
  const double k = 4.0 / 3.0 * std::tan(delta / 4);
  // Takes a point from the unit circle to the real ellipse: scale by the radii, rotate, then shift
  // to the centre.
  auto map = [&](double x, double y) {
    x *= rx;
    y *= ry;
    return QPointF(c * x - s * y + cx, s * x + c * y + cy);
  };
  double a = t1;
  for (int i = 0; i < segs; ++i) {
    const double b = a + delta;
    const QPointF c1 = map(std::cos(a) - k * std::sin(a), std::sin(a) + k * std::cos(a));
    const QPointF c2 = map(std::cos(b) + k * std::sin(b), std::sin(b) - k * std::cos(b));
    const QPointF e = map(std::cos(b), std::sin(b));
    path.cubicTo(c1, c2, e);
    a = b;
  }
}

}  // namespace

// Walks the tokens with i as the read position. The readers below do not throw: they note an error
// and return zero or false, so each case that reads operands must test failed before it touches
// the path or cur.
TnPathResult svgPath(const QString& data) {
  std::vector<Tok> toks = tokenize(data);
  TnPathResult res;
  QPainterPath& path = res.path;
  size_t i = 0;
  // Stays in force until the next command letter, so extra operands repeat the command. Data that
  // begins with numbers is read as a move.
  QChar cmd = 'M';
  QPointF cur(0, 0), start(0, 0), lastCtrl(0, 0);
  bool prevCubic = false, prevQuad = false;
  bool failed = false;
  QString err;
  auto fail = [&](const QString& why) {
    // Keeps the first error, as later ones may only follow from it.
    if (!failed) err = why;
    failed = true;
  };
  auto num = [&]() -> double {
    // A command letter in place of a number is an error and is not consumed.
    if (i >= toks.size() || toks[i].isCommand) {
      fail(QStringLiteral("missing operand for command %1").arg(cmd));
      return 0;
    }
    double v = 0;
    if (!toDouble(toks[i].number, v)) fail(QStringLiteral("bad number %1").arg(toks[i].number));
    ++i;
    return v;
  };
  // Arc flags may run into the next number ("015" is flags 0 and 1, then 5).
  auto flag = [&]() -> bool {
    if (i >= toks.size() || toks[i].isCommand) {
      fail(QStringLiteral("missing arc flag"));
      return false;
    }
    // A reference, because the shortened text must remain in the token for the next reader. With
    // 015 the first call leaves 15, the second leaves 5, and num() then reads 5.
    QString& t = toks[i].number;
    if (t.size() == 1 || !(t[0] == '0' || t[0] == '1') || t.contains('.')) {
      const bool v = t == QStringLiteral("1");
      ++i;
      return v;
    }
    const bool v = t[0] == '1';
    t = t.mid(1);
    return v;
  };
  // A curve segment ends at e; its last control point is kept for a smooth S or T after it.
  auto cubic = [&](QPointF c1, QPointF c2, QPointF e) {
    path.cubicTo(c1, c2, e);
    lastCtrl = c2;
    cur = e;
    prevCubic = true;
    prevQuad = false;
  };
  auto quad = [&](QPointF c, QPointF e) {
    path.quadTo(c, e);
    lastCtrl = c;
    cur = e;
    prevQuad = true;
    prevCubic = false;
  };
  // Z takes no operands, so repeating it for numbers that follow would consume nothing and the
  // loop would never end.
  bool afterZ = false;
  while (i < toks.size() && !failed) {
    if (toks[i].isCommand) {
      cmd = toks[i].command;
      ++i;
      afterZ = false;
    } else if (afterZ) {
      fail(QStringLiteral("numbers after Z without a command"));
      break;
    }
    const bool rel = cmd.isLower();
    // Lower-case commands count from the current point, upper-case ones from the origin.
    const QPointF base = rel ? cur : QPointF(0, 0);
    switch (cmd.toUpper().unicode()) {
      case 'M': {
        // Declarators in one declaration are evaluated in order, so x is read before y. Calls to
        // num() as arguments of a single function call would have no such order.
        const double x = num(), y = num();
        if (failed) break;
        cur = base + QPointF(x, y);
        start = cur;
        path.moveTo(cur);
        // More pairs after a move are lines: M1 1 2 2 moves to 1,1 and draws to 2,2.
        cmd = rel ? 'l' : 'L';
        prevCubic = prevQuad = false;
        break;
      }
      case 'L': {
        const double x = num(), y = num();
        if (failed) break;
        cur = base + QPointF(x, y);
        path.lineTo(cur);
        prevCubic = prevQuad = false;
        break;
      }
      case 'H': {
        const double x = num();
        if (failed) break;
        // Only x changes. For an absolute H the base is 0, so the operand is used as it stands.
        cur = QPointF(base.x() + x, cur.y());
        path.lineTo(cur);
        prevCubic = prevQuad = false;
        break;
      }
      case 'V': {
        const double y = num();
        if (failed) break;
        cur = QPointF(cur.x(), base.y() + y);
        path.lineTo(cur);
        prevCubic = prevQuad = false;
        break;
      }
      case 'C': {
        const double x1 = num(), y1 = num(), x2 = num(), y2 = num(), x = num(), y = num();
        if (failed) break;
        const QPointF c2 = base + QPointF(x2, y2), e = base + QPointF(x, y);
        cubic(base + QPointF(x1, y1), c2, e);
        break;
      }
      case 'S': {
        const double x2 = num(), y2 = num(), x = num(), y = num();
        if (failed) break;
        // The first control point mirrors the previous one about the current point: cur 10,0 and
        // lastCtrl 8,3 give 12,-3. Without a cubic just before, it is the current point itself.
        const QPointF c1 = prevCubic ? 2 * cur - lastCtrl : cur;
        const QPointF c2 = base + QPointF(x2, y2), e = base + QPointF(x, y);
        cubic(c1, c2, e);
        break;
      }
      case 'Q': {
        const double x1 = num(), y1 = num(), x = num(), y = num();
        if (failed) break;
        const QPointF c = base + QPointF(x1, y1), e = base + QPointF(x, y);
        quad(c, e);
        break;
      }
      case 'T': {
        const double x = num(), y = num();
        if (failed) break;
        // quad() stores this mirrored point as lastCtrl, so a run of T commands keeps mirroring
        // from one curve to the next.
        const QPointF c = prevQuad ? 2 * cur - lastCtrl : cur;
        const QPointF e = base + QPointF(x, y);
        quad(c, e);
        break;
      }
      case 'A': {
        const double rx = num(), ry = num(), rot = num();
        const bool fa = flag(), fs = flag();
        const double x = num(), y = num();
        if (failed) break;
        const QPointF e = base + QPointF(x, y);
        arcTo(path, cur, rx, ry, rot, fa, fs, e);
        cur = e;
        prevCubic = prevQuad = false;
        break;
      }
      case 'Z': {
        path.closeSubpath();
        // After closing, the current point is the start of the subpath, and a following relative
        // command counts from there.
        cur = start;
        prevCubic = prevQuad = false;
        afterZ = true;
        break;
      }
      default:
        fail(QStringLiteral("unknown command"));
    }
  }
  if (failed) {
    // Drops the part built before the error, so a caller never gets half a shape.
    res.path = QPainterPath();
    res.error = err;
  }
  return res;
}

TnShapeResult tnShape(const QString& token) {
  TnShapeResult r;
  QString t = token;
  if (t.startsWith(QStringLiteral("f:"))) {
    r.shape.filled = true;
    t = t.mid(2);
  }
  if (t.isEmpty()) {
    r.error = QStringLiteral("empty shape token");
    return r;
  }
  const QChar kind = t[0];
  const QString data = t.mid(2);
  if (kind == 'c' || kind == 'e' || kind == 'r') {
    std::vector<double> v;
    for (const QString& piece : data.split(',')) {
      double d = 0;
      if (!toDouble(piece.trimmed(), d)) {
        r.error = QStringLiteral("number-format error in %1").arg(token);
        return r;
      }
      v.push_back(d);
    }
    // A circle takes its centre and radius, an ellipse its centre and two radii, a rectangle its
    // x, y, width, height and corner radius.
    const size_t need = kind == 'c' ? 3 : (kind == 'e' ? 4 : 5);
    if (v.size() != need) {
      r.error = QStringLiteral("wrong operand count in %1").arg(token);
      return r;
    }
    if (kind == 'c') {
      r.shape.path.addEllipse(QPointF(v[0], v[1]), v[2], v[2]);
    } else if (kind == 'e') {
      r.shape.path.addEllipse(QPointF(v[0], v[1]), v[2], v[3]);
    } else {
      r.shape.path.addRoundedRect(QRectF(v[0], v[1], v[2], v[3]), v[4], v[4]);
    }
    return r;
  }
  TnPathResult p = svgPath(data);
  r.shape.path = p.path;
  r.error = p.error;
  return r;
}

namespace {
std::unordered_map<QString, std::vector<TnIconShape>>& shapeCache() {
  // Built at the first call, so an icon requested during static initialisation finds the cache
  // ready.
  static std::unordered_map<QString, std::vector<TnIconShape>> cache;
  return cache;
}
}  // namespace

// Returns a reference into the cache. Later inserts leave it valid, as std::unordered_map does not
// move its elements, but tnIconCacheResetForTests() ends its life.
const std::vector<TnIconShape>& iconPaths(const TnIconData& icon) {
  auto& cache = shapeCache();
  auto it = cache.find(icon.name);
  if (it != cache.end()) return it->second;
  std::vector<TnIconShape> shapes;
  for (const QString& token : icon.paths) {
    TnShapeResult r = tnShape(token);
    if (r.error) {
      qWarning("Icon %s: %s", qPrintable(icon.name), qPrintable(*r.error));
      // One bad token empties the whole icon. The empty list is cached as well, so the warning
      // comes once and not at every paint.
      shapes.clear();
      break;
    }
    shapes.push_back(r.shape);
  }
  return cache.emplace(icon.name, std::move(shapes)).first->second;
}

void tnIconCacheResetForTests() {
  shapeCache().clear();
}

void tnPaintIcon(QPainter& p, const TnIconData& icon, const QRectF& box, QColor color, double stroke) {
  const auto& shapes = iconPaths(icon);
  if (shapes.empty()) return;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.translate(box.topLeft());
  // The pen is scaled along with the shape: in a box of 48 a stroke of 1.5 is drawn 3 wide. A box
  // that is not square stretches the icon.
  p.scale(box.width() / 24.0, box.height() / 24.0);
  QPen pen(color, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  for (const TnIconShape& s : shapes) {
    if (s.filled) {
      p.setPen(Qt::NoPen);
      p.setBrush(color);
    } else {
      p.setPen(pen);
      p.setBrush(Qt::NoBrush);
    }
    p.drawPath(s.path);
  }
  p.restore();
}

namespace TnIcons {

// The id becomes both the constant and its name text, so renaming one also changes what byName()
// finds and the cache key. The remaining arguments are shape tokens in drawing order.
#define TN_ICON(id, ...) const TnIconData id{QStringLiteral(#id), QStringList{__VA_ARGS__}};
TN_ICON(home, "p:M3 11l9-7 9 7v9a1 1 0 0 1-1 1h-5v-6H9v6H4a1 1 0 0 1-1-1z")
TN_ICON(data, "e:12,5,8,3", "p:M4 5v6c0 1.7 3.6 3 8 3s8-1.3 8-3V5M4 11v6c0 1.7 3.6 3 8 3s8-1.3 8-3v-6")
TN_ICON(greeks, "p:M4 20h16", "p:M7 17v-6M12 17V7M17 17V9")
TN_ICON(pricer, "p:M12 3v18",
        "p:M16.5 7.5c-.8-1.3-2.5-2-4.5-2-2.6 0-4.5 1.3-4.5 3.2 0 4.3 9.5 2.3 9.5 6.6 0 1.9-2 3.2-4.8 3.2-2.1 "
        "0-3.8-.8-4.7-2.2")
TN_ICON(surface, "p:M3 20h18", "p:M3 16l5-8 4 5 3-4 6 7")
TN_ICON(history, "p:M4 12a8 8 0 1 0 2.3-5.7", "p:M4 4v4h4", "p:M12 8v4l3 2")
TN_ICON(jobs, "r:3,4,18,16,2", "p:M7 9h10M7 13h6")
TN_ICON(usage, "p:M4 4v16h16", "p:M8 16v-4M12 16V8M16 16v-6")
TN_ICON(team, "c:9,8,3", "p:M3 19c0-3.3 2.7-5 6-5s6 1.7 6 5", "c:17,9,2.5", "p:M16 14c2.8 0 5 1.4 5 4.5")
TN_ICON(surrogate, "p:M3 19c4 0 5-11 9-11s5 11 9 11", "f:c:12,5,1.6")
TN_ICON(calib, "c:12,12,7", "c:12,12,3", "p:M12 2v3M12 19v3M2 12h3M19 12h3")
TN_ICON(exposure, "p:M12 3v18", "p:M12 7h6v4h-6M12 13H6v4h6")
TN_ICON(tvi, "p:M3 12h4l3-7 4 14 3-7h4")
TN_ICON(event, "r:3,5,18,16,2", "p:M3 10h18M8 3v4M16 3v4",
        "p:M12 12l1.1 2.2 2.4.3-1.8 1.6.5 2.4L12 17.3l-2.2 1.2.5-2.4-1.8-1.6 2.4-.3z")
TN_ICON(exercise, "p:M6 18L18 6M11 6h7v7", "p:M4 12a8 8 0 0 0 8 8")
TN_ICON(indicators, "p:M3 20h18", "p:M4 16l5-5 3 3 7-8")
TN_ICON(scanner, "c:11,11,7", "p:M20 20l-4-4M11 8v6M8 11h6")
TN_ICON(replay, "p:M4 12a8 8 0 1 0 2.3-5.7", "p:M4 4v4h4", "p:M10.5 9v6l5-3z")
TN_ICON(key, "c:8,15,4", "p:M11 12l9-9M16 7l3 3M14 9l2 2")
TN_ICON(shield, "p:M12 3l8 3v6c0 4.5-3.4 8-8 9-4.6-1-8-4.5-8-9V6z", "p:M8.5 12l2.5 2.5 4.5-5")
TN_ICON(cert, "c:12,9,6", "p:M8.5 14l-1.5 7 5-3 5 3-1.5-7")
TN_ICON(sigma, "p:M18 5H6l6 7-6 7h12")
TN_ICON(lattice, "c:4,12,1.6", "c:11,7,1.6", "c:11,17,1.6", "c:19,4,1.6", "c:19,12,1.6", "c:19,20,1.6",
        "p:M5.3 11l4.4-3M5.3 13l4.4 3M12.5 6.5l5-2M12.4 7.8l5.2 3.4M12.4 16.2l5.2-3.4M12.5 17.5l5 2")
TN_ICON(doc, "p:M6 3h8l5 5v12a1 1 0 0 1-1 1H6a1 1 0 0 1-1-1V4a1 1 0 0 1 1-1z", "p:M14 3v5h5",
        "p:M9 13h6M9 17h6")
TN_ICON(check, "p:M5 12.5l4.5 4.5L19 7.5")
TN_ICON(chev, "p:M9 6l6 6-6 6")
TN_ICON(chevd, "p:M6 9l6 6 6-6")
TN_ICON(close, "p:M6 6l12 12M18 6L6 18")
TN_ICON(copy, "r:9,9,11,11,2", "p:M5 15V5a1 1 0 0 1 1-1h10")
TN_ICON(dl, "p:M12 4v11M7 10l5 5 5-5M5 20h14")
TN_ICON(dot, "f:c:12,12,4")
TN_ICON(ext, "p:M14 4h6v6M20 4l-9 9", "p:M18 14v5a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1V7a1 1 0 0 1 1-1h5")
TN_ICON(help, "c:12,12,9", "p:M9.5 9.5a2.5 2.5 0 1 1 3.5 2.3c-.7.3-1 .9-1 1.7v.5", "f:c:12,17,1")
TN_ICON(kbd, "r:2,6,20,12,2", "p:M6 10h1M10 10h1M14 10h1M18 10h.5M7 14h10")
TN_ICON(ladder, "p:M7 3v18M17 3v18M7 7h10M7 12h10M7 17h10")
TN_ICON(live, "f:c:12,12,2", "p:M8.5 8.5a5 5 0 0 0 0 7M15.5 8.5a5 5 0 0 1 0 7",
        "p:M5.6 5.6a9 9 0 0 0 0 12.8M18.4 5.6a9 9 0 0 1 0 12.8")
TN_ICON(mail, "r:3,5,18,14,2", "p:M3 7l9 6 9-6")
TN_ICON(moon, "p:M20 14.5A8 8 0 1 1 9.5 4a6.5 6.5 0 0 0 10.5 10.5z")
TN_ICON(out, "p:M10 4H6a1 1 0 0 0-1 1v14a1 1 0 0 0 1 1h4", "p:M15 8l4 4-4 4M19 12H9")
TN_ICON(play, "p:M8 5v14l11-7z")
TN_ICON(plus, "p:M12 5v14M5 12h14")
TN_ICON(pressure, "r:3,4,18,16,2", "p:M3 9.3h18M3 14.6h18M9 4v16M15 4v16")
TN_ICON(refresh, "p:M20 11a8 8 0 1 0-2.3 5.7", "p:M20 5v6h-6")
TN_ICON(search, "c:11,11,7", "p:M20 20l-4-4")
TN_ICON(side, "r:3,4,18,16,2", "p:M9 4v16M15 10l-2 2 2 2")
TN_ICON(strike, "p:M3 12h18", "p:M6 20v-4M10 20V8M14 20v-6M18 20V5")
TN_ICON(
    sun, "c:12,12,4",
    "p:M12 2v2M12 20v2M2 12h2M20 12h2M4.9 4.9l1.4 1.4M17.7 17.7l1.4 1.4M4.9 19.1l1.4-1.4M17.7 6.3l1.4-1.4")
TN_ICON(upload, "p:M12 20V9M7 14l5-5 5 5M5 4h14")
TN_ICON(workspace, "r:3,4,18,16,2", "p:M3 9h18M9 9v11")
#undef TN_ICON

const TnIconData& byName(const QString& name) {
  // Only these icons can be found by name. Others, such as check, return doc just as an unknown
  // name does.
  static const std::vector<const TnIconData*> named = {
      &home,    &data,      &greeks, &pricer,   &surface, &history, &jobs,     &usage,
      &team,    &surrogate, &calib,  &exposure, &tvi,     &event,   &exercise, &indicators,
      &scanner, &replay,    &key,    &shield,   &cert,    &sigma,   &lattice,  &doc};
  for (const TnIconData* d : named) {
    if (d->name == name) return *d;
  }
  return doc;
}

std::vector<const TnIconData*> all() {
  // Kept by hand: an icon added to the table above appears here only once it is listed too.
  return {&home,      &data,   &greeks,   &pricer,   &surface, &history,  &jobs,       &usage,   &team,
          &surrogate, &calib,  &exposure, &tvi,      &event,   &exercise, &indicators, &scanner, &replay,
          &key,       &shield, &cert,     &sigma,    &lattice, &doc,      &check,      &chev,    &chevd,
          &close,     &copy,   &dl,       &dot,      &ext,     &help,     &kbd,        &ladder,  &live,
          &mail,      &moon,   &out,      &play,     &plus,    &pressure, &refresh,    &search,  &side,
          &strike,    &sun,    &upload,   &workspace};
}

}  // namespace TnIcons

TnIcon::TnIcon(Props props, QWidget* parent) : QWidget(parent), props_(std::move(props)) {
  // Lets clicks and hover pass through to the widget behind the icon.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFixedSize(sizeHint());
}

void TnIcon::setProps(Props props) {
  props_ = std::move(props);
  setFixedSize(sizeHint());
  update();
}

QSize TnIcon::sizeHint() const {
  // Rounded up so that a fractional size is not clipped: 13.5 gives a widget of 14, in which the
  // icon is painted 13.5 wide.
  const int s = static_cast<int>(std::ceil(props_.size));
  return {s, s};
}

void TnIcon::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Looked up at each paint, so an icon without its own colour follows a palette change.
  const QColor c = props_.color.value_or(palette().color(QPalette::WindowText));
  tnPaintIcon(p, props_.icon, QRectF(0, 0, props_.size, props_.size), c, props_.stroke);
}
