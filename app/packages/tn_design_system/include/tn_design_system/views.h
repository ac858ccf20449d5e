// Indicators, transitions, page and panel blocks, toasts and the confirmation dialog.
#pragma once

#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QScrollArea>
#include <QVariant>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

#include "tn_design_system/controls.h"
#include "tn_design_system/icons.h"
#include "tn_design_system/overlay.h"
#include "tn_design_system/tokens.h"

// ---- indicators
// ------------------------------------------------------------------------------------------------

namespace tn::detail {
// The spinner's step for an animation value in [0, 1).
int spinnerStep(double v);
// The alpha of spoke i when the brightest trailing spoke is `step`.
double spokeAlpha(int i, int step);
struct Halo {
  double diameter;
  double alpha;
};
Halo liveDotHalo(double v);
}  // namespace tn::detail

class TnSpinner : public QWidget {
 public:
  struct Props {
    double size = 16;
    std::optional<QColor> color = {};  // none: ink3 of the current theme
  };
  explicit TnSpinner(Props props, QWidget* parent = nullptr);
  void setProps(Props props);
  int step() const { return step_; }
  // The gallery shows each step: stops the animation at a step.
  void setStepForGallery(int step);
  std::optional<QColor> color() const { return props_.color; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  Props props_;
  QVariantAnimation anim_;
  int step_ = 0;
};

class TnLiveDot : public QWidget {
 public:
  explicit TnLiveDot(TnTone tone, QWidget* parent = nullptr);
  void setTone(TnTone t);
  double phase() const { return v_; }
  void setPhaseForGallery(double v);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  TnTone tone_;
  QVariantAnimation anim_;
  double v_ = 0;
};

// Fades a child in and raises it 8 px into place over 240 ms, once, when first shown.
class TnRise : public QWidget {
 public:
  explicit TnRise(QWidget* child, QWidget* parent = nullptr);
  void setChild(QWidget* child);
  QWidget* child() const { return child_; }
  bool running() const;

 protected:
  void showEvent(QShowEvent*) override;

 private:
  QWidget* child_;
  QPointer<QWidget> layer_;
  bool started_ = false;
};

// Cross-fades between contents identified by a key (200 ms).
class TnStateSwitch : public QWidget {
 public:
  TnStateSwitch(QVariant key, QWidget* child, QWidget* parent = nullptr);
  // Equal key: the content is replaced in place. Another key: the old content fades out, the new one in.
  void setChild(QVariant key, QWidget* child);
  QWidget* child() const { return child_; }
  int transitionsShown() const;

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  QVariant key_;
  QWidget* child_;
  QWidget* layer_;
};

// ---- layout helpers
// --------------------------------------------------------------------------------------------

// A flow layout: items in runs that wrap; optional free space between the items of a run.
class TnWrap : public QLayout {
 public:
  enum class RunAlign { start, center, end };
  TnWrap(QWidget* parent, double spacing, double runSpacing, RunAlign align = RunAlign::center,
         bool spaceBetween = false);
  ~TnWrap() override;
  void addItem(QLayoutItem* item) override;
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int i) const override;
  QLayoutItem* takeAt(int i) override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override;
  void setGeometry(const QRect& r) override;
  Qt::Orientations expandingDirections() const override { return {}; }

 private:
  int doLayout(const QRect& r, bool apply) const;
  std::vector<QLayoutItem*> items_;
  double spacing_, runSpacing_;
  RunAlign align_;
  bool between_;
};

namespace tn::detail {
struct Padding {
  double left, top, right, bottom;
};
Padding pagePadding(double width);
// Column of each child index for a split: stacked when one column.
struct SplitPlan {
  bool twoColumns;
  double mainWidth;
};
SplitPlan splitPlan(double width, double sideWidth, double stackBelow);
struct GridPlan {
  int perRow;
  double cellWidth;
};
GridPlan gridPlan(double width, double minCellWidth);
}  // namespace tn::detail

// ---- blocks
// ----------------------------------------------------------------------------------------------------

class TnPage : public QScrollArea {
 public:
  explicit TnPage(std::vector<QWidget*> children = {}, QWidget* parent = nullptr);
  void setChildren(std::vector<QWidget*> children);
  void ensureVisible(QWidget* w);
  void scrollToTop();
  // Scrolls so that the child's top stands at alignment × the viewport height from the top (clamped).
  void scrollTo(QWidget* child, double alignment);
  QWidget* column() const { return column_; }

