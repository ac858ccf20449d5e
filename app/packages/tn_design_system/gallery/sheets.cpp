/*
 * Builds the sample sheets that main renders: buildSheet maps a name to a function that fills a
 * Sheet with widgets held in fixed states. A Sheet keeps its width and takes its height from its
 * layout, so fitSheet has to run again once the widgets have been laid out. Most sheets are built
 * without a parent and hung under root at the end. Those with menus, toasts, dialogs or a palette
 * attach themselves and queue the opening call, which runs when the caller processes events after
 * showing root. Colours and text styles handed to widgets are copied at build time, so a sheet
 * belongs to one theme and is built anew for the other.
 */
#include "sheets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

#include "tn_design_system/badge.h"
#include "tn_design_system/brand.h"
#include "tn_design_system/button.h"
#include "tn_design_system/charts.h"
#include "tn_design_system/check.h"
#include "tn_design_system/code_block.h"
#include "tn_design_system/columns.h"
#include "tn_design_system/confirm.h"
#include "tn_design_system/copy_button.h"
#include "tn_design_system/field.h"
#include "tn_design_system/hover.h"
#include "tn_design_system/icons.h"
#include "tn_design_system/indicators.h"
#include "tn_design_system/key_cap.h"
#include "tn_design_system/key_values.h"
#include "tn_design_system/labelled.h"
#include "tn_design_system/note.h"
#include "tn_design_system/page.h"
#include "tn_design_system/page_header.h"
#include "tn_design_system/palette.h"
#include "tn_design_system/panel.h"
#include "tn_design_system/panes.h"
#include "tn_design_system/placeholders.h"
#include "tn_design_system/segmented.h"
#include "tn_design_system/select.h"
#include "tn_design_system/shell.h"
#include "tn_design_system/steps.h"
#include "tn_design_system/table.h"
#include "tn_design_system/toast.h"
#include "tn_design_system/tokens.h"
#include "tn_design_system/toolbar.h"
#include "tn_design_system/zoom.h"

namespace tn::gallery {

namespace {

// Shows a colour as a box with its role name and its value. The colour is copied when the sheet is
// built, while the outline and text colours are looked up at each paint; the two agree because a
// sheet is never kept across a theme change.
class Swatch : public QWidget {
 public:
  Swatch(QWidget* p, QString name, QColor c) : QWidget(p), name_(std::move(name)), c_(c) {
    // Six of these with gaps of 8 take 6 × 150 + 5 × 8 = 940, which fits the 960 that the tokens
    // sheet has between its margins.
    setFixedSize(150, 44);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const TnTokens& t = TnTokens::of(this);
    QPainter p(this);
    p.fillRect(QRect(0, 0, 40, 40), c_);
    p.setPen(t.line2);
    // The half-pixel offset centres a line of width 1 on the outermost pixels of the box, so the
    // outline covers columns and rows 0 to 39 and does not spill past the fill.
    p.drawRect(QRectF(0.5, 0.5, 39, 39));
    tnDrawText(p, t.text(11.5, {.color = t.ink2}), QRectF(46, 2, 104, 18), name_);
    // HexArgb puts the alpha first, so a translucent tint can be told from an opaque colour:
    // opaque black reads #FF000000, and the same black at half strength starts with 80.
    tnDrawText(p, t.mono(10.5, t.ink3), QRectF(46, 20, 104, 16), c_.name(QColor::HexArgb).toUpper());
  }

 private:
  QString name_;
  QColor c_;
};

// A heading line within a sheet. The text is kept as given and put in capitals only when painted.
class Caption : public QWidget {
 public:
  Caption(QWidget* p, QString text) : QWidget(p), text_(std::move(text)) { setFixedHeight(22); }

 protected:
  void paintEvent(QPaintEvent*) override {
    const TnTokens& t = TnTokens::of(this);
    QPainter p(this);
    tnDrawText(p, t.eyebrow(), QRectF(rect()), text_.toUpper());
  }

 private:
  QString text_;
};

// The page on which the samples are stacked from top to bottom. Its width never changes after
// construction; fit recomputes the height and may call for more or less than the time before, but
// never less than minHeight_.
class Sheet : public QWidget {
 public:
  // A fixed width; the height grows to what the content needs (at least h).
  Sheet(int w, int h) : minHeight_(h) {
    // The name lets a sheet be found among root's children with findChild.
    setObjectName(QStringLiteral("tnGallerySheet"));
    setFixedSize(w, h);
    // Passing this installs the layout on the sheet, which then owns it and becomes the parent of
    // the widgets added to it, also of those created without a parent.
    layout_ = new QVBoxLayout(this);
    // The side margins take 40 in all, so a sheet of width 1000 leaves 960 for content. Check a
    // new row or fixed block against that figure.
    layout_->setContentsMargins(20, 16, 20, 16);
    layout_->setSpacing(10);
  }
  void caption(const QString& s) { layout_->addWidget(new Caption(this, s)); }
  // The row is attached to the sheet's layout before it is returned, so widgets added later are
  // given the sheet as their parent at once. The layout owns the row; callers only fill it and
  // normally close it with fin.
  QHBoxLayout* row(int spacing = 10) {
    auto* r = new QHBoxLayout;
    r->setSpacing(spacing);
    layout_->addLayout(r);
    return r;
  }
  void add(QWidget* w) { layout_->addWidget(w); }
  // A fixed-width block: in a row, so that its height is taken at its own width.
  void addFixed(QWidget* w, int width) {
    w->setFixedWidth(width);
    auto* r = row(0);
    r->addWidget(w);
    // The stretch takes the rest of the line and keeps the block at the left: a block of 1000 on a
    // sheet of 1100 leaves 60 of the 1060 between the margins.
    r->addStretch(1);
  }
  // Call this after the last row. The stretch soaks up the height left when the content is shorter
  // than minHeight_; without it the rows would be spread over the sheet, and anything added
  // afterwards would land below the gap.
  void end() { layout_->addStretch(1); }
  // Sets the height from the content as it is laid out now. It can be called repeatedly, and has
  // to be, since children may change their own heights once they know their widths.
  void fit() {
    // Brings the layout up to date first, so that the figures below are not taken from a state
    // before the last change.
    layout_->activate();
    // Wrapped text needs more height at a smaller width, so the height is asked for at the sheet's
    // fixed width; the plain minimum is enough when no item depends on width.
    const int need = layout_->hasHeightForWidth() ? layout_->totalHeightForWidth(width())
                                                  : layout_->totalMinimumSize().height();
    // With minHeight_ 640, a need of 712 gives 712 and a need of 500 gives 640.
    setFixedHeight(std::max(minHeight_, need));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), TnTokens::of(this).bg);
  }

