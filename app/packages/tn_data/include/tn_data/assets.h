// The application's own asset files (the sample manifest and samples).
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tn {

class AssetError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// <executable dir>/../share/tarnwick/ when it holds assets/, else the build tree's share/tarnwick/.
std::filesystem::path assetRoot();
// A relative name such as "assets/samples/manifest.json". Absolute names and ".." segments throw
// std::invalid_argument.
std::filesystem::path assetPath(std::string_view name);
// The file's bytes; AssetError when it is missing.
std::string readAsset(std::string_view name);

}  // namespace tn
