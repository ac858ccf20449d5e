// What a chart controller tells the painter it owns when its content changes or it goes away. The painter
// reads the controller; the controller reaches the painter only through this, so the two headers point one
// way.
#pragma once

class TnChartPainterLink {
 public:
  virtual ~TnChartPainterLink() = default;
  // Anything may have changed: the next partial paint declines.
  virtual void forgetKept() = 0;
  // A layer changed what it draws.
  virtual void layersChanged() = 0;
  virtual void dispose() = 0;
};
