// The shared time axis (fractional bar index ↔ x) and the per-pane price axis (price ↔ y) of a chart.
#pragma once

#include <cstdint>
#include <optional>

namespace tn {
// Two bar indices that go together as one window; TnTimeScale::visible gives it for a count of n
// bars.
struct TnVisible {
  int64_t first, last;
};
}  // namespace tn

enum class TnScaleMode { linear, log, percent };

struct TnTimeScale {
  double spacing = 8.0;
  double rightIndex = 0.0;
  double minSpacing = 0.0001;
  double maxSpacing = 80.0;
  double rightPadding = 4.0;
  double width = 0.0;
  bool followLatest = true;

  // Puts rightIndex at the right edge and steps spacing pixels left for each earlier bar. With
  // width 800, spacing 8 and rightIndex 100, bar 95 lands at 800 - 5 * 8 = 760; an index past
  // rightIndex falls beyond width.
  double xOf(double i) const { return width - (rightIndex - i) * spacing; }
  tn::TnVisible visible(int64_t n) const;
  void fit(int64_t n);
  void showLast(int64_t n, double count);
  void clamp(int64_t n);
  void onAppend(int64_t n);
  double pan(double dx);
  void zoom(double factor, double x);
};

struct TnPriceScale {
  struct Options {
    TnScaleMode mode = TnScaleMode::linear;
    double topMargin = 0, bottomMargin = 0;
    std::optional<double> fixedMin, fixedMax;
    bool autoFit = true;
  };
  TnPriceScale() = default;
  // Takes over the settings alone: low, high, height and base keep their defaults below, so a new
  // scale spans 0 to 1.
  explicit TnPriceScale(const Options& o)
      : mode(o.mode),
        topMargin(o.topMargin),
        bottomMargin(o.bottomMargin),
        fixedMin(o.fixedMin),
        fixedMax(o.fixedMax),
        autoFit(o.autoFit) {}

  TnScaleMode mode = TnScaleMode::linear;
  double topMargin = 0, bottomMargin = 0;
  std::optional<double> fixedMin, fixedMax;
  bool autoFit = true;
  double low = 0.0, high = 1.0, height = 1.0, base = 1.0;

  double t(double p) const;
  double inv(double v) const;
  // Computed on each call, so both ends follow a change of low or high at once.
  double tlo() const { return t(low); }
  double thi() const { return t(high); }
  double yOf(double price) const;
  double valueAt(double y) const;
  void fitTo(double lo, double hi);
  void zoom(double factor, std::optional<double> y = {});
  void pan(double dy);
};
