// Why outside text is not usable JSON, said without quoting any of its bytes (answers may carry secrets).
#pragma once

#include <string>
#include <string_view>

namespace tn::desk_io {

// "syntax error at byte <n>" for text that does not parse; "nested more than 512 levels deep" for text that
// parses but was refused by the bounded decoder for its depth.
std::string jsonFailureReason(std::string_view text);

}  // namespace tn::desk_io
