/*
 * Holds the dark and light colour sets, decides which one applies to a widget, and measures, wraps
 * and paints text in their styles. The lookup takes the nearest override on the way outwards, then
 * the active set, then the dark one. Measuring, wrapping and painting share one cache of enlarged
 * fonts with their shaped texts, so a measured width is the width that gets painted. Registering
 * the bundled fonts does not empty that cache, so it has to happen before text is measured.
 */
#include "tn_design_system/tokens.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QScreen>
#include <QStaticText>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTextLayout>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// Takes the colour as 0xRRGGBB and the alpha apart from it, opaque by default. 0x4C9AFF gives red
// 76, green 154 and blue 255.
QColor hex(unsigned rgb, int a = 255) {
  return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, a);
}

TnTokens makeDark() {
  TnTokens t;
  t.dark = true;
  t.bg = hex(0x07080B);
  t.sidebarBg = hex(0x0A0C10);
  t.surface = hex(0x0D1015);
  t.hoverBg = hex(0x13171E);
  t.raisedBg = hex(0x1A2029);
  t.fieldBg = hex(0x090B0F);
  t.ink = hex(0xE8ECF2);
  t.ink2 = hex(0xA9B3C1);
  t.ink3 = hex(0x7D8899);
  t.ink4 = hex(0x4C5564);
  t.line = hex(0x1A1F28);
  t.line2 = hex(0x272E3A);
  t.accent = hex(0x4C9AFF);
  t.primary = hex(0x1A6DFF);
  t.primaryHover = hex(0x3380FF);
  t.onPrimary = hex(0xFFFFFF);
  t.ok = hex(0x22D07D);
  t.warn = hex(0xF2B33D);
  t.bad = hex(0xFF4F61);
  t.grid = hex(0x141922);
  t.chromeBg = hex(0x0A0C10);
  t.chartCool = hex(0x45C4FF);
  t.chartWarm = hex(0xFF7683);
  t.deltaHeat = hex(0x2F7BFF);
  t.gammaHeat = hex(0xA77DFF);
  t.linkColors = {hex(0x4C9AFF), hex(0x22D07D), hex(0xF2B33D), hex(0xC77DFF), hex(0xFF5C8A), hex(0x2CD3C5)};
  t.series = {hex(0x4C9AFF), hex(0xF2B33D), hex(0xB08CFF), hex(0x22D07D)};
  // The second argument is an alpha out of 255: 153 is 60 % opaque, 166 about 65 %.
  t.shadow = hex(0x000000, 153);
  t.scrim = hex(0x030406, 166);
  return t;
}

TnTokens makeLight() {
  TnTokens t;
  t.dark = false;
  t.bg = hex(0xE5E9EF);
  t.sidebarBg = hex(0xF7F8FA);
  t.surface = hex(0xFFFFFF);
  t.hoverBg = hex(0xF1F3F6);
  t.raisedBg = hex(0xE3E8EF);
  t.fieldBg = hex(0xFFFFFF);
  t.ink = hex(0x070A0F);
  t.ink2 = hex(0x2B3441);
  t.ink3 = hex(0x55606F);
  t.ink4 = hex(0x959FAC);
  t.line = hex(0xD9DEE6);
  t.line2 = hex(0xC3CBD6);
  t.accent = hex(0x0B5BE0);
  t.primary = hex(0x0F62F0);
  t.primaryHover = hex(0x0B52CC);
  t.onPrimary = hex(0xFFFFFF);
  t.ok = hex(0x00804A);
  t.warn = hex(0xD9480F);
  t.bad = hex(0xD0202F);
  t.grid = hex(0xEBEEF2);
  t.chromeBg = hex(0xFFFFFF);
  t.chartCool = hex(0x0062A8);
  t.chartWarm = hex(0xC21F33);
  t.deltaHeat = hex(0x0F62F0);
  t.gammaHeat = hex(0x7048E8);
  t.linkColors = {hex(0x0F62F0), hex(0x00804A), hex(0xE8590C), hex(0x7048E8), hex(0xD6336C), hex(0x0C8599)};
  t.series = {hex(0x0B5BE0), hex(0xE8590C), hex(0x7048E8), hex(0x0CA678)};
  t.shadow = hex(0x101828, 38);
  t.scrim = hex(0x101620, 102);
  return t;
}

