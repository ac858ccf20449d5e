// Toasts: short messages at the bottom-right corner of the overlay.
#pragma once

#include <QString>
#include <QWidget>
#include <optional>

#include "tn_design_system/tokens.h"

namespace tn::detail {
// Card width for a text: padding and borders (the left one 1 or 3 wide) included, at most 520.
double toastWidth(double textWidth, double leftBorder = 1);
int toastLifetimeMs(TnTone tone);
}  // namespace tn::detail

// Shows a short message at the bottom-right corner of the context's overlay; nothing without an overlay.
// lifetimeMs: how long it stays; none gives the tone's lifetime.
void tnToast(QWidget* context, const QString& text, TnTone tone = TnTone::neutral,
             std::optional<int> lifetimeMs = {});
