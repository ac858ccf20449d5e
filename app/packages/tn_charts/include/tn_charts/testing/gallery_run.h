// What the chart galleries share around their sheets: the command line (--out DIR, --dpr, --theme, --only),
// the offscreen application with the bundled fonts and the test clock, and the candle colours of both themes
// written beside the sheets (colors.cmake) for the gallery checks.
#pragma once

#include <QString>
#include <optional>

struct TnGalleryArgs {
  QString out, only, theme = QStringLiteral("both");
  double dpr = 0;  // 0: each sheet's own
  bool wants(const QString& themeName) const { return theme == QLatin1String("both") || theme == themeName; }
  bool wants(const QString& sheet, const QString& themeName) const {
    return (only.isEmpty() || only == sheet) && wants(themeName);
  }
};

// Reads the arguments of the running application; prints the usage line and gives nothing when --out is
// missing or --dpr is given but not 1 or 2.
std::optional<TnGalleryArgs> tnGalleryArgs(const char* program, bool dprOption);

// Registers the bundled fonts, installs the test clock and makes the output folder.
void tnGalleryPrepare(const char* program, const TnGalleryArgs& args);

// Writes OUT/colors.cmake with up_THEME and down_THEME; false when it cannot.
bool tnGalleryWriteColors(const QString& out);
