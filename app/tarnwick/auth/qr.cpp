/*
 * Encodes a text as a QR matrix with libqrencode and shows it in a widget. The constructor encodes
 * once and keeps the result; the size, the on-screen painting and the image all read that matrix,
 * and when there is none the widget holds a line of text instead. Painting and image rendering
 * each carry their own copy of the module placement, so a change to one has to be made in the
 * other.
 */
#include "auth/qr.h"

#include <qrencode.h>

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "auth/sign_in_card.h"
#include "tn_design_system/tokens.h"

namespace tn::app {

std::optional<QrMatrix> encodeQr(const std::string& text) {
  // Version 0 lets the library pick the size, and the last argument keeps upper and lower case
  // distinct.
  QRcode* code = QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
  if (code == nullptr) return std::nullopt;
  QrMatrix m;
  m.size = code->width;
  m.dark.resize(static_cast<std::size_t>(m.size) * static_cast<std::size_t>(m.size));
  // Only the lowest bit of a libqrencode byte tells dark from light; the higher bits describe the
  // module's role.
  for (std::size_t i = 0; i < m.dark.size(); ++i) m.dark[i] = (code->data[i] & 1) != 0;
  QRcode_free(code);
  return m;
}

QrCodeView::QrCodeView(const std::string& text, QWidget* parent) : QWidget(parent), matrix_(encodeQr(text)) {
  setAccessibleName(matrix_ ? QStringLiteral("QR code") : QString());
  if (!matrix_) {
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(new CardText(QStringLiteral("The QR code could not be drawn; type the key into your app."),
                                [](const TnTokens& t) { return t.text(12.5); }, this));
  } else {
    setFixedSize(sizeHint());
  }
}

QrCodeView::~QrCodeView() = default;

QSize QrCodeView::sizeHint() const {
  if (!matrix_) return QWidget::sizeHint();
  // The quiet zone counts on both sides: a matrix of 21 modules gives (21 + 2 * 4) * 5 = 145.
  const int side = (matrix_->size + 2 * kQuiet) * kModule;
  return {side, side};
}

QImage QrCodeView::render(int modulePixels) const {
  if (!matrix_) return {};
  const int side = (matrix_->size + 2 * kQuiet) * modulePixels;
  QImage img(side, side, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  for (int y = 0; y < matrix_->size; ++y)
    for (int x = 0; x < matrix_->size; ++x)
      if (matrix_->at(x, y))
        p.fillRect((x + kQuiet) * modulePixels, (y + kQuiet) * modulePixels, modulePixels, modulePixels, Qt::black);
  return img;
}

void QrCodeView::paintEvent(QPaintEvent*) {
  if (!matrix_) return;
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  for (int y = 0; y < matrix_->size; ++y)
    for (int x = 0; x < matrix_->size; ++x)
      if (matrix_->at(x, y)) p.fillRect((x + kQuiet) * kModule, (y + kQuiet) * kModule, kModule, kModule, Qt::black);
}

}  // namespace tn::app
