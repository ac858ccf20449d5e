/*
 * Reduces a piece of text to one bare file name by cutting folders, merging unusual characters,
 * then stripping leading dots.
 */
#include "download_name.h"

namespace tn::console {

namespace {
bool kept(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == '=' || c == '-';
}
}  // namespace

std::string safeDownloadName(std::string_view name) {
  if (const auto cut = name.find_last_of("/\\"); cut != std::string_view::npos) name.remove_prefix(cut + 1);
  std::string out;
  bool inRun = false;
  for (char c : name) {
    if (kept(c)) {
      out.push_back(c);
      inRun = false;
    } else if (!inRun) {
      out.push_back('-');
      inRun = true;
    }
  }
  // "a/.. b" has become "..-b" here and ends as "-b"; a name of dots alone empties and falls back
  // to "download".
  const auto first = out.find_first_not_of('.');
  out.erase(0, first == std::string::npos ? out.size() : first);
  return out.empty() ? std::string("download") : out;
}

}  // namespace tn::console
