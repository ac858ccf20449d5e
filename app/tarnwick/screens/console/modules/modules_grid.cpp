#include "modules_grid.h"

#include <QGlyphRun>
#include <QHash>
#include <QLayout>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>
#include <cmath>
#include <optional>

#include "app/controller.h"
#include "app/screen_frame.h"
#include "screens/console/common/console_text.h"
#include "screens/console/greeks/greeks_screen.h"
#include "screens/console/history/history_screen.h"
#include "screens/console/modules/routes_page.h"
#include "screens/console/modules/workbenches.h"
#include "screens/console/pricer/pricer_screen.h"
#include "screens/console/surface/surface_screen.h"
#include "screens/console/workbench/workbench_page.h"
#include "tn_core/modules.h"
#include "tn_design_system/boxes.h"
#include "tn_design_system/hover.h"
#include "tn_design_system/icons.h"
#include "tn_design_system/page.h"
#include "tn_design_system/page_header.h"
#include "tn_design_system/tokens.h"
#include "tn_design_system/tween.h"

namespace tn::console {

namespace {

// The lines of a wrapped plain text at most maxLines long, the last cut with "…" when the text runs on.
QStringList clampedLines(const QString& text, const QFont& font, int w, int maxLines) {
  QStringList out;
  if (text.isEmpty() || w <= 0) return out;
  QTextLayout layout(text, font);
  layout.beginLayout();
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(w);
    if (out.size() + 1 == maxLines) {
      // The last allowed line takes the rest of the text, elided to the width.
      out << QFontMetricsF(font).elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, w);
      break;
    }
    out << text.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  return out;
}

// A wrapped text's lines, each shaped once: its glyph runs with their baseline at y = ascent.
struct ShapedLines {
  QStringList lines;
  std::vector<std::pair<QList<QGlyphRun>, double>> runs;  // per line: runs and the line's ascent
};

ShapedLines shaped(const QString& text, const QFont& font, int w, int maxLines) {
  ShapedLines out;
  out.lines = clampedLines(text, font, w, maxLines);
  for (const QString& line : out.lines) {
    QTextLayout layout(line, font);
    layout.beginLayout();
    QTextLine l = layout.createLine();
    double ascent = 0;
    if (l.isValid()) {
      l.setLineWidth(1e6);
      ascent = l.ascent();
    }
    layout.endLayout();
    out.runs.emplace_back(layout.glyphRuns(), ascent);
  }
  return out;
}

// Shaped lines kept by text, font, width and line count for the whole grid, so a rebuilt grid (a catalogue
// refresh, the page opened again), a repaint and cards sharing a text do not shape the same texts again.
// Bounded: emptied once it holds a few grids' worth.
ShapedLines keptLines(const QString& text, const QFont& font, int w, int maxLines) {
  static QHash<QString, ShapedLines> kept;
  QString key = font.key();
  key += QChar(0x1f);
  key += QString::number(w);
  key += QChar(0x1f);
  key += QString::number(maxLines);
  key += QChar(0x1f);
  key += text;
  if (auto it = kept.constFind(key); it != kept.constEnd()) return *it;
  if (kept.size() >= 4096) kept.clear();
  return *kept.insert(key, shaped(text, font, w, maxLines));
}

// Heights of the title and blurb boxes in a text column of `space` units with a 3-unit gap: each its wrapped
// height when both fit; else the taller gives way first, then both alike (the column's box-layout rule).
std::pair<int, int> columnHeights(int title, int blurb, int space) {
  const int room = space - 3;
  if (title + blurb <= room) return {title, blurb};
  const int lo = std::min(title, blurb);
  if (2 * lo < room) return {std::min(title, room - lo), std::min(blurb, room - lo)};
  const int deficit = 2 * lo - room, cap = lo - deficit / 2;
  return {std::min(title, cap), std::min(blurb, cap - deficit % 2)};
}

// A module's card, painted whole: icon, title (two lines at most) and blurb, chevron; hover shades it in
// over 120 ms. Its wrapped lines are kept for the width they were made for, since a grid of many cards
// otherwise spends its time shaping the same texts again.
class ModuleCard : public TnHover {
 public:
  ModuleCard(const TnModule& m, std::function<void()> open, QWidget* parent = nullptr)
      : TnHover(parent),
        tween_(this, 120, [this] { update(); }),
        icon_(TnIcons::byName(q(m.icon))),
        title_(q(m.title)),
        blurb_(q(m.blurb)) {
    setObjectName(QStringLiteral("tnModuleCard"));
    setAccessibleName(title_);
    setAccessibleDescription(blurb_);
    setFixedHeight(76);
    setProps({.onTap = std::move(open)});
  }

