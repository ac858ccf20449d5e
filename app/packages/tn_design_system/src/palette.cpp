/*
 * Shows a command palette over the screen: a query field above a list of matching commands. Each
 * command is flattened once into a lower-case search text; a change of the query turns these texts
 * into hits, which are indexes into the command list, and the card hands them to the list for
 * painting. Enter or a picked row maps the selected row back to a command index and runs it
 * through a callback that closes the palette first. The keyboard focus starts in the query field,
 * so the card filters the arrow keys from there.
 */
#include "tn_design_system/palette.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPropertyAnimation>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cmath>

#include "outlined_card.h"
#include "pick_rows.h"
#include "tn_design_system/callbacks.h"
#include "tn_design_system/icons.h"
#include "tn_design_system/key_cap.h"
#include "tn_design_system/overlay.h"
#include "tn_design_system/placeholders.h"
#include "tn_design_system/scroll_area.h"
#include "tn_design_system/tokens.h"

using tn::detail::paintOutlinedCard;
using tn::detail::PickRows;

using tn::detail::invoke;

namespace tn::detail {

// Keeps the order of the commands, so an index into the result is also an index into commands. The
// spaces between the parts stop a query word from matching across the end of one part and the
// start of the next.
QStringList paletteSearchTexts(const std::vector<TnCommand>& commands) {
  QStringList out;
  out.reserve(static_cast<qsizetype>(commands.size()));
  for (const TnCommand& c : commands)
    out << (c.title + ' ' + c.detail + ' ' + c.hint.value_or(QString())).toLower();
  return out;
}

// A text is a hit when it contains every query word as a substring, in any order: "fi op" finds
// "open file". A blank query gives no words, so all texts are hits. The result keeps the input
// order; there is no ranking.
std::vector<int> paletteHits(const QStringList& searchTexts, const QString& query) {
  const QString q = query.trimmed().toLower();
  static const QRegularExpression blanks(QStringLiteral("\\s+"));
  const QStringList words = q.split(blanks, Qt::SkipEmptyParts);
  std::vector<int> out;
  for (qsizetype i = 0; i < searchTexts.size(); ++i) {
    bool all = true;
    for (const QString& w : words) {
      if (!searchTexts[i].contains(w)) {
        all = false;
        break;
      }
    }
    if (all) out.push_back(static_cast<int>(i));
  }
  return out;
}

std::vector<int> paletteHits(const std::vector<TnCommand>& commands, const QString& query) {
  return paletteHits(paletteSearchTexts(commands), query);
}

// Leaves a margin of 24 on each side, centres the card horizontally and puts 22.5 % of the spare
// height above it. For a layer of 1280 x 800 the spare space is 652 x 312, which gives x = 24 +
// 326 = 350 and y = 24 + 70.2 = 94.2 at the full 580 x 440.
QRectF paletteGeometry(double w, double h) {
  const double aw = std::max(0.0, w - 48), ah = std::max(0.0, h - 48);
  const double bw = std::min(580.0, aw), bh = std::min(440.0, ah);
  return {24 + (aw - bw) / 2, 24 + (ah - bh) * 0.225, bw, bh};
}

// Returns 0 also when there are no hits, so a caller must check for an empty list before it uses
// the result as an index.
int clampSelection(int selected, int hits) {
  return hits <= 0 ? 0 : std::clamp(selected, 0, hits - 1);
}

}  // namespace tn::detail

namespace {

// Rows are 32 pixels high with 6 pixels of room above the first and below the last; setHits(),
// rowAt() and paintEvent() must agree on these numbers. The commands are borrowed, so the vector
// has to outlive the use of the list.
class PaletteList : public PickRows {
 public:
  PaletteList(const std::vector<TnCommand>* commands, std::function<void(int)> run)
      : commands_(commands), run_(std::move(run)) {
    setMouseTracking(true);
  }
  void setHits(std::vector<int> hits, int selected) {
    hits_ = std::move(hits);
    selected_ = selected;
    // The row under the pointer may now be another command, so the old hover no longer holds.
    hover_ = -1;
    setFixedHeight(static_cast<int>(hits_.size()) * 32 + 12);
    update();
  }
  int rowAt(double y) const override {
    // floor() rather than a plain cast: y = 3 gives -3/32, which a cast would turn into row 0
    // although it lies in the top margin.
    const int i = static_cast<int>(std::floor((y - 6) / 32));
    return i >= 0 && i < static_cast<int>(hits_.size()) ? i : -1;
  }

