// The command field of the top bar, the palette's commands, and the shell's keyboard shortcuts (Ctrl+K,
// Ctrl+B, Ctrl+D; Meta works as Ctrl), which also work while a text field has focus.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <vector>

#include "tn_design_system/hover.h"
#include "tn_design_system/palette.h"

namespace tn::app {

class AppController;

inline const QString kCommandFieldLabel = QStringLiteral("Search screens and symbols");

// A field-like button, 280 wide: the search icon, the label and the Ctrl+K key cap.
class CommandField : public TnHover {
 public:
  explicit CommandField(std::function<void()> onOpen, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {280, 28}; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void hoverStateChanged() override { update(); }
};

// The commands in palette order for the state of the moment.
std::vector<TnCommand> paletteCommands(AppController& app);

// One application event filter for the shortcuts of one root's window.
class ShellShortcuts : public QObject {
 public:
  struct Actions {
    std::function<bool()> shellShown;     // Ctrl+K and Ctrl+B need the shell
    std::function<bool()> paletteOpen;
    std::function<bool()> otherModalOpen;  // a modal overlay other than the palette
    std::function<void()> openPalette, toggleSidebar, toggleTheme;
  };
  ShellShortcuts(QWidget* root, Actions actions);
  ~ShellShortcuts() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> root_;
  Actions actions_;
};

}  // namespace tn::app
