// The lists as the desktop keeps them: each in its store under the XDG folders, changes other
// programs make reaching observers on their run loops, a change made here telling each observer
// once, an unreadable store refused and left alone.
#include <gtest/gtest.h>

#include <CoreServices/CoreServices.h>
#include <KVTPlatformTesting.h>

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/platform/Support.h"
#include "tests/support/CaseName.h"
#include "tests/support/LeakFree.h"

namespace {

using kvttest::CF;
using kvttest::Env;
using kvttest::InsertURL;
using kvttest::LeakFreeTest;
using kvttest::Str;
using kvttest::Text;
using kvttest::WriteAsAnotherProgram;

using Item = CF<LSSharedFileListItemRef>;

// "name <url>" of each entry, in order.
std::vector<std::string> Shown(LSSharedFileListRef list) {
  CF<CFArrayRef> snapshot(LSSharedFileListCopySnapshot(list, nullptr));
  std::vector<std::string> shown;
  for (CFIndex i = 0; i < CFArrayGetCount(snapshot.get()); ++i) {
    auto item = static_cast<LSSharedFileListItemRef>(
        const_cast<void*>(CFArrayGetValueAtIndex(snapshot.get(), i)));
    CF<CFStringRef> name(LSSharedFileListItemCopyDisplayName(item));
    CF<CFURLRef> url;
    LSSharedFileListItemResolve(item, 0, url.out(), nullptr);
    shown.push_back(Text(name.get()) + " <" + (url ? Text(url.get()) : "") + ">");
  }
  return shown;
}

struct Place {
  const char* name;
  CFStringRef* type;
  const char* base;  // the XDG variable
  const char* path;  // under it; a folder of desktop entries ends in "/"
};

using kvttest::operator<<;

class ListStore : public LeakFreeTest, public ::testing::WithParamInterface<Place> {};

TEST_P(ListStore, IsTheDesktopsOwnUnderTheXDGFoldersMadeOnTheFirstInsert) {
  const std::string base = Env(GetParam().base);
  const std::string path = base + "/" + GetParam().path;
  EXPECT_FALSE(std::filesystem::exists(path));
  CF<LSSharedFileListRef> list(LSSharedFileListCreate(nullptr, *GetParam().type, nullptr));
  EXPECT_TRUE(Shown(list.get()).empty());
  Item item(InsertURL(list.get(), "file:///tmp/kvt-report.txt", CFSTR("Report")));
  ASSERT_TRUE(item);
  std::string file = path;
  if (path.back() == '/') {
    ASSERT_EQ(std::distance(std::filesystem::directory_iterator(path),
                            std::filesystem::directory_iterator()),
              1);
    file = std::filesystem::directory_iterator(path)->path().string();
  }
  const std::string text = kvttest::ReadFile(file);
  EXPECT_NE(text.find("file:///tmp/kvt-report.txt"), std::string::npos) << text;
  EXPECT_NE(text.find("Report"), std::string::npos) << text;
  // Every folder made on the way is the user's alone.
  for (std::filesystem::path folder = std::filesystem::path(file).parent_path();
       folder.string().size() > base.size(); folder = folder.parent_path()) {
    struct stat info;
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
  }
  EXPECT_EQ(Shown(list.get()), std::vector<std::string>{"Report <file:///tmp/kvt-report.txt>"});
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ListStore,
    ::testing::Values(Place{"favorite_items", &kLSSharedFileListFavoriteItems, "XDG_CONFIG_HOME",
                            "gtk-3.0/bookmarks"},
                      Place{"recent_documents", &kLSSharedFileListRecentDocumentItems,
                            "XDG_DATA_HOME", "recently-used.xbel"},
                      Place{"recent_servers", &kLSSharedFileListRecentServerItems,
                            "XDG_CONFIG_HOME", "gtk-3.0/servers"},
                      Place{"recent_applications", &kLSSharedFileListRecentApplicationItems,
                            "XDG_STATE_HOME", "kvt-lssharedfilelist/recent-applications.xbel"},
                      Place{"session_login_items", &kLSSharedFileListSessionLoginItems,
                            "XDG_CONFIG_HOME", "autostart/"},
                      Place{"global_login_items", &kLSSharedFileListGlobalLoginItems,
                            "XDG_CONFIG_DIRS", "autostart/"}),
    [](const auto& info) { return std::string(info.param.name); });

class DesktopLists : public LeakFreeTest {
 protected:
  void SetUp() override {
    LeakFreeTest::SetUp();
    list.reset(LSSharedFileListCreate(nullptr, kLSSharedFileListFavoriteItems, nullptr));
    ASSERT_TRUE(list);
  }
  void TearDown() override {
    if (observing_)
      LSSharedFileListRemoveObserver(list.get(), CFRunLoopGetMain(), kCFRunLoopDefaultMode, Count,
                                     &calls);
    list.reset();
    LeakFreeTest::TearDown();
  }
  void Observe() {
    LSSharedFileListAddObserver(list.get(), CFRunLoopGetMain(), kCFRunLoopDefaultMode, Count,
                                &calls);
    observing_ = true;
  }
  // Runs the main loop until an observer is called; the bound only keeps a broken watch from
  // hanging the test.
  bool RunUntilCalled() {
    return CFRunLoopRunInMode(kCFRunLoopDefaultMode, 60, true) == kCFRunLoopRunHandledSource;
  }
  static void Count(LSSharedFileListRef, void* context) { ++*static_cast<int*>(context); }