 private:
  QVBoxLayout* layout_;
  int minHeight_;
};

// Closes a row with a stretch, so that its widgets stay at the left and are not pulled apart over
// the full width. Widgets appended later would end up to the right of that stretch.
void fin(QHBoxLayout* r) {
  r->addStretch(1);
}

// Lays the colour roles out in rows of six, then the derived tints, then one swatch for each tone.
QWidget* tokensSheet() {
  auto* s = new Sheet(1000, 640);
  // The sheet has no parent yet, so the override that main puts on root can't be found from here.
  // This lookup gives the right colours because main has made the same set active before building.
  const TnTokens& t = TnTokens::of(s);
  s->caption("Colour roles");
  const std::vector<std::pair<QString, QColor>> roles = {{"bg", t.bg},
                                                         {"sidebarBg", t.sidebarBg},
                                                         {"surface", t.surface},
                                                         {"hoverBg", t.hoverBg},
                                                         {"raisedBg", t.raisedBg},
                                                         {"fieldBg", t.fieldBg},
                                                         {"ink", t.ink},
                                                         {"ink2", t.ink2},
                                                         {"ink3", t.ink3},
                                                         {"ink4", t.ink4},
                                                         {"line", t.line},
                                                         {"line2", t.line2},
                                                         {"accent", t.accent},
                                                         {"primary", t.primary},
                                                         {"primaryHover", t.primaryHover},
                                                         {"onPrimary", t.onPrimary},
                                                         {"ok", t.ok},
                                                         {"warn", t.warn},
                                                         {"bad", t.bad},
                                                         {"grid", t.grid},
                                                         {"chromeBg", t.chromeBg},
                                                         {"chartCool", t.chartCool},
                                                         {"chartWarm", t.chartWarm},
                                                         {"deltaHeat", t.deltaHeat},
                                                         {"gammaHeat", t.gammaHeat},
                                                         {"shadow", t.shadow},
                                                         {"scrim", t.scrim},
                                                         {"series 0", t.series[0]},
                                                         {"link 0", t.linkColors[0]},
                                                         {"link 5", t.linkColors[5]}};
  // The 30 roles fill five rows of six. The min in the inner loop keeps j inside the list when the
  // number of roles is not a multiple of six: with 32, the last row would hold two.
  for (size_t i = 0; i < roles.size(); i += 6) {
    auto* r = s->row(8);
    for (size_t j = i; j < std::min(roles.size(), i + 6); ++j)
      r->addWidget(new Swatch(s, roles[j].first, roles[j].second));
    fin(r);
  }
  s->caption("Tints and tones");
  auto* r = s->row(8);
  r->addWidget(new Swatch(s, "accentSoft", t.accentSoft()));
  r->addWidget(new Swatch(s, "okSoft", t.okSoft()));
  r->addWidget(new Swatch(s, "badSoft", t.badSoft()));
  r->addWidget(new Swatch(s, "itm", t.itm()));
  r->addWidget(new Swatch(s, "heatDelta(0.5)", t.heatDelta(0.5)));
  r->addWidget(new Swatch(s, "heatGamma(1)", t.heatGamma(1)));
  fin(r);
  auto* r2 = s->row(8);
  // mid(7) cuts the type name and one separator off the front of the string, as TnTone has six
  // letters. If toString changes its prefix, the labels here and on the blocks sheet change with
  // it.
  for (TnTone tone : {TnTone::neutral, TnTone::accent, TnTone::ok, TnTone::warn, TnTone::bad})
    r2->addWidget(new Swatch(s, toString(tone).mid(7), t.tone(tone)));
  fin(r2);
  s->end();
  return s;
}

// One line of a type specimen: the style's name in the first 120 pixels, and the sample in the
// style itself from 130 to the right edge. The style is a copy taken when the sheet is built.
class StyleLine : public QWidget {
 public:
  StyleLine(QWidget* p, QString name, TnTextStyle st, QString text)
      : QWidget(p), n_(std::move(name)), s_(std::move(st)), t_(std::move(text)) {
    // The line is as high as the style's own line height but at least 20, rounded up so that
    // nothing is cut off. A style of size 17 and height 1.3 gives 22.1 and so 23; size 12 with 1.5
    // gives 18 and is raised to 20.
    setFixedHeight(static_cast<int>(std::ceil(std::max(20.0, s_.size * s_.height))));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const TnTokens& t = TnTokens::of(this);
    QPainter p(this);
    tnDrawText(p, t.mono(10.5, t.ink3), QRectF(0, 0, 120, height()), n_);
    tnDrawText(p, s_, QRectF(130, 0, width() - 130, height()), t_);
  }

 private:
  QString n_;
  TnTextStyle s_;
  QString t_;
};