// Points at the caller's set and does not own it. While it is null, lookups without an override
// end at the dark set.
const TnTokens* g_active = nullptr;
const char* kOverrideProp = "_tn_tokens";

double heatInput(double v) {
  // Infinity becomes 0 too, not 1, because this test comes before the clamp.
  if (!std::isfinite(v)) return 0;  // NaN would make an invalid alpha
  return std::clamp(v, 0.0, 1.0);
}

double logicalDpi() {
  QScreen* s = QGuiApplication::primaryScreen();
  // Without a screen 96 is assumed, so that a point size can still be worked out.
  return s != nullptr ? s->logicalDotsPerInch() : 96.0;
}

// Fusion with the theme's scroll bars, tooltip delay and text metrics.
class TnProxyStyle : public QProxyStyle {
 public:
  explicit TnProxyStyle(const TnTokens& t) : QProxyStyle(QStyleFactory::create("Fusion")), t_(t) {}

  int pixelMetric(PixelMetric m, const QStyleOption* o, const QWidget* w) const override {
    switch (m) {
      case PM_ScrollBarExtent:
        return 6;
      case PM_TextCursorWidth:
        return 2;
      case PM_ScrollBarSliderMin:
        return 24;
      default:
        return QProxyStyle::pixelMetric(m, o, w);
    }
  }
  int styleHint(StyleHint h, const QStyleOption* o, const QWidget* w, QStyleHintReturn* r) const override {
    switch (h) {
      case SH_ToolTip_WakeUpDelay:
        return 400;
      case SH_LineEdit_PasswordCharacter:
        return 0x2022;
      case SH_ScrollBar_Transient:
        return 0;
      default:
        return QProxyStyle::styleHint(h, o, w, r);
    }
  }
  void drawComplexControl(ComplexControl cc, const QStyleOptionComplex* opt, QPainter* p,
                          const QWidget* w) const override {
    // Only the slider is painted here. Groove and arrows are left out, so whatever lies behind the
    // bar shows through.
    if (cc == CC_ScrollBar) {
      const auto* sb = qstyleoption_cast<const QStyleOptionSlider*>(opt);
      // Looked up for the widget, so a bar below an override takes that set's colours and not
      // those of the active set.
      const TnTokens& t = TnTokens::of(w);
      p->save();
      p->setRenderHint(QPainter::Antialiasing);
      QRect slider = subControlRect(cc, sb, SC_ScrollBarSlider, w);
      p->setPen(Qt::NoPen);
      p->setBrush(t.line2);
      p->drawRoundedRect(QRectF(slider), 3, 3);
      p->restore();
      return;
    }
    if (cc == CC_Slider) {
      const auto* so = qstyleoption_cast<const QStyleOptionSlider*>(opt);
      const TnTokens& t = TnTokens::of(w);
      p->save();
      p->setRenderHint(QPainter::Antialiasing);
      QRect groove = subControlRect(cc, so, SC_SliderGroove, w);
      QRect handle = subControlRect(cc, so, SC_SliderHandle, w);
      // center() is a whole pixel; the extra half moves to the middle of that pixel, so the 2 high
      // bar and the round handle share one axis.
      const double cy = groove.center().y() + 0.5;
      p->setPen(Qt::NoPen);
      p->setBrush(t.line2);
      p->drawRect(QRectF(groove.left(), cy - 1, groove.width(), 2));
      p->setBrush(t.accent);
      // Painted over the full-length groove, from its left end to the middle of the handle, to
      // show the part already covered.
      p->drawRect(QRectF(groove.left(), cy - 1, handle.center().x() - groove.left(), 2));
      // While pressed, a faint disc of radius 10 goes under the handle of radius 6, so it has to
      // be drawn first.
      if (so->state & State_Sunken) {
        p->setBrush(TnTokens::alpha(t.accent, 0.12));
        p->drawEllipse(QPointF(handle.center().x() + 0.5, cy), 10, 10);
      }
      p->setBrush(t.accent);
      p->drawEllipse(QPointF(handle.center().x() + 0.5, cy), 6, 6);
      p->restore();
      return;
    }
    QProxyStyle::drawComplexControl(cc, opt, p, w);
  }

