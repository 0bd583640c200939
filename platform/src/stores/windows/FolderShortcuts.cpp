// Folder shortcuts (FolderShortcuts.h).
#include "FolderShortcuts.h"

#include <windows.h>

#include <string>

#include "WinText.h"

namespace kvtplatform {
namespace {

// The shell's folder shortcut object, and the flag Explorer writes beside it.
const char kDesktopIni[] =
    "[.ShellClassInfo]\r\nCLSID2={0AFACED1-E828-11D1-9187-B532F1E9575D}\r\nFlags=2\r\n";

}  // namespace

ShortcutMade MakeFolderShortcut(const std::string& path, const std::string& linkBytes,
                                std::string* why) {
  const std::wstring folder = win::Wide(path);
  if (!CreateDirectoryW(folder.c_str(), nullptr)) {
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
      return ShortcutMade::kNameTaken;
    *why = "cannot make the folder " + path + ": " + win::ErrorText(error);
    return ShortcutMade::kFailed;
  }
  const std::string target = path + "\\target.lnk";
  const std::string desktop = path + "\\desktop.ini";
  if (WriteFileReadFrom(target, linkBytes, 0600, FileState(), why) != WriteResult::kWritten ||
      WriteFileReadFrom(desktop, kDesktopIni, 0600, FileState(), why) != WriteResult::kWritten) {
    if (why->empty()) *why = "cannot write " + target;
    DeleteFileW(win::Wide(target).c_str());
    DeleteFileW(win::Wide(desktop).c_str());
    RemoveDirectoryW(folder.c_str());
    return ShortcutMade::kFailed;
  }
  // Explorer reads a folder's desktop.ini only where the folder is read-only or a system folder.
  SetFileAttributesW(win::Wide(desktop).c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_READONLY);
  return ShortcutMade::kMade;
}

}  // namespace kvtplatform
