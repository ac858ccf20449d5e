// The one sentence a desk screen shows for a failed engine call, file read or broker request.
#pragma once

#include <QString>
#include <exception>
#include <string>

namespace tn::desk {

// EngineException: its message, or "Engine error <code>" when the message is empty; any other exception
// (ApiException among them): what().
std::string failureText(const std::exception& e);
QString failureQText(const std::exception& e);

}  // namespace tn::desk