 private:
  const TnTokens& t_;
};

}  // namespace

QString toString(TnTone t) {
  // Indexed by the enum's value: the order has to follow its declaration, and a new value needs a
  // name here or the index runs past the end.
  static const char* names[] = {"neutral", "accent", "ok", "warn", "bad"};
  return QStringLiteral("TnTone.") + QLatin1String(names[static_cast<int>(t)]);
}

QString toString(TnButtonKind k) {
  static const char* names[] = {"primary", "secondary", "ghost", "danger"};
  return QStringLiteral("TnButtonKind.") + QLatin1String(names[static_cast<int>(k)]);
}

QFont TnTextStyle::font() const {
  QFont f;
  f.setFamilies(families);
  // Sizes are in logical pixels and Qt wants points here: at 96 dpi, 12 becomes 12 * 72 / 96 = 9.
  // This font is for text that Qt's own widgets paint; the tn text functions take theirs from
  // scaled().
  f.setPointSizeF(size * 72.0 / logicalDpi());
  f.setWeight(static_cast<QFont::Weight>(weight));
  if (letterSpacing != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
  f.setHintingPreference(QFont::PreferNoHinting);
  f.setStyleStrategy(static_cast<QFont::StyleStrategy>(QFont::NoSubpixelAntialias | QFont::PreferAntialias));
  f.setKerning(true);
  return f;
}

namespace {

// Qt rounds a font's pixel size to a whole pixel when it builds the font engine, so a style of 12.5 would
// render at 13. Painted text therefore uses the font at kTextScale times the size (a whole number of pixels
// for every size in quarter pixels) under a painter scale of 1 / kTextScale: glyphs, advances and spacing
// come out at the exact fractional size.
constexpr double kTextScale = 4;

// The scaled font of a style and its metrics, built once per distinct style (UI thread only; a handful of
// styles exist, so the cache stays small).
struct ScaledFont {
  QFont font;
  QFontMetricsF metrics;
  // Shaped texts: their width and a prepared static text (shaping dominates the cost of a text draw).
  struct Text {
    // In enlarged pixels; callers divide by kTextScale.
    double width;
    QStaticText shaped;
  };
  QHash<QString, Text> texts;
  // Wrapped texts by text and line width (scaled px): layouts ask a paragraph's height for the same widths
  // on every pass and every rebuild, and each answer would lay the text out again.
  QHash<QPair<QString, double>, QStringList> wraps;
  // Shapes a text on first use and answers from the hash afterwards. The reference points into the
  // hash, so a later call that adds a text can invalidate it: finish with one result before asking
  // for the next.
  const Text& text(const QString& s) {
    auto it = texts.find(s);
    if (it != texts.end()) return *it;
    // The whole cache is dropped when it grows too big. Texts still in use are simply shaped again
    // on their next draw.
    if (texts.size() > 4096) texts.clear();
    QStaticText st(s);
    st.setTextFormat(Qt::PlainText);
    st.setPerformanceHint(QStaticText::AggressiveCaching);
    st.prepare(QTransform(), font);
    return *texts.insert(s, Text{metrics.horizontalAdvance(s), st});
  }
};

// Finds the entry for a style by linear search, or builds it. Colour and line height are not part
// of the key because they do not change the glyphs, so styles that differ only in those share one
// font and its cached texts.
const ScaledFont& scaled(const TnTextStyle& style) {
  struct Key {
    QStringList families;
    int px, weight;
    double spacing;
    bool operator==(const Key& o) const {
      return px == o.px && weight == o.weight && spacing == o.spacing && families == o.families;
    }
  };
  // Each entry sits behind its own pointer, so it stays in place while the vector grows. A
  // reference to it holds until the cache is cleared.
  static std::vector<std::pair<Key, std::unique_ptr<ScaledFont>>> cache;
  // A size of 12.5 becomes 50 and 11.5 becomes 46. The lower bound of 1 is there because Qt
  // refuses a pixel size of 0 or less.
  const Key key{style.families, std::max(1, static_cast<int>(std::lround(style.size * kTextScale))),
                style.weight, style.letterSpacing};
  for (const auto& [k, v] : cache) {
    if (k == key) return *v;
  }
  QFont f;
  f.setFamilies(style.families);
  f.setPixelSize(key.px);
  f.setWeight(static_cast<QFont::Weight>(style.weight));
  // Absolute spacing does not grow with the font, so it is enlarged by hand; the painter's scale
  // then brings it back to the style's value.
  if (style.letterSpacing != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, style.letterSpacing * kTextScale);
  f.setHintingPreference(QFont::PreferNoHinting);
  f.setStyleStrategy(static_cast<QFont::StyleStrategy>(QFont::NoSubpixelAntialias | QFont::PreferAntialias));
  f.setKerning(true);
  if (cache.size() > 256) cache.clear();  // a bound against callers that invent sizes
  cache.emplace_back(key, std::make_unique<ScaledFont>(ScaledFont{f, QFontMetricsF(f), {}, {}}));
  return *cache.back().second;
}

}  // namespace

// Places the baseline in a line of size times height by sharing the spare room between top and
// bottom in the ratio of ascent to descent. With a box of 20, ascent 9 and descent 3, the spare 8
// is split 6 to 2 and the baseline lies at 6 + 9 = 15. A box tighter than the font makes the spare
// room negative, and the same split pulls the baseline up.
TnLineBox tnLineBox(const TnTextStyle& style) {
  const QFontMetricsF& fm = scaled(style).metrics;
  const double box = style.size * style.height;
  const double asc = fm.ascent() / kTextScale, desc = fm.descent() / kTextScale;
  const double extra = box - (asc + desc);
  // The fallback avoids dividing by zero for a font that reports no height.
  const double share = asc + desc > 0 ? asc / (asc + desc) : 0.5;
  return {box, extra * share + asc};
}

// Built on first use and kept until the program ends, so references and pointers to the set can be
// stored.
const TnTokens& TnTokens::darkSet() {
  static const TnTokens set = makeDark();
  return set;
}
const TnTokens& TnTokens::lightSet() {
  static const TnTokens set = makeLight();
  return set;
}

// One step outwards: the parent, or, for the top widget of a tree embedded in a graphics scene,
// the first view on that scene. This lets an override on or above the view reach the embedded
// widgets. Null ends the walk.
const QWidget* tnOuter(const QWidget* w) {
  if (w == nullptr) return nullptr;
  if (w->parentWidget() != nullptr) return w->parentWidget();
  if (QGraphicsProxyWidget* proxy = w->graphicsProxyWidget()) {
    if (proxy->scene() != nullptr && !proxy->scene()->views().isEmpty())
      return proxy->scene()->views().first();
  }
  return nullptr;
}

namespace {
// The widgets with an override and their sets. Every paint and size question asks for the tokens, so the
// walk outwards looks in this table instead of reading a property of each ancestor; with no override live
// (the usual case) it does not walk at all.
QHash<const QWidget*, const TnTokens*>& overrides() {
  static QHash<const QWidget*, const TnTokens*> table;
  return table;
}
}  // namespace

// The widget's own override comes first, then that of the nearest ancestor. A null widget is
// allowed and gets the active set, or the dark one if none is active.
const TnTokens& TnTokens::of(const QWidget* w) {
  const auto& table = overrides();
  if (!table.isEmpty()) {
    for (const QWidget* p = w; p != nullptr; p = tnOuter(p)) {
      if (auto it = table.constFind(p); it != table.constEnd()) return **it;
    }
  }
  return g_active != nullptr ? *g_active : darkSet();
}

// Puts a set in force for a widget and what lies inside it; null takes it away again. Only the
// pointer is stored, so the set has to live as long as the override.
void TnTokens::setOverride(QWidget* w, const TnTokens* set) {
  auto& table = overrides();
  if (set == nullptr) {
    table.remove(w);
  } else {
    // The mark stays when an override is removed, so setting one again does not connect a second
    // hook.
    if (!w->property(kOverrideProp).isValid()) {
      w->setProperty(kOverrideProp, true);  // marks the one removal hook of this widget
      // Without this, a new widget created at the same address would inherit the entry of the dead
      // one. The pointer serves only as a key here and is not dereferenced.
      QObject::connect(w, &QObject::destroyed, [w] { overrides().remove(w); });
    }
    table.insert(w, set);
  }
  // An empty palette makes the widget inherit from its surroundings again.
  w->setPalette(set != nullptr ? set->palette() : QPalette());
  w->update();
}

TnTextStyle TnTokens::text(double size, TnTextOpts o) const {
  TnTextStyle s;
  s.families = {TnFonts::text};
  s.size = size;
  s.weight = o.w;
  s.color = o.color.value_or(ink);
  s.height = o.height;
  // A spacing of 0 counts as not given, and sizes from 16 up are then set a little tighter: 20
  // gets -0.22. Any other value is used as it is.
  s.letterSpacing = o.spacing == 0 && size >= 16 ? size * -0.011 : o.spacing;
  return s;
}

TnTextStyle TnTokens::mono(double size, std::optional<QColor> color, double height, int w) const {
  TnTextStyle s;
  // The text family comes second, for characters the mono font lacks.
  s.families = {TnFonts::mono, TnFonts::text};
  s.size = size;
  s.weight = w;
  s.color = color.value_or(ink);
  s.height = height;
  s.mono = true;
  return s;
}

// The cube keeps low and middle values faint so that peaks stand out. In the dark set 0.5 gives
// 0.26 * 0.125 + 0.02 = 0.0525 and 1 gives 0.28; 0 still leaves a tint of 0.02.
QColor TnTokens::heatGamma(double v) const {
  const double c = heatInput(v);
  return alpha(gammaHeat, (dark ? 0.26 : 0.22) * c * c * c + 0.02);
}

// Linear, unlike heatGamma: in the dark set 0.5 gives 0.24 * 0.5 + 0.03 = 0.15.
QColor TnTokens::heatDelta(double v) const {
  const double c = heatInput(v);
  return alpha(deltaHeat, (dark ? 0.24 : 0.20) * c + 0.03);
}

QColor TnTokens::tone(TnTone t) const {
  switch (t) {
    case TnTone::accent:
      return accent;
    case TnTone::ok:
      return ok;
    case TnTone::warn:
      return warn;
    case TnTone::bad:
      return bad;
    // Leaves the switch for the return below it, which also catches a value outside the enum.
    case TnTone::neutral:
      break;
  }
  return ink2;
}

QColor TnTokens::toneSoft(TnTone t) const {
  switch (t) {
    case TnTone::accent:
      return accentSoft();
    case TnTone::ok:
      return okSoft();
    case TnTone::warn:
      return warnSoft();
    case TnTone::bad:
      return badSoft();
    case TnTone::neutral:
      break;
  }
  // Fully transparent, so a neutral background can be filled like the others without leaving a
  // mark.
  return QColor(0, 0, 0, 0);
}

QPalette TnTokens::palette() const {
  QPalette p;
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    p.setColor(group, QPalette::Window, bg);
    p.setColor(group, QPalette::Base, fieldBg);
    p.setColor(group, QPalette::Text, ink);
    p.setColor(group, QPalette::WindowText, ink);
    p.setColor(group, QPalette::Button, surface);
    p.setColor(group, QPalette::ButtonText, ink);
    p.setColor(group, QPalette::AlternateBase, hoverBg);
    p.setColor(group, QPalette::Highlight, alpha(accent, 0.35));
    p.setColor(group, QPalette::HighlightedText, ink);
    p.setColor(group, QPalette::PlaceholderText, ink4);
    p.setColor(group, QPalette::Link, accent);
    p.setColor(group, QPalette::ToolTipBase, tooltipBg());
    p.setColor(group, QPalette::ToolTipText, tooltipInk());
  }
  // Has to follow the loop, which has just given the disabled group the normal ink.
  p.setColor(QPalette::Disabled, QPalette::Text, ink3);
  p.setColor(QPalette::Disabled, QPalette::WindowText, ink3);
  return p;
}

