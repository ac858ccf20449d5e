// Indicators: the spinner and the pulsing live dot.
#pragma once

#include <QColor>
#include <QVariantAnimation>
#include <QWidget>
#include <optional>

#include "tn_design_system/tokens.h"

namespace tn::detail {
// The spinner's step for an animation value in [0, 1).
int spinnerStep(double v);
// The alpha of spoke i when the brightest trailing spoke is `step`.
double spokeAlpha(int i, int step);
struct Halo {
  double diameter;
  double alpha;
};
Halo liveDotHalo(double v);
}  // namespace tn::detail

class TnSpinner : public QWidget {
 public:
  struct Props {
    double size = 16;
    std::optional<QColor> color = {};  // none: ink3 of the current theme
  };
  explicit TnSpinner(Props props, QWidget* parent = nullptr);
  void setProps(Props props);
  int step() const { return step_; }
  // The gallery shows each step: stops the animation at a step.
  void setStepForGallery(int step);
  std::optional<QColor> color() const { return props_.color; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  Props props_;
  QVariantAnimation anim_;
  int step_ = 0;
};

class TnLiveDot : public QWidget {
 public:
  explicit TnLiveDot(TnTone tone, QWidget* parent = nullptr);
  void setTone(TnTone t);
  double phase() const { return v_; }
  void setPhaseForGallery(double v);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  TnTone tone_;
  QVariantAnimation anim_;
  double v_ = 0;
};
