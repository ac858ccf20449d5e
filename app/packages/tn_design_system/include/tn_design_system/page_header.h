// A page's header: title, eyebrow, description and actions.
#pragma once

#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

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
