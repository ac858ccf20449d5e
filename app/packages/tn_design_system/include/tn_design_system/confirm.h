// The modal confirmation dialog.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>

// A modal dialog with "Cancel" and a danger button; done(true) only for the danger button. done runs once,
// after the dialog has closed, and not at all when the context was destroyed meanwhile.
QWidget* tnConfirm(QWidget* context, const QString& title, const QString& text, const QString& action,
                   std::function<void(bool)> done);
