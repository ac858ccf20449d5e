// The one sentence a console failure shows: the exception's message, a leading "Exception: " removed.
#pragma once

#include <QString>
#include <exception>
#include <string>

namespace tn::console {

std::string failureText(const std::exception& e);
QString failureQText(const std::exception& e);

}  // namespace tn::console