QWidget* textSheet() {
  auto* s = new Sheet(900, 560);
  const TnTokens& t = TnTokens::of(s);
  s->caption("Named styles");
  s->add(new StyleLine(s, "h1", t.h1(), "Dealer gamma exposure 17"));
  s->add(new StyleLine(s, "h2", t.h2(), "Confirm removal 13.5"));
  s->add(new StyleLine(s, "panelTitle", t.panelTitle(), "Positions 12"));
  s->add(new StyleLine(s, "tableText", t.tableText(), "SPY 2026-03-20 C 510"));
  s->add(new StyleLine(s, "small", t.small(), "Updated 3 min ago"));
  s->add(new StyleLine(s, "eyebrow", t.eyebrow(), "EYEBROW CAPTION"));
  s->add(new StyleLine(s, "kpi", t.kpi(), "1,284,503.25"));
  s->caption("Tabular figures");
  // The same digits at three weights, one below the other. If the figures are tabular, 1111.11 and
  // 8888.88 are equally wide and the columns line up within each weight.
  for (int w : {400, 500, 600}) {
    s->add(new StyleLine(s, QStringLiteral("text 12 w%1").arg(w), t.text(12, {.w = w}),
                         "0123456789  1111.11  8888.88"));
  }
  s->add(new StyleLine(s, "mono 12", t.mono(12), "0123456789  1111.11  σ ⌘"));
  s->end();
  return s;
}

// Draws one icon at three sizes with its name beside them. It keeps only the pointer, so the icon
// data must outlive the cell.
class IconCell : public QWidget {
 public:
  IconCell(QWidget* p, const TnIconData* d) : QWidget(p), d_(d) { setFixedSize(112, 44); }

 protected:
  void paintEvent(QPaintEvent*) override {
    const TnTokens& t = TnTokens::of(this);
    QPainter p(this);
    // The offsets centre the three sizes on nearly the same line while staying on whole pixels: 15
    // + 6.5 and 14 + 7.5 both give 21.5, and 10 + 12 gives 22, the middle of the 44 pixel cell.
    tnPaintIcon(p, *d_, QRectF(0, 15, 13, 13), t.ink);
    tnPaintIcon(p, *d_, QRectF(18, 14, 15, 15), t.ink);
    tnPaintIcon(p, *d_, QRectF(38, 10, 24, 24), t.ink);
    tnDrawText(p, t.mono(10.5, t.ink3), QRectF(66, 0, 46, 44), d_->name);
  }

 private:
  const TnIconData* d_;
};

QWidget* iconsSheet() {
  auto* s = new Sheet(1000, 600);
  s->caption("Icons at 13, 15 and 24");
  // This list goes away when the function returns, but the cells hold the pointers taken from it
  // and not the list.
  const auto all = TnIcons::all();
  // Eight cells of 112 with gaps of 8 take 952 of the 960 available, so a ninth would not fit. The
  // last row holds whatever remains.
  for (size_t i = 0; i < all.size(); i += 8) {
    auto* r = s->row(8);
    for (size_t j = i; j < std::min(all.size(), i + 8); ++j) r->addWidget(new IconCell(s, all[j]));
    fin(r);
  }
  s->caption("Mark and lockups");
  auto* r = s->row(24);
  r->addWidget(new TnMark(96.72, s));
  r->addWidget(new TnLockup({.caption = "powered by Fenwold", .scale = 1.15}, s), 0, Qt::AlignVCenter);
  r->addWidget(new TnLockup({.caption = "Pro"}, s), 0, Qt::AlignVCenter);
  r->addWidget(new TnLockup({.caption = "Pro", .compact = true}, s), 0, Qt::AlignVCenter);
  fin(r);
  s->end();
  return s;
}

// Draws each button kind in six states, first at normal and then at small size, which makes eight
// rows. Hover, press and focus are set by override, because no pointer or keyboard is at work
// while the sheet is drawn.
QWidget* buttonsSheet() {
  auto* s = new Sheet(1100, 560);
  auto noop = [] {};
  for (bool small : {false, true}) {
    for (TnButtonKind k :
         {TnButtonKind::primary, TnButtonKind::secondary, TnButtonKind::ghost, TnButtonKind::danger}) {
      // mid(13) drops the twelve letters of TnButtonKind and one separator, leaving the bare kind
      // for the caption.
      s->caption(toString(k).mid(13) + (small ? " small" : ""));
      auto* r = s->row(8);
      const char* states[] = {"Rest", "Hovered", "Pressed", "Focused", "No handler", "Busy"};
      // The index picks the state, so the tests on i below must stay in step with the order of the
      // labels. Index 4 gets an empty function, 5 is busy, and the even ones also carry an icon,
      // which shows buttons with and without one in the same row.
      for (int i = 0; i < 6; ++i) {
        // Designated initialisers have to follow the order in which the fields are declared;
        // fields left out take their defaults. The same holds for the other props in these sheets.
        TnButton::Props pr{.label = states[i],
                           .onPressed = i == 4 ? std::function<void()>{} : noop,
                           .icon = (i % 2 == 0) ? std::optional<TnIconData>(TnIcons::dl) : std::nullopt,
                           .kind = k,
                           .busy = i == 5,
                           .small = small};
        auto* b = new TnButton(pr, s);
        if (i == 1) b->setStateOverride(TnHoverState{.hovered = true});
        // A pressed button is also hovered, as it would be under a real pointer, so both flags are
        // set.
        if (i == 2) b->setStateOverride(TnHoverState{.hovered = true, .pressed = true});
        if (i == 3) b->setStateOverride(TnHoverState{.focused = true});
        r->addWidget(b, 0, Qt::AlignVCenter);
      }
      fin(r);
    }
  }
  s->end();
  return s;
}

