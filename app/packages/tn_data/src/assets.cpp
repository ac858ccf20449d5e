/*
 * Locates the folder of built-in files and reads one of them whole, as raw bytes. readAsset
 * resolves its name through assetPath, which refuses absolute names and names with a ".." part and
 * joins the rest to assetRoot. Nothing is cached, so each read looks the folder up again.
 */
#include "tn_data/assets.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

namespace tn {

namespace {

std::filesystem::path executableDir() {
  char buf[4096];
  // readlink writes no terminating zero, so the string is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::filesystem::path(std::string(buf, static_cast<size_t>(n))).parent_path();
}

}  // namespace

std::filesystem::path assetRoot() {
  std::error_code ec;
  const std::filesystem::path installed = executableDir() / ".." / "share" / "tarnwick";
  // With ec passed, a folder that is missing or cannot be examined counts as false instead of
  // throwing.
  if (std::filesystem::is_directory(installed / "assets", ec)) return installed.lexically_normal();
#ifdef TN_BUILD_ASSET_ROOT
  return std::filesystem::path(TN_BUILD_ASSET_ROOT);
#else
  return installed.lexically_normal();
#endif
}

std::filesystem::path assetPath(std::string_view name) {
  const std::filesystem::path rel(name);
  if (name.empty() || rel.is_absolute() || rel.has_root_name() || rel.has_root_directory())
    throw std::invalid_argument("An asset name must be a relative path.");
  for (const auto& part : rel)
    if (part == "..") throw std::invalid_argument("An asset name must not leave the asset folder.");
  return assetRoot() / rel;
}

std::string readAsset(std::string_view name) {
  const std::filesystem::path p = assetPath(name);
  std::ifstream in(p, std::ios::binary);
  std::error_code ec;
  // On Linux a directory can open as a stream without an error, hence the separate test.
  if (!in || std::filesystem::is_directory(p, ec))
    throw AssetError("The built-in file " + std::string(name) +
                     " is missing from this installation. Reinstall Tarnwick.");
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace tn
