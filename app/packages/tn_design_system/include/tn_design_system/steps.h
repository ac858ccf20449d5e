// A row of numbered steps with the current one marked.
#pragma once

#include <QStringList>
#include <QWidget>

class TnSteps : public QWidget {
 public:
  TnSteps(QStringList steps, int current, QWidget* parent = nullptr);
};
