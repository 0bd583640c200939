// Where each list's store is: the known folders and the Run keys, redirected by the test
// settings so that no test touches this user's own lists.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "WinStoresTest.h"

namespace {

using kvtplatform::StoredEntry;
using kvtplatform::WindowsList;
using kvttest::TempFolder;
using kvttest::TempKey;

// Members are built before SetUp runs and destroyed after TearDown, so the variables are set only
// once temp_ and key_ exist and are cleared before the folder and key are deleted.
// MakeWindowsListStore takes no paths, so the environment is how these tests tell it where to
// look.
class ListStoresTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kFolders) {
      const std::string folder = temp_ / name;
      CreateDirectoryW(kvtplatform::win::Wide(folder).c_str(), nullptr);
      SetEnvironmentVariableW(Variable(name).c_str(), kvtplatform::win::Wide(folder).c_str());
    }
    SetEnvironmentVariableW(L"KVT_REGISTRY_ROOT", key_.Subkey().c_str());
  }
  void TearDown() override {
    // A null value deletes the variable. Left set, it would send later tests in this process to a
    // folder that is gone.
    for (const char* name : kFolders) SetEnvironmentVariableW(Variable(name).c_str(), nullptr);
    SetEnvironmentVariableW(L"KVT_REGISTRY_ROOT", nullptr);
  }
  // SetUp and TearDown both build the names here, so what is set is what gets cleared: "RECENT"
  // gives KVT_KNOWN_FOLDER_RECENT.
  static std::wstring Variable(const char* name) {
    return L"KVT_KNOWN_FOLDER_" + kvtplatform::win::Wide(name);
  }

  // Each name serves twice, as the end of a variable's name and as the subfolder of temp_ that the
  // variable points to.
  static constexpr const char* kFolders[] = {"LINKS",   "RECENT",        "NETHOOD",
                                             "STARTUP", "COMMONSTARTUP", "LOCALAPPDATA"};
  TempFolder temp_;
  TempKey key_;
};

TEST_F(ListStoresTest, EachListIsInItsFolderAndKeyAndTheTestSettingsRedirectThem) {
  struct Case {
    WindowsList list;
    std::string folder;
    std::wstring runKey;  // empty: none
    bool keepsHidden;
  };
  // Starts with a backslash because it is appended to the test key's subkey plus \HKCU or \HKLM.
  const std::wstring run = L"\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  const Case cases[] = {
      {WindowsList::kFavoriteItems, temp_ / "LINKS", L"", false},
      {WindowsList::kRecentApplications,
       temp_ / "LOCALAPPDATA\\KVTLSSharedFileList\\Recent Applications", L"", false},
      {WindowsList::kRecentDocuments, temp_ / "RECENT", L"", false},
      {WindowsList::kRecentServers, temp_ / "NETHOOD", L"", false},
      {WindowsList::kSessionLoginItems, temp_ / "STARTUP", key_.Subkey() + L"\\HKCU" + run, true},
      {WindowsList::kGlobalLoginItems, temp_ / "COMMONSTARTUP", key_.Subkey() + L"\\HKLM" + run,
       true},
  };
  for (const Case& c : cases) {
    auto store = kvtplatform::MakeWindowsListStore(c.list);
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->Path(), c.folder);
    EXPECT_EQ(store->WatchFolders(), std::vector<std::string>{c.folder});
    EXPECT_FALSE(store->KeepsOrder());
    EXPECT_EQ(store->KeepsFlag(kvtplatform::kLoginItemHiddenKey), c.keepsHidden) << c.folder;
    const auto keys = store->WatchKeys();
    if (c.runKey.empty()) {
      EXPECT_TRUE(keys.empty()) << c.folder;
    } else {
      ASSERT_EQ(keys.size(), 1u) << c.folder;
      // The machine's list is expected under HKEY_CURRENT_USER too: the redirection turns both
      // hives into subkeys, HKCU and HKLM, of the one test key.
      EXPECT_EQ(keys[0].root, HKEY_CURRENT_USER);
      EXPECT_EQ(keys[0].subkey, c.runKey);
    }
    // Administrators, as Wine's processes are, may change even the machine's lists.
    if (IsUserAnAdmin()) {
      EXPECT_EQ(store->MayChange(), noErr) << c.folder;
    }
  }
  // Kept out of the table because it has no folder to compare here; the store is still made, but
  // it answers that it is read-only.
  auto drives = kvtplatform::MakeWindowsListStore(WindowsList::kFavoriteVolumes);
  ASSERT_NE(drives, nullptr);
  EXPECT_EQ(drives->MayChange(), kvtplatform::kStoreReadOnly);
}

TEST_F(ListStoresTest, ARedirectedRecentFolderGetsItsDocumentsWithoutTheShell) {
  auto store = kvtplatform::MakeWindowsListStore(WindowsList::kRecentDocuments);
  // The document lies beside RECENT, not in it, so the listing of RECENT below shows nothing but
  // the link.
  const std::string path = temp_ / "doc \u00e9.txt";
  kvttest::PutFile(path, "x");
  StoredEntry entry;
  entry.url = kvtplatform::win::FileURLOfPath(kvtplatform::win::Wide(path));
  ASSERT_EQ(store->Apply([&](std::vector<StoredEntry>* entries) {
    entries->push_back(entry);
    return OSStatus{noErr};
  }),
            noErr);
  // The link's name is the document's whole file name, extension included, with .lnk added.
  EXPECT_EQ(kvttest::NamesIn(temp_ / "RECENT"), std::vector<std::string>{"doc \u00e9.txt.lnk"});
  // The lock file is in the redirected local application data too.
  EXPECT_EQ(kvttest::NamesIn(temp_ / "LOCALAPPDATA\\KVTLSSharedFileList"),
            std::vector<std::string>{"recent.lock"});
}

}  // namespace
