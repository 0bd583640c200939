// Where this user's Windows keeps each list.
#include <windows.h>
// After windows.h, which it needs.
#include <shlobj.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../StoreFiles.h"
#include "WinStores.h"
#include "WinText.h"

namespace kvtplatform {
namespace {

const wchar_t kRunSubkey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// The 32-bit programs' Run key, as a 64-bit process names it.
const wchar_t kRun32Subkey[] = L"Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run";
// Where Task Manager and Settings switch login items off.
const wchar_t kApprovedSubkey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\";
const wchar_t kExplorerPolicies[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer";

// Given no buffer, the call returns the size needed with the terminating null counted: 0 when the
// variable is unset, 1 when it is set but empty. Both therefore count as not overridden.
bool Overridden(const wchar_t* variable) {
  return GetEnvironmentVariableW(variable, nullptr, 0) > 1;
}

std::wstring Variable(const wchar_t* variable) {
  const DWORD needed = GetEnvironmentVariableW(variable, nullptr, 0);
  if (needed <= 1) return L"";
  std::vector<wchar_t> value(needed);
  const DWORD got = GetEnvironmentVariableW(variable, value.data(), needed);
  // On success the second call leaves the null out of its count, so "abc" gives needed 4 and got
  // 3. A value that grew between the two calls returns a size of at least needed instead, and the
  // result is then empty rather than a half-filled buffer.
  return got > 0 && got < needed ? std::wstring(value.data(), got) : std::wstring();
}

// A key of the user's or the machine's hive, or its stand-in under the tests' registry root.
RegistryPlace Place(bool machine, const wchar_t* subkey) {
  const std::wstring root = Variable(L"KVT_REGISTRY_ROOT");
  // With the root Software\T, the machine's Run key becomes
  // HKEY_CURRENT_USER\Software\T\HKLM\Software\Microsoft\Windows\CurrentVersion\Run, so even the
  // machine's keys then stay inside the user's hive.
  if (!root.empty())
    return {HKEY_CURRENT_USER, root + (machine ? L"\\HKLM\\" : L"\\HKCU\\") + subkey, 0};
  // Without this flag a 32-bit process would be redirected to the WOW6432Node copy of the
  // machine's Software keys.
  if (machine) return {HKEY_LOCAL_MACHINE, subkey, KEY_WOW64_64KEY};
  return {HKEY_CURRENT_USER, subkey, 0};
}

// On failure the path is left as it was and the missing folder is logged.
bool Folder(const KNOWNFOLDERID& id, const char* name, std::string* path) {
  std::wstring found;
  if (!win::KnownFolder(id, name, &found)) {
    LogOnce(std::string("the known folder ") + name + " is not there for this user");
    return false;
  }
  *path = win::Utf8(found);
  return true;
}

// A Startup folder's list, with the Run keys Windows starts beside it: the user's one key (the
// user's hive has no 32-bit view of its own), the machine's in both views.
void LoginItems(bool machine, LinksStoreOptions* options) {
  options->keepsHidden = true;
  options->startupFolder = true;
  const std::wstring approved = kApprovedSubkey;
  options->approvedFiles = Place(machine, (approved + L"StartupFolder").c_str());
  options->runKeys.push_back(
      {Place(machine, kRunSubkey), Place(machine, (approved + L"Run").c_str()), "run:"});
  if (machine)
    options->runKeys.push_back(
        {Place(machine, kRun32Subkey), Place(machine, (approved + L"Run32").c_str()), "run32:"});
}

}  // namespace

std::unique_ptr<WindowsStore> MakeWindowsListStore(WindowsList list) {
  LinksStoreOptions options;
  switch (list) {
    case WindowsList::kFavoriteVolumes:
      return MakeDrivesStore();
    case WindowsList::kFavoriteItems:
      // Where the user looks: the pins of Quick Access or Home. The Links folder where the shell
      // has none (Wine, Windows before 10), or where the tests redirect it.
      if (!Overridden(L"KVT_KNOWN_FOLDER_LINKS")) {
        if (std::unique_ptr<ShellPins> pins = MakeShellPins())
          return MakePinsStore(std::move(pins), "pins");
      }
      if (!Folder(FOLDERID_Links, "LINKS", &options.folder)) return nullptr;
      options.lockName = "links";
      break;
    case WindowsList::kRecentApplications:
      // Windows keeps no list of its own that a program may write: one of this library's.
      options.folder = OwnStateDir() + "\\Recent Applications";
      options.lockName = "recent-applications";
      options.recordsUse = true;
      break;
    case WindowsList::kRecentDocuments:
      if (!Folder(FOLDERID_Recent, "RECENT", &options.folder)) return nullptr;
      options.lockName = "recent";
      options.recordsUse = true;
      // The shell writes to the real Recent folder only.
      options.shellRecent =
          !Overridden(L"KVT_KNOWN_FOLDER_RECENT") && !Overridden(L"KVT_REGISTRY_ROOT");
      options.recentPolicies = {Place(false, kExplorerPolicies), Place(true, kExplorerPolicies)};
      break;
    case WindowsList::kRecentServers:
      if (!Folder(FOLDERID_NetHood, "NETHOOD", &options.folder)) return nullptr;
      options.lockName = "nethood";
      options.folderShortcuts = true;
      options.recordsUse = true;
      break;
    case WindowsList::kSessionLoginItems:
      if (!Folder(FOLDERID_Startup, "STARTUP", &options.folder)) return nullptr;
      options.lockName = "startup";
      LoginItems(false, &options);
      break;
    case WindowsList::kGlobalLoginItems:
      if (!Folder(FOLDERID_CommonStartup, "COMMONSTARTUP", &options.folder)) return nullptr;
      options.lockName = "common-startup";
      options.global = true;
      LoginItems(true, &options);
      break;
  }
  return MakeLinksStore(options);
}

}  // namespace kvtplatform
