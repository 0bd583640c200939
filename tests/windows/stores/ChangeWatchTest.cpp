// The watcher hears of changes other processes make: a file in a watched folder, a folder made
// where none was, a value of a watched key.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>

#include "WinStoresTest.h"

namespace {

using kvttest::RunProcess;
using kvttest::TempFolder;
using kvttest::TempKey;

// Counts the watcher's calls, and waits for the next one.
class Notices {
 public:
  std::function<void()> Callback() {
    return [this] {
      std::lock_guard<std::mutex> lock(mutex_);
      ++count_;
      arrived_.notify_all();
    };
  }
  // Whether a call came after the `seen`th, within a generous time (a Wine process starts in
  // about a second).
  bool After(int seen) {
    std::unique_lock<std::mutex> lock(mutex_);
    return arrived_.wait_for(lock, std::chrono::seconds(30), [&] { return count_ > seen; });
  }
  int Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  int count_ = 0;
};

std::wstring Cmd(const std::wstring& command) {
  wchar_t system[MAX_PATH];
  GetSystemDirectoryW(system, MAX_PATH);
  return L"\"" + std::wstring(system) + L"\\cmd.exe\" /c " + command;
}

TEST(ChangeWatch, AFileAnotherProcessWritesInAWatchedFolderIsNoticed) {
  TempFolder temp;
  Notices notices;
  kvtplatform::ChangeWatch watch({temp.Path()}, {}, notices.Callback());
  ASSERT_TRUE(watch.Started());
  ASSERT_EQ(RunProcess(Cmd(L"echo x> \"" + temp.WidePath() + L"\\made \u00e9.lnk\"")), 0);
  EXPECT_TRUE(notices.After(0));
  // Armed again: the next change is heard of too.
  const int seen = notices.Count();
  ASSERT_EQ(RunProcess(Cmd(L"del \"" + temp.WidePath() + L"\\made \u00e9.lnk\"")), 0);
  EXPECT_TRUE(notices.After(seen));
}

TEST(ChangeWatch, AFolderMadeWhereNoneWasIsWatchedFromThen) {
  TempFolder temp;
  const std::string folder = temp / "Startup";
  Notices notices;
  kvtplatform::ChangeWatch watch({folder}, {}, notices.Callback());
  ASSERT_TRUE(watch.Started());
  ASSERT_EQ(RunProcess(Cmd(L"mkdir \"" + kvtplatform::win::Wide(folder) + L"\"")), 0);
  ASSERT_TRUE(notices.After(0));
  // Let the watcher move into the new folder, then change something inside it.
  Sleep(300);
  const int seen = notices.Count();
  ASSERT_EQ(RunProcess(Cmd(L"echo x> \"" + kvtplatform::win::Wide(folder) + L"\\a.lnk\"")), 0);
  EXPECT_TRUE(notices.After(seen));
}

// As a store makes its folder with the folders above it, one after another: each made before the
// watcher asks for the changes in the one above it is found all the same, down to the folder.
TEST(ChangeWatch, FoldersMadeOneInsideAnotherAreFollowedDownToTheWatchedOne) {
  for (int round = 0; round < 3; ++round) {
    TempFolder temp;
    std::string folder = temp.Path();
    for (const char* below : {"a", "b", "c", "d", "e", "f", "g", "h"})
      folder += "\\" + std::string(below);
    Notices notices;
    kvtplatform::ChangeWatch watch({folder}, {}, notices.Callback());
    ASSERT_TRUE(watch.Started());
    std::filesystem::create_directories(std::filesystem::u8path(folder));
    ASSERT_TRUE(notices.After(0));
    // Let the watcher move down, then change something inside the folder.
    Sleep(300);
    const int seen = notices.Count();
    kvttest::PutFile(folder + "\\a.lnk", "x");
    ASSERT_TRUE(notices.After(seen)) << "round " << round;
  }
}

TEST(ChangeWatch, AValueAnotherProcessSetsInAWatchedKeyIsNoticed) {
  TempKey key;
  HKEY run = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (key.Subkey() + L"\\Run").c_str(), 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &run, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(run);
  Notices notices;
  kvtplatform::ChangeWatch watch({}, {key.Place(L"Run")}, notices.Callback());
  ASSERT_TRUE(watch.Started());
  wchar_t system[MAX_PATH];
  GetSystemDirectoryW(system, MAX_PATH);
  const std::wstring reg = L"\"" + std::wstring(system) + L"\\reg.exe\" add \"HKCU\\" +
                           key.Subkey() + L"\\Run\" /v Tool /d \"C:\\tool.exe\" /f";
  ASSERT_EQ(RunProcess(reg), 0);
  EXPECT_TRUE(notices.After(0));
}

TEST(ChangeWatch, NoCallComesOnceTheWatchIsGone) {
  TempFolder temp;
  Notices notices;
  {
    kvtplatform::ChangeWatch watch({temp.Path()}, {}, notices.Callback());
    ASSERT_TRUE(watch.Started());
  }
  const int seen = notices.Count();
  kvttest::PutFile(temp / "after.lnk", "x");
  Sleep(300);
  EXPECT_EQ(notices.Count(), seen);
}

}  // namespace

