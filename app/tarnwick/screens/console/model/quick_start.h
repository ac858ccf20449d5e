// The quick-start text of the API keys page: two curl calls against the hosted endpoint. The endpoint comes
// from the console, and the text is meant to be pasted into a shell, so anything but a plain address is
// single-quoted.
#pragma once

#include <string>
#include <string_view>

namespace tn::console {

// True for https://host[:port][/path] (http only with a loopback host), host of letters, digits, "." and
// "-", path of letters, digits and . _ ~ % / -.
bool plainEndpoint(std::string_view endpoint);
// The eight lines, joined by "\n".
std::string quickStart(std::string_view endpoint);

}  // namespace tn::console
