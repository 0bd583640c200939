/*
 * Gives a process a home of its own: MakeTemporaryFolder makes a fresh root, PointHomeAt aims HOME
 * and the XDG variables into it, and RemoveFolder deletes the tree.
 */
#include "tools/Home.h"

#include <stdlib.h>
#include <unistd.h>  // mkdtemp on macOS

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace kvthome {

bool PointHomeAt(const std::string& root, const Layout& layout) {
  const std::filesystem::path base(root);
  const std::filesystem::path home = layout.home.empty() ? base : base / layout.home;
  struct Folder {
    const char* variable;
    std::filesystem::path path;
  };
  const Folder folders[] = {
      {"HOME", home},
      {"XDG_CONFIG_HOME", home / ".config"},
      {"XDG_DATA_HOME", home / ".local" / "share"},
      {"XDG_STATE_HOME", home / ".local" / "state"},
      {"XDG_CACHE_HOME", home / ".cache"},
      {"XDG_CONFIG_DIRS", base / "etc" / "xdg"},
      {"XDG_DATA_DIRS", base / "usr" / "share"},
  };
  bool made = true;
  for (const Folder& folder : folders) {
    // Without dataDirs, XDG_DATA_DIRS keeps its inherited value and its folder is not made.
    if (!layout.dataDirs && std::string(folder.variable) == "XDG_DATA_DIRS") continue;
    if (layout.make) {
      std::error_code failed;
      std::filesystem::create_directories(folder.path, failed);
      // A failure only turns the result false: the variable is still set and the loop goes on.
      if (failed) made = false;
    }
    SetVariable(folder.variable, folder.path.string());
  }
  return made;
}

std::string MakeTemporaryFolder(const std::string& prefix) {
  const char* tmp = std::getenv("TMPDIR");
  // mkdtemp replaces the six X's in place, so pattern, say "/tmp/kvtXXXXXX" for prefix "kvt"
  // without TMPDIR, becomes the real path.
  std::string pattern =
      std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/" + prefix + "XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return "";
  return pattern;
}

void SetVariable(const char* name, const std::string& value) {
  // NOLINTNEXTLINE(concurrency-mt-unsafe): callers run this before they start a thread.
  setenv(name, value.c_str(), 1);
}

long ProcessId() {
  return static_cast<long>(getpid());
}

void RemoveFolder(const std::string& root) {
  // MakeTemporaryFolder returns an empty string on failure, which leaves nothing to remove.
  if (root.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
}

}  // namespace kvthome