  const std::string bookmarks = Env("XDG_CONFIG_HOME") + "/gtk-3.0/bookmarks";
  CF<LSSharedFileListRef> list;
  int calls = 0;

 private:
  bool observing_ = false;
};

TEST_F(DesktopLists, AChangeAnotherProgramMakesReachesTheObserverOnItsRunLoop) {
  Item mine(InsertURL(list.get(), "file:///tmp/mine"));
  Observe();
  WriteAsAnotherProgram(bookmarks,
                        kvttest::ReadFile(bookmarks) + "sftp://host.example/srv Server\n");
  ASSERT_TRUE(RunUntilCalled());
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(Shown(list.get()), (std::vector<std::string>{"mine <file:///tmp/mine>",
                                                         "Server <sftp://host.example/srv>"}));

  // An entry the other program removes leaves the list; the item still held says so.
  WriteAsAnotherProgram(bookmarks, "sftp://host.example/srv Server\n");
  ASSERT_TRUE(RunUntilCalled());
  EXPECT_EQ(calls, 2);
  CF<CFURLRef> url;
  EXPECT_EQ(LSSharedFileListItemResolve(mine.get(), 0, url.out(), nullptr), fnfErr);
  EXPECT_EQ(Shown(list.get()), std::vector<std::string>{"Server <sftp://host.example/srv>"});
}

TEST_F(DesktopLists, AChangeMadeHereTellsEachObserverOnce) {
  Observe();
  Item mine(InsertURL(list.get(), "file:///tmp/mine"));
  ASSERT_TRUE(RunUntilCalled());
  EXPECT_EQ(calls, 1);
  // The watch sees this process's own write too; what comes of it is already known. The next
  // change from elsewhere comes after it, and is the only one more.
  WriteAsAnotherProgram(bookmarks, kvttest::ReadFile(bookmarks) + "file:///tmp/theirs\n");
  ASSERT_TRUE(RunUntilCalled());
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, true), kCFRunLoopRunTimedOut);
  EXPECT_EQ(calls, 2);
}

// The program's signals are the program's: the thread that watches the stores takes none, so a
// handler for SIGINT or SIGTERM runs on a thread of the program's own, where it expects to.
TEST_F(DesktopLists, TheStoresWatchTakesNoSignalOfTheProgram) {
  Observe();
  std::string blocked;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    if (kvttest::ReadFile(task.path() / "comm") != "kvt-stores\n") continue;
    std::istringstream status(kvttest::ReadFile(task.path() / "status"));
    for (std::string line; std::getline(status, line);)
      if (line.rfind("SigBlk:", 0) == 0) blocked = line.substr(line.find_first_not_of(" \t", 7));
  }
  ASSERT_FALSE(blocked.empty()) << "no thread named kvt-stores";
  const unsigned long long mask = std::stoull(blocked, nullptr, 16);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGCHLD})
    EXPECT_TRUE(mask & (1ULL << (signal - 1))) << "signal " << signal << " in " << blocked;
}

