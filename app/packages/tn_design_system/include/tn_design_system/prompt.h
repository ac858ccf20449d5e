// A modal dialog asking for one line of text (a note on a chart, a layout's name): a title, an optional
// line of explanation, one field and two buttons, on the overlay of the context's window.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

struct TnPromptProps {
  QString title;
  std::optional<QString> line;
  QString fieldLabel;
  QString initial;
  QString okLabel, cancelLabel;
  bool okFirst = true;
  double width = 360;
  // A text keeps the dialog open and is shown under the field; none accepts.
  std::function<std::optional<QString>(const QString&)> validate;
};

// Enter and the ok button submit the field's text; Cancel, Escape and a click beside the card give none.
// done runs once, after the dialog has closed, and not at all when the context was destroyed meanwhile;
// without an overlay it gives none at once. Returns the dialog's barrier (null without an overlay).
QWidget* tnPromptText(QWidget* context, TnPromptProps props,
                      std::function<void(std::optional<QString>)> done);
