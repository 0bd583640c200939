// The home of one's own on Windows: the same variables as on Linux, so that code reading them
// finds the folder, and the Windows profile variables (USERPROFILE, APPDATA, LOCALAPPDATA) as
// well. The shell's known folders come from the registry, not from these: a store that reads a
// known folder is pointed at the home by its own test hook.
#include "tools/Home.h"

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <system_error>

namespace kvthome {
namespace {

// The key under HKEY_CURRENT_USER that stands in for the registry of a home: named after its
// folder, which no other home has.
std::string RegistryRootOf(const std::string& root) {
  return "Software\\KVTLSSharedFileList tests\\" +
         std::filesystem::u8path(root).filename().u8string();
}

}  // namespace

bool PointHomeAt(const std::string& root, const Layout& layout) {
  const std::filesystem::path base = std::filesystem::u8path(root);
  const std::filesystem::path home = layout.home.empty() ? base : base / layout.home;
  const std::filesystem::path roaming = home / "AppData" / "Roaming" / "Microsoft" / "Windows";
  struct Folder {
    const char* variable;
    std::filesystem::path path;
  };
  const Folder folders[] = {
      {"HOME", home},
      {"USERPROFILE", home},
      {"APPDATA", home / "AppData" / "Roaming"},
      {"LOCALAPPDATA", home / "AppData" / "Local"},
      {"XDG_CONFIG_HOME", home / ".config"},
      {"XDG_DATA_HOME", home / ".local" / "share"},
      {"XDG_STATE_HOME", home / ".local" / "state"},
      {"XDG_CACHE_HOME", home / ".cache"},
      {"XDG_CONFIG_DIRS", base / "etc" / "xdg"},
      {"XDG_DATA_DIRS", base / "usr" / "share"},
      // The shell's known folders the lists live in, where the stores' test setting puts them.
      {"KVT_KNOWN_FOLDER_LOCALAPPDATA", home / "AppData" / "Local"},
      {"KVT_KNOWN_FOLDER_LINKS", home / "Links"},
      {"KVT_KNOWN_FOLDER_RECENT", roaming / "Recent"},
      {"KVT_KNOWN_FOLDER_NETHOOD", roaming / "Network Shortcuts"},
      {"KVT_KNOWN_FOLDER_STARTUP", roaming / "Start Menu" / "Programs" / "Startup"},
      {"KVT_KNOWN_FOLDER_COMMONSTARTUP",
       base / "ProgramData" / "Microsoft" / "Windows" / "Start Menu" / "Programs" / "StartUp"},
  };
  bool made = true;
  for (const Folder& folder : folders) {
    if (!layout.dataDirs && std::string(folder.variable) == "XDG_DATA_DIRS") continue;
    if (layout.make) {
      std::error_code failed;
      std::filesystem::create_directories(folder.path, failed);
      if (failed) made = false;
    }
    SetVariable(folder.variable, folder.path.u8string());
  }
  // The Run keys and policies, in a key of the home's own (removed with it).
  SetVariable("KVT_REGISTRY_ROOT", RegistryRootOf(root));
  return made;
}

std::string MakeTemporaryFolder(const std::string& prefix) {
  wchar_t temp[MAX_PATH + 1];
  DWORD length = GetTempPathW(MAX_PATH + 1, temp);
  if (length == 0 || length > MAX_PATH) return "";
  std::random_device entropy;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path folder =
        std::filesystem::path(temp) /
        (std::filesystem::u8path(prefix).wstring() + std::to_wstring(entropy() % 1000000000u));
    if (CreateDirectoryW(folder.c_str(), nullptr)) return folder.u8string();
    if (GetLastError() != ERROR_ALREADY_EXISTS) return "";
  }
  return "";
}

void RemoveFolder(const std::string& root) {
  if (root.empty()) return;
  const std::wstring key = std::filesystem::u8path(RegistryRootOf(root)).wstring();
  RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
  RegDeleteKeyW(HKEY_CURRENT_USER, key.c_str());
  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::u8path(root), ignored);
}

void SetVariable(const char* name, const std::string& value) {
  // The wide environment, which the W calls read; the narrow copy follows it.
  const std::wstring wideName = std::filesystem::u8path(name).wstring();
  const std::wstring wideValue = std::filesystem::u8path(value).wstring();
  _wputenv_s(wideName.c_str(), wideValue.c_str());
  SetEnvironmentVariableW(wideName.c_str(), wideValue.c_str());
}

long ProcessId() {
  return static_cast<long>(GetCurrentProcessId());
}

}  // namespace kvthome
