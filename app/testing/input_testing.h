// Input through the window as the window system delivers it: a shown, active window, mouse input at a point,
// spontaneous wheel events (only those pass outwards while ignored), and a trackpad for native gestures.
#pragma once

#include <QtTest/qtestspontaneevent.h>

#include <QApplication>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QTest>
#include <QWheelEvent>

#include "tn_design_system/select.h"
#include "tn_design_system/tokens.h"
#include "ui_testing.h"

namespace tnt {

// A shown, active window: keyboard focus, hover and hit testing work on it as on screen.
class Live : public Stage {
 public:
  explicit Live(QSize size = {900, 600}, const TnTokens& t = TnTokens::darkSet()) : Stage(t, size) {
    setAttribute(Qt::WA_DontShowOnScreen, false);  // a platform window, so that input is routed through it
  }
  void start() {
    open();
    QApplication::setActiveWindow(this);
    activateWindow();
    settle(50);
  }
};

inline QPoint centre(QWidget* w) { return w->rect().center(); }
inline QWindow* win(QWidget* w) { return w->window()->windowHandle(); }
inline QPoint inWin(QWidget* w, QPoint p) { return w->mapTo(w->window(), p); }
inline void click(QWidget* w, QPoint p, Qt::KeyboardModifiers m = {}) {
  QTest::mouseClick(win(w), Qt::LeftButton, m, inWin(w, p));
}
inline void click(QWidget* w) { click(w, centre(w)); }
inline void press(QWidget* w, QPoint p, Qt::MouseButton b = Qt::LeftButton) {
  QTest::mousePress(win(w), b, {}, inWin(w, p));
}
inline void release(QWidget* w, QPoint p, Qt::MouseButton b = Qt::LeftButton) {
  QTest::mouseRelease(win(w), b, {}, inWin(w, p));
}
inline void move(QWidget* w, QPoint p) { QTest::mouseMove(win(w), inWin(w, p)); }

// Opens a select's menu and clicks its row at `index` (rows 26 high, within the first 420 pixels).
inline void choose(tn::detail::SelectCore* select, int index) {
  QWidget* menu = select->openMenu();
  ASSERT_NE(menu, nullptr);
  QWidget* list = menu->findChild<QWidget*>("tnMenuList");
  ASSERT_NE(list, nullptr);
  click(list, QPoint(20, index * 26 + 13));
  settle(20);
}

// A wheel event delivered to the deepest widget at the point and passed outwards while ignored.
inline void wheel(QWidget* target, QPoint pos, int dy, Qt::KeyboardModifiers mods = {}, QPoint pixel = {},
                  int dx = 0, Qt::ScrollPhase phase = Qt::NoScrollPhase, const QPointingDevice* dev = nullptr) {
  QWheelEvent e(QPointF(pos), QPointF(target->mapToGlobal(pos)), pixel, QPoint(dx, dy), Qt::NoButton, mods, phase,
                false, Qt::MouseEventNotSynthesized, dev ? dev : QPointingDevice::primaryPointingDevice());
  QSpontaneKeyEvent::setSpontaneous(&e);
  qApp->notify(target, &e);
}

// A trackpad and its native gestures.
inline const QPointingDevice* trackpad() {
  static QPointingDevice pad("pad", 4242, QInputDevice::DeviceType::TouchPad, QPointingDevice::PointerType::Finger,
                             QInputDevice::Capability::Position, 2, 0);
  return &pad;
}
inline bool gesture(QWidget* w, Qt::NativeGestureType type, double value, QPointF at) {
  QNativeGestureEvent e(type, trackpad(), 2, at, w->mapTo(w->window(), at), w->mapToGlobal(at), value, QPointF());
  QApplication::sendEvent(w, &e);
  return e.isAccepted();
}

}  // namespace tnt
