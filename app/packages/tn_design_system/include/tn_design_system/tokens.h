// Design tokens: the two colour sets, text styles, tints and tones, the application theme and the fonts.
#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QPointF>
#include <QStaticText>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>

class QWidget;
class QStyle;

enum class TnTone { neutral, accent, ok, warn, bad };
enum class TnButtonKind { primary, secondary, ghost, danger };

QString toString(TnTone t);
QString toString(TnButtonKind k);

// A text style: what a view needs to build a font and a colour, plus the line-box height multiple.
struct TnTextStyle {
  QStringList families;
  double size = 12.5;
  int weight = 400;
  QColor color;
  double height = 1.45;
  double letterSpacing = 0;
  bool mono = false;

  QFont font() const;
  TnTextStyle withColor(QColor c) const {
    TnTextStyle s = *this;
    s.color = c;
    return s;
  }
  TnTextStyle withWeight(int w) const {
    TnTextStyle s = *this;
    s.weight = w;
    return s;
  }
  TnTextStyle withHeight(double h) const {
    TnTextStyle s = *this;
    s.height = h;
    return s;
  }
};

class TnTokens;
// A text style taken from the token set in force when the view paints (so a theme change repaints correctly).
using TnStyleFn = std::function<TnTextStyle(const TnTokens&)>;

// The line box of a style: `height` × size high, the extra leading split in proportion to ascent and descent.
struct TnLineBox {
  double height;    // size × height multiple
  double baseline;  // from the top of the box
};
TnLineBox tnLineBox(const TnTextStyle& style);

struct TnTextOpts {
  std::optional<QColor> color = {};
  double height = 1.45;
  double spacing = 0;
  int w = 400;
};

class TnTokens {
 public:
  bool dark;
  QColor bg, sidebarBg, surface, hoverBg, raisedBg, fieldBg, ink, ink2, ink3, ink4, line, line2, accent,
      primary, primaryHover, onPrimary, ok, warn, bad, grid, chromeBg, chartCool, chartWarm, deltaHeat,
      gammaHeat;
  std::array<QColor, 6> linkColors;
  std::array<QColor, 4> series;
  QColor shadow, scrim;

  static const TnTokens& darkSet();
  static const TnTokens& lightSet();

  // The set of the nearest ancestor with an override, else the active theme's set, else dark.
  static const TnTokens& of(const QWidget* w);
  static void setOverride(QWidget* w, const TnTokens* set);

  TnTextStyle text(double size, TnTextOpts o = {}) const;
  TnTextStyle mono(double size, std::optional<QColor> color = {}, double height = 1.45, int w = 400) const;

  TnTextStyle h1() const { return text(17, {.height = 1.25, .w = 600}); }
  TnTextStyle h2() const { return text(13.5, {.height = 1.25, .w = 600}); }
  TnTextStyle panelTitle() const { return text(12, {.height = 1.2, .w = 600}); }
  TnTextStyle tableText() const { return text(12); }
  TnTextStyle small() const { return text(11.5, {.color = ink3}); }
  TnTextStyle eyebrow() const { return text(10.5, {.color = ink3, .height = 1.0, .spacing = 0.7, .w = 500}); }
  TnTextStyle kpi() const { return mono(17, {}, 1.2, 500); }

  QColor accentSoft() const { return alpha(accent, dark ? 0.12 : 0.08); }
  QColor okSoft() const { return alpha(ok, dark ? 0.12 : 0.09); }
  QColor warnSoft() const { return alpha(warn, dark ? 0.12 : 0.10); }
  QColor badSoft() const { return alpha(bad, dark ? 0.12 : 0.08); }
  QColor itm() const { return alpha(accent, dark ? 0.075 : 0.06); }
  QColor flash(bool up) const { return alpha(up ? ok : bad, dark ? 0.3 : 0.2); }
  QColor heatGamma(double v) const;
  QColor heatDelta(double v) const;
  QColor selectedChip() const { return alpha(accent, dark ? 0.16 : 0.1); }

  QColor tone(TnTone t) const;
  QColor toneSoft(TnTone t) const;
  QColor bid() const { return chartCool; }
  QColor ask() const { return chartWarm; }

  QPalette palette() const;
  QColor tooltipBg() const { return dark ? QColor(0x22, 0x29, 0x35) : QColor(0x1B, 0x22, 0x2C); }
  static QColor tooltipInk() { return QColor(0xF2, 0xF4, 0xF7); }

  static QColor alpha(QColor c, double a) {
    c.setAlphaF(static_cast<float>(a));
    return c;
  }
};

// Metrics of themed elements drawn by screens (chips, text buttons, data tables, list rows, snack bars).
namespace TnThemeMetrics {
constexpr double chipPaddingH = 4, chipRadius = 3, chipLabelSize = 11.5;
constexpr double textButtonMinHeight = 26, textButtonPaddingH = 9, textButtonRadius = 3,
                 textButtonLabelSize = 12.5;
constexpr double dataRowMinHeight = 22, dataRowMaxHeight = 24, dataHeadingHeight = 26, dataHeadingSize = 9.5,
                 dataCellSize = 11.5, dataMargin = 10, dataColumnSpacing = 16, dataDivider = 0.5;
constexpr double listTitleSize = 12.5, listSubtitleSize = 11.5;
constexpr double snackTextSize = 12.5, snackRadius = 4;
}  // namespace TnThemeMetrics

// The process-wide active theme. UI thread only.
class TnTheme {
 public:
  // Applies the set: palette, style, application font; repaints every widget.
  static void setActive(const TnTokens& set);
  static const TnTokens* active();
  static void resetForTests();
};

namespace TnFonts {
inline const QString text = QStringLiteral("Inter");
inline const QString mono = QStringLiteral("IBM Plex Mono");
// Registers the bundled fonts once; true when all six faces were accepted.
bool registerAll();
}  // namespace TnFonts

// The next widget outwards: the parent, or for the top of a page embedded in a graphics view (UI scale, zoom,
// scaled overlays) the view that shows it.
const QWidget* tnOuter(const QWidget* w);

// Mixes two colours linearly in RGB (t in 0..1).
QColor tnMix(const QColor& a, const QColor& b, double t);

class QPainter;
// Width of a text in a style (letter spacing included).
double tnTextWidth(const TnTextStyle& style, const QString& text);
// A line of text shaped once (the font at four times the style's size, drawn under a scale of 1/4), held by
// value: it stays valid when the design system's own caches are cleared.
struct TnShapedLine {
  QStaticText text;
  QFont font;     // the scaled font
  double width;   // natural advance, logical px (equal to tnTextWidth)
  double ascent;  // of the scaled font, logical px
  TnLineBox box;  // line box of the style
};
TnShapedLine tnShapeLine(const TnTextStyle& style, const QString& text);
// Draws a shaped line with the top of its line box at topLeft.
void tnDrawShaped(QPainter& p, const TnShapedLine& line, QPointF topLeft, QColor color);
// Draws one line of text in its line box, vertically centred in `box`; cut with "…" when elide is set.
void tnDrawText(QPainter& p, const TnTextStyle& style, const QRectF& box, const QString& text,
                Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter, bool elide = true);
// The lines of a text wrapped at word boundaries into `width` (explicit line breaks kept).
QStringList tnWrapLines(const TnTextStyle& style, const QString& text, double width);
// The width of the widest explicit line of a text, unwrapped.
double tnNaturalWidth(const TnTextStyle& style, const QString& text);
// Upper-cases a caption made of ASCII characters only; other texts stay unchanged.
QString tnAsciiUpper(const QString& s);