TEST_F(DesktopLists, IdentifiersStayWhileAnotherProgramRewritesTheStore) {
  Item a(InsertURL(list.get(), "file:///tmp/a"));
  Item b(InsertURL(list.get(), "file:///tmp/b"));
  UInt32 idA = LSSharedFileListItemGetID(a.get());
  UInt32 idB = LSSharedFileListItemGetID(b.get());
  WriteAsAnotherProgram(bookmarks, "file:///tmp/b Bee\nfile:///tmp/c\nfile:///tmp/a\n");
  CF<CFArrayRef> snapshot(LSSharedFileListCopySnapshot(list.get(), nullptr));
  ASSERT_EQ(CFArrayGetCount(snapshot.get()), 3);
  EXPECT_EQ(CFArrayGetValueAtIndex(snapshot.get(), 0), b.get());
  EXPECT_EQ(CFArrayGetValueAtIndex(snapshot.get(), 2), a.get());
  EXPECT_EQ(LSSharedFileListItemGetID(a.get()), idA);
  EXPECT_EQ(LSSharedFileListItemGetID(b.get()), idB);
  auto c = static_cast<LSSharedFileListItemRef>(
      const_cast<void*>(CFArrayGetValueAtIndex(snapshot.get(), 1)));
  EXPECT_NE(LSSharedFileListItemGetID(c), idA);
  EXPECT_NE(LSSharedFileListItemGetID(c), idB);
  CF<CFStringRef> name(LSSharedFileListItemCopyDisplayName(b.get()));
  EXPECT_EQ(Text(name.get()), "Bee");
}

// Puts a file's or folder's modification time an hour back, as a file untouched for long has it.
void Age(const std::string& path) {
  struct timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= 3600;
  times[1] = times[0];
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Rewrites a file in place: the same inode, the same size when the contents have it.
void RewriteInPlace(const std::string& path, const std::string& contents) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
}

// Everything one store and the ledgers are made of, aged.
void AgeAll(const std::string& store) {
  for (const std::string& path : {store, Env("XDG_STATE_HOME") + "/kvt-lssharedfilelist"}) {
    Age(path);
    if (std::filesystem::is_directory(path))
      for (const auto& file : std::filesystem::directory_iterator(path)) Age(file.path().string());
  }
}

struct Rewrite {
  const char* name;
  CFStringRef* type;
  const char* url;    // inserted first, named "Aaa"
  const char* store;  // under $XDG_CONFIG_HOME
  // What another program does to the store or the ledger once they have long been as they are.
  std::function<void(const std::string& store, const std::string& ledger)> rewrite;
  // What a full read would show after it: the entries, and the list's property "Tag".
  std::vector<std::string> shown;
  const char* tag;
};

// The first entry file of a folder of desktop entries.
std::string FirstEntry(const std::string& dir) {
  return std::filesystem::directory_iterator(dir)->path().string();
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// A file replaced by another of the same size, its and its folder's modification times put back
// as they were.
void ReplaceKeepingTimes(const std::string& path, const std::string& from, const std::string& to) {
  const std::string folder = std::filesystem::path(path).parent_path().string();
  struct stat before, folderBefore;
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  ASSERT_EQ(stat(folder.c_str(), &folderBefore), 0);
  WriteAsAnotherProgram(path, Replaced(kvttest::ReadFile(path), from, to));
  struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  struct timespec folderTimes[2] = {folderBefore.st_atim, folderBefore.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, folder.c_str(), folderTimes, 0), 0);
}

