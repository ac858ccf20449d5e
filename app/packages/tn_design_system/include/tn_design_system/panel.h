// The panel block: an outlined surface with an optional titled header.
#pragma once

#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

#include "tn_design_system/padding.h"

// Title, subtitle and actions default to empty and child to null, so a panel can be built from any
// subset of them.
class TnPanel : public QWidget {
 public:
  struct Props {
    std::optional<QString> title = {};
    std::optional<QString> subtitle = {};
    std::vector<QWidget*> actions = {};
    QWidget* child = nullptr;
    tn::detail::Padding padding = {12, 12, 12, 12};
    bool flush = false;
  };
  explicit TnPanel(Props props, QWidget* parent = nullptr);
  QWidget* header() const { return header_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  // Starts null and header() returns it unchecked, so test it before use.
  QWidget* header_ = nullptr;
};
