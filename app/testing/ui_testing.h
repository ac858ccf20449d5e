// Test helpers: a themed stage to render views on, pixel probes and colour arithmetic.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <cmath>
#include <string>

#include "tn_design_system/clock.h"
#include "tn_design_system/overlay.h"
#include "tn_design_system/tokens.h"
#include "tn_design_system/tooltip.h"

namespace tnt {

// Fonts, tooltips and the manual clock, once per test program.
inline void prepareDesignSystem() {
  static bool done = false;
  if (done) return;
  done = true;
  TnFonts::registerAll();
  tnInstallTooltips();
  TnTestClock::install(1'000'000);
}

// Settles layouts, timers and animations without waiting on wall time.
inline void settle(int ms = 400) {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::processEvents();
    TnTestClock::advance(ms / 3 + 1);
  }
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A window root that paints the token background, carries the token set and has an overlay.
class Stage : public QWidget {
 public:
  Stage(const TnTokens& t, QSize size) : t_(t) {
    prepareDesignSystem();
    TnTokens::setOverride(this, &t);
    TnOverlay::install(this);
    setAttribute(Qt::WA_DontShowOnScreen);
    resize(size);
  }
  const TnTokens& tokens() const { return t_; }
  template <typename W>
  W* put(W* w, QPoint at, QSize size = {}) {
    w->setParent(this);
    if (size.isValid())
      w->setFixedSize(size);
    else
      w->resize(w->sizeHint());
    w->move(at);
    w->show();
    return w;
  }
  void open() {
    show();
    settle();
  }
  QImage shot(double dpr) {
    settle();
    QImage img(QSize(static_cast<int>(std::ceil(width() * dpr)), static_cast<int>(std::ceil(height() * dpr))),
               QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(t_.bg);
    render(&img);
    return img;
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), t_.bg);
  }

 private:
  const TnTokens& t_;
};

// The pixel at a logical position (the top-left device pixel of it).
inline QColor at(const QImage& img, double x, double y) {
  const double d = img.devicePixelRatio();
  return img.pixelColor(static_cast<int>(std::floor(x * d)), static_cast<int>(std::floor(y * d)));
}
inline QColor atDevice(const QImage& img, int x, int y) {
  return img.pixelColor(x, y);
}

// Colour `top` drawn over the opaque `bottom`.
inline QColor over(const QColor& top, const QColor& bottom) {
  const double a = top.alphaF();
  auto mix = [a](int t, int b) { return static_cast<int>(std::lround(t * a + b * (1 - a))); };
  return QColor(mix(top.red(), bottom.red()), mix(top.green(), bottom.green()),
                mix(top.blue(), bottom.blue()));
}

inline int channelDistance(const QColor& a, const QColor& b) {
  return std::max(
      {std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

inline std::string name(const QColor& c) {
  return c.name(QColor::HexRgb).toStdString();
}

inline ::testing::AssertionResult near(const QColor& got, const QColor& want, int tolerance = 1) {
  if (channelDistance(got, want) <= tolerance) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "got " << name(got) << ", want " << name(want) << " (±" << tolerance << ")";
}
inline ::testing::AssertionResult exact(const QColor& got, const QColor& want) {
  return near(got, want, 0);
}

// The pixel of a logical rectangle that differs most from `background` (the core of text or of a stroke).
inline QColor strongest(const QImage& img, const QRectF& r, const QColor& background) {
  const double d = img.devicePixelRatio();
  QColor best = background;
  int bestDist = -1;
  for (int y = static_cast<int>(r.top() * d); y < static_cast<int>(r.bottom() * d); ++y) {
    for (int x = static_cast<int>(r.left() * d); x < static_cast<int>(r.right() * d); ++x) {
      const QColor c = img.pixelColor(x, y);
      const int dist = channelDistance(c, background);
      if (dist > bestDist) {
        bestDist = dist;
        best = c;
      }
    }
  }
  return best;
}

// Device rows in column x (device pixels) whose colour differs from `background`: first and last, or -1.
inline std::pair<int, int> rowsUnlike(const QImage& img, int x, const QColor& background, int tolerance = 0,
                                      int from = 0, int to = -1) {
  int first = -1, last = -1;
  for (int y = from; y < (to < 0 ? img.height() : to); ++y) {
    if (channelDistance(img.pixelColor(x, y), background) > tolerance) {
      if (first < 0) first = y;
      last = y;
    }
  }
  return {first, last};
}

struct Look {
  bool dark;
  double dpr;
  const TnTokens& tokens() const { return dark ? TnTokens::darkSet() : TnTokens::lightSet(); }
};
inline void PrintTo(const Look& l, std::ostream* os) {
  *os << (l.dark ? "dark" : "light") << " at dpr " << l.dpr;
}
inline std::string lookName(const ::testing::TestParamInfo<Look>& i) {
  return std::string(i.param.dark ? "Dark" : "Light") + (i.param.dpr > 1 ? "Dpr2" : "Dpr1");
}
inline auto allLooks() {
  return ::testing::Values(Look{false, 1}, Look{false, 2}, Look{true, 1}, Look{true, 2});
}

}  // namespace tnt
