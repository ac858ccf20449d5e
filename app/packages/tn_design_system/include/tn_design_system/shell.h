// The application frame: top bar, collapsible navigation sidebar, page body and status bar.
#pragma once

#include <QSet>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "tn_design_system/hover.h"
#include "tn_design_system/icons.h"
#include "tn_design_system/tokens.h"

// Describes the frame around a page as plain data and builds widgets from it. The caller fills
// TnShell::Props with navigation groups, footer rows, status widgets and the page; shellLayout
// turns a width, the collapsed flag and the presence of status items into a ShellLayout that says
// which parts there are. The collapsed flag and the closed groups come in through Props with a
// callback beside each, while the open state of the overlay sidebar lives in the widget itself.
class TnTween;

struct TnNavItem {
  QString id;
  QString title;
  TnIconData icon;
};

// The title doubles as the group's key in closedGroups, so two groups with the same title share
// one entry and cannot be closed separately; a group without a title has no key there.
struct TnNavGroup {
  std::optional<QString> title;
  std::vector<TnNavItem> items;
};

struct TnFooterRow {
  TnIconData icon;
  QString label;
  std::optional<QString> hint;
  std::function<void()> action;
};

// Marks the flexible space in status items and trailing views.
class TnFlexSpacer : public QWidget {
 public:
  explicit TnFlexSpacer(QWidget* parent = nullptr) : QWidget(parent) {
    // Expanding lets a layout hand this widget the width its neighbours do not need, which pushes
    // later items to the far end; two spacers in one row share that width.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  }
};

namespace tn::detail {
enum class ShellMode { narrow, compact, wide };
struct ShellLayout {
  ShellMode mode;
  bool rail;
  bool effectiveCollapsed;
  double railWidth;  // 0 without a rail
  bool crumbs;
  bool statusBar;
};
ShellLayout shellLayout(double width, bool collapsed, bool hasStatusItems);
// For each status item: whether a divider stands before it.
std::vector<bool> statusDividers(const std::vector<bool>& isSpacer);
// Returns a new set and leaves `closed` as it was, so a caller can pass the result on before
// storing it.
QSet<QString> toggleGroup(const QSet<QString>& closed, const QString& title);
QString toggleHint();
QString footerTooltip(const QString& label, const std::optional<QString>& hint);
}  // namespace tn::detail

class TnStatusItem : public QWidget {
 public:
  struct Props {
    QString text = {};
    std::optional<QString> label = {};
    std::optional<QString> tooltip = {};
    std::optional<TnTone> tone = {};
    bool mono = false;
    bool live = false;
  };
  explicit TnStatusItem(Props props, QWidget* parent = nullptr);
};

// A 6-px tone dot; the widget keeps kGlow pixels on every side for the glow.
class TnStatusDot : public QWidget {
 public:
  // The glow margin counts towards the size: with the 6-px dot it makes 6 + 2 × 6 = 18 px across.
  static constexpr int kGlow = 6;
  explicit TnStatusDot(TnTone tone, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  TnTone tone_;
};

class TnEnvChip : public QWidget {
 public:
  TnEnvChip(QString text, TnTone tone, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString text_;
  TnTone tone_;
};

class TnBarDivider : public QWidget {
 public:
  explicit TnBarDivider(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;
};

class TnShell : public QWidget {
  Q_OBJECT
 public:
  struct Props {
    QWidget* leading = nullptr;
    std::vector<QWidget*> statusItems = {};
    QString edition = {};
    std::vector<TnNavGroup> groups = {};
    QString active = {};
    std::function<void(const QString&)> onGo = {};
    QWidget* child = nullptr;
    QStringList crumbs = {};
    std::vector<QWidget*> trailing = {};
    std::vector<TnFooterRow> footer = {};
    bool collapsed = false;
    std::function<void(bool)> onSidebar = {};
    QSet<QString> closedGroups = {};
    std::function<void(const QSet<QString>&)> onGroups = {};
  };
  explicit TnShell(Props props, QWidget* parent = nullptr);
  ~TnShell() override;
  void setProps(Props props);
  const Props& props() const { return props_; }

  void toggle();
  // Inside the class this name hides tn::detail::toggleGroup, which has to be called with its
  // namespace.
  void toggleGroup(const QString& title);
  bool overlayOpen() const { return open_; }
  void setOverlayOpen(bool open);
  tn::detail::ShellLayout currentLayout() const;
  QWidget* rail() const { return railClip_; }
  QWidget* statusBar() const { return status_; }
  QWidget* topBar() const { return top_; }
  QWidget* menuButton() const { return menuButton_; }
  QWidget* overlaySidebar() const { return overlaySide_; }
  // Navigation rows of the rail (or of the open overlay), for tests.
  std::vector<TnHover*> navRows() const;

 protected:
  void resizeEvent(QResizeEvent*) override;
  void paintEvent(QPaintEvent*) override;

 private:
  void rebuild();
  void relayout();
  QWidget* buildSidebar(bool expanded, bool overlay, QWidget* parent);
  Props props_;
  // Kept here and not in Props, so a setProps call carries no value for it.
  bool open_ = false;
  QWidget* top_ = nullptr;
  QWidget* status_ = nullptr;
  QWidget* railClip_ = nullptr;
  QWidget* railSide_ = nullptr;
  QWidget* brand_ = nullptr;
  QWidget* menuButton_ = nullptr;
  QWidget* crumbs_ = nullptr;
  QWidget* trailingRow_ = nullptr;
  QWidget* scrim_ = nullptr;
  QWidget* overlaySide_ = nullptr;
  TnTween* railW_ = nullptr;
  // Empty until a first build has been recorded, which a plain bool could not tell apart from a
  // build with collapsed == false.
  std::optional<bool> builtCollapsed_;
  std::optional<tn::detail::ShellMode> builtMode_;
};
