/*
 * Builds the workspace's top strip and the dialog that asks for a layout name. The bar is
 * assembled once, in its constructor, from the props it is given, and keeps no copy of them.
 * Control flows outwards through the callbacks in those props, so a changed pane or layout shows
 * only in a bar built from new props. The dialog works the same way: it reports one optional name
 * through its callback, after the shared layout rules have accepted the text.
 */
#include "desk_bar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "desktop/app/desk_kit.h"
#include "layouts.h"
#include "tn_design_system/badge.h"
#include "tn_design_system/button.h"
#include "tn_design_system/callbacks.h"
#include "tn_design_system/field.h"
#include "tn_design_system/hover.h"
#include "tn_design_system/icons.h"
#include "tn_design_system/modal.h"
#include "tn_design_system/select.h"
#include "tn_design_system/tokens.h"
#include "tn_design_system/toolbar.h"

namespace tn::workspace {

namespace {

// A pane button whose state is fixed at construction. A click doesn't flip shown_; it only runs
// the tap handler, and the tooltip's "Hide" or "Show" is chosen from the same fixed value.
class Toggle : public TnHover {
 public:
  Toggle(QString label, TnIconData icon, bool shown, QString letter, std::function<void()> tap)
      : label_(std::move(label)), icon_(std::move(icon)), shown_(shown) {
    configureHover(std::move(tap), QString(shown ? "Hide " : "Show ") + label_ + " (" + letter + ")", true);
    const TnTokens& t = TnTokens::of(this);
    // The 36 px beside the text must agree with paintEvent: the label starts at 26, after the
    // icon, and its box is width() - 30 wide. A label 50 px wide gives a button of 86 and a text
    // box of 56, so 6 px are spare.
    setFixedSize(static_cast<int>(std::ceil(tnTextWidth(t.text(11.5, {.w = 500}), label_))) + 36, 24);
    setAccessibleName(label_);
  }
  bool shown() const { return shown_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const TnTokens& t = TnTokens::of(this);
    // The half-pixel inset puts the 1 px pen on pixel centres, which keeps the border sharp and
    // inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor fill = shown_ ? TnTokens::alpha(t.accent, 0.12) : hovered() ? t.hoverBg : QColor(Qt::transparent);
    const QColor border = shown_ ? TnTokens::alpha(t.accent, 0.4) : t.line;
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    p.drawRoundedRect(r, 5, 5);
    const QColor ink = shown_ ? t.accent : t.ink3;
    tnPaintIcon(p, icon_, QRectF(8, 5, 14, 14), ink);
    tnDrawText(p, t.text(11.5, {.color = shown_ ? t.ink : t.ink3, .w = 500}), QRectF(26, 0, width() - 30, height()),
               label_);
  }

 private:
  QString label_;
  TnIconData icon_;
  bool shown_;
};

class Divider : public QWidget {
 public:
  Divider() { setFixedSize(9, 18); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(QRectF(4, 0, 1, height()), TnTokens::of(this).line);
  }
};

}  // namespace

DeskBar::DeskBar(DeskBarProps a, QWidget* parent) : QWidget(parent) {
  setFixedHeight(34);
  auto* l = new QHBoxLayout(this);
  // The bottom margin of 1 keeps the controls off the row where paintEvent draws the border line.
  l->setContentsMargins(10, 0, 10, 1);
  l->setSpacing(8);
  l->addWidget(new TnToolLabel(QStringLiteral("Layout")));
  TnSelect<std::string>::Props sp;
  const auto choices = layoutChoices(a.layouts);
  for (const auto& c : choices) sp.items.push_back({c, QString::fromStdString(c)});
  // The value is looked up in the same list that fills the items, so a name that is no longer
  // saved selects "Trader" instead of an entry the list lacks.
  sp.value = layoutValue(a.layout, choices);
  sp.onChanged = a.onLayout;
  auto* select = new TnSelect<std::string>(std::move(sp));
  select->setAccessibleName(QStringLiteral("Layout"));
  l->addWidget(select);
  auto* save = new TnButton({.label = QStringLiteral("Save layout"), .onPressed = a.onSave, .icon = TnIcons::plus,
                             .kind = TnButtonKind::ghost, .small = true});
  save->setAccessibleName(QStringLiteral("Save layout"));
  l->addWidget(save);
  l->addWidget(new Divider);
  auto toggle = a.onToggle;
  // This lambda runs only inside the constructor, so it may capture by reference. The inner one
  // outlives the constructor and therefore copies what it needs. It copies key as a bare pointer,
  // so callers must pass string literals. The handler receives the state before the click:
  // pressing a visible Watchlist sends "workspace.watchOn" with true.
  auto add = [&](const char* label, const TnIconData& icon, bool shown, const char* key, const char* letter) {
    l->addWidget(new Toggle(label, icon, shown, letter, [toggle, key, shown] {
      if (toggle) toggle(key, shown);
    }));
  };
  // The letters here are only tooltip text; they have to match the ones keyCommand maps to the
  // toggles.
  add("Watchlist", TnIcons::data, a.watchShown, "workspace.watchOn", "w");
  add("Chart", TnIcons::indicators, a.chartShown, "workspace.chartOn", "l");
  add("Analysis", TnIcons::greeks, a.analysisShown, "workspace.analysisOn", "a");
  l->addStretch(1);
  if (!a.badge.isEmpty()) l->addWidget(new TnBadge({.text = a.badge, .tone = TnTone::warn}));
  if (!a.engineLabel.isEmpty())
    l->addWidget(new desk::Label(a.engineLabel, [](const TnTokens& t) { return t.text(11, {.color = t.ink3}); }, false));
  auto* keys = new TnIcon({.icon = TnIcons::kbd, .size = 15});
  keys->setToolTip(QStringLiteral("Keys: [ ] expiry · 1 2 3 Greek sets · c s p centre pane · a Analysis · l chart · w watchlist"));
  l->addWidget(keys);
}

void DeskBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const TnTokens& t = TnTokens::of(this);
  p.fillRect(rect(), t.surface);
  p.fillRect(QRectF(0, height() - 1, width(), 1), t.line);
}

