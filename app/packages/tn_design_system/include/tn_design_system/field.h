// Text inputs: the one-line field and the multi-line text area.
#pragma once

#include <QLineEdit>
#include <QObject>
#include <QPlainTextEdit>
#include <QSize>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

enum class TnKeyboard { text, email, digits };

class TnField : public QWidget {
  Q_OBJECT
 public:
  struct Props {
    QString label = {};
    std::optional<QString> help = {};
    std::optional<QString> hint = {};
    bool obscure = false;
    bool mono = false;
    bool autofocus = false;
    bool enabled = true;
    TnKeyboard keyboardType = TnKeyboard::text;
    std::function<void(const QString&)> onSubmitted = {};
    std::optional<int> maxLength = {};
  };
  explicit TnField(Props props, QWidget* parent = nullptr);
  void setProps(Props props);
  QSize sizeHint() const override { return {220, height()}; }
  QSize minimumSizeHint() const override { return {60, height()}; }
  // The text controller.
  QLineEdit* lineEdit() const { return edit_; }
  QString text() const;
  void setText(const QString& t);
  // The gallery shows the focused outline without keyboard focus.
  void setFocusLookForGallery(bool on);

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;
  void paintEvent(QPaintEvent*) override;

 private:
  Props props_;
  bool focusLook_ = false;
  QWidget* frame_;
  QLineEdit* edit_;
};

class TnTextArea : public QWidget {
  Q_OBJECT
 public:
  struct Props {
    std::optional<QString> label = {};
    int minLines = 8;
    int maxLines = 14;
    // Characters shown and editable at most (0: all). A longer text is shown up to its last line break
    // within the limit; the rest is kept, never laid out, and is part of text() until an edit replaces
    // everything shown.
    int shownLimit = 0;
  };
  explicit TnTextArea(Props props, QWidget* parent = nullptr);
  QPlainTextEdit* editor() const { return edit_; }
  // The whole text: what the editor shows and the kept rest.
  QString text() const { return tail_.isEmpty() ? edit_->toPlainText() : edit_->toPlainText() + tail_; }
  void setText(const QString& t);
  int boxHeight() const;
  // The kept rest of a text above shownLimit (empty when all of it is shown).
  const QString& hiddenText() const { return tail_; }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void relayout();
  void formatBlocks(int from, int to);
  void showRest();
  Props props_;
  QWidget* frame_;
  QPlainTextEdit* edit_;
  QWidget* rest_ = nullptr;  // the line saying how much is kept unshown
  QString tail_;
  bool formatting_ = false;          // this area's own format change, which changes the document too
  bool replacing_ = false;           // setText at work
  int dirtyFrom_ = 0, dirtyTo_ = 0;  // characters changed since the last layout (none when To < From)
};
