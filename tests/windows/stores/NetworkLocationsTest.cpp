// The recent servers as Explorer's "Add a network location" keeps them: a share inserted is a
// folder shortcut in the network locations folder, and an smb URL is the share Windows names.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "WinStoresTest.h"
#include "stores/FileURIs.h"

namespace {

using kvtplatform::LinksStoreOptions;
using kvtplatform::StoredEntry;
using kvtplatform::win::Wide;
using kvttest::NamesIn;
using kvttest::TempFolder;

class NetworkLocationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetEnvironmentVariableW(L"KVT_KNOWN_FOLDER_LOCALAPPDATA", state_.WidePath().c_str());
    options_.folder = nethood_.Path();
    options_.lockName = "test-nethood";
    options_.recordsUse = true;
    options_.folderShortcuts = true;
  }
  void TearDown() override {
    // The folder shortcuts are read-only, as Explorer makes them: writable again to be removed.
    for (const std::string& name : NamesIn(nethood_.Path()))
      SetFileAttributesW(Wide(nethood_ / name).c_str(), FILE_ATTRIBUTE_NORMAL);
    SetEnvironmentVariableW(L"KVT_KNOWN_FOLDER_LOCALAPPDATA", nullptr);
  }

  OSStatus Insert(kvtplatform::Store* store, const std::string& url) {
    StoredEntry entry;
    entry.url = url;
    return store->Apply([&](std::vector<StoredEntry>* entries) {
      entries->push_back(entry);
      return OSStatus{noErr};
    });
  }

  TempFolder state_;
  TempFolder nethood_;
  TempFolder files_;
  LinksStoreOptions options_;
};

TEST_F(NetworkLocationsTest, AShareOrAnSmbURLInsertedIsAFolderShortcutToTheShare) {
  struct Case {
    std::string url;
    std::string folder;  // the folder shortcut made
    std::string read;    // the entry's URL as read back
  };
  const Case cases[] = {
      {"file://fileserver/projects", "projects", "file://fileserver/projects"},
      {"smb://nas/media%20files", "media files", "file://nas/media%20files"},
      {"smb://nas/media%20files/films", "films", "file://nas/media%20files/films"},
  };
  auto store = kvtplatform::MakeLinksStore(options_);
  for (const Case& c : cases) {
    ASSERT_EQ(Insert(store.get(), c.url), noErr) << c.url;
    const std::string folder = nethood_ / c.folder;
    EXPECT_EQ(NamesIn(folder), (std::vector<std::string>{"desktop.ini", "target.lnk"})) << c.url;
    EXPECT_EQ(kvttest::Bytes(folder + "\\desktop.ini"),
              "[.ShellClassInfo]\r\nCLSID2={0AFACED1-E828-11D1-9187-B532F1E9575D}\r\nFlags=2\r\n");
    // Measured: Wine keeps no read-only attribute on a folder; Windows does.
    if (!kvtplatform::win::RunningUnderWine()) {
      EXPECT_NE(GetFileAttributesW(Wide(folder).c_str()) & FILE_ATTRIBUTE_READONLY, 0u) << c.url;
    }
    EXPECT_NE(GetFileAttributesW(Wide(folder + "\\desktop.ini").c_str()) & FILE_ATTRIBUTE_SYSTEM,
              0u);
    std::vector<StoredEntry> entries;
    ASSERT_FALSE(store->Read(&entries).failed());
    bool found = false;
    for (const StoredEntry& entry : entries)
      if (entry.key == c.folder) {
        found = true;
        EXPECT_EQ(entry.url, c.read);
        // The list finds the entry it inserted by the URL it was given.
        EXPECT_EQ(kvtplatform::FileKeyOf(entry.url), kvtplatform::FileKeyOf(c.url));
      }
    EXPECT_TRUE(found) << c.url;
  }
  // A name another folder has: the next one free, the other folder as it was.
  CreateDirectoryW(Wide(nethood_ / "docs").c_str(), nullptr);
  ASSERT_EQ(Insert(store.get(), "smb://fileserver/docs"), noErr);
  EXPECT_TRUE(NamesIn(nethood_ / "docs").empty());
  EXPECT_EQ(NamesIn(nethood_ / "docs (2)"),
            (std::vector<std::string>{"desktop.ini", "target.lnk"}));
}

TEST_F(NetworkLocationsTest, WhatNoShareCanNameStaysAnInternetShortcut) {
  auto store = kvtplatform::MakeLinksStore(options_);
  // A user or a port a UNC path cannot hold; a web folder.
  for (const char* url : {"smb://anna@nas/share", "smb://nas:4450/share", "https://dav.example/"})
    ASSERT_EQ(Insert(store.get(), url), noErr) << url;
  EXPECT_EQ(NamesIn(nethood_.Path()),
            (std::vector<std::string>{"dav.example.url", "share (2).url", "share.url"}));
  // A file, not a folder: a link, not a folder shortcut.
  const std::string file = files_ / "notes.txt";
  kvttest::PutFile(file, "x");
  ASSERT_EQ(Insert(store.get(), kvtplatform::win::FileURLOfPath(Wide(file))), noErr);
  EXPECT_EQ(kvttest::Bytes(nethood_ / "notes.txt.lnk").empty(), false);
}

TEST(SmbURLs, TheShareWindowsNamesOrNone) {
  struct Case {
    const char* url;
    const wchar_t* path;  // null: none
  };
  const Case cases[] = {
      {"smb://server/share", L"\\\\server\\share"},
      {"SMB://server/share/dir/", L"\\\\server\\share\\dir"},
      {"smb://server", L"\\\\server"},
      {"smb://server/caf%C3%A9", L"\\\\server\\caf\u00e9"},
      {"smb://user@server/share", nullptr},
      {"smb://server:445/share", nullptr},
      {"smb://server/share?x", nullptr},
      {"file://server/share", nullptr},
      {"smb:///share", nullptr},
  };
  for (const Case& c : cases) {
    std::wstring path;
    const bool got = kvtplatform::win::PathOfSmbURL(c.url, &path);
    EXPECT_EQ(got, c.path != nullptr) << c.url;
    if (got && c.path != nullptr) {
      EXPECT_EQ(path, c.path) << c.url;
    }
  }
}

}  // namespace
