// A file name suggested to the save dialog from console text (job ids, download names, connection ids):
// one plain component, so a server name cannot point the dialog at another folder.
#pragma once

#include <string>
#include <string_view>

namespace tn::console {

// The last component after any "/" or "\"; each run of characters other than A-Z a-z 0-9 _ . = - becomes
// one "-"; leading dots dropped; "download" when nothing is left.
std::string safeDownloadName(std::string_view name);

}  // namespace tn::console
