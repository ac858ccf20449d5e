/*
 * Opens a pop-up menu at a point near an anchor widget. showMenu measures the rows, puts a
 * transparent barrier on the anchor's overlay, and places on it a card with a scrolling MenuList,
 * kept inside the layer. A pick by mouse or Enter, Escape, or a press on the barrier all end in
 * the same close function, and only a pick goes on to the caller's callback.
 */
#include "tn_design_system/menu.h"

#include <QColor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPoint>
#include <QPointer>
#include <QRectF>
#include <QScrollArea>
#include <QSize>
#include <QWheelEvent>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "pick_rows.h"
#include "tn_design_system/callbacks.h"
#include "tn_design_system/overlay.h"
#include "tn_design_system/scroll_area.h"
#include "tn_design_system/tokens.h"
#include "zoom_wheel_scroll.h"

using tn::detail::invoke;

// ---- menus
// -----------------------------------------------------------------------------------------------------

namespace tn::detail {

namespace {

// Paints and picks among rows of a fixed 26 px height, a number shared by the size, painting, hit
// test and showMenu's card height. It reports a row index through pick_, or -1 for Escape, and
// leaves closing to that callback.
class MenuList : public PickRows {
 public:
  MenuList(QWidget* parent, std::vector<MenuRow> rows, int current, double width,
           std::function<void(int)> pick)
      : PickRows(parent), rows_(std::move(rows)), sel_(current), pick_(std::move(pick)) {
    setObjectName(QStringLiteral("tnMenuList"));
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(static_cast<int>(width), static_cast<int>(rows_.size()) * 26);
    setCursor(Qt::PointingHandCursor);
  }
  int selected() const { return sel_; }

 protected:
  void paintEvent(QPaintEvent* e) override {
    const TnTokens& t = TnTokens::of(this);
    QPainter p(this);
    // Only rows touching the dirty rect are painted: y 30 to 60 gives rows 1 and 2.
    const int first = std::max(0, e->rect().top() / 26);
    const int last = std::min(static_cast<int>(rows_.size()) - 1, e->rect().bottom() / 26);
    for (int i = first; i <= last; ++i) {
      const QRectF r(0, i * 26, width(), 26);
      // A hovered row wins over the keyboard row, and the current row is not highlighted until an
      // arrow key sets keyed_.
      if (i == hover_ || (hover_ < 0 && i == sel_ && keyed_)) p.fillRect(r, t.hoverBg);
      double x = 10;
      const MenuRow& row = rows_[static_cast<size_t>(i)];
      if (row.swatch) {
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(*row.swatch);
        p.drawRoundedRect(QRectF(x, r.top() + 8, 10, 10), 2, 2);
        p.restore();
        x += 18;
      }
      const TnTextStyle s = row.mono ? t.mono(11.5, row.color) : t.text(row.size, {.color = row.color});
      tnDrawText(p, s, QRectF(x, r.top(), width() - x - 10, 26), row.label);
    }
  }
  int rowAt(double y) const override { return static_cast<int>(y) / 26; }
  void pickRow(int i) override {
    if (i >= 0 && i < static_cast<int>(rows_.size())) pick_(i);
  }
  void keyPressEvent(QKeyEvent* e) override {
    const int n = static_cast<int>(rows_.size());
    switch (e->key()) {
      case Qt::Key_Down:
        // With no current row (-1), Down and Up both land on row 0.
        sel_ = std::min(n - 1, sel_ + 1);
        keyed_ = true;
        hover_ = -1;
        update();
        break;
      case Qt::Key_Up:
        sel_ = std::max(0, sel_ - 1);
        keyed_ = true;
        hover_ = -1;
        update();
        break;
      case Qt::Key_Return:
      case Qt::Key_Enter:
        if (sel_ >= 0 && sel_ < n) pick_(sel_);
        break;
      case Qt::Key_Escape:
        pick_(-1);
        break;
      default:
        break;
    }
    e->accept();
  }

 private:
  std::vector<MenuRow> rows_;
  int sel_;
  bool keyed_ = false;
  std::function<void(int)> pick_;
};

}  // namespace

QWidget* showMenu(QWidget* anchor, QPoint at, double minWidth, std::vector<MenuRow> rows, int current,
                  std::function<void(int)> onPick) {
  TnOverlay* ov = TnOverlay::find(anchor);
  // Without an overlay or rows nothing opens, and onPick is never called.
  if (ov == nullptr || rows.empty()) return nullptr;
  const TnTokens& t = TnTokens::of(anchor);
  double width = minWidth;
  for (const MenuRow& r : rows) {
    const TnTextStyle s = r.mono ? t.mono(11.5) : t.text(r.size);
    // 10 px of padding on each side, 18 for the swatch and its gap, 2 for the card's edges: a 60
    // px label with a swatch needs 100.
    width = std::max(width, tnTextWidth(s, r.label) + 20 + (r.swatch ? 18 : 0) + 2);
  }
  width = std::ceil(width);
  // The close function must exist before addBarrier returns the barrier, so it reaches it through
  // this shared holder, filled in just after. The QPointer turns a close after the barrier's
  // deletion into a no-op.
  auto holder = std::make_shared<QPointer<QWidget>>();
  auto close = [holder] {
    if (*holder != nullptr) {
      (*holder)->hide();
      (*holder)->deleteLater();
    }
  };
  QWidget* barrier = ov->addBarrier(QColor(0, 0, 0, 0), false, close);
  *holder = barrier;
  TnTokens::setOverride(barrier, &t);
  auto* card = new TnOverlayCard(barrier);
  const int n = static_cast<int>(rows.size());
  const int listH = n * 26;
  // 16 rows need 418 px and fit; 17 would need 444, so the card stops at 420 and the list scrolls.
  const int cardH = std::min(listH + 2, 420);
  card->resize(static_cast<int>(width), cardH);
  auto* scroll = new ZoomWheelScroll(card);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setGeometry(1, 1, card->width() - 2, cardH - 2);
  scroll->viewport()->setAutoFillBackground(false);
  // The menu is hidden before onPick runs. Its deletion is deferred, because the list is still
  // inside its own event handler at this point.
  auto* list = new MenuList(nullptr, std::move(rows), current, width - 2, [close, onPick](int i) {
    close();
    if (i >= 0) invoke(onPick, i);
  });
  scroll->setWidget(list);
  list->setAutoFillBackground(false);  // QScrollArea turns it on; the card paints the fill
  const QPoint la = ov->toLayer(at);
  const QSize layer = ov->layerSize().toSize();
  // A 200 px card asked for at x 700 in an 800 px layer moves to 600. The inner max keeps the
  // upper bound from falling below 0 when the card is wider than the layer, which std::clamp
  // requires.
  const int x = std::clamp(la.x(), 0, std::max(0, layer.width() - card->width()));
  const int y = std::clamp(la.y(), 0, std::max(0, layer.height() - card->height()));
  card->move(x, y);
  card->show();
  list->setFocus(Qt::PopupFocusReason);
  return card;
}

}  // namespace tn::detail