// Shows the input controls at rest and in forced states, and one select with its menu open. It
// needs root because that menu is opened by a queued call, after the sheet has been attached and
// shown.
QWidget* controlsSheet(QWidget* root) {
  auto* s = new Sheet(1000, 720);
  auto noop = [] {};
  s->caption("Icon buttons, checks, key caps");
  auto* r = s->row(12);
  for (double sz : {20.0, 22.0, 24.0, 26.0})
    r->addWidget(
        new TnIconButton({.icon = TnIcons::refresh, .tooltip = "Refresh", .onPressed = noop, .size = sz}, s));
  auto* hb = new TnIconButton({.icon = TnIcons::close, .onPressed = noop, .size = 24}, s);
  // Set by hand, since no pointer hovers over anything here.
  hb->setStateOverride(TnHoverState{.hovered = true});
  r->addWidget(hb);
  r->addWidget(new TnCheck({.value = true, .onChanged = [](bool) {}, .label = "Checked"}, s));
  r->addWidget(new TnCheck({.value = false, .onChanged = [](bool) {}, .label = "Unchecked"}, s));
  auto* hc = new TnCheck({.value = false, .onChanged = [](bool) {}, .label = "Hovered"}, s);
  hc->setStateOverride(TnHoverState{.hovered = true});
  r->addWidget(hc);
  for (const char* k : {"⌘K", "Ctrl K", "esc"}) r->addWidget(new TnKbd(k, s), 0, Qt::AlignVCenter);
  fin(r);
  s->caption("Fields");
  auto* f = s->row(12);
  f->addWidget(new TnField({.label = "Email", .hint = QString("name@firm.com")}, s));
  auto* filled = new TnField({.label = "Symbol", .help = QString("OSI or ticker")}, s);
  filled->setText("SPY");
  f->addWidget(filled);
  auto* pw = new TnField({.label = "Password", .obscure = true}, s);
  pw->setText("secret");
  f->addWidget(pw);
  fin(f);
  auto* f2 = s->row(12);
  auto* mono = new TnField({.label = "Code", .mono = true, .maxLength = 6}, s);
  mono->setText("123456");
  f2->addWidget(mono);
  f2->addWidget(new TnField({.label = "Disabled", .hint = QString("Not editable"), .enabled = false}, s));
  fin(f2);
  auto* focusedField = new TnField({.label = "Focused", .hint = QString("Type here")}, s);
  focusedField->setFocusLookForGallery(true);
  // Index 1 puts this field between Code and Disabled. An append would place it after the stretch
  // that fin has already added, at the far right of the row.
  f2->insertWidget(1, focusedField);
  s->caption("Text area and labelled");
  auto* r3 = s->row(16);
  auto* area = new TnTextArea({.label = QString("Request body"), .minLines = 4, .maxLines = 6}, s);
  area->setText("{\n  \"symbol\": \"SPY\",\n  \"expiry\": \"2026-03-20\"\n}");
  area->setFixedWidth(320);
  r3->addWidget(area, 0, Qt::AlignTop);
  r3->addWidget(
      new TnLabelled("Notify by mail",
                     new TnCheck({.value = true, .onChanged = [](bool) {}, .label = "On failure"}), s),
      0, Qt::AlignTop);
  fin(r3);
  s->caption("Segmented and tabs");
  auto* r4 = s->row(24);
  r4->addWidget(new TnSegmented<QString>({.options = {{"c", "Calls"}, {"p", "Puts"}, {"b", "Both"}},
                                          .value = "p",
                                          .onChanged = [](const QString&) {}},
                                         s),
                0, Qt::AlignTop);
  auto* tabs = new TnTabs<int>(
      {.tabs = {{0, "Overview"}, {1, "Positions"}, {2, "Fills"}}, .value = 1, .onChanged = [](const int&) {}},
      s);
  tabs->setFixedWidth(360);
  r4->addWidget(tabs, 0, Qt::AlignTop);
  fin(r4);
  s->caption("Select: closed, no matching value, and with its menu open");
  auto* r5 = s->row(24);
  const std::vector<std::pair<QString, QString>> items = {
      {"1m", "1 minute"}, {"5m", "5 minutes"}, {"1d", "1 day"}};
  r5->addWidget(new TnSelect<QString>({.items = items, .value = "1d", .onChanged = [](const QString&) {}}, s),
                0, Qt::AlignTop);
  // The value none is not among the items, which shows what the select displays when nothing
  // matches.
  r5->addWidget(new TnSelect<QString>(
                    {.items = items, .value = "none", .onChanged = [](const QString&) {}, .width = 140.0}, s),
                0, Qt::AlignTop);
  auto* sel = new TnSelect<QString>(
      {.items = items, .value = "5m", .onChanged = [](const QString&) {}, .label = QString("Interval")}, s);
  r5->addWidget(sel, 0, Qt::AlignTop);
  r5->addWidget(new TnSelect<QString>({.items = items,
                                       .value = "1m",
                                       .onChanged = [](const QString&) {},
                                       .label = QString("Mono"),
                                       .mono = true},
                                      s),
                0, Qt::AlignTop);
  fin(r5);
  auto* room = new QWidget(s);
  room->setFixedHeight(120);  // the open menu hangs into this space
  s->add(room);
  s->end();
  s->adjustSize();
  // A widget given a new parent is hidden until it is shown again, so this is done before main
  // shows root. buildSheet then finds the parent already in place and leaves it alone.
  s->setParent(root);
  s->layout()->activate();
  // Queued, because at this point root is neither shown nor at its final size, and a menu opened
  // now would have no settled position to hang from. With sel as the context object, Qt drops the
  // call if the select is destroyed first.
  QMetaObject::invokeMethod(
      sel, [sel] { sel->openMenu(); }, Qt::QueuedConnection);
  return s;
}

