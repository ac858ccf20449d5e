// Typed choices as (value, label) pairs: the label list and the index of a value.
#pragma once

#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace tn::detail {

template <typename T>
int indexOf(const std::vector<std::pair<T, QString>>& items, const T& v) {
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].first == v) return static_cast<int>(i);
  }
  return -1;
}

template <typename T>
QStringList labelsOf(const std::vector<std::pair<T, QString>>& items) {
  QStringList l;
  for (const auto& it : items) l << it.second;
  return l;
}

}  // namespace tn::detail