 protected:
  void hoverStateChanged() override {
    tween_.setTarget(h() ? 1.0 : 0.0);
    update();
  }
  void paintEvent(QPaintEvent*) override {
    const TnTokens& t = TnTokens::of(this);
    const double k = tween_.value();
    auto mix = [k](QColor a, QColor b) {
      return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * k),
                              static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * k),
                              static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * k),
                              static_cast<float>(a.alphaF() + (b.alphaF() - a.alphaF()) * k));
    };
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    tnPaintBox(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, mix(t.surface, t.hoverBg), mix(t.line, t.line2), 1);
    p.setRenderHint(QPainter::Antialiasing, false);
    tnPaintIcon(p, icon_, QRectF(14, 12, 16, 16), h() ? t.accent : t.ink2);
    tnPaintIcon(p, TnIcons::chev, QRectF(width() - 24, 32, 12, 12), t.ink3);
    // The text column: 14 + 16 + 12 from the left, 8 + 12 + 12 from the right, 12 from the top and bottom.
    const TnTextStyle ts = titleStyle(t), bs = blurbStyle(t);
    const int w = std::max(0, width() - 74);
    if (w != linesWidth_ || ts.font() != titleFont_) {
      linesWidth_ = w;
      titleFont_ = ts.font();
      titleLines_ = keptLines(title_, titleFont_, w, 2);
      blurbLines_ = keptLines(blurb_, bs.font(), w, 4);
    }
    const auto boxH = [](const ShapedLines& lines, const TnTextStyle& s) {
      return static_cast<int>(std::ceil(static_cast<double>(lines.lines.size()) * s.size * s.height));
    };
    const auto [th, bh] = columnHeights(boxH(titleLines_, ts), boxH(blurbLines_, bs), 52);
    paintLines(p, titleLines_, ts, QRect(42, 12, w, th));
    paintLines(p, blurbLines_, bs, QRect(42, 12 + th + 3, w, bh));
  }

 private:
  static TnTextStyle titleStyle(const TnTokens& t) { return t.text(13, {.height = 1.3, .w = 500}); }
  static TnTextStyle blurbStyle(const TnTokens& t) { return t.text(12, {.color = t.ink3, .height = 1.3}); }
  static void paintLines(QPainter& p, const ShapedLines& lines, const TnTextStyle& s, const QRect& box) {
    if (box.height() <= 0 || lines.lines.isEmpty()) return;
    p.save();
    p.setClipRect(box);
    p.setFont(s.font());
    p.setPen(s.color);
    const double lh = s.size * s.height;
    const QFontMetricsF fm(s.font());
    const double lead = (lh - fm.height()) / 2 + fm.ascent();
    double y = box.top();
    for (const auto& [runs, ascent] : lines.runs) {
      for (const QGlyphRun& run : runs) p.drawGlyphRun(QPointF(box.left(), y + lead - ascent), run);
      y += lh;
    }
    p.restore();
  }

  TnTween tween_;
  TnIconData icon_;
  QString title_, blurb_;
  int linesWidth_ = -1;
  QFont titleFont_;
  ShapedLines titleLines_, blurbLines_;  // shared copies of the grid's kept lines
};

// Places the cards by moduleGrid: equal columns, 8 units apart both ways, in catalogue order.
class CardGridLayout : public QLayout {
 public:
  explicit CardGridLayout(QWidget* w) : QLayout(w) { setContentsMargins(0, 0, 0, 0); }
  ~CardGridLayout() override {
    while (!items_.isEmpty()) delete items_.takeFirst();
  }
  void addItem(QLayoutItem* item) override { items_.append(item); }
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int i) const override { return items_.value(i); }
  QLayoutItem* takeAt(int i) override { return i >= 0 && i < items_.size() ? items_.takeAt(i) : nullptr; }
  QSize sizeHint() const override { return {900, heightForWidth(900)}; }
  QSize minimumSize() const override { return {0, 0}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override { return run(QRect(0, 0, w, 0), false); }
  void setGeometry(const QRect& r) override {
    QLayout::setGeometry(r);
    run(r, true);
  }

 private:
  int run(const QRect& r, bool apply) const {
    const ModuleGrid g = moduleGrid(r.width());
    const int rows = (count() + g.columns - 1) / g.columns;
    if (apply)
      for (int i = 0; i < count(); ++i)
        items_[i]->setGeometry(
            QRect(r.left() + (i % g.columns) * (g.cardWidth + 8), r.top() + (i / g.columns) * (76 + 8), g.cardWidth, 76));
    return rows == 0 ? 0 : rows * 76 + (rows - 1) * 8;
  }
  QList<QLayoutItem*> items_;
};