namespace {

TEST(ChangeWatch, ADriveThatComesIsNoticed) {
  TempFolder temp;
  const DWORD used = GetLogicalDrives();
  std::wstring letter;
  for (wchar_t c = L'W'; c > L'D'; --c)
    if ((used & (1u << (c - L'A'))) == 0) {
      letter = std::wstring(1, c) + L":";
      break;
    }
  ASSERT_FALSE(letter.empty());
  Notices notices;
  kvtplatform::ChangeWatch watch({}, {}, notices.Callback(), true);
  ASSERT_TRUE(watch.Started());
  if (!DefineDosDeviceW(0, letter.c_str(), temp.WidePath().c_str()))
    GTEST_SKIP() << "no drive letter can be defined here: "
                 << kvtplatform::win::ErrorText(GetLastError());
  const bool defined = (GetLogicalDrives() & (1u << (letter[0] - L'A'))) != 0;
  const bool noticed = defined && notices.After(0);
  DefineDosDeviceW(DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE, letter.c_str(),
                   temp.WidePath().c_str());
  if (!defined && kvtplatform::win::RunningUnderWine())
    GTEST_SKIP() << "measured: a drive letter Wine defines is not among its logical drives";
  EXPECT_TRUE(noticed);
}

// A medium put into a drive whose letter was there all along, and a volume relabelled, change
// no letter: the watch compares what it sees of each drive (a stand-in of it here).
TEST(ChangeWatch, AMediumInsertedAndAVolumeRelabelledAreNoticed) {
  std::mutex mutex;
  std::string drives = "12 C:1234:System D:-";
  Notices notices;
  kvtplatform::ChangeWatch watch({}, {}, notices.Callback(), true, {}, [&] {
    std::lock_guard<std::mutex> lock(mutex);
    return drives;
  });
  ASSERT_TRUE(watch.Started());
  const char* const seen[] = {"12 C:1234:System D:777:DVD", "12 C:1234:System D:777:Films"};
  for (const char* now : seen) {
    const int before = notices.Count();
    {
      std::lock_guard<std::mutex> lock(mutex);
      drives = now;
    }
    EXPECT_TRUE(notices.After(before)) << now;
  }
}

TEST(DrivesState, EachLocalDriveIsSeenByItsMediumAndLabel) {
  wchar_t windows[MAX_PATH];
  ASSERT_GT(GetWindowsDirectoryW(windows, MAX_PATH), 2u);
  const std::wstring root = std::wstring(windows, 2) + L"\\";
  wchar_t label[MAX_PATH + 1] = {};
  DWORD serial = 0;
  ASSERT_TRUE(GetVolumeInformationW(root.c_str(), label, MAX_PATH + 1, &serial, nullptr, nullptr,
                                    nullptr, 0));
  const std::string state = kvtplatform::DrivesState();
  std::printf("measured: the drives seen as %s\n", state.c_str());
  const std::string drive = std::string(1, static_cast<char>(windows[0])) + ":" +
                            std::to_string(serial) + ":" + kvtplatform::win::Utf8(label);
  EXPECT_NE(state.find(drive), std::string::npos) << state;
  EXPECT_EQ(state.compare(0, std::to_string(GetLogicalDrives()).size(),
                          std::to_string(GetLogicalDrives())),
            0);
}

}  // namespace

namespace {

// What the list service does: the store's folders and keys watched, and read again on a notice.
TEST(ChangeWatch, ALinkAnotherProgramPutsInTheStoresFolderIsReadAfterTheNotice) {
  TempFolder state;
  TempFolder temp;
  TempKey key;
  SetEnvironmentVariableW(L"KVT_KNOWN_FOLDER_LOCALAPPDATA", state.WidePath().c_str());
  const std::string startup = temp / "Startup";
  CreateDirectoryW(kvtplatform::win::Wide(startup).c_str(), nullptr);
  HKEY run = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (key.Subkey() + L"\\Run").c_str(), 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &run, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(run);
  kvtplatform::LinksStoreOptions options;
  options.folder = startup;
  options.lockName = "watched";
  options.keepsHidden = true;
  options.runKeys = {{key.Place(L"Run"), {}, "run:"}};
  auto store = kvtplatform::MakeLinksStore(options);
  Notices notices;
  kvtplatform::ChangeWatch watch(store->WatchFolders(), store->WatchKeys(), notices.Callback());
  ASSERT_TRUE(watch.Started());

  // A link made elsewhere, copied in by another process, as Explorer drops one there.
  const std::string target = temp / "app \u00e9.exe";
  kvttest::PutFile(target, "MZ");
  ASSERT_TRUE(kvttest::MakeForeignLink(temp / "App.lnk", kvtplatform::win::Wide(target), L"", L"",
                                       SW_SHOWNORMAL));
  ASSERT_EQ(RunProcess(Cmd(L"copy \"" + temp.WidePath() + L"\\App.lnk\" \"" +
                           kvtplatform::win::Wide(startup) + L"\"")),
            0);
  ASSERT_TRUE(notices.After(0));
  std::vector<kvtplatform::StoredEntry> entries;
  const kvtplatform::StoreError read = store->Read(&entries);
  ASSERT_FALSE(read.failed()) << read.why;
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].key, "App.lnk");
  EXPECT_EQ(entries[0].url, kvtplatform::win::FileURLOfPath(kvtplatform::win::Wide(target)));
  SetEnvironmentVariableW(L"KVT_KNOWN_FOLDER_LOCALAPPDATA", nullptr);
}

}  // namespace
