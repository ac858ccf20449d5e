// DeskChip: the desk's filter chip, a rounded box with the accent border and the selected fill when selected. Taps toggle
// through the owner's callback; the chip keeps no state of its own.
#pragma once

#include <QString>
#include <functional>

#include "tn_design_system/hover.h"

namespace tn::desk {

class DeskChip : public TnHover {
 public:
  DeskChip(QString label, bool selected, std::function<void()> onTap, QWidget* parent = nullptr);
  bool selected() const { return selected_; }
  const QString& label() const { return label_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString label_;
  bool selected_;
};

}  // namespace tn::desk