class SettledStore : public LeakFreeTest, public ::testing::WithParamInterface<Rewrite> {
 protected:
  // An entry "Aaa" and the list property "Tag" set, the list read, `settle` done to the files,
  // the list read once more, then another program's rewrite: the next call must show it.
  void RewriteIsSeen(const std::function<void(const std::string& store)>& settle) {
    const Rewrite& c = GetParam();
    const std::string store = Env("XDG_CONFIG_HOME") + "/" + c.store;
    // The ledger's file of the list's properties, for the one case that rewrites it.
    const std::string ledger = Env("XDG_STATE_HOME") + "/kvt-lssharedfilelist/FavoriteItems.state";
    CF<LSSharedFileListRef> list(LSSharedFileListCreate(nullptr, *c.type, nullptr));
    Item item(InsertURL(list.get(), c.url, Str("Aaa")));
    ASSERT_TRUE(item);
    ASSERT_EQ(LSSharedFileListSetProperty(list.get(), Str("Tag"), Str("old")), noErr);
    Shown(list.get());
    settle(store);
    Shown(list.get());
    c.rewrite(store, ledger);
    EXPECT_EQ(Shown(list.get()), c.shown);
    CF<CFTypeRef> tag(LSSharedFileListCopyProperty(list.get(), Str("Tag")));
    ASSERT_TRUE(tag);
    EXPECT_EQ(Text(static_cast<CFStringRef>(tag.get())), c.tag);
  }
};

// A list whose store and ledger have not changed for long is not read again on every call; what
// another program writes must still be seen by the next call, however it writes.
TEST_P(SettledStore, AnotherProgramsRewriteIsSeenByTheNextCall) {
  RewriteIsSeen(AgeAll);
}

// The same rewrites the moment after a read, while the files are too new for their signatures to
// vouch for them: the list, read from what it last read, must still tell the new bytes.
TEST_P(SettledStore, AnotherProgramsRewriteTheMomentAfterAReadIsSeen) {
  RewriteIsSeen([](const std::string&) {});
}

