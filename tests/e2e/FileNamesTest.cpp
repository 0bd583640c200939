// Files a Xojo program inserts by folder item (or by file URL), whatever their names: the desktop's
// store keeps each as its own programs do (on Linux the GTK bookmarks file, as GLib spells the
// name, bytes that are no UTF-8 included; on Windows a shell link in the Links folder) and the
// program gets its folder item back.
#include <KVTPlatformTesting.h>
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
// After windows.h, which they need.
#include <objbase.h>
#include <shlobj.h>
#endif

#include <CoreServices/CoreServices.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "standin-host/Calls.h"
#include "standin-host/FolderItems.h"
#include "standin-host/Host.h"
#include "standin-host/Objects.h"
#include "standin-host/Strings.h"
#include "tests/support/CaseName.h"
#include "tests/support/LeakFree.h"
#include "tests/support/TempFiles.h"

namespace {

struct NameCase {
  const char* name;
  double hostVersion;
  const char* file;  // its name on disk
  bool folder;
  const char* spelled;  // as g_filename_to_uri writes the name (Linux)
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
    dir_ = kvttest::MakeTempFolder("kvt-names");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    inserted_.reset();
    list_.reset();
    if (!dir_.empty()) std::filesystem::remove_all(std::filesystem::u8path(dir_));
    LeakFreeTest::TearDown();
  }

  // The case's file or folder, made in the test's folder; its path.
  std::string MakeTheFile() const {
    std::string path = dir_ + kvttest::kPathSeparator + GetParam().file;
    if (GetParam().folder)
      EXPECT_TRUE(std::filesystem::create_directory(std::filesystem::u8path(path)));
    else
      std::ofstream(std::filesystem::u8path(path)) << "x";
    return path;
  }

  // Inserts the file into the favorite items by a folder item of its path, as a program does.
  void Insert(const std::string& path) {
    list_ = kvthost::ObjectRef(kvthost::NewObject("LSSharedFileListKVT"));
    kvthost::Call<void>(list_.get(), "Constructor", int64_t{2});
    kvthost::ObjectRef last(
        kvthost::CallShared<REALobjectStruct*>("LSSharedFileListKVT", "kLSSharedFileListItemLast"));
    kvthost::ObjectRef file(reinterpret_cast<REALobjectStruct*>(kvthost::NewFolderItem(path)));
    inserted_ = kvthost::ObjectRef(
        kvthost::Call<REALobjectStruct*>(list_.get(), "InsertFile", last.get(), nullptr, nullptr,
                                         reinterpret_cast<REALfolderItemStruct*>(file.get())));
    ASSERT_TRUE(inserted_);
    EXPECT_EQ(kvthost::Get<int64_t>(list_.get(), "Lasterror"), 0);
  }

  // Inserts it by its file URL instead, as a program that has only its path does.
  void InsertURL(const std::string& path) {
    list_ = kvthost::ObjectRef(kvthost::NewObject("LSSharedFileListKVT"));
    kvthost::Call<void>(list_.get(), "Constructor", int64_t{2});
    kvthost::ObjectRef last(
        kvthost::CallShared<REALobjectStruct*>("LSSharedFileListKVT", "kLSSharedFileListItemLast"));
    kvthost::StringRef url(kvthost::NewString(kvttest::FileURLOf(path), kCFStringEncodingUTF8));
    inserted_ = kvthost::ObjectRef(kvthost::Call<REALobjectStruct*>(
        list_.get(), "InsertURL", last.get(), nullptr, nullptr, url.get()));
    ASSERT_TRUE(inserted_);
    EXPECT_EQ(kvthost::Get<int64_t>(list_.get(), "Lasterror"), 0);
  }

  void ExpectResolvesTo(const std::string& path) const {
    auto item =
        reinterpret_cast<LSSharedFileListItemRef>(kvthost::Get<int64_t>(inserted_.get(), "Handle"));
    FSRef ref;
    ASSERT_EQ(LSSharedFileListItemResolve(item, 0, nullptr, &ref), noErr);
    char found[4096] = {};
    ASSERT_EQ(FSRefMakePath(&ref, reinterpret_cast<UInt8*>(found), sizeof found), noErr);
    EXPECT_EQ(found, path);
  }

