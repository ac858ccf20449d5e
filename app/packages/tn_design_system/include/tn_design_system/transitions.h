// Transitions: a child rising into place when first shown, and a cross-fade between keyed contents.
#pragma once

#include <QPointer>
#include <QVariant>
#include <QWidget>

// Fades a child in and raises it 8 px into place over 240 ms, once, when first shown.
class TnRise : public QWidget {
 public:
  explicit TnRise(QWidget* child, QWidget* parent = nullptr);
  void setChild(QWidget* child);
  QWidget* child() const { return child_; }
  bool running() const;

 protected:
  void showEvent(QShowEvent*) override;

 private:
  QWidget* child_;
  QPointer<QWidget> layer_;
  bool started_ = false;
};

// Cross-fades between contents identified by a key (200 ms).
class TnStateSwitch : public QWidget {
 public:
  TnStateSwitch(QVariant key, QWidget* child, QWidget* parent = nullptr);
  // Equal key: the content is replaced in place. Another key: the old content fades out, the new one in.
  void setChild(QVariant key, QWidget* child);
  QWidget* child() const { return child_; }
  int transitionsShown() const;

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  QVariant key_;
  QWidget* child_;
  QWidget* layer_;
};
