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

bool PointHomeAt(const std::string& root, const Layout& layout) {
  const std::filesystem::path base = std::filesystem::u8path(root);
  const std::filesystem::path home = layout.home.empty() ? base : base / layout.home;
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
