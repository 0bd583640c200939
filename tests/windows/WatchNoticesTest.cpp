// The stores' watch in a program that observes the lists: a link another process puts in any
// list's folder is heard of, made folder and all, and what the library writes beside the lists
// (its locks, its ledger) wakes no list and has no store read again once the change is told.
#include <KVTPlatformTesting.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <CoreServices/CoreServices.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/LeakFree.h"
#include "tests/windows/WindowsSupport.h"

namespace {

using kvttest::EntryCount;
using kvttest::FolderOf;
using kvttest::ListRef;
using kvttest::RunElsewhere;

// The folder of the recent applications: one of the library's own, beside its ledger and locks.
std::filesystem::path RecentApplicationsFolder() {
  return FolderOf("KVT_KNOWN_FOLDER_LOCALAPPDATA") / L"KVTLSSharedFileList" /
         L"Recent Applications";
}

// The command that copies an Internet shortcut to a page into a folder, making the folder first
// when asked. The shortcut is written where no list looks.
std::wstring PutShortcut(const std::filesystem::path& folder, bool makeFolder) {
  const std::filesystem::path staged = FolderOf("KVT_TEST_HOME") / L"Staged" / L"Example.url";
  std::filesystem::create_directories(staged.parent_path());
  std::ofstream(staged) << "[InternetShortcut]\r\nURL=http://example.com/\r\n";
  std::wstring command = L"copy /y \"" + staged.wstring() + L"\" \"" + folder.wstring() + L"\"";
  if (makeFolder) command = L"mkdir \"" + folder.wstring() + L"\" && " + command;
  return command;
}

void Heard(LSSharedFileListRef, void* context) {
  ++*static_cast<int*>(context);
}

// Runs the main run loop until the observer was called: the notice comes through the watch's
// thread, and the run waits for it (thirty seconds at most, the bound a fault would run into).
bool HeardOf(const int& heard) {
  while (heard == 0)
    if (CFRunLoopRunInMode(kCFRunLoopDefaultMode, 30, true) != kCFRunLoopRunHandledSource) break;
  return heard != 0;
}

void Observe(LSSharedFileListRef list, int* heard) {
  LSSharedFileListAddObserver(list, CFRunLoopGetMain(), kCFRunLoopDefaultMode, Heard, heard);
}

void Unobserve(LSSharedFileListRef list, int* heard) {
  LSSharedFileListRemoveObserver(list, CFRunLoopGetMain(), kCFRunLoopDefaultMode, Heard, heard);
}

using WatchNotices = kvttest::LeakFreeTest;

// The volumes are read again on every notice (they have no signature to spare it), and each list
// read for the first time takes its locks, made then beside the ledgers, in the folder that also
// holds the recent applications' one (still to be made here, so waited for through it).
TEST_F(WatchNotices, TheLibrarysOwnLocksAndLedgersWakeNoListAndAChangeIsToldOnce) {
  const std::filesystem::path recent = FolderOf("KVT_KNOWN_FOLDER_RECENT");
  ASSERT_FALSE(recent.empty());
  std::filesystem::create_directories(recent);
  ListRef volumes(kLSSharedFileListFavoriteVolumes);
  ListRef documents(kLSSharedFileListRecentDocumentItems);
  int volumesHeard = 0;
  int documentsHeard = 0;
  Observe(volumes.get(), &volumesHeard);
  Observe(documents.get(), &documentsHeard);
  // What the observers' first reads wrote is heard of first: the library's folder made, the
  // volumes' identifiers in their ledger.
  EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 2, false), kCFRunLoopRunTimedOut);

  const long readsBefore = kvtplatform::StoreReads();
  const CFStringRef others[] = {
      kLSSharedFileListFavoriteItems, kLSSharedFileListRecentApplicationItems,
      kLSSharedFileListRecentServerItems, kLSSharedFileListSessionLoginItems,
      kLSSharedFileListGlobalLoginItems};
  for (CFStringRef type : others) {
    ListRef list(type);
    EXPECT_EQ(EntryCount(list.get()), 0);
  }
  EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 3, false), kCFRunLoopRunTimedOut);
  // Each list's first read, and none caused by the locks those reads made.
  EXPECT_EQ(kvtplatform::StoreReads() - readsBefore, 5);

  // Another program's link, heard of once however the watch hears of it and of the ledger's
  // record of it.
  ASSERT_EQ(RunElsewhere(L"cmd.exe /c " + PutShortcut(recent, false)), 0u);
  ASSERT_TRUE(HeardOf(documentsHeard));
  EXPECT_EQ(EntryCount(documents.get()), 1);
  EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 3, false), kCFRunLoopRunTimedOut);
  EXPECT_EQ(documentsHeard, 1);
  EXPECT_EQ(volumesHeard, 0);

  Unobserve(volumes.get(), &volumesHeard);
  Unobserve(documents.get(), &documentsHeard);
}

