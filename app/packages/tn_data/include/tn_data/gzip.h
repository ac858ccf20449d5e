// gzip decoding of files the user opens: concatenated members decoded in turn, with an output limit, since
// a small crafted file can unpack to any size. The bytes are untrusted.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tn {

inline constexpr std::uint64_t kGunzipLimit = std::uint64_t{1} << 30;

// Throws std::runtime_error: "This is not gzip data.", "The gzip data is damaged (<zlib message>).", "The
// file unpacks to more than 1 GB; Tarnwick does not read it." (the last for any output above limit).
std::string gunzipText(std::string_view bytes, std::uint64_t limit = kGunzipLimit);

}  // namespace tn