// The catalogue entry of a route id: the live catalogue first, then the built-in list (a built-in slug
// stays reachable while the server's list omits it).
std::optional<TnModule> moduleOf(const std::string& slug) {
  for (const TnModule& m : tnModules())
    if (m.slug == slug) return m;
  for (const TnModule& m : builtinModules())
    if (m.slug == slug) return m;
  return std::nullopt;
}

}  // namespace

ModulesScreen::ModulesScreen(app::ScreenContext& ctx, QWidget* parent) : QWidget(parent), app_(ctx.app) {
  setObjectName(QStringLiteral("tnConsoleModules"));
  page_ = app::hostPage(this);
  app::subscribeRebuild(&app_, this);
  rebuild();
}

void ModulesScreen::rebuild() {
  const std::vector<TnModule> modules = tnModules();
  auto* header = new TnPageHeader({.title = QStringLiteral("Modules"),
                                   .eyebrow = QStringLiteral("Modules"),
                                   .description = QString::number(modules.size()) +
                                                  QStringLiteral(" hosted modules. Open one to run it on your data.")});
  // The painted header lines carry no accessible text of their own.
  header->setAccessibleName(QStringLiteral("Modules"));
  header->setAccessibleDescription(QString::number(modules.size()) +
                                   QStringLiteral(" hosted modules. Open one to run it on your data."));
  auto* grid = new QWidget;
  grid->setObjectName(QStringLiteral("tnModuleGrid"));
  auto* gl = new CardGridLayout(grid);
  app::AppController* a = &app_;
  for (const TnModule& m : modules) {
    const std::string slug = m.slug;
    gl->addWidget(new ModuleCard(m, [a, slug] { a->go(slug); }));
  }
  page_->setChildren({header, grid});
}

ModuleScreen::ModuleScreen(app::ScreenContext& ctx, QWidget* parent)
    : QWidget(parent), app_(ctx.app), slug_(ctx.route), params_(ctx.params) {
  setObjectName(QStringLiteral("tnConsoleModule"));
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  app::subscribeRebuild(&app_, this);
  rebuild();
}

void ModuleScreen::rebuild() {
  // A workbench holds the user's request and answer, so it is kept across rebuilds; a slug without a page
  // of its own lists its routes, made anew so that it follows the catalogue.
  if (inner_ && keepInner_) return;
  QWidget* next = workbenchFor(app_, slug_);
  if (!next && modulePageOf(slug_) == ModulePage::pricer) next = new PricerScreen(app_);
  if (!next && modulePageOf(slug_) == ModulePage::history) next = new HistoryScreen(app_);
  if (!next && modulePageOf(slug_) == ModulePage::greeks) {
    const auto job = params_.find("job");
    next = new GreeksScreen(app_, job == params_.end() ? std::nullopt : std::optional<std::string>(job->second));
  }
  if (!next && modulePageOf(slug_) == ModulePage::surface) {
    const auto job = params_.find("job");
    next = new SurfaceScreen(app_, job == params_.end() ? std::nullopt : std::optional<std::string>(job->second));
  }
  keepInner_ = next != nullptr;
  if (!next) {
    const TnModule module = moduleOf(slug_).value_or(TnModule{slug_, slug_, "doc", slug_, {}, false, {}, std::nullopt});
    next = new RoutesPage(app_, module);
  }
  if (inner_) {
    delete layout()->replaceWidget(inner_, next);  // the old item is handed back to be deleted
    inner_->deleteLater();
  } else {
    layout()->addWidget(next);
  }
  inner_ = next;
}

}  // namespace tn::console
