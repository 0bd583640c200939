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

// Each test runs with six known folders and the registry root redirected through environment
// variables, which SetUp sets and TearDown unsets. A store must therefore be made inside a test's
// body, while the variables hold; the expectations then look for its folder and keys under temp_
// and key_.
class ListStoresTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kFolders) {
      const std::string folder = temp_ / name;
      CreateDirectoryW(kvtplatform::win::Wide(folder).c_str(), nullptr);
      // LINKS, for example, is sent to temp_\LINKS through KVT_KNOWN_FOLDER_LINKS.
      SetEnvironmentVariableW(Variable(name).c_str(), kvtplatform::win::Wide(folder).c_str());
    }
    SetEnvironmentVariableW(L"KVT_REGISTRY_ROOT", key_.Subkey().c_str());
  }
  void TearDown() override {
    // A null value deletes the variable. The environment belongs to the process, so one left set
    // would send later tests to a folder whose fixture is gone.
    for (const char* name : kFolders) SetEnvironmentVariableW(Variable(name).c_str(), nullptr);
    SetEnvironmentVariableW(L"KVT_REGISTRY_ROOT", nullptr);
  }
  static std::wstring Variable(const char* name) {
    return L"KVT_KNOWN_FOLDER_" + kvtplatform::win::Wide(name);
  }

  // Each name serves twice, as the variable's suffix and as the subfolder's name, so an entry here
  // is enough to create, redirect and restore one more folder.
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
    size_t keys;  // the Run keys and their switches, the Startup folder's switches
  };
  const std::wstring run = L"\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  // Three keys are the Run key, its switches and the Startup folder's switches. The machine's list
  // adds the 32-bit programs' Run key and its switches, which makes five.
  const Case cases[] = {
      {WindowsList::kFavoriteItems, temp_ / "LINKS", L"", false, 0},
      {WindowsList::kRecentApplications,
       temp_ / "LOCALAPPDATA\\KVTLSSharedFileList\\Recent Applications", L"", false, 0},
      {WindowsList::kRecentDocuments, temp_ / "RECENT", L"", false, 0},
      {WindowsList::kRecentServers, temp_ / "NETHOOD", L"", false, 0},
      {WindowsList::kSessionLoginItems, temp_ / "STARTUP", key_.Subkey() + L"\\HKCU" + run, true,
       3},
      {WindowsList::kGlobalLoginItems, temp_ / "COMMONSTARTUP", key_.Subkey() + L"\\HKLM" + run,
       true, 5},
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
      ASSERT_EQ(keys.size(), c.keys) << c.folder;
      // The redirected root lies under HKEY_CURRENT_USER for the machine's list too; only the
      // \HKLM part of the subkey tells the two apart.
      EXPECT_EQ(keys[0].root, HKEY_CURRENT_USER);
      EXPECT_EQ(keys[0].subkey, c.runKey);
    }
    // Administrators, as Wine's processes are, may change even the machine's lists.
    if (IsUserAnAdmin()) {
      EXPECT_EQ(store->MayChange(), noErr) << c.folder;
    }
  }
  // The drives are outside the table because their list refuses changes whoever asks,
  // administrators included.
  auto drives = kvtplatform::MakeWindowsListStore(WindowsList::kFavoriteVolumes);
  ASSERT_NE(drives, nullptr);
  EXPECT_EQ(drives->MayChange(), kvtplatform::kStoreReadOnly);
}

TEST_F(ListStoresTest, ARedirectedRecentFolderGetsItsDocumentsWithoutTheShell) {
  auto store = kvtplatform::MakeWindowsListStore(WindowsList::kRecentDocuments);
  // The document lies beside RECENT, not in it, so the folder's listing below shows only what the
  // store wrote.
  const std::string path = temp_ / "doc \u00e9.txt";
  kvttest::PutFile(path, "x");
  StoredEntry entry;
  entry.url = kvtplatform::win::FileURLOfPath(kvtplatform::win::Wide(path));
  ASSERT_EQ(store->Apply([&](std::vector<StoredEntry>* entries) {
    entries->push_back(entry);
    return OSStatus{noErr};
  }),
            noErr);
  EXPECT_EQ(kvttest::NamesIn(temp_ / "RECENT"), std::vector<std::string>{"doc \u00e9.txt.lnk"});
  // The lock file is in the redirected local application data too.
  EXPECT_EQ(kvttest::NamesIn(temp_ / "LOCALAPPDATA\\KVTLSSharedFileList"),
            std::vector<std::string>{"recent.lock"});
}

