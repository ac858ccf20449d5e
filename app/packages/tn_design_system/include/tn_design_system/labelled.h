// A caption above a child control.
#pragma once

#include <QString>
#include <QWidget>

// A caption above a child.
class TnLabelled : public QWidget {
 public:
  TnLabelled(QString label, QWidget* child, QWidget* parent = nullptr);
};
