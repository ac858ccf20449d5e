// The one card every sign-in screen uses: the lockup, a title, a short text, the fields, the note of the
// current error or outcome and the buttons, 400 wide on the window's chrome. Tab follows reading order and
// the first empty field takes the focus when the card is shown.
#pragma once

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <vector>

#include "tn_design_system/button.h"
#include "tn_design_system/field.h"
#include "tn_design_system/tokens.h"

namespace tn::app {

// A line of card text in a token style, selectable when asked. The style is taken from the token set in force
// when it paints: a card is often built before the theme of the run is applied, and a theme change keeps it.
class CardText : public QLabel {
 public:
  CardText(const QString& text, TnStyleFn style, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  void follow();
  TnStyleFn style_;
};

class SignInCard : public QWidget {
 public:
  SignInCard(const QString& title, const QString& text, QWidget* parent = nullptr);

  TnField* addField(TnField::Props props);
  void addWidget(QWidget* w, int spaceBefore = 12);
  // The note under the fields; nothing when the text is empty.
  void setNote(const QString& text, TnTone tone);
  TnButton* addButton(const QString& label, TnButtonKind kind, std::function<void()> onPressed, bool busy = false);
  // Text buttons sit in a row under the main buttons.
  TnButton* addTextButton(const QString& label, std::function<void()> onPressed);
  // Tab order and the first focus; call once everything is added.
  void finish();

  const std::vector<TnField*>& fields() const { return fields_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;

 private:
  QVBoxLayout* body_;
  QVBoxLayout* fieldsBox_;
  QWidget* noteSlot_;
  QHBoxLayout* buttons_ = nullptr;
  QHBoxLayout* links_ = nullptr;
  std::vector<TnField*> fields_;
  std::vector<QWidget*> order_;
};

}  // namespace tn::app
