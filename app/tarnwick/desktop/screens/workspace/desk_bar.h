// The strip across the top of the workspace: the layout select, "Save layout", the three pane toggles, the
// data badge, the engine label and the keys.
#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tn::workspace {

struct DeskBarProps {
  std::vector<std::string> layouts;
  std::string layout;
  bool watchShown = true, chartShown = true, analysisShown = false;
  QString badge;  // empty: no badge
  QString engineLabel;
  std::function<void(const std::string&)> onLayout;
  std::function<void()> onSave;
  std::function<void(const char* key, bool shown)> onToggle;
};

class DeskBar : public QWidget {
 public:
  explicit DeskBar(DeskBarProps props, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;
};

// The "Save this layout" dialog: done gets the trimmed name, or none when cancelled or blank. A built-in
// name is refused under the field and the dialog stays open.
QWidget* askLayoutName(QWidget* context, const QString& initial, std::function<void(std::optional<QString>)> done);

}  // namespace tn::workspace
