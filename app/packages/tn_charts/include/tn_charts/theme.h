// The chart's colours and text styles, derived from the design tokens and cached per token set.
#pragma once

#include <QColor>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "tn_design_system/tokens.h"

class QWidget;

// A text style handle: copies are the same style; two handles made by two calls are two styles, even when
// their values are equal (the text cache keys by this identity).
class TnChartTextStyle {
 public:
  TnChartTextStyle() = default;
  static TnChartTextStyle make(const TnTextStyle& s);
  const TnTextStyle& style() const { return *style_; }
  uint64_t number() const { return number_; }
  explicit operator bool() const { return style_ != nullptr; }

 private:
  std::shared_ptr<const TnTextStyle> style_;
  uint64_t number_ = 0;
};

class TnChartTheme {
 public:
  bool dark = true;
  QColor bg, grid, muted, axisLine, text, secondary, up, down, upWick, downWick, upVolume, downVolume,
      crosshair, tagBg, tagText, gapLine, tooltipBg, tooltipBorder, accent, cool, warm, warn;
  std::array<QColor, 7> palette;

  const TnTokens& tokens() const { return *tokens_; }

  static TnChartTheme fromTokens(const TnTokens& tokens);
  // The one theme of a token set (the same object on every call).
  static const TnChartTheme& forTokens(const TnTokens& tokens);
  static const TnChartTheme& of(const QWidget* w);
  static const TnChartTheme& darkSet();

  TnChartTextStyle mono(double size, std::optional<QColor> color = {}, int w = 400) const;
  TnChartTextStyle label(QColor color, double size, int w = 500) const;

 private:
  const TnTokens* tokens_ = nullptr;
};
