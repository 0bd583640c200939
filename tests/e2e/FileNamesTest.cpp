// Files a Xojo program inserts by folder item, whatever their names: the GTK bookmarks file gets
// each as GLib spells it, bytes that are no UTF-8 included, and the program its folder item back.
#include <KVTPlatformTesting.h>
#include <gtest/gtest.h>

#include <CoreServices/CoreServices.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "host/Calls.h"
#include "host/FolderItems.h"
#include "host/Host.h"
#include "host/Objects.h"
#include "tests/support/CaseName.h"
#include "tests/support/LeakFree.h"

namespace {

struct NameCase {
  const char* name;
  double hostVersion;
  const char* file;  // its name on disk
  bool folder;
  const char* spelled;  // as g_filename_to_uri writes the name
};

std::ostream& operator<<(std::ostream& out, const NameCase& c) {
  return out << c.name;
}

class InsertedByFolderItem : public kvttest::LeakFreeTest,
                             public ::testing::WithParamInterface<NameCase> {
 protected:
  void SetUp() override {
    LeakFreeTest::SetUp();
    kvthost::SetVersion(GetParam().hostVersion);
    std::string error;
    ASSERT_TRUE(kvthost::Load(KVT_PLUGIN_FILE, &error)) << error;
    char dir[] = "/tmp/kvt-namesXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    LeakFreeTest::TearDown();
  }
  std::string dir_;
};

TEST_P(InsertedByFolderItem, IsStoredAsGLibSpellsItAndResolvesToItsFile) {
  const std::string path = dir_ + "/" + GetParam().file;
  if (GetParam().folder)
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
  else
    std::ofstream(path) << "x";
  kvthost::ObjectRef list(kvthost::NewObject("LSSharedFileListKVT"));
  kvthost::Call<void>(list.get(), "Constructor", int64_t{2});
  kvthost::ObjectRef last(
      kvthost::CallShared<REALobjectStruct*>("LSSharedFileListKVT", "kLSSharedFileListItemLast"));
  kvthost::ObjectRef file(reinterpret_cast<REALobjectStruct*>(kvthost::NewFolderItem(path)));
  kvthost::ObjectRef inserted(
      kvthost::Call<REALobjectStruct*>(list.get(), "InsertFile", last.get(), nullptr, nullptr,
                                       reinterpret_cast<REALfolderItemStruct*>(file.get())));
  ASSERT_TRUE(inserted);
  EXPECT_EQ(kvthost::Get<int64_t>(list.get(), "Lasterror"), 0);

  std::ostringstream bookmarks;
  bookmarks
      << std::ifstream(std::string(std::getenv("XDG_CONFIG_HOME")) + "/gtk-3.0/bookmarks").rdbuf();
  EXPECT_EQ(bookmarks.str(), "file://" + dir_ + "/" + GetParam().spelled + "\n");

  auto item =
      reinterpret_cast<LSSharedFileListItemRef>(kvthost::Get<int64_t>(inserted.get(), "Handle"));
  FSRef ref;
  ASSERT_EQ(LSSharedFileListItemResolve(item, 0, nullptr, &ref), noErr);
  char found[4096] = {};
  ASSERT_EQ(FSRefMakePath(&ref, reinterpret_cast<UInt8*>(found), sizeof found), noErr);
  EXPECT_EQ(found, path);
}

INSTANTIATE_TEST_SUITE_P(
    Names, InsertedByFolderItem,
    ::testing::Values(
        NameCase{"not_utf8", 2020.02, "bad\xFF\xFEname.txt", false, "bad%FF%FEname.txt"},
        NameCase{"not_utf8_old_host", 2019.01, "bad\xFF.txt", false, "bad%FF.txt"},
        NameCase{"latin1_folder", 2020.02, "caf\xE9", true, "caf%E9"},
        NameCase{"folder_with_space", 2020.02, "a folder", true, "a%20folder"},
        NameCase{"reserved_marks", 2020.02, "semi;colon#hash?q", true, "semi%3Bcolon%23hash%3Fq"},
        NameCase{"utf8_name", 2020.02, "\xC3\xA9t\xC3\xA9", false, "%C3%A9t%C3%A9"}),
    kvttest::CaseName());

}  // namespace
