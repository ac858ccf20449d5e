// The button that copies a text to the clipboard and says so.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <utility>

#include "tn_design_system/button.h"

class TnCopyButton : public TnIconButton {
 public:
  struct Props {
    QString text = {};
    QString label = QStringLiteral("Copy");
    // When set, Copy takes what it gives at the press instead of `text` (a text too long to keep at hand).
    std::function<QString()> source = {};
  };
  explicit TnCopyButton(Props props, QWidget* parent = nullptr);
  void setText(QString text) {
    props_.text = std::move(text);
    props_.source = nullptr;
  }
  void setSource(std::function<QString()> source) {
    props_.text.clear();
    props_.source = std::move(source);
  }
  bool copied() const { return copied_; }
  void setCopiedForGallery(bool c);

 private:
  void press();
  void refresh();
  Props props_;
  bool copied_ = false;
};
