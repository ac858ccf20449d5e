// What stands in for content: the empty and the loading states.
#pragma once

#include <QString>
#include <QWidget>

class TnEmpty : public QWidget {
 public:
  explicit TnEmpty(QString text, QWidget* parent = nullptr);
};

class TnLoading : public QWidget {
 public:
  explicit TnLoading(QString text, QWidget* parent = nullptr);
};
