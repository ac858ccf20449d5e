// A toned note with an optional trailing control.
#pragma once

#include <QString>
#include <QWidget>

#include "tn_design_system/tokens.h"

class TnNote : public QWidget {
 public:
  struct Props {
    QString text = {};
    TnTone tone = TnTone::neutral;
    QWidget* trailing = nullptr;
  };
  explicit TnNote(Props props, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  Props props_;
};