// Shows the larger building blocks together with the widths at which their arrangement changes.
// The captions state the expected result, so change them along with the widths below them.
QWidget* blocksSheet() {
  auto* s = new Sheet(1100, 1180);
  s->caption("Page header");
  auto noop = [] {};
  s->add(new TnPageHeader(
      {.title = "Certificates",
       .eyebrow = QString("Console"),
       .description = QString("Signed result certificates of every recorded run."),
       .actions =
           {new TnButton(
                {.label = "Export", .onPressed = noop, .icon = TnIcons::dl, .kind = TnButtonKind::secondary}),
            new TnButton({.label = "Verify", .onPressed = noop, .kind = TnButtonKind::primary})}},
      s));
  // std::monostate is the empty alternative of a variant; the last entry uses it to show a key
  // without a value.
  auto* kv = new TnKeyValues(
      {{"Engine", QString("0.1.0")}, {"Signed", QString("2026-03-07 14:05")}, {"Key", std::monostate{}}}, s);
  auto* p1 =
      new TnPanel({.title = QString("Details"),
                   .subtitle = QString("certificate.json"),
                   .actions = {new TnIconButton({.icon = TnIcons::refresh, .onPressed = noop, .size = 22})},
                   .child = kv},
                  s);
  auto* p2 = new TnPanel(
      {.title = QString("Flush panel"), .child = new TnEmpty("Nothing here yet.", s), .flush = true}, s);
  // The width of 1000 given below is not less than stackBelow, so this split is the narrowest that
  // still has two columns. The next one is a pixel narrower and leaves stackBelow at its default.
  auto* split1000 =
      new TnSplit({.mainChildren = {p1}, .sideChildren = {p2}, .sideWidth = 360, .stackBelow = 1000}, s);
  s->caption("Split at 1000: two columns");
  s->addFixed(split1000, 1000);
  // Makes a new panel at each call, as a widget can sit in only one place. The lambda copies the
  // pointer s, so the panels start out as children of this sheet.
  auto mini = [s](const QString& title, const QString& body) {
    return new TnPanel({.title = title, .child = new TnEmpty(body, s)}, s);
  };
  auto* split999 =
      new TnSplit({.mainChildren = {mini("Main 1", "First main child"), mini("Main 2", "Second main child")},
                   .sideChildren = {mini("Side", "The side child comes last")},
                   .sideWidth = 360},
                  s);
  s->caption("Split at 999: one column, side children last");
  s->addFixed(split999, 999);
  s->caption("Grid: minCellWidth 300 in 1000 gives three cells a row");
  // Three cells and two gaps of 8 fill the line: 3 × 328 + 2 × 8 = 1000. Four cells would need at
  // least 4 × 300 + 3 × 8 = 1224, so the fourth one shows the start of a second row.
  auto* grid = new TnGrid({mini("Cell 1", "Each cell 328 wide"), mini("Cell 2", "Spacing 8"),
                           mini("Cell 3", "Third"), mini("Cell 4", "Next row")},
                          300, s);
  s->addFixed(grid, 1000);
  s->caption("Toolbar, code with the copy button idle and copied, notes, badges, loading and steps");
  s->add(new TnToolbar(
      {new TnToolLabel("Expiry", s),
       new TnSelect<int>({.items = {{0, "2026-03-20"}}, .value = 0, .onChanged = [](const int&) {}}, s),
       new TnToolLabel("Side", s),
       new TnSegmented<int>(
           {.options = {{0, "Calls"}, {1, "Puts"}}, .value = 0, .onChanged = [](const int&) {}}, s)},
      s));
  auto* code =
      new TnCode({.text = "{\n  \"engine\": \"0.1.0\",\n  \"digest\": \"9f2c…e1\"\n}", .maxHeight = 120}, s);
  auto* copied = new TnCode({.text = "tn_iv_european(…)", .maxHeight = 60}, s);
  // Forces the look after a copy, so that the idle and the copied button stand side by side
  // without a click.
  copied->copyButton()->setCopiedForGallery(true);
  s->add(new TnGrid({code, copied}, 420, s));
  for (TnTone tone : {TnTone::neutral, TnTone::accent, TnTone::ok, TnTone::warn, TnTone::bad}) {
    s->add(new TnNote(
        {.text = "A note in the " + toString(tone).mid(7) + " tone that explains what happened.",
         .tone = tone,
         .trailing =
             tone == TnTone::bad
                 ? new TnButton(
                       {.label = "Retry", .onPressed = noop, .kind = TnButtonKind::secondary, .small = true})
                 : nullptr},
        s));
  }
  auto* badges = s->row(8);
  for (TnTone tone : {TnTone::neutral, TnTone::accent, TnTone::ok, TnTone::warn, TnTone::bad}) {
    badges->addWidget(new TnBadge({.text = toString(tone).mid(7), .tone = tone}, s));
    badges->addWidget(new TnBadge({.text = toString(tone).mid(7), .tone = tone, .dot = true}, s));
  }
  fin(badges);
  s->add(new TnEmpty("No certificates yet. Run a job to create one.", s));
  s->add(new TnLoading("Loading certificates…", s));
  // The three steps have the indices 0 to 2. The values -1, 1 and 3 show the state before the
  // first step, one in the middle, and one past the last.
  s->add(new TnSteps({"Upload", "Map columns", "Run"}, -1, s));
  s->add(new TnSteps({"Upload", "Map columns", "Run"}, 1, s));
  s->add(new TnSteps({"Upload", "Map columns", "Run"}, 3, s));
  s->end();
  return s;
}

// Shows the animated indicators at fixed points of their cycle, then raises toasts and a dialog on
// root, above the sheet. The indicators are set by hand so that the picture does not depend on
// when it is drawn.
QWidget* feedbackSheet(QWidget* root) {
  auto* s = new Sheet(1000, 640);
  s->caption("Spinner at its eight steps");
  auto* r = s->row(14);
  for (int i = 0; i < 8; ++i) {
    auto* sp = new TnSpinner({.size = 24}, s);
    sp->setStepForGallery(i);
    r->addWidget(sp);
  }
  fin(r);
  s->caption("Live dots of three tones, each at the phases 0, 0.5 and 0.9");
  auto* d = s->row(14);
  for (TnTone tone : {TnTone::neutral, TnTone::ok, TnTone::bad}) {
    for (double v : {0.0, 0.5, 0.9}) {
      auto* dot = new TnLiveDot(tone, s);
      dot->setPhaseForGallery(v);
      d->addWidget(dot);
    }
  }
  fin(d);
  s->end();
  s->setParent(root);
  // The toasts and the dialog belong to root and not to the sheet, so root is the context object.
  // They wait for the event loop, by which time main has shown root and given it the sheet's size.
  QMetaObject::invokeMethod(
      root,
      [root] {
        tnToast(root, "Exported.");
        tnToast(root, "Key revoked.", TnTone::ok);
        // A long text on purpose: it shows how a toast deals with more than one line.
        tnToast(root,
                "The upload failed: the server answered 503. Try again in a minute, or check the storage "
                "connection in the console settings.",
                TnTone::bad);
        // The answer is ignored, as the dialog is only there to be drawn.
        tnConfirm(root, "Revoke key?", "Scripts that use this key stop working at once.", "Revoke",
                  [](bool) {});
      },
      Qt::QueuedConnection);
  return s;
}