// Makes a set the application's default. Its address is kept here and in the style, so it has to
// outlive both. Without a QApplication only the pointer is set, which is enough for lookups and
// colours.
void TnTheme::setActive(const TnTokens& set) {
  g_active = &set;
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return;
  // The application takes ownership of the new style and deletes the one it replaces.
  QApplication::setStyle(new TnProxyStyle(set));
  QApplication::setPalette(set.palette());
  QApplication::setFont(set.text(12.5).font());
  // Custom widgets read their tokens while painting, so they show the new set only after a
  // repaint.
  for (QWidget* w : QApplication::allWidgets()) w->update();
}

const TnTokens* TnTheme::active() {
  return g_active;
}
// Forgets the set only; the application's style, palette and font stay as setActive left them.
void TnTheme::resetForTests() {
  g_active = nullptr;
}

// Does its work once: -1 means not tried yet, and later calls repeat the first answer. The result
// is true only if all six files were accepted; a missing or refused one is logged and the rest are
// still tried.
bool TnFonts::registerAll() {
  static int accepted = -1;
  if (accepted >= 0) return accepted == 6;
  accepted = 0;
  // Populate the system fonts first: a face registered later under the same family and style replaces the
  // system one (Debian's own Inter, with proportional digits, would otherwise shadow the bundled build).
  (void)QFontDatabase::families();
  for (const char* name :
       {"Inter-Regular.otf", "Inter-Medium.otf", "Inter-SemiBold.otf", "IBMPlexMono-Regular.woff",
        "IBMPlexMono-Medium.woff", "IBMPlexMono-SemiBold.woff"}) {
    QFile f(QStringLiteral(":/tn/fonts/") + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly)) {
      qWarning("Bundled font %s is missing", name);
      continue;
    }
    if (QFontDatabase::addApplicationFontFromData(f.readAll()) >= 0) {
      ++accepted;
    } else {
      qWarning("Bundled font %s was refused", name);
    }
  }
  return accepted == 6;
}

