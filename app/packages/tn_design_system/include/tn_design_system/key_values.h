// A list of key and value rows.
#pragma once

#include <QString>
#include <QWidget>
#include <utility>
#include <variant>
#include <vector>

using TnKeyValue = std::variant<std::monostate, QString, QWidget*>;

class TnKeyValues : public QWidget {
 public:
  explicit TnKeyValues(std::vector<std::pair<QString, TnKeyValue>> items, QWidget* parent = nullptr);
};