 protected:
  void wheelEvent(QWheelEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void relayout();
  QWidget* content_;
  QWidget* column_;
  TnRise* rise_;
};

class TnPageHeader : public QWidget {
 public:
  struct Props {
    QString title = {};
    std::optional<QString> eyebrow = {};
    std::optional<QString> description = {};
    std::vector<QWidget*> actions = {};
  };
  explicit TnPageHeader(Props props, QWidget* parent = nullptr);
};

class TnPanel : public QWidget {
 public:
  struct Props {
    std::optional<QString> title = {};
    std::optional<QString> subtitle = {};
    std::vector<QWidget*> actions = {};
    QWidget* child = nullptr;
    tn::detail::Padding padding = {12, 12, 12, 12};
    bool flush = false;
  };
  explicit TnPanel(Props props, QWidget* parent = nullptr);
  QWidget* header() const { return header_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QWidget* header_ = nullptr;
};

class TnSplit : public QWidget {
 public:
  struct Props {
    std::vector<QWidget*> mainChildren = {};
    std::vector<QWidget*> sideChildren = {};
    double sideWidth = 360;
    double stackBelow = 1000;
  };
  explicit TnSplit(Props props, QWidget* parent = nullptr);
};

class TnGrid : public QWidget {
 public:
  TnGrid(std::vector<QWidget*> children, double minCellWidth, QWidget* parent = nullptr);
};

class TnToolbar : public QWidget {
 public:
  explicit TnToolbar(std::vector<QWidget*> children, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;
};

class TnToolLabel : public QWidget {
 public:
  explicit TnToolLabel(QString text, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString text_;
};

using TnKeyValue = std::variant<std::monostate, QString, QWidget*>;

class TnKeyValues : public QWidget {
 public:
  explicit TnKeyValues(std::vector<std::pair<QString, TnKeyValue>> items, QWidget* parent = nullptr);
};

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

class TnCode : public QWidget {
 public:
  struct Props {
    QString text = {};
    double maxHeight = 320;
    // UTF-8 bytes shown at most (0: all); a longer text ends in a line saying how much more Copy takes.
    int shownLimit = 0;
    // When set, `text` is only the beginning (at least shownLimit bytes) of a text of wholeLength UTF-16
    // units that Copy takes from here, so a very long text is never built just to be shown cut.
    std::function<QString()> whole = {};
    qsizetype wholeLength = 0;
  };
  explicit TnCode(Props props, QWidget* parent = nullptr);
  void setText(const QString& text);
  // The beginning of a long text, its whole length and where Copy gets all of it (see Props::whole).
  void setText(const QString& head, std::function<QString()> whole, qsizetype wholeLength);
  // The text as shown (cut at shownLimit); Copy takes props().text whole.
  QString shownText() const;
  TnCopyButton* copyButton() const { return copy_; }
  QScrollArea* scroller() const { return scroll_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void fill(const QString& shown);
  Props props_;
  QScrollArea* scroll_;
  // The shown text in pieces of whole lines (one piece for a short text), so that a new text that
  // differs in a few lines lays out only the pieces holding them.
  std::vector<QLabel*> pieces_;
  std::vector<int> pieceHeights_;  // at pieceWidth_; -1 where a piece changed since
  int pieceWidth_ = -1;
  TnCopyButton* copy_;
};

class TnNote : public QWidget {
 public:
  struct Props {
    QString text = {};
    TnTone tone = TnTone::neutral;
    QWidget* trailing = nullptr;
  };
  explicit TnNote(Props props, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  Props props_;
};

class TnBadge : public QWidget {
 public:
  struct Props {
    QString text = {};
    TnTone tone = TnTone::neutral;
    bool dot = false;
  };
  explicit TnBadge(Props props, QWidget* parent = nullptr);
  void setProps(Props props);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  Props props_;
};

class TnEmpty : public QWidget {
 public:
  explicit TnEmpty(QString text, QWidget* parent = nullptr);
};

class TnLoading : public QWidget {
 public:
  explicit TnLoading(QString text, QWidget* parent = nullptr);
};

class TnSteps : public QWidget {
 public:
  TnSteps(QStringList steps, int current, QWidget* parent = nullptr);
};

// ---- toasts and the confirmation dialog
// ------------------------------------------------------------------------

namespace tn::detail {
// Card width for a text: padding and borders (the left one 1 or 3 wide) included, at most 520.
double toastWidth(double textWidth, double leftBorder = 1);
int toastLifetimeMs(TnTone tone);
}  // namespace tn::detail

// Shows a short message at the bottom-right corner of the context's overlay; nothing without an overlay.
// lifetimeMs: how long it stays; none gives the tone's lifetime.
void tnToast(QWidget* context, const QString& text, TnTone tone = TnTone::neutral,
             std::optional<int> lifetimeMs = {});

// A modal dialog with "Cancel" and a danger button; done(true) only for the danger button. done runs once,
// after the dialog has closed, and not at all when the context was destroyed meanwhile.
QWidget* tnConfirm(QWidget* context, const QString& title, const QString& text, const QString& action,
                   std::function<void(bool)> done);
