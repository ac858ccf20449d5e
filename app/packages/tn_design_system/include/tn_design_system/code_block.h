// A block of monospaced text with its copy button, cut at a limit for very long texts.
#pragma once

#include <QLabel>
#include <QScrollArea>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

class TnCopyButton;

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
