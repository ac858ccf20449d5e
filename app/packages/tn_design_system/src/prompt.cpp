/*
 * Asks for one line of text in a modal card and reports the answer through the finish function
 * that tnOpenModal hands back. Enter and the primary button share one submit path, which runs the
 * optional validator first and leaves the card open while it returns a message; the cancel button
 * finishes with nullopt. The card's width is fixed before its height, because the wrapped labels
 * need a width to have a height.
 */
#include "tn_design_system/prompt.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>
#include <memory>

#include "tn_design_system/button.h"
#include "tn_design_system/callbacks.h"
#include "tn_design_system/field.h"
#include "tn_design_system/modal.h"
#include "tn_design_system/tokens.h"

namespace {

QLabel* label(QWidget* parent, const QString& text, const TnTextStyle& style, const char* name) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(QString::fromLatin1(name));
  l->setFont(style.font());
  l->setWordWrap(true);
  QPalette pal = l->palette();
  pal.setColor(QPalette::WindowText, style.color);
  l->setPalette(pal);
  return l;
}

}  // namespace

QWidget* tnPromptText(QWidget* context, TnPromptProps props, std::function<void(std::optional<QString>)> done) {
  std::optional<TnModal<QString>> modal = tnOpenModal<QString>(context, std::move(done));
  if (!modal) return nullptr;
  const TnTokens& t = TnTokens::of(context);
  auto [ov, barrier, card, finish] = *modal;
  card->setObjectName(QStringLiteral("tnPrompt"));
  auto* col = new QVBoxLayout(card);
  col->setContentsMargins(14, 14, 14, 14);
  col->setSpacing(0);
  col->addWidget(label(card, props.title, t.h2(), "tnPromptTitle"));
  col->addSpacing(10);
  if (props.line) {
    col->addWidget(label(card, *props.line, t.text(12.5, {.color = t.ink2}), "tnPromptLine"));
    col->addSpacing(10);
  }
  auto* field = new TnField({.label = props.fieldLabel, .autofocus = true}, card);
  field->setObjectName(QStringLiteral("tnPromptField"));
  field->setText(props.initial);
  col->addWidget(field);
  QLabel* error = label(card, QString(), t.text(11.5, {.color = t.bad}), "tnPromptError");
  error->hide();
  col->addWidget(error);
  col->addSpacing(12);
  // Submit outlives this call, so it captures its own copy of the validator rather than a
  // reference into props.
  auto validate = props.validate;
  auto submit = [finish, field, error, card, validate] {
    const QString text = field->text();
    if (validate) {
      if (const auto message = validate(text)) {
        error->setText(*message);
        error->show();
        // The message makes the card taller, so its fixed height is worked out again at the same
        // width.
        card->setFixedHeight(card->layout()->heightForWidth(card->width()) > 0
                                 ? card->layout()->heightForWidth(card->width())
                                 : card->sizeHint().height());
        return;
      }
    }
    finish(text);
  };
  // With card as the context object the connection ends when the card goes, so submit can't reach
  // deleted widgets.
  QObject::connect(field->lineEdit(), &QLineEdit::returnPressed, card, submit);
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  row->addStretch(1);
  auto* ok = new TnButton({.label = props.okLabel, .onPressed = submit, .kind = TnButtonKind::primary}, card);
  ok->setObjectName(QStringLiteral("tnPromptOk"));
  auto* cancel = new TnButton(
      {.label = props.cancelLabel, .onPressed = [finish] { finish(std::nullopt); }, .kind = TnButtonKind::secondary},
      card);
  cancel->setObjectName(QStringLiteral("tnPromptCancel"));
  row->addWidget(props.okFirst ? ok : cancel);
  row->addWidget(props.okFirst ? cancel : ok);
  col->addLayout(row);
  const QSize layer = ov->layerSize().toSize();
  // Leaves 16 at each side but doesn't let the layer push the width below 200: a wanted 420 in a
  // layer of 400 gives min(420, 368) = 368.
  const int w = std::min(static_cast<int>(props.width), std::max(200, layer.width() - 32));
  card->setFixedWidth(w);
  const int h = col->heightForWidth(w) > 0 ? col->heightForWidth(w) : card->sizeHint().height();
  card->setFixedHeight(h);
  card->move((layer.width() - card->width()) / 2, (layer.height() - card->height()) / 2);
  card->show();
  field->lineEdit()->setFocus(Qt::OtherFocusReason);
  return barrier;
}
