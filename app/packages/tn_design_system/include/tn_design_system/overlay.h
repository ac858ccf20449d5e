// The floating layer of a window root (menus, toasts, dialogs, tooltips live on it) and the card that
// such an entry shows.
#pragma once

#include <QColor>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <cmath>
#include <functional>

// The floating layer of a window root: tooltips, menus, toasts, dialogs, the palette and the zoom badge are
// child widgets of the root kept on top by it.
class TnOverlay : public QObject {
  Q_OBJECT
 public:
  static TnOverlay* install(QWidget* root);
  // The overlay of the nearest ancestor root that has one; none when there is none.
  static TnOverlay* find(const QWidget* w);
  QWidget* root() const { return root_; }

  // Adds a floating entry on top of everything. Entries are laid out in layer coordinates (the root's size
  // divided by the UI scale) and shown at the UI scale, outside any zoom.
  void add(QWidget* entry);
  void raiseAll();
  QSizeF layerSize() const;
  QRect layerRect() const { return QRect(QPoint(0, 0), layerSize().toSize()); }
  // A point of the root in layer coordinates.
  QPoint toLayer(QPoint rootPoint) const;

  // A barrier over the whole root. modal: scrim-coloured, keeps keyboard focus inside, Escape and a click
  // call onDismiss. Not modal: transparent, a click calls onDismiss and is not passed on.
  QWidget* addBarrier(QColor fill, bool modal, std::function<void()> onDismiss);
  // True while any barrier made by addBarrier exists (a dialog, menu or the palette is open).
  bool barrierOpen() const;

  // The UI scale that overlays follow (set by TnUiScale). Entries already shown keep theirs.
  double uiScale() const { return uiScale_; }
  void setUiScale(double s) { uiScale_ = std::isfinite(s) && s > 0 ? s : 1.0; }
  bool scaled() const { return std::fabs(uiScale_ - 1.0) >= 0.001; }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  explicit TnOverlay(QWidget* root);
  QWidget* root_;
  QList<QPointer<QWidget>> entries_;
  QList<QPointer<QWidget>> barriers_;
  double uiScale_ = 1.0;
};

// Maps a point of w into root's coordinates, also through a scaled page's graphics view.
QPoint tnMapToRoot(const QWidget* w, QPoint p, const QWidget* root);

// The card of a menu or dialog on the overlay: a surface box with an outline, which keeps clicks from
// reaching the barrier behind it.
class TnOverlayCard : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
};