// The sample record behind the table sheet; the columns read it through their lambdas.
struct Row {
  QString sym;
  double qty;
  double pnl;
  QString when;
};

QWidget* tableSheet() {
  auto* s = new Sheet(1000, 700);
  // The P&L of IWM is not a number, so both the text and the sort key of that column have to cope
  // with a missing value.
  std::vector<Row> rows = {{"SPY", 10, 1250.5, "2026-03-07"},
                           {"QQQ", -4, -320.25, "2026-03-06"},
                           {"IWM", 2, std::nan(""), "2026-03-05"},
                           {"AAPL", 25, 88.1, "2026-03-04"}};
  // The order matters: sortCol below is an index into this list, and 2 stands for P&L. Symbol,
  // Date and σ are given no sort key. All three tables take the same columns.
  std::vector<TnColumn<Row>> cols = {
      {.title = "Symbol", .text = [](const Row& r) { return r.sym; }},
      {.title = "Qty",
       .text = [](const Row& r) { return QString::number(r.qty); },
       .sortKey = [](const Row& r) { return TnSortKey(r.qty); },
       .numeric = true,
       .width = 80.0},
      {.title = "P&L",
       .text = [](const Row& r) { return tnCompactText(r.pnl); },
       .sortKey = [](const Row& r) { return TnSortKey(r.pnl); },
       .numeric = true},
      {.title = "Date", .text = [](const Row& r) { return r.when; }, .mono = true},
      {.title = "σ", .text = [](const Row&) { return QString("0.21"); }}};
  s->caption("Sorted by P&L, hovered row, highlight");
  auto* t1 = new TnTable<Row>({.columns = cols,
                               .rows = rows,
                               .onTap = [](const Row&) {},
                               .sortCol = 2,
                               .desc = true,
                               .highlight = [](const Row& r) { return r.sym == "AAPL"; }},
                              s);
  t1->setHoverForGallery(1);
  s->add(t1);
  s->caption("Empty");
  s->add(new TnTable<Row>({.columns = cols, .rows = {}}, s));
  s->caption("Below minWidth (scrolls sideways)");
  // This holder has no layout, so nothing sizes the table inside it and its width is set by hand.
  // With a minWidth of 980 in 500 pixels, 480 of the content lies outside and has to be scrolled
  // to.
  auto* narrow = new QWidget(s);
  narrow->setFixedSize(500, 150);
  auto* t3 = new TnTable<Row>({.columns = cols, .rows = rows, .minWidth = 980}, narrow);
  t3->setFixedWidth(500);
  s->add(narrow);
  s->end();
  return s;
}

// The ids and group titles are used as keys in shellAt: active names the id greeks, and
// closedGroups names the title Console. Rename them in both places. The first group has no title.
std::vector<TnNavGroup> navGroups() {
  return {{std::nullopt, {{"home", "Home", TnIcons::home}}},
          {QString("Desk"),
           {{"data", "Data", TnIcons::data},
            {"greeks", "Greeks", TnIcons::greeks},
            {"surface", "Surface", TnIcons::surface}}},
          {QString("Console"), {{"jobs", "Jobs", TnIcons::jobs}, {"cert", "Certificates", TnIcons::cert}}}};
}

// Builds a complete shell around a small page at a given width. Only the width, the collapsed flag
// and the open overlay differ between the samples, so what changes from one to the next comes from
// those alone.
QWidget* shellAt(QWidget* parent, int w, bool collapsed, bool open) {
  auto noop = [] {};
  auto* sh = new TnShell(
      {.leading = new TnButton({.label = "Search…  Ctrl K",
                                .onPressed = noop,
                                .icon = TnIcons::search,
                                .kind = TnButtonKind::secondary,
                                .small = true}),
       .statusItems = {new TnStatusItem({.text = "Connected", .tone = TnTone::ok, .live = true}),
                       new TnFlexSpacer,
                       new TnStatusItem({.text = "0.1.0", .label = QString("Engine"), .mono = true}),
                       new TnStatusItem({.text = "neon2x2", .label = QString("Path"), .mono = true})},
       .edition = "Pro",
       .groups = navGroups(),
       .active = "greeks",
       .onGo = [](const QString&) {},
       .child = new TnPage({new TnPageHeader({.title = "Greeks", .eyebrow = QString("Desk")})}),
       .crumbs = {"Desk", "Greeks"},
       .trailing = {new TnFlexSpacer, new TnEnvChip("paper", TnTone::warn), new TnBarDivider,
                    new TnIconButton({.icon = TnIcons::moon, .onPressed = noop, .size = 26})},
       .footer = {{TnIcons::help, "Help", QString("?"), noop}},
       .collapsed = collapsed,
       .onSidebar = [](bool) {},
       .closedGroups = {"Console"},
       .onGroups = [](const QSet<QString>&) {}},
      parent);
  sh->setFixedSize(w, 380);
  // Done after the width is fixed, so that the overlay opens at the width being shown.
  if (open) sh->setOverlayOpen(true);
  return sh;
}