 protected:
  void paintEvent(QPaintEvent* e) override {
    const TnTokens& t = TnTokens::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Only rows touching the exposed area are painted. With no hits, last is -1 and the loop does
    // not run.
    const int first = std::max(0, (e->rect().top() - 6) / 32);
    const int last = std::min(static_cast<int>(hits_.size()) - 1, (e->rect().bottom() - 6) / 32);
    for (int i = first; i <= last; ++i) {
      const TnCommand& c = (*commands_)[static_cast<size_t>(hits_[static_cast<size_t>(i)])];
      const QRectF box(6, 6 + i * 32, width() - 12, 32);
      const bool sel = i == selected_;
      if (sel || i == hover_) {
        p.setPen(Qt::NoPen);
        p.setBrush(sel ? t.raisedBg : t.hoverBg);
        p.drawRoundedRect(box, 3, 3);
      }
      double x = box.left() + 10;
      tnPaintIcon(p, c.icon, QRectF(x, box.top() + 8.5, 15, 15), sel ? t.accent : t.ink3, 1.8);
      x += 25;
      double right = box.right() - 10;
      if (c.hint) {
        TnKbd probe(*c.hint);
        const double kw = probe.sizeHint().width();
        right -= kw;
        p.save();
        p.translate(right, box.top() + 7);
        probe.resize(probe.sizeHint());
        // The key cap is a temporary widget drawn into this painter; DrawChildren alone leaves out
        // the window background, so the row's highlight stays visible around it.
        probe.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
        p.restore();
        right -= 10;
      }
      const auto ds = t.text(11.5, {.color = t.ink3});
      // The detail gets at most half of what the icon and hint leave, and the title the rest less
      // a gap of 8. With x = 41 and right = 562, a long detail is cut to 260.5 and the title has
      // 252.5.
      double dw = c.detail.isEmpty() ? 0 : std::min(tnTextWidth(ds, c.detail), (right - x) / 2);
      if (dw > 0) tnDrawText(p, ds, QRectF(right - dw, box.top(), dw, 32), c.detail);
      tnDrawText(p, t.text(13, {.color = t.ink}), QRectF(x, box.top(), right - dw - (dw > 0 ? 8 : 0) - x, 32),
                 c.title);
    }
  }
  void pickRow(int r) override {
    // The callback receives the command index, not the row; a negative row means that no row was
    // hit.
    if (r >= 0) run_(hits_[static_cast<size_t>(r)]);
  }

 private:
  const std::vector<TnCommand>* commands_;
  std::function<void(int)> run_;
  std::vector<int> hits_;
  int selected_ = 0;
};

class PaletteCard : public QWidget {
 public:
  PaletteCard(QWidget* parent, std::vector<TnCommand> commands, std::function<void(int)> run)
      : QWidget(parent), commands_(std::move(commands)), run_(std::move(run)) {
    setObjectName(QStringLiteral("tnPalette"));
    const TnTokens& t = TnTokens::of(parent);
    auto* head = new QWidget(this);
    head->setFixedHeight(48);
    auto* hl = new QHBoxLayout(head);
    hl->setContentsMargins(14, 0, 14, 1);
    hl->setSpacing(0);
    hl->addWidget(new TnIcon({.icon = TnIcons::search, .size = 16, .color = t.ink3}, head), 0,
                  Qt::AlignVCenter);
    hl->addSpacing(10);
    field_ = new QLineEdit(head);
    field_->setObjectName(QStringLiteral("tnPaletteQuery"));
    field_->setFrame(false);
    field_->setTextMargins(0, 0, 0, 0);
    field_->setFont(t.text(14).font());
    field_->setPlaceholderText(QStringLiteral("Type a command or a screen"));
    QPalette pal = field_->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, t.ink);
    pal.setColor(QPalette::PlaceholderText, t.ink4);
    field_->setPalette(pal);
    hl->addWidget(field_, 1);
    hl->addWidget(new TnKbd(QStringLiteral("esc"), head), 0, Qt::AlignVCenter);
    head_ = head;
    scroll_ = new TnScrollArea(this);
    list_ = new PaletteList(&commands_, [this](int i) { run_(i); });
    scroll_->setContent(list_);
    empty_ = new TnEmpty(QStringLiteral("No command matches."), this);
    field_->installEventFilter(this);
    connect(field_, &QLineEdit::textChanged, this, [this] {
      selected_ = 0;
      refresh();
    });
    connect(field_, &QLineEdit::returnPressed, this, [this] {
      if (!hits_.empty()) run_(hits_[static_cast<size_t>(selected_)]);
    });
    // Has to follow the creation of list_, scroll_ and empty_, since refresh() uses all three.
    refresh();
  }
  QLineEdit* field() const { return field_; }
  int selected() const { return selected_; }

