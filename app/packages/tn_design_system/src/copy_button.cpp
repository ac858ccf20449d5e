/*
 * Copies a text to the clipboard on a press and shows a check mark for 1.4 seconds as the answer.
 * press() sets copied_, and refresh() turns that flag into the icon, tooltip and press handler of
 * the base button, so a change of copied_ has no visible effect until refresh() runs.
 */
#include "tn_design_system/copy_button.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <utility>

#include "tn_design_system/button.h"
#include "tn_design_system/clock.h"
#include "tn_design_system/icons.h"

// ---- code and copy
// ---------------------------------------------------------------------------------------------

TnCopyButton::TnCopyButton(Props props, QWidget* parent)
    : TnIconButton({.icon = TnIcons::copy, .tooltip = props.label, .size = 24}, parent),
      props_(std::move(props)) {
  // The base class was built without a press handler; this call installs it.
  refresh();
}

void TnCopyButton::press() {
  // Synchronous; a failure stays idle and silent.
  QGuiApplication::clipboard()->setText(props_.source ? props_.source() : props_.text);
  copied_ = true;
  refresh();
  // The guarded pointer turns null when the button is destroyed, so a late callback touches
  // nothing.
  QPointer<TnCopyButton> self(this);
  TnClock::singleShot(1400, this, [self] {
    if (self == nullptr) return;
    self->copied_ = false;
    self->refresh();
  });
}

void TnCopyButton::setCopiedForGallery(bool c) {
  copied_ = c;
  refresh();
}

void TnCopyButton::refresh() {
  setProps({.icon = copied_ ? TnIcons::check : TnIcons::copy,
            .tooltip = copied_ ? QStringLiteral("Copied") : props_.label,
            .onPressed = [this] { press(); },
            .size = 24});
}