  std::string dir_;
  kvthost::ObjectRef list_;
  kvthost::ObjectRef inserted_;
};

// The service finds the file a file URL names, as it finds a folder item's: the entry is the
// file's, whichever way it came.
TEST_P(InsertedByFolderItem, ByItsFileURLInsteadResolvesToItsFileToo) {
  const std::string path = MakeTheFile();
  ASSERT_NO_FATAL_FAILURE(InsertURL(path));
  ExpectResolvesTo(path);
}

#ifndef _WIN32

TEST_P(InsertedByFolderItem, IsStoredAsGLibSpellsItAndResolvesToItsFile) {
  const std::string path = MakeTheFile();
  ASSERT_NO_FATAL_FAILURE(Insert(path));

  std::ostringstream bookmarks;
  bookmarks
      << std::ifstream(std::string(std::getenv("XDG_CONFIG_HOME")) + "/gtk-3.0/bookmarks").rdbuf();
  EXPECT_EQ(bookmarks.str(), "file://" + dir_ + "/" + GetParam().spelled + "\n");

  ExpectResolvesTo(path);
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

#else

// The file every shell link in the folder names, by the link's item list, which keeps the name
// in UTF-16 (a link's path may be kept in the ANSI code page only, as Wine keeps it).
std::vector<std::wstring> LinkTargetsIn(const std::filesystem::path& folder) {
  std::vector<std::wstring> targets;
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  std::error_code failed;
  for (const auto& entry : std::filesystem::directory_iterator(folder, failed)) {
    if (entry.path().extension() != L".lnk") continue;
    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link))))
      break;
    IPersistFile* file = nullptr;
    PIDLIST_ABSOLUTE items = nullptr;
    wchar_t target[MAX_PATH] = {};
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
        SUCCEEDED(file->Load(entry.path().c_str(), STGM_READ)) &&
        SUCCEEDED(link->GetIDList(&items)) && items != nullptr &&
        SHGetPathFromIDListW(items, target))
      targets.emplace_back(target);
    CoTaskMemFree(items);
    if (file != nullptr) file->Release();
    link->Release();
  }
  if (SUCCEEDED(com)) CoUninitialize();
  return targets;
}

// Windows names are UTF-16, and a Windows host hands every path over as text: there is no name
// that is bytes and no UTF-8 (the Linux cases not_utf8, not_utf8_old_host and latin1_folder), and
// "?" is no character of a name. What the Links folder keeps is the link's target as the shell
// reads it, a path with no spelling of its own.
TEST_P(InsertedByFolderItem, IsStoredAsALinkToItAndResolvesToItsFile) {
  const std::string path = MakeTheFile();
  ASSERT_NO_FATAL_FAILURE(Insert(path));

  const char* links = std::getenv("KVT_KNOWN_FOLDER_LINKS");
  ASSERT_NE(links, nullptr);
  EXPECT_EQ(LinkTargetsIn(std::filesystem::u8path(links)),
            std::vector<std::wstring>{std::filesystem::u8path(path).wstring()});

  ExpectResolvesTo(path);
}

INSTANTIATE_TEST_SUITE_P(
    Names, InsertedByFolderItem,
    ::testing::Values(NameCase{"old_host", 2019.01, "\xC3\xA9t\xC3\xA9 old.txt", false, nullptr},
                      NameCase{"accented_folder", 2020.02, "caf\xC3\xA9", true, nullptr},
                      NameCase{"folder_with_space", 2020.02, "a folder", true, nullptr},
                      NameCase{"reserved_marks", 2020.02, "semi;colon#hash%20", true, nullptr},
                      NameCase{"utf8_name", 2020.02, "\xC3\xA9t\xC3\xA9", false, nullptr},
                      // Four bytes of UTF-8, two units of UTF-16.
                      NameCase{"beyond_16_bits", 2020.02, "\xF0\x9F\x93\x81 notes.txt", false,
                               nullptr}),
    kvttest::CaseName());

#endif

}  // namespace