// Uses 599 and 600 to show the layout on both sides of a width limit, then 900 in the expanded and
// the collapsed form. The widest shell fits the 960 between the margins.
QWidget* shellSheet() {
  auto* s = new Sheet(1000, 1300);
  s->caption("599 with the overlay open");
  s->add(shellAt(s, 599, false, true));
  s->caption("600 (compact)");
  s->add(shellAt(s, 600, false, false));
  s->caption("900 expanded, a closed group");
  s->add(shellAt(s, 900, false, false));
  s->caption("900 collapsed");
  s->add(shellAt(s, 900, true, false));
  s->end();
  return s;
}

// The sheet itself stays empty; it gives root its size and background, and the palette is laid
// over it. match chooses between a query with results and one without.
QWidget* paletteSheet(QWidget* root, bool match) {
  auto* s = new Sheet(900, 560);
  s->end();
  s->setParent(root);
  // The lambda copies root and match, because this function has returned by the time the event
  // loop runs it.
  QMetaObject::invokeMethod(
      root,
      [root, match] {
        std::vector<TnCommand> cmds = {{"Go to Data", std::nullopt, TnIcons::data, "Desk"},
                                       {"Go to Greeks", QString("⌘G"), TnIcons::greeks, "Desk"},
                                       {"Open SPY", QString("SPY"), TnIcons::doc, "Symbol"},
                                       {"Toggle theme", QString("⌘D"), TnIcons::moon, ""}};
        QWidget* b = showTnPalette(root, cmds);
        // The query field is found by its object name. If no palette is returned or no field has
        // that name, no text is set and the sheet is drawn without a query. None of the commands
        // above contains zzz, while two titles begin with Go.
        if (b != nullptr && !match) {
          if (auto* q = b->findChild<QLineEdit*>("tnPaletteQuery")) q->setText("zzz");
        } else if (b != nullptr) {
          if (auto* q = b->findChild<QLineEdit*>("tnPaletteQuery")) q->setText("go");
        }
      },
      Qt::QueuedConnection);
  return s;
}

// Sets interface scaling beside zooming in boxes of equal size. The two boxes and the gap of 20
// take 940 of the 960 available.
QWidget* zoomSheet() {
  auto* s = new Sheet(1000, 560);
  s->caption("A page at UI scale 1.3 in 460 × 200, and the zoom badge at 150 %");
  auto* r = s->row(20);
  auto* ui = new TnUiScale(
      {.scale = 1.3,
       .child = new TnPage(
           {new TnPageHeader({.title = "Scaled page", .description = QString("Everything grows together.")}),
            new TnButton({.label = "Export", .onPressed = [] {}, .kind = TnButtonKind::primary})})},
      s);
  ui->setFixedSize(460, 200);
  r->addWidget(ui);
  auto* z = new TnZoom({.child = new TnPage({new TnPageHeader({.title = "Zoomed page"})})}, s);
  z->setFixedSize(460, 200);
  // 1.5 is the 150 % named in the caption; change the two together.
  z->setZoomForGallery(1.5, QPointF(0, 0));
  r->addWidget(z);
  fin(r);
  s->end();
  return s;
}

// Shows a tabbed, linked pane with its link menu open beside a titled pane without a link, with
// splitters in an active and a resting state.
QWidget* panesSheet(QWidget* root) {
  auto* s = new Sheet(1000, 560);
  // No spacing, so that each splitter touches the panes beside it.
  auto* r = s->row(0);
  const std::vector<TnPaneTab<QString>> tabs = {{"chain", "Chain", TnIcons::ladder},
                                                {"strike", "Strike Plot", TnIcons::strike},
                                                {"pressure", "Pressure map", TnIcons::pressure}};
  auto* p1 = new TnPane<QString>(
      {.tabs = tabs,
       .selected = QString("strike"),
       .onTab = [](const QString&) {},
       .link = 2,
       .onLink = [](std::optional<int>) {},
       .actions = {new TnIconButton({.icon = TnIcons::ext, .onPressed = [] {}, .size = 20})},
       .child = new TnEmpty("Chain body"),
       .animate = false},
      s);
  p1->setFixedSize(480, 240);
  r->addWidget(p1);
  auto* sp = new TnSplitter({.vertical = false, .onDrag = [](double) {}}, s);
  sp->setFixedHeight(240);
  sp->setActiveForGallery(true);
  r->addWidget(sp);
  auto* p2 = new TnPane<QString>({.title = QString("Quotes"),
                                  .onLink = [](std::optional<int>) {},
                                  .child = new TnEmpty("Not linked pane"),
                                  .animate = false},
                                 s);
  p2->setFixedSize(300, 240);
  r->addWidget(p2);
  auto* sp2 = new TnSplitter({.vertical = false, .onDrag = [](double) {}}, s);
  sp2->setFixedHeight(240);
  r->addWidget(sp2);
  fin(r);
  s->end();
  s->setParent(root);
  QMetaObject::invokeMethod(
      p1,
      [p1] {
        // chip() may give nothing or a widget of another type; the cast then yields null and the
        // menu stays closed.
        if (auto* chip = dynamic_cast<TnLinkChip*>(p1->chip())) chip->openMenu();
      },
      Qt::QueuedConnection);
  return s;
}