// The machine's login items as Windows starts them: the 64-bit programs' Run key and the 32-bit
// programs' (WOW6432Node), each with its own switches (StartupApproved\Run, Run32).
TEST_F(ListStoresTest, TheGlobalLoginItemsHoldThe32BitProgramsRunKeyWithItsSwitches) {
  const std::wstring hklm = key_.Subkey() + L"\\HKLM\\Software\\";
  const std::wstring run = L"Microsoft\\Windows\\CurrentVersion\\Run";
  const std::wstring approved = L"Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\";
  // A fatal assertion returns only from this lambda, not from the test, and it needs a function
  // that returns void.
  auto set = [](const std::wstring& subkey, const wchar_t* name, DWORD type, const void* data,
                DWORD size) {
    HKEY key = nullptr;
    // This creates missing parents too, and opens the key when it exists, so the calls below may
    // repeat a subkey.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, subkey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
  };
  const std::wstring command = L"%SystemRoot%\\system32\\cmd.exe /c exit";
  // The size is in bytes and counts the terminating null: 37 characters give 38 * 2 = 76.
  const DWORD bytes = static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t));
  set(hklm + run, L"Native", REG_SZ, command.c_str(), bytes);
  set(hklm + L"WOW6432Node\\" + run, L"Old tool", REG_SZ, command.c_str(), bytes);
  set(hklm + L"WOW6432Node\\" + run, L"Switched off", REG_SZ, command.c_str(), bytes);
  // The first byte, 3, means off; the remaining eleven are zero.
  const BYTE off[12] = {3};
  set(hklm + approved + L"Run32", L"Switched off", REG_BINARY, off, sizeof off);
  // A switch of the 64-bit key's says nothing of the 32-bit key's value of that name.
  set(hklm + approved + L"Run", L"Old tool", REG_BINARY, off, sizeof off);
  auto store = kvtplatform::MakeWindowsListStore(WindowsList::kGlobalLoginItems);
  ASSERT_NE(store, nullptr);
  std::vector<StoredEntry> entries;
  ASSERT_FALSE(store->Read(&entries).failed());
  std::vector<std::string> keys;
  keys.reserve(entries.size());
  for (const StoredEntry& entry : entries) keys.push_back(entry.key);
  // Switched off is missing because of its own switch in Run32, while Old tool stays although Run
  // holds an off switch of the same name. The prefix says which key a value came from.
  EXPECT_EQ(keys, (std::vector<std::string>{"run:Native", "run32:Old tool"}));
  // Removed from the key it is in.
  ASSERT_EQ(store->Apply([](std::vector<StoredEntry>* all) {
    // Position 1 is run32:Old tool, by the order checked above.
    all->erase(all->begin() + 1);
    return OSStatus{noErr};
  }),
            noErr);
  HKEY wow = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, (hklm + L"WOW6432Node\\" + run).c_str(), 0,
                          KEY_QUERY_VALUE, &wow),
            ERROR_SUCCESS);
  // With its outputs null, the query only tells whether the value exists.
  EXPECT_EQ(RegQueryValueExW(wow, L"Old tool", nullptr, nullptr, nullptr, nullptr),
            ERROR_FILE_NOT_FOUND);
  // A switched-off value was not among the entries handed to the callback, so its absence from the
  // result must not be taken for a removal.
  EXPECT_EQ(RegQueryValueExW(wow, L"Switched off", nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(wow);
}

}  // namespace
