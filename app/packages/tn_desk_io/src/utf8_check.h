// Whether outside bytes are already UTF-8, checked without copying them.
#pragma once

#include <string_view>

namespace tn::desk_io {

// True when sanitizeUtf8 would give the text back unchanged: no malformed subpart anywhere.
bool wellFormedUtf8(std::string_view text);

}  // namespace tn::desk_io