// Feeds the charts with computed curves, so each run draws the same data. The sheet is 1240 wide
// because its widest block, the strip of 1200, has to fit between the margins.
QWidget* chartsSheet() {
  auto* s = new Sheet(1240, 1180);
  QStringList labels;
  std::vector<double> a, b, bars;
  for (int i = 0; i < 30; ++i) {
    labels << QStringLiteral("Mar %1").arg(i + 1);
    a.push_back(100 + 40 * std::sin(i / 4.0) + i * 3);
    b.push_back(60 + 25 * std::cos(i / 5.0));
    // The sine goes both ways around 10, so the bars run from about -40 to 60 and show values
    // below zero as well.
    bars.push_back(50 * std::sin(i / 3.0) + 10);
  }
  // A hole in the second series at the point labelled Mar 11, to show how the line chart deals
  // with a missing value.
  b[10] = std::nan("");
  auto* lc = new TnLineChart(
      {.series = {{"Usage", a}, {"Limit", b}}, .labels = labels, .height = 220, .area = true, .dots = true},
      s);
  lc->setHoverForGallery(28);
  s->addFixed(lc, 800);
  // 29 is the index of the last of the 30 bars.
  auto* bc = new TnBarChart({.values = bars, .labels = labels, .height = 150, .highlight = 29}, s);
  s->addFixed(bc, 800);
  std::vector<TnMetric> ms = {{"Jobs", "1,204"},
                              {"Solved", "99.2%", QString("last 30 days")},
                              {"P&L", "+12.4k", std::nullopt, std::nullopt, TnTokens::of(s).ok},
                              {"Latency", "38 ms"},
                              {"Errors", "3", QString("2 retried")}};
  // Five cells of 200 fill the 1000 pixels given below exactly.
  auto* m1 = new TnMetricStrip({.metrics = ms, .cellWidth = 200}, s);
  s->addFixed(m1, 1000);
  auto* m2 = new TnMetricStrip({.metrics = ms, .cellWidth = 200, .large = true}, s);
  s->addFixed(m2, 1000);
  // The last number is the used share that belongs to the text: 8,120 of 10,000 is 0.812 and 19 of
  // 20 is 0.95. Jobs has no limit and so no share.
  std::vector<TnKpi> ks = {{"Storage", "41.2 GB", QString("of 100 GB"), 0.412},
                           {"API calls", "8,120", QString("of 10,000"), 0.812},
                           {"Seats", "19", QString("of 20"), 0.95},
                           {"Jobs", "204"}};
  // Builds a new strip for each width, since a widget can hold only one fixed width, to show how
  // the same four entries are arranged in less and less room.
  for (int w : {1200, 800, 500}) {
    s->addFixed(new TnKpiStrip(ks, s), w);
  }
  auto* mr = s->row(12);
  // Three rising shares, and one that is not a number for the case where no share is known.
  for (double f : {0.5, 0.8, 0.95, std::nan("")}) {
    auto* m = new TnMeter(f, 8, s);
    m->setFixedWidth(200);
    mr->addWidget(m);
  }
  fin(mr);
  // Three point sets that overlap in x: the first is a shallow parabola from -0.3 to 0.3 that
  // starts at 0.242, dips to about 0.2 and ends at 0.248; the second falls in a line from 0.22 to
  // 0.18; the third wavers around 0.18.
  std::vector<QPointF> smile, term, scatter;
  for (int i = -10; i <= 10; ++i)
    smile.emplace_back(i * 0.03, 0.2 + 0.5 * (i * 0.03) * (i * 0.03) + 0.01 * i * 0.03);
  for (int i = 0; i <= 10; ++i) term.emplace_back(i * 0.03 - 0.15, 0.22 - 0.004 * i);
  for (int i = 0; i < 15; ++i) scatter.emplace_back(-0.3 + i * 0.04, 0.18 + 0.02 * std::sin(i));
  auto* xy = new TnXYChart(
      {.series = {{"Smile", smile}, {"Term", term, true, true}, {"Quotes", scatter, false, false}},
       .height = 230,
       .xLabel = QString("ln(K/F)"),
       .percent = true},
      s);
  xy->setHoverForGallery(QPointF(700, 80));
  s->addFixed(xy, 800);
  std::vector<QPointF> hist;
  // x grows by 86400000 a point, which is 24 × 60 × 60 × 1000 or one day in milliseconds, so the
  // 40 points span 39 days. A double holds whole numbers of this size exactly.
  for (int i = 0; i < 40; ++i)
    hist.emplace_back(1709769600000.0 + i * 86400000.0, 500 + 20 * std::sin(i / 3.0));
  auto* xt = new TnXYChart({.series = {{"Close", hist}}, .height = 180, .time = true}, s);
  s->addFixed(xt, 800);
  s->end();
  return s;
}

}  // namespace

// The order is the order of drawing, and each name also becomes part of a file name. Each entry
// needs a branch in buildSheet, because main uses the returned sheet without testing it for null.
QStringList sheetNames() {
  return {"tokens", "text",  "icons",   "buttons",       "controls", "blocks", "feedback",
          "table",  "shell", "palette", "palette-empty", "zoom",     "panes",  "charts"};
}

// Builds the named sheet and returns it as a child of root, which then owns it. An unknown name
// gives null.
QWidget* buildSheet(const QString& name, QWidget* root) {
  QWidget* w = nullptr;
  if (name == "tokens")
    w = tokensSheet();
  else if (name == "text")
    w = textSheet();
  else if (name == "icons")
    w = iconsSheet();
  else if (name == "buttons")
    w = buttonsSheet();
  else if (name == "controls")
    w = controlsSheet(root);
  else if (name == "blocks")
    w = blocksSheet();
  else if (name == "feedback")
    w = feedbackSheet(root);
  else if (name == "table")
    w = tableSheet();
  else if (name == "shell")
    w = shellSheet();
  else if (name == "palette")
    w = paletteSheet(root, true);
  else if (name == "palette-empty")
    w = paletteSheet(root, false);
  else if (name == "zoom")
    w = zoomSheet();
  else if (name == "panes")
    w = panesSheet(root);
  else if (name == "charts")
    w = chartsSheet();
  // The sheets that take root have attached themselves already; the others are attached here. The
  // null test covers an unknown name.
  if (w != nullptr && w->parentWidget() != root) w->setParent(root);
  // Gives a first height, from which main sizes root before showing it; main calls it again as the
  // layout settles. A null sheet passes through without effect.
  fitSheet(w);
  return w;
}

// Lets callers outside this file resize a sheet without knowing its class. The cast gives null for
// a null pointer or another kind of widget, and then nothing happens.
void fitSheet(QWidget* sheet) {
  if (auto* s = dynamic_cast<Sheet*>(sheet)) s->fit();
}

}  // namespace tn::gallery
