// A folder shortcut, as Explorer's "Add a network location" makes one in the network locations
// folder: a folder of the location's name, read-only, whose target.lnk names the target and whose
// desktop.ini tells Explorer to show the folder as that target.
#ifndef KVT_PLATFORM_STORES_WINDOWS_FOLDER_SHORTCUTS_H
#define KVT_PLATFORM_STORES_WINDOWS_FOLDER_SHORTCUTS_H

#include <string>

#include "../StoreFiles.h"

namespace kvtplatform {

enum class ShortcutMade { kMade, kNameTaken, kFailed };

// Makes the folder `path` (UTF-8) a folder shortcut whose target.lnk holds `linkBytes`: kNameTaken,
// nothing made, where a file or folder of that name is there; kFailed with why, nothing left,
// where it cannot be made.
ShortcutMade MakeFolderShortcut(const std::string& path, const std::string& linkBytes,
                                std::string* why);

}  // namespace kvtplatform

#endif