INSTANTIATE_TEST_SUITE_P(
    Rewrites, SettledStore,
    ::testing::Values(
        Rewrite{"bookmarks_replaced_same_size_same_time",
                &kLSSharedFileListFavoriteItems,
                "file:///tmp/a",
                "gtk-3.0/bookmarks",
                [](const std::string& store, const std::string&) {
                  ReplaceKeepingTimes(store, "Aaa", "Bbb");
                },
                {"Bbb <file:///tmp/a>"},
                "old"},
        Rewrite{"bookmarks_rewritten_in_place",
                &kLSSharedFileListFavoriteItems,
                "file:///tmp/a",
                "gtk-3.0/bookmarks",
                [](const std::string& store, const std::string&) {
                  RewriteInPlace(store, Replaced(kvttest::ReadFile(store), "Aaa", "Bbb"));
                },
                {"Bbb <file:///tmp/a>"},
                "old"},
        Rewrite{"xbel_replaced_same_size_same_time",
                &kLSSharedFileListRecentServerItems,
                "sftp://host.example/srv",
                "gtk-3.0/servers",
                [](const std::string& store, const std::string&) {
                  ReplaceKeepingTimes(store, "<title>Aaa</title>", "<title>Bbb</title>");
                },
                {"Bbb <sftp://host.example/srv>"},
                "old"},
        Rewrite{"xbel_rewritten_in_place",
                &kLSSharedFileListRecentServerItems,
                "sftp://host.example/srv",
                "gtk-3.0/servers",
                [](const std::string& store, const std::string&) {
                  RewriteInPlace(store, Replaced(kvttest::ReadFile(store), "<title>Aaa</title>",
                                                 "<title>Bbb</title>"));
                },
                {"Bbb <sftp://host.example/srv>"},
                "old"},
        Rewrite{"autostart_entry_rewritten_in_place",
                &kLSSharedFileListSessionLoginItems,
                "file:///usr/bin/env",
                "autostart",
                [](const std::string& store, const std::string&) {
                  const std::string file = FirstEntry(store);
                  RewriteInPlace(file, Replaced(kvttest::ReadFile(file), "Name=Aaa", "Name=Bbb"));
                },
                {"Bbb <file:///usr/bin/env>"},
                "old"},
        Rewrite{"autostart_entry_replaced_same_size_same_time",
                &kLSSharedFileListSessionLoginItems,
                "file:///usr/bin/env",
                "autostart",
                [](const std::string& store, const std::string&) {
                  ReplaceKeepingTimes(FirstEntry(store), "Name=Aaa", "Name=Bbb");
                },
                {"Bbb <file:///usr/bin/env>"},
                "old"},
        Rewrite{"autostart_entry_added_folder_times_kept",
                &kLSSharedFileListSessionLoginItems,
                "file:///usr/bin/env",
                "autostart",
                [](const std::string& store, const std::string&) {
                  struct stat before;
                  ASSERT_EQ(stat(store.c_str(), &before), 0);
                  WriteAsAnotherProgram(store + "/zz.desktop",
                                        "[Desktop Entry]\nType=Application\nName=Zed\n"
                                        "Exec=/usr/bin/true\n");
                  Age(store + "/zz.desktop");
                  struct timespec times[2] = {before.st_atim, before.st_mtim};
                  ASSERT_EQ(utimensat(AT_FDCWD, store.c_str(), times, 0), 0);
                },
                {"Aaa <file:///usr/bin/env>", "Zed <file:///usr/bin/true>"},
                "old"},
        Rewrite{"ledger_replaced_same_size_same_time",
                &kLSSharedFileListFavoriteItems,
                "file:///tmp/a",
                "gtk-3.0/bookmarks",
                [](const std::string&, const std::string& ledger) {
                  ReplaceKeepingTimes(ledger, "s:old", "s:new");
                },
                {"Aaa <file:///tmp/a>"},
                "new"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DesktopLists, AStoreThatCannotBeReadIsEmptyRefusesEveryChangeAndIsLeftAlone) {
  const std::string path = Env("XDG_DATA_HOME") + "/recently-used.xbel";
  const std::string garbage = "<?xml version=\"1.0\"?><xbel><bookmark href=\"file:///a\"";
  WriteAsAnotherProgram(path, garbage);
  kvtplatform::ClearLoggedLines();
  CF<LSSharedFileListRef> recent(
      LSSharedFileListCreate(nullptr, kLSSharedFileListRecentDocumentItems, nullptr));
  EXPECT_TRUE(Shown(recent.get()).empty());
  EXPECT_FALSE(Item(InsertURL(recent.get(), "file:///tmp/x")));
  EXPECT_EQ(LSSharedFileListRemoveAllItems(recent.get()), -36);
  EXPECT_TRUE(Shown(recent.get()).empty());
  EXPECT_EQ(kvttest::ReadFile(path), garbage);
  // The store's line once; the insertion, which answers no status, has its own.
  std::vector<std::string> logged = kvtplatform::LoggedLines();
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[0].rfind(path + ": ", 0), 0u) << logged[0];
  EXPECT_EQ(logged[1].rfind(path + ": file:///tmp/x was not inserted: ", 0), 0u) << logged[1];
  EXPECT_NE(logged[1].find("(status -36)"), std::string::npos) << logged[1];
}

// A list emptied keeps what the file says of itself: its own title and description.
TEST_F(DesktopLists, EmptyingAnXbelFileKeepsItsOwnTitleAndDescription) {
  const std::string path = Env("XDG_DATA_HOME") + "/recently-used.xbel";
  std::string xbel =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<xbel version=\"1.0\" "
      "xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\""
      " xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
      "  <title>Kept title</title>\n  <desc>Kept description</desc>\n";
  for (const char* name : {"a", "b", "c"})
    xbel += std::string("  <bookmark href=\"file:///tmp/") + name +
            "\" added=\"2026-01-01T00:00:00Z\" modified=\"2026-01-01T00:00:00Z\""
            " visited=\"2026-01-01T00:00:00Z\">\n    <info>\n      <metadata"
            " owner=\"http://freedesktop.org\">\n        <mime:mime-type type=\"text/plain\"/>\n"
            "        <bookmark:applications>\n          <bookmark:application name=\"gedit\""
            " exec=\"&apos;gedit %u&apos;\" modified=\"2026-01-01T00:00:00Z\" count=\"1\"/>\n"
            "        </bookmark:applications>\n      </metadata>\n    </info>\n  </bookmark>\n";
  WriteAsAnotherProgram(path, xbel + "</xbel>\n");
  CF<LSSharedFileListRef> recent(
      LSSharedFileListCreate(nullptr, kLSSharedFileListRecentDocumentItems, nullptr));
  ASSERT_EQ(Shown(recent.get()).size(), 3u);
  // Once as read, and once more on a list the watch vouches for, which is emptied in place.
  Item again(InsertURL(recent.get(), "file:///tmp/d"));
  ASSERT_TRUE(again);
  ASSERT_EQ(LSSharedFileListRemoveAllItems(recent.get()), noErr);
  EXPECT_TRUE(Shown(recent.get()).empty());
  const std::string text = kvttest::ReadFile(path);
  EXPECT_NE(text.find("<title>Kept title</title>"), std::string::npos) << text;
  EXPECT_NE(text.find("<desc>Kept description</desc>"), std::string::npos) << text;
  EXPECT_EQ(text.find("<bookmark "), std::string::npos) << text;
}

TEST_F(DesktopLists, TheLoginHiddenFlagLivesInTheDesktopEntry) {
  CF<LSSharedFileListRef> login(
      LSSharedFileListCreate(nullptr, kLSSharedFileListSessionLoginItems, nullptr));
  Item item(InsertURL(login.get(), "file:///usr/bin/env"));
  ASSERT_EQ(
      LSSharedFileListItemSetProperty(item.get(), kLSSharedFileListLoginItemHidden, kCFBooleanTrue),
      noErr);
  const std::string dir = Env("XDG_CONFIG_HOME") + "/autostart";
  const std::string file = std::filesystem::directory_iterator(dir)->path().string();
  const std::string text = kvttest::ReadFile(file);
  EXPECT_NE(text.find("\nX-KVT-HideOnLaunch=true\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nExec=/usr/bin/env\n"), std::string::npos) << text;
  CF<CFTypeRef> hidden(
      LSSharedFileListItemCopyProperty(item.get(), kLSSharedFileListLoginItemHidden));
  EXPECT_EQ(hidden.get(), kCFBooleanTrue);
  // Removing the entry removes its file.
  ASSERT_EQ(LSSharedFileListItemRemove(login.get(), item.get()), noErr);
  EXPECT_TRUE(std::filesystem::is_empty(dir));
}

TEST_F(DesktopLists, TheVolumesAreTheMountsAndRefuseChanges) {
  CF<LSSharedFileListRef> volumes(
      LSSharedFileListCreate(nullptr, kLSSharedFileListFavoriteVolumes, nullptr));
  CF<CFArrayRef> snapshot(LSSharedFileListCopySnapshot(volumes.get(), nullptr));
  ASSERT_GT(CFArrayGetCount(snapshot.get()), 0);
  auto computer = static_cast<LSSharedFileListItemRef>(
      const_cast<void*>(CFArrayGetValueAtIndex(snapshot.get(), 0)));
  CF<CFURLRef> url;
  ASSERT_EQ(LSSharedFileListItemResolve(computer, 0, url.out(), nullptr), noErr);
  EXPECT_EQ(Text(url.get()), "file:///");
  EXPECT_FALSE(Item(InsertURL(volumes.get(), "file:///tmp/")));
  EXPECT_EQ(LSSharedFileListItemRemove(volumes.get(), computer), -61);
  EXPECT_EQ(LSSharedFileListRemoveAllItems(volumes.get()), -61);
  EXPECT_EQ(LSSharedFileListItemMove(volumes.get(), computer, kLSSharedFileListItemLast), -61);
}

}  // namespace
