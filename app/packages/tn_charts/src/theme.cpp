/*
 * Derives chart colours and text styles from a design token set. A widget leads to its token set,
 * and each set to one cached theme, so repeated lookups return the same object. A theme keeps a
 * pointer to its tokens and goes back to them to build text styles, so the token set must outlive
 * it.
 */
#include "tn_charts/theme.h"

#include <atomic>
#include <unordered_map>

TnChartTextStyle TnChartTextStyle::make(const TnTextStyle& s) {
  static std::atomic<uint64_t> next{1};
  TnChartTextStyle h;
  h.style_ = std::make_shared<const TnTextStyle>(s);
  // The number identifies the call, not the content: two calls with equal styles give different
  // numbers, starting at 1. Relaxed order is enough because only uniqueness matters.
  h.number_ = next.fetch_add(1, std::memory_order_relaxed);
  return h;
}

TnChartTheme TnChartTheme::fromTokens(const TnTokens& t) {
  TnChartTheme c;
  c.tokens_ = &t;
  c.dark = t.dark;
  c.bg = t.surface;
  c.grid = t.grid;
  c.muted = t.ink3;
  c.axisLine = t.line;
  c.text = t.ink;
  c.secondary = t.ink2;
  c.up = t.ok;
  c.down = t.bad;
  c.upWick = TnTokens::alpha(c.up, t.dark ? 0.9 : 1.0);
  c.downWick = TnTokens::alpha(c.down, t.dark ? 0.9 : 1.0);
  c.upVolume = TnTokens::alpha(c.up, t.dark ? 0.28 : 0.3);
  c.downVolume = TnTokens::alpha(c.down, t.dark ? 0.28 : 0.3);
  c.crosshair = t.dark ? QColor(0x6B, 0x76, 0x87) : QColor(0x7A, 0x85, 0x94);
  c.tagBg = t.dark ? QColor(0x2A, 0x32, 0x40) : QColor(0x1B, 0x22, 0x2C);
  c.tagText = QColor(0xF2, 0xF4, 0xF7);
  c.gapLine = t.dark ? QColor(0x1E, 0x25, 0x30) : QColor(0xDC, 0xE1, 0xE8);
  // fromRgba reads 0xAARRGGBB and keeps the alpha, here 0xF0 (240 of 255) or 0xF5; building a
  // QColor straight from the number would drop it.
  c.tooltipBg = t.dark ? QColor::fromRgba(0xF00F131Au) : QColor::fromRgba(0xF5FFFFFFu);
  c.tooltipBorder = t.line2;
  c.accent = t.accent;
  c.cool = t.chartCool;
  c.warm = t.chartWarm;
  c.warn = t.warn;
  for (size_t i = 0; i < 4; ++i) c.palette[i] = t.series[i];
  c.palette[4] = t.linkColors[5];
  c.palette[5] = t.linkColors[4];
  c.palette[6] = t.linkColors[3];
  return c;
}

const TnChartTheme& TnChartTheme::forTokens(const TnTokens& tokens) {
  // Keyed by identity and never pruned: token sets live as long as the process.
  static std::unordered_map<const TnTokens*, std::unique_ptr<TnChartTheme>> cache;
  auto it = cache.find(&tokens);
  if (it != cache.end()) return *it->second;
  // Colours are copied out of the tokens once, on first use, so a later change to a set's contents
  // does not reach its theme.
  return *cache.emplace(&tokens, std::make_unique<TnChartTheme>(fromTokens(tokens))).first->second;
}

const TnChartTheme& TnChartTheme::of(const QWidget* w) { return forTokens(TnTokens::of(w)); }

const TnChartTheme& TnChartTheme::darkSet() { return forTokens(TnTokens::darkSet()); }

TnChartTextStyle TnChartTheme::mono(double size, std::optional<QColor> color, int w) const {
  return TnChartTextStyle::make(tokens_->mono(size, color ? *color : muted, 1.1, w));
}

TnChartTextStyle TnChartTheme::label(QColor color, double size, int w) const {
  return TnChartTextStyle::make(tokens_->text(size, {.color = color, .height = 1.1, .w = w}));
}