// Blends each channel, alpha included, from a at 0 to b at 1; t outside that range is clamped. A
// quarter of the way from 0.2 to 0.6 is 0.3.
QColor tnMix(const QColor& a, const QColor& b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  auto lerp = [t](float x, float y) { return x + (y - x) * static_cast<float>(t); };
  QColor out;
  out.setRgbF(lerp(a.redF(), b.redF()), lerp(a.greenF(), b.greenF()), lerp(a.blueF(), b.blueF()),
              lerp(a.alphaF(), b.alphaF()));
  return out;
}

double tnTextWidth(const TnTextStyle& style, const QString& text) {
  // The entry itself is not const, only the reference scaled() returns, so the cast is valid;
  // text() needs it to add to the cache.
  return const_cast<ScaledFont&>(scaled(style)).text(text).width / kTextScale;
}

void tnDrawText(QPainter& p, const TnTextStyle& style, const QRectF& box, const QString& text,
                Qt::Alignment align, bool elide) {
  auto& sf = const_cast<ScaledFont&>(scaled(style));
  const ScaledFont::Text* t = &sf.text(text);
  // The slack of 0.01 keeps rounding from eliding a text in a box made exactly as wide as the
  // text. The metrics work in enlarged pixels, so the box width is enlarged for them too.
  if (elide && t->width / kTextScale > box.width() + 0.01)
    t = &sf.text(sf.metrics.elidedText(text, Qt::ElideRight, box.width() * kTextScale));
  const double w = t->width / kTextScale;
  const TnLineBox lb = tnLineBox(style);
  // Left and top are the defaults, and each later matching flag replaces the position before it.
  // Vertically the line box is what gets aligned, not the glyphs: a line of 18 centred in a box of
  // 30 starts 6 below its top.
  double x = box.left();
  if (align & Qt::AlignRight) x = box.right() - w;
  if (align & Qt::AlignHCenter) x = box.left() + (box.width() - w) / 2;
  double top = box.top();
  if (align & Qt::AlignVCenter) top = box.top() + (box.height() - lb.height) / 2;
  if (align & Qt::AlignBottom) top = box.bottom() - lb.height;
  tnDrawShaped(p, TnShapedLine{t->shaped, sf.font, w, sf.metrics.ascent() / kTextScale, lb}, QPointF(x, top),
               style.color);
}

