// Standard-library text as Qt text: every std::string the App holds is UTF-8.
#pragma once

#include <QString>
#include <string_view>

inline QString qs(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
