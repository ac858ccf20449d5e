// The tone of a job's status chip, by the label of its state.
#pragma once

#include <string_view>

namespace tn::console {

enum class Tone { neutral, accent, ok, warn, bad };

Tone chipTone(std::string_view label);

}  // namespace tn::console
