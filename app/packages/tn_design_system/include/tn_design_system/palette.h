// The command palette: a modal query field over a filtered list of commands.
#pragma once

#include <QRectF>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "tn_design_system/icons.h"

struct TnCommand {
  QString title;
  std::optional<QString> hint = {};
  TnIconData icon = {};
  QString detail = {};
  std::function<void()> action = {};
};

namespace tn::detail {
// The commands whose search text contains every word of the query, in the given order.
std::vector<int> paletteHits(const std::vector<TnCommand>& commands, const QString& query);
// The same over search texts prepared once per opening (title, detail and hint, lower-cased).
QStringList paletteSearchTexts(const std::vector<TnCommand>& commands);
std::vector<int> paletteHits(const QStringList& searchTexts, const QString& query);
// The dialog box in a window of w × h: at most 580 × 440, 24 from the edges, at (0, -0.55).
QRectF paletteGeometry(double w, double h);
int clampSelection(int selected, int hits);
}  // namespace tn::detail

// Opens the palette over the context's window; onClosed runs when it has gone, whether a command ran or not.
QWidget* showTnPalette(QWidget* context, std::vector<TnCommand> commands,
                       std::function<void()> onClosed = {});