// Returns the modal's barrier widget, or null when no modal could be opened.
QWidget* askLayoutName(QWidget* context, const QString& initial, std::function<void(std::optional<QString>)> done) {
  std::optional<TnModal<QString>> modal = tnOpenModal<QString>(context, std::move(done));
  if (!modal) return nullptr;
  auto [ov, barrier, card, finish] = *modal;
  auto* l = new QVBoxLayout(card);
  l->setContentsMargins(20, 20, 20, 20);
  l->setSpacing(8);
  l->addWidget(new desk::Label(QStringLiteral("Save this layout"), [](const TnTokens& k) { return k.h2(); }));
  l->addWidget(new desk::Label(QStringLiteral("Pane sizes, which panes are open, and their link colours."),
                               [](const TnTokens& k) { return k.text(13, {.color = k.ink2}); }));
  auto* field = new TnField({.label = QStringLiteral("Layout name"), .autofocus = true});
  field->setText(initial);
  l->addWidget(field);
  auto* problem = new desk::Label(QString(), [](const TnTokens& k) { return k.text(12, {.color = k.bad}); });
  problem->hide();
  l->addWidget(problem);
  // The submit handler is held by the dialog's own widgets. QPointer becomes null when the field
  // is destroyed, so a late call returns before it touches the field or the problem label.
  QPointer<TnField> f(field);
  auto submit = [finish, f, problem] {
    if (!f) return;
    const QString name = f->text().trimmed();
    // The check sees the trimmed text, so " Trader " is refused while "trader" passes, because the
    // comparison is exact. A blank name has no problem here and goes on to finish as none, just
    // like Cancel.
    if (auto bad = layoutNameProblem(name.toStdString())) {
      problem->setText(QString::fromStdString(*bad));
      problem->show();
      return;
    }
    finish(name.isEmpty() ? std::nullopt : std::optional<QString>(name));
  };
  // The handler needs the field's pointer, so it can be attached only after the field exists. The
  // text is then set again, so that the field holds the initial name once its props have been
  // replaced.
  field->setProps({.label = QStringLiteral("Layout name"), .autofocus = true,
                   .onSubmitted = [submit](const QString&) { submit(); }});
  field->setText(initial);
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  row->addStretch(1);
  row->addWidget(new TnButton({.label = QStringLiteral("Cancel"), .onPressed = [finish] { finish(std::nullopt); },
                               .kind = TnButtonKind::secondary}));
  auto* ok = new TnButton({.label = QStringLiteral("Save"), .onPressed = submit, .kind = TnButtonKind::primary});
  ok->setAccessibleName(QStringLiteral("Save"));
  row->addWidget(ok);
  l->addSpacing(6);
  l->addLayout(row);
  const QSize layer = ov->layerSize().toSize();
  // Leaves 24 px on each side, within 200 to 380: a layer of 400 gives 352, one of 1000 gives 380
  // and one of 220 gives 200. The size must be settled before the move, which centres the card by
  // its final width and height.
  card->setFixedWidth(std::min(380, std::max(200, layer.width() - 48)));
  card->setFixedHeight(std::max(card->sizeHint().height(), 200));
  card->move((layer.width() - card->width()) / 2, (layer.height() - card->height()) / 2);
  card->show();
  field->lineEdit()->setFocus(Qt::OtherFocusReason);
  return barrier;
}

}  // namespace tn::workspace