// A link another program puts in a list's folder is heard of, in each list's folder: the shell's
// known folders and the library's own one for the recent applications, there already or made by
// that program on the way.
struct FolderCase {
  const char* name;
  CFStringRef type;
  const char* variable;  // the known folder's test setting; null: the recent applications' own
  bool there;            // false: the other program makes it, and the folders above it
};

class ListFolders : public WatchNotices, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(ListFolders, ALinkAnotherProgramPutsThereIsHeardOf) {
  const FolderCase& c = GetParam();
  const std::filesystem::path folder =
      c.variable != nullptr ? FolderOf(c.variable) : RecentApplicationsFolder();
  ASSERT_FALSE(folder.empty());
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  if (c.there) std::filesystem::create_directories(folder);
  ListRef list(c.type);
  int heard = 0;
  Observe(list.get(), &heard);
  ASSERT_EQ(RunElsewhere(L"cmd.exe /c " + PutShortcut(folder, !c.there)), 0u);
  EXPECT_TRUE(HeardOf(heard));
  EXPECT_EQ(EntryCount(list.get()), 1);
  Unobserve(list.get(), &heard);
}

INSTANTIATE_TEST_SUITE_P(
    EveryFolder, ListFolders,
    ::testing::Values(FolderCase{"favorite_items", kLSSharedFileListFavoriteItems,
                                 "KVT_KNOWN_FOLDER_LINKS", true},
                      FolderCase{"favorite_items_made", kLSSharedFileListFavoriteItems,
                                 "KVT_KNOWN_FOLDER_LINKS", false},
                      FolderCase{"recent_documents", kLSSharedFileListRecentDocumentItems,
                                 "KVT_KNOWN_FOLDER_RECENT", true},
                      FolderCase{"recent_documents_made", kLSSharedFileListRecentDocumentItems,
                                 "KVT_KNOWN_FOLDER_RECENT", false},
                      FolderCase{"recent_servers", kLSSharedFileListRecentServerItems,
                                 "KVT_KNOWN_FOLDER_NETHOOD", true},
                      FolderCase{"recent_servers_made", kLSSharedFileListRecentServerItems,
                                 "KVT_KNOWN_FOLDER_NETHOOD", false},
                      FolderCase{"session_login_items", kLSSharedFileListSessionLoginItems,
                                 "KVT_KNOWN_FOLDER_STARTUP", true},
                      FolderCase{"session_login_items_made", kLSSharedFileListSessionLoginItems,
                                 "KVT_KNOWN_FOLDER_STARTUP", false},
                      FolderCase{"global_login_items", kLSSharedFileListGlobalLoginItems,
                                 "KVT_KNOWN_FOLDER_COMMONSTARTUP", true},
                      FolderCase{"global_login_items_made", kLSSharedFileListGlobalLoginItems,
                                 "KVT_KNOWN_FOLDER_COMMONSTARTUP", false},
                      FolderCase{"recent_applications", kLSSharedFileListRecentApplicationItems,
                                 nullptr, true},
                      FolderCase{"recent_applications_made",
                                 kLSSharedFileListRecentApplicationItems, nullptr, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