 protected:
  void resizeEvent(QResizeEvent*) override {
    // One pixel is left free on each side for the outline. The separator that paintEvent() draws
    // at y = 48 falls in the header's last pixel row, which its bottom margin of 1 keeps free.
    head_->setGeometry(1, 1, width() - 2, 48);
    scroll_->setGeometry(1, 49, width() - 2, height() - 50);
    empty_->setGeometry(1, 49, width() - 2, empty_->heightForWidth(width() - 2));
  }
  void paintEvent(QPaintEvent*) override {
    const TnTokens& t = TnTokens::of(this);
    QPainter p(this);
    paintOutlinedCard(p, QRectF(rect()), t.line2, t.surface);
    p.fillRect(QRectF(1, 48, width() - 2, 1), t.line);
  }
  // An unaccepted press would propagate to the parent, the barrier behind the card.
  void mousePressEvent(QMouseEvent* e) override { e->accept(); }
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == field_ && e->type() == QEvent::KeyPress) {
      auto* k = static_cast<QKeyEvent*>(e);
      if (k->key() == Qt::Key_Down || k->key() == Qt::Key_Up) {
        // The selection stops at both ends instead of wrapping round. The event is consumed, so
        // the line edit does not handle the key as well.
        selected_ = tn::detail::clampSelection(selected_ + (k->key() == Qt::Key_Down ? 1 : -1),
                                               static_cast<int>(hits_.size()));
        refresh(false);
        return true;
      }
    }
    return false;
  }

 private:
  // Pass false when only the selection moved: the query is unchanged and the hits still hold.
  void refresh(bool recompute = true) {
    if (recompute) hits_ = tn::detail::paletteHits(search_, field_->text());
    selected_ = tn::detail::clampSelection(selected_, static_cast<int>(hits_.size()));
    list_->setHits(hits_, selected_);
    scroll_->setVisible(!hits_.empty());
    empty_->setVisible(hits_.empty());
    // Keep the selected row in view.
    const int top = 6 + selected_ * 32;
    // Aims at the row's centre with a margin of 22, half a row plus the outer 6 pixels, so the
    // first and last rows bring the list's edge into view. With 10 hits and row 9 selected, 294 +
    // 16 + 22 = 332 is exactly the list's height.
    scroll_->ensureVisible(0, top + 16, 0, 22);
  }
  std::vector<TnCommand> commands_;
  // Initialised from commands_, which therefore must be declared before it.
  QStringList search_ = tn::detail::paletteSearchTexts(commands_);
  std::function<void(int)> run_;
  std::vector<int> hits_;
  int selected_ = 0;
  QWidget* head_;
  QLineEdit* field_;
  TnScrollArea* scroll_;
  PaletteList* list_;
  QWidget* empty_;
};

}  // namespace

// Returns the barrier that holds the palette, or null when context has no overlay; onClosed is
// called in that case too, so the caller can clean up in one place.
QWidget* showTnPalette(QWidget* context, std::vector<TnCommand> commands, std::function<void()> onClosed) {
  TnOverlay* ov = context != nullptr ? TnOverlay::find(context) : nullptr;
  if (ov == nullptr) {
    invoke(onClosed);
    return nullptr;
  }
  const TnTokens& t = TnTokens::of(context);
  auto state = std::make_shared<QPointer<QWidget>>();
  // The card takes over commands by move further down, so this copy has to be made before that.
  auto cmds = std::make_shared<std::vector<TnCommand>>(commands);
  auto close = [state, onClosed] {
    // The pointer is cleared before onClosed runs, so a second or nested call returns false and
    // onClosed is not repeated. It also becomes null by itself if the barrier is destroyed
    // elsewhere.
    if (*state == nullptr) return false;
    QWidget* b = *state;
    *state = nullptr;
    b->hide();
    // Closing can start from a signal or event of the card itself, so deletion waits for the event
    // loop.
    b->deleteLater();
    invoke(onClosed);
    return true;
  };
  QWidget* barrier = ov->addBarrier(t.scrim, true, [close] { close(); });
  *state = barrier;
  // Must come before the card is built, because its constructor reads the tokens through its
  // parent.
  TnTokens::setOverride(barrier, &t);
  auto* card = new PaletteCard(barrier, std::move(commands), [close, cmds](int i) {
    // The palette goes first; the action then runs over the screen.
    auto action = (*cmds)[static_cast<size_t>(i)].action;
    // onClosed runs inside close() and so before the action. When the palette is already closed,
    // the action does not run again.
    if (close()) invoke(action);
  });
  const QSizeF layer = ov->layerSize();
  const QRectF g = tn::detail::paletteGeometry(layer.width(), layer.height());
  card->setGeometry(g.toAlignedRect());
  card->show();
  card->field()->setFocus(Qt::OtherFocusReason);
  {
    // A 100 ms decelerating fade-in (the manual clock of the tests and the gallery drives it too).
    auto* fx = new QGraphicsOpacityEffect(card);
    card->setGraphicsEffect(fx);
    auto* anim = new QPropertyAnimation(fx, "opacity", card);
    anim->setDuration(100);
    anim->setStartValue(0.0);
    anim->setEndValue(1.0);
    anim->setEasingCurve(QEasingCurve::OutQuad);
    // Without the effect the card paints directly again instead of through an offscreen image.
    QObject::connect(anim, &QPropertyAnimation::finished, card, [card] { card->setGraphicsEffect(nullptr); });
    anim->start(QAbstractAnimation::DeleteWhenStopped);
  }
  return barrier;
}
