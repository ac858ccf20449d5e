// The certificate the console keeps for a finished job: its fields from the signed body, the console's own
// verdict, the same check run again on this device on request, and the raw text.
#pragma once

#include <QWidget>
#include <optional>
#include <string>

#include "platform/certificate_check.h"
#include "tn_core/json.h"

namespace tn::app {
class AppController;
}

class QBoxLayout;

namespace tn::console {

// One Pass/Fail row.
QWidget* checkLine(bool passed, const QString& label);

// The fields shown of a certificate reply: the signed body of "certificate_text" when it has one, else the
// reply's "certificate" object (a figure never comes from text outside the signature).
Json certificateFields(const Json& reply);

class CertificatePanel : public QWidget {
 public:
  CertificatePanel(app::AppController& app, std::string jobId, QWidget* parent = nullptr);

 private:
  QWidget* build(const Json& reply);
  void redraw();

  app::AppController& app_;
  std::string jobId_;
  std::optional<Json> reply_;
  std::optional<app::CertificateCheck> localCheck_;
  std::optional<QString> localError_;
  bool showRaw_ = false;
  QWidget* content_ = nullptr;
};

}  // namespace tn::console