// Bundles the shaped text with its font and measures, so a caller can paint it through
// tnDrawShaped without another cache lookup.
TnShapedLine tnShapeLine(const TnTextStyle& style, const QString& text) {
  auto& sf = const_cast<ScaledFont&>(scaled(style));
  const ScaledFont::Text& t = sf.text(text);
  return {t.shaped, sf.font, t.width / kTextScale, sf.metrics.ascent() / kTextScale, tnLineBox(style)};
}

void tnDrawShaped(QPainter& p, const TnShapedLine& line, QPointF topLeft, QColor color) {
  p.save();
  // Moves to the baseline before scaling; the other way round the offset would shrink to a quarter
  // as well.
  p.translate(topLeft.x(), topLeft.y() + line.box.baseline);
  p.scale(1 / kTextScale, 1 / kTextScale);
  p.setFont(line.font);
  p.setPen(color);
  // A static text is drawn from the top of its line: the baseline lies one ascent below.
  p.drawStaticText(QPointF(0, -line.ascent * kTextScale), line.text);
  p.restore();
}

// Breaks text at newlines, then each paragraph at the given width, and returns the lines from top
// to bottom. Words too long for a line are split inside. Callers get their height from the number
// of lines, so measuring and painting have to pass the same width.
QStringList tnWrapLines(const TnTextStyle& style, const QString& text, double width) {
  auto& sf = const_cast<ScaledFont&>(scaled(style));
  // A width of zero or less is raised to 1, so the layout still has room to place text line by
  // line.
  const double lineWidth = std::max(1.0, width * kTextScale);
  const QPair<QString, double> key(text, lineWidth);
  if (auto it = sf.wraps.constFind(key); it != sf.wraps.constEnd()) return *it;
  if (sf.wraps.size() > 4096) sf.wraps.clear();
  QStringList out;
  const QFont& f = sf.font;
  for (const QString& para : text.split(QLatin1Char('\n'))) {
    QTextLayout layout(para, f);
    QTextOption opt;
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(opt);
    layout.beginLayout();
    bool any = false;
    while (true) {
      QTextLine line = layout.createLine();
      if (!line.isValid()) break;
      line.setLineWidth(lineWidth);
      // Drops the space at which the line was broken, which would otherwise shift centred and
      // right-aligned lines.
      out << para.mid(line.textStart(), line.textLength()).trimmed();
      any = true;
    }
    layout.endLayout();
    // A paragraph that yields no line still counts as an empty one, so a blank line in the text
    // keeps its height.
    if (!any) out << QString();
  }
  sf.wraps.insert(key, out);
  return out;
}

// The width at which only the newlines in the text break it: that of its widest paragraph, or 0
// for an empty text.
double tnNaturalWidth(const TnTextStyle& style, const QString& text) {
  double w = 0;
  for (const QString& para : text.split(QLatin1Char('\n'))) w = std::max(w, tnTextWidth(style, para));
  return w;
}

// Uppercases only text that is ASCII throughout; a single other character returns the whole string
// unchanged, so "Size" becomes "SIZE" but "Größe" stays as it is.
QString tnAsciiUpper(const QString& s) {
  for (QChar c : s) {
    if (c.unicode() > 0x7F) return s;
  }
  return s.toUpper();
}
