// Nautilus renaming a bookmarked folder, under a display and a session bus of its own: it renames
// the folder and writes the bookmark's line again under the new path, keeping its label. The
// entry stays the one it was, with its identifier, its hidden flag and its place.
#include <gtest/gtest.h>

#include <CoreServices/CoreServices.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/platform/Support.h"
#include "tests/support/LeakFree.h"

namespace {

using kvttest::CF;
using kvttest::Env;
using kvttest::ShellQuoted;
using kvttest::Show;
using kvttest::Shown;
using kvttest::Str;
using kvttest::Text;

// Renames the file through Nautilus; false, with what it said, when it did not.
bool RenameInNautilus(const std::string& uri, const std::string& name, std::string* said) {
  const std::string home = Env("HOME");
  std::filesystem::create_directories(home + "/runtime");
  std::filesystem::permissions(home + "/runtime", std::filesystem::perms::owner_all);
  // Nothing of the real session is reached: a bus of its own, no settings store, the caches and
  // runtime files in the test's home.
  const std::string command =
      "env -u DBUS_SESSION_BUS_ADDRESS NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory GTK_USE_PORTAL=0 "
      "XDG_CACHE_HOME=" +
      ShellQuoted(home + "/cache") + " XDG_RUNTIME_DIR=" + ShellQuoted(home + "/runtime") + " " +
      KVT_DBUS_RUN_SESSION + " -- " + KVT_XVFB_RUN + " -a -n " +
      std::to_string(100 + getpid() % 800) + " sh " + KVT_NAUTILUS_RENAME + " " + ShellQuoted(uri) +
      " " + ShellQuoted(name) + " " + ShellQuoted(Env("XDG_CONFIG_HOME") + "/gtk-3.0/bookmarks");
  bool succeeded = false;
  *said = kvttest::Command(command, &succeeded) + kvttest::ReadFile(home + "/nautilus.log");
  return succeeded;
}

class NautilusPeer : public kvttest::LeakFreeTest {};

TEST_F(NautilusPeer, RenamingABookmarkedFolderKeepsItsEntry) {
  if (std::string(KVT_NAUTILUS).empty())
    GTEST_SKIP() << "Nautilus or dbus-run-session is not installed here";
  const std::string home = Env("HOME");
  for (const char* dir : {"/first", "/Old Folder", "/last"})
    std::filesystem::create_directories(home + dir);
  kvttest::WriteAsAnotherProgram(Env("XDG_CONFIG_HOME") + "/gtk-3.0/bookmarks",
                                 "file://" + home + "/first\nfile://" + home +
                                     "/Old%20Folder Work\nfile://" + home + "/last\n");
  CF<LSSharedFileListRef> list(
      LSSharedFileListCreate(nullptr, kLSSharedFileListFavoriteItems, nullptr));
  {
    CF<CFArrayRef> snapshot(LSSharedFileListCopySnapshot(list.get(), nullptr));
    ASSERT_EQ(CFArrayGetCount(snapshot.get()), 3);
    auto middle = static_cast<LSSharedFileListItemRef>(
        const_cast<void*>(CFArrayGetValueAtIndex(snapshot.get(), 1)));
    ASSERT_EQ(LSSharedFileListItemSetProperty(
                  middle, Str("com.apple.LSSharedFileList.ItemIsHidden"), kCFBooleanTrue),
              noErr);
  }
  const std::vector<Shown> before = Show(list.get());

  std::string said;
  ASSERT_TRUE(RenameInNautilus("file://" + home + "/Old%20Folder", "New Folder", &said)) << said;
  ASSERT_TRUE(std::filesystem::is_directory(home + "/New Folder")) << said;
  // What Nautilus 43 writes: the line under the new path, the label kept, in its place.
  EXPECT_EQ(kvttest::ReadFile(Env("XDG_CONFIG_HOME") + "/gtk-3.0/bookmarks"),
            "file://" + home + "/first\nfile://" + home + "/New%20Folder Work\nfile://" + home +
                "/last\n");
  const std::vector<Shown> now = Show(list.get());
  ASSERT_EQ(now.size(), 3u);
  EXPECT_EQ(now[0].id, before[0].id);
  EXPECT_EQ(now[1].url, "file://" + home + "/New%20Folder/");
  EXPECT_EQ(now[1].id, before[1].id);
  EXPECT_TRUE(now[1].hidden);
  EXPECT_EQ(now[2].id, before[2].id);
}

}  // namespace
