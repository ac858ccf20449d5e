// The QR code of an authenticator key URI: libqrencode's module matrix and a widget that paints it black on
// white whatever the theme (scanners need the contrast), 5 units per module with a quiet zone of 4 modules.
// When the text is too long for any QR version the widget says so instead.
#pragma once

#include <QWidget>
#include <optional>
#include <string>
#include <vector>

namespace tn::app {

struct QrMatrix {
  int size = 0;
  std::vector<bool> dark;  // row by row, size × size
  bool at(int x, int y) const { return dark[static_cast<std::size_t>(y * size + x)]; }
};

// Byte mode, error correction M, the smallest version that fits; none when nothing fits.
std::optional<QrMatrix> encodeQr(const std::string& text);

class QrCodeView : public QWidget {
 public:
  static constexpr int kModule = 5, kQuiet = 4;
  explicit QrCodeView(const std::string& text, QWidget* parent = nullptr);
  ~QrCodeView() override;
  bool drawn() const { return matrix_.has_value(); }
  QSize sizeHint() const override;
  // The code as an image (white quiet zone included), for tests.
  QImage render(int modulePixels = kModule) const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  std::optional<QrMatrix> matrix_;
};

}  // namespace tn::app
