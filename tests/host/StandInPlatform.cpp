#include <KVTPlatformTesting.h>

#include <cstdlib>
#include <filesystem>

#include "tests/host/Platform.h"

namespace kvthosttest {

bool RealFrameworks() {
  return false;
}

// The service keeps the entries of every list it has read (the mounted volumes among them): they
// are its own, not a leak, so the lists of the test's temporary home are emptied before counting.
std::vector<std::pair<std::string, long>> PlatformLiveCounts() {
  kvtplatform::ResetLists();
  return {{"CF objects", kvtplatform::LiveObjects()}, {"icons", kvtplatform::LiveIcons()}};
}

void UseHome(const std::string& folder) {
  const std::pair<const char*, const char*> folders[] = {
      {"HOME", "home"},
      {"XDG_CONFIG_HOME", "home/.config"},
      {"XDG_DATA_HOME", "home/.local/share"},
      {"XDG_STATE_HOME", "home/.local/state"},
      {"XDG_CACHE_HOME", "home/.cache"},
      {"XDG_CONFIG_DIRS", "etc/xdg"},
      {"XDG_DATA_DIRS", "usr/share"},
  };
  for (const auto& [variable, under] : folders) {
    const std::filesystem::path path = std::filesystem::path(folder) / under;
    std::filesystem::create_directories(path);
    setenv(variable, path.c_str(), 1);
  }
}

}  // namespace kvthosttest
