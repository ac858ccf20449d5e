// Cutting outside text for a message without splitting a character.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tn::desk_io {

// The first n code points of valid UTF-8 text (bytes as they come otherwise).
std::string cutCharacters(std::string_view text, std::size_t n);

}  // namespace tn::desk_io
