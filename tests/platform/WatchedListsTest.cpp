// The stores' watch as what tells a list that its files changed: another program's change is seen
// by the very next call, a list nothing changed is not read again (not even right after a change,
// when the files are too new for their signatures to vouch for them), a write to another file in
// a store's folder costs no read, and where the watch cannot vouch for a file (no inotify, events
// lost, a folder replaced, a store kept as a link) the lists are read as before and stay right.
// Each test runs in a process of its own, so the watch opens anew in each.
#include <gtest/gtest.h>

#include <CoreServices/CoreServices.h>
#include <KVTPlatformTesting.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/platform/Support.h"
#include "tests/support/LeakFree.h"

namespace {

using kvttest::CF;
using kvttest::Env;
using kvttest::LeakFreeTest;
using kvttest::Names;
using kvttest::Text;
using kvttest::WriteAsAnotherProgram;

using Item = CF<LSSharedFileListItemRef>;

// Runs a shell command line as another program: its own process.
void AsAnotherProcess(const std::string& command) {
  bool succeeded = false;
  const std::string output = kvttest::Command(command, &succeeded);
  ASSERT_TRUE(succeeded) << command << ": " << output;
}

// How often the files were opened since the last look: a read of the list opens its store and
// its ledger, a list used as it was opens neither.
class Opens {
 public:
  explicit Opens(const std::vector<std::string>& paths) : fd_(inotify_init1(IN_NONBLOCK)) {
    for (const std::string& path : paths) {
      const std::filesystem::path p(path);
      std::filesystem::create_directories(p.parent_path());
      const int wd = inotify_add_watch(fd_, p.parent_path().c_str(), IN_OPEN);
      EXPECT_GE(wd, 0) << p.parent_path();
      names_[wd].insert(p.filename().string());
    }
  }
  Opens(const Opens&) = delete;
  Opens& operator=(const Opens&) = delete;
  ~Opens() { close(fd_); }

  int SinceLastLook() {
    int opens = 0;
    kvttest::ForEachQueuedEvent(fd_, [&](const inotify_event& event) {
      if (event.len > 0 && names_[event.wd].count(event.name) != 0) ++opens;
    });
    return opens;
  }

 private:
  int fd_;
  std::map<int, std::set<std::string>> names_;
};

std::string Bookmarks() {
  return Env("XDG_CONFIG_HOME") + "/gtk-3.0/bookmarks";
}

std::string LedgerIds() {
  return Env("XDG_STATE_HOME") + "/kvt-lssharedfilelist/FavoriteItems.ids";
}

class WatchedList : public LeakFreeTest {
 protected:
  void SetUp() override {
    LeakFreeTest::SetUp();
    WriteAsAnotherProgram(Bookmarks(), "file:///tmp/a Aaa\n");
    list_.reset(LSSharedFileListCreate(nullptr, kLSSharedFileListFavoriteItems, nullptr));
    // The first read makes the ledger's folder, which the watch hears of, and watches from then
    // on: the list is read once more, and is vouched for from then on.
    Names(list_.get());
    Names(list_.get());
  }
  void TearDown() override {
    list_.reset();
    LeakFreeTest::TearDown();
  }
  LSSharedFileListRef list() const { return list_.get(); }

 private:
  CF<LSSharedFileListRef> list_;
};

// ---- What the watch vouches for

TEST_F(WatchedList, AListNothingChangedIsNotReadAgainEvenTheMomentAfterAChange) {
  Opens opens({Bookmarks(), LedgerIds()});
  ASSERT_EQ(Names(list()), std::vector<std::string>{"Aaa"});
  // Written a moment ago: a signature cannot vouch for the files yet, the watch can.
  WriteAsAnotherProgram(Bookmarks(), "file:///tmp/a Bbb\n");
  ASSERT_EQ(Names(list()), std::vector<std::string>{"Bbb"});
  EXPECT_GT(opens.SinceLastLook(), 0);
  for (int call = 0; call < 3; ++call) {
    EXPECT_EQ(Names(list()), std::vector<std::string>{"Bbb"});
    LSSharedFileListGetSeedValue(list());
  }
  EXPECT_EQ(opens.SinceLastLook(), 0);
}

TEST_F(WatchedList, AChangeMadeHereIsNotReadAgainByTheNextCall) {
  Opens opens({Bookmarks(), LedgerIds()});
  Item item(kvttest::InsertURL(list(), "file:///tmp/b", CFSTR("Bbb")));
  ASSERT_TRUE(item);
  opens.SinceLastLook();
  EXPECT_EQ(Names(list()), (std::vector<std::string>{"Aaa", "Bbb"}));
  EXPECT_EQ(opens.SinceLastLook(), 0);
}

TEST_F(WatchedList, AWriteToAnotherFileInTheStoresFoldersCostsNoRead) {
  ASSERT_EQ(Names(list()), std::vector<std::string>{"Aaa"});
  Opens opens({Bookmarks(), LedgerIds()});
  const UInt32 seed = LSSharedFileListGetSeedValue(list());
  for (const std::string& other : {Env("XDG_CONFIG_HOME") + "/gtk-3.0/settings.ini",
                                   Env("XDG_STATE_HOME") + "/kvt-lssharedfilelist/notes.txt"})
    AsAnotherProcess("printf x > " + kvttest::ShellQuoted(other) + " && mv " +
                     kvttest::ShellQuoted(other) + " " + kvttest::ShellQuoted(other + ".done"));
  EXPECT_EQ(Names(list()), std::vector<std::string>{"Aaa"});
  EXPECT_EQ(LSSharedFileListGetSeedValue(list()), seed);
  EXPECT_EQ(opens.SinceLastLook(), 0);
}

// A removal or a move is made once, from the store read under its lock, and taken on as written:
// the store is opened once at most, by the change, and not again by the call after it.
TEST_F(WatchedList, ARemovalOrMoveReadsTheStoreOnceAndNeverReadsItsOwnOutputBack) {
  struct Case {
    const char* name;
    std::function<OSStatus(LSSharedFileListRef, const std::vector<LSSharedFileListItemRef>&)>
        change;
    std::vector<std::string> names;  // afterwards
  };
  const std::vector<Case> cases = {
      {"remove",
       [](LSSharedFileListRef l, const auto& items) {
         return LSSharedFileListItemRemove(l, items[1]);
       },
       {"Aaa", "Ccc"}},
      {"move",
       [](LSSharedFileListRef l, const auto& items) {
         return LSSharedFileListItemMove(l, items[0], kLSSharedFileListItemLast);
       },
       {"Bbb", "Ccc", "Aaa"}},
      {"remove all",
       [](LSSharedFileListRef l, const auto&) { return LSSharedFileListRemoveAllItems(l); },
       {}},
  };
  for (const Case& c : cases) {
    WriteAsAnotherProgram(Bookmarks(), "file:///tmp/a Aaa\nfile:///tmp/b Bbb\nfile:///tmp/c Ccc\n");
    Names(list());
    CF<CFArrayRef> snapshot(LSSharedFileListCopySnapshot(list(), nullptr));
    std::vector<LSSharedFileListItemRef> items;
    for (CFIndex i = 0; i < CFArrayGetCount(snapshot.get()); ++i)
      items.push_back(static_cast<LSSharedFileListItemRef>(
          const_cast<void*>(CFArrayGetValueAtIndex(snapshot.get(), i))));
    ASSERT_EQ(items.size(), 3u) << c.name;
    Opens opens({Bookmarks()});
    const UInt32 seed = LSSharedFileListGetSeedValue(list());
    ASSERT_EQ(c.change(list(), items), noErr) << c.name;
    // Once at most (none when the run was slow enough for the last read to vouch for the file).
    EXPECT_LE(opens.SinceLastLook(), 1) << c.name;
    EXPECT_EQ(LSSharedFileListGetSeedValue(list()), seed + 1) << c.name;
    EXPECT_EQ(Names(list()), c.names) << c.name;
    EXPECT_EQ(opens.SinceLastLook(), 0) << c.name;
    // What was written is what another program reads.
    EXPECT_NE(kvttest::ReadFile(Bookmarks()).find(c.names.empty() ? "" : c.names.back()),
              std::string::npos);
  }
}

// An insertion into a store that keeps no order (a folder of login items) reads the store to make
// the change, then once more to learn the key the store gave the new entry, which the same read
// puts in the list's order and the list takes on: twice at most, and not again by the next call.
// (Fewer when the run is slow: a file seen unchanged a clock tick after its last write is not
// opened again.)
class LoginItems : public LeakFreeTest {};

TEST_F(LoginItems, AnInsertionReadsAStoreThatKeepsNoOrderTwice) {
  const std::string held = Env("XDG_CONFIG_HOME") + "/autostart/held.desktop";
  WriteAsAnotherProgram(held, "[Desktop Entry]\nType=Application\nName=Held\nExec=/usr/bin/true\n");
  CF<LSSharedFileListRef> login(
      LSSharedFileListCreate(nullptr, kLSSharedFileListSessionLoginItems, nullptr));
  Names(login.get());
  Names(login.get());
  Opens opens({held});
  Item item(kvttest::InsertURL(login.get(), "file:///usr/bin/env", CFSTR("Env")));
  ASSERT_TRUE(item);
  EXPECT_LE(opens.SinceLastLook(), 2);
  EXPECT_EQ(Names(login.get()), (std::vector<std::string>{"Held", "Env"}));
  EXPECT_EQ(opens.SinceLastLook(), 0);
  Item first(kvttest::InsertURL(login.get(), "file:///usr/bin/printf", CFSTR("First")));
  ASSERT_EQ(LSSharedFileListItemMove(login.get(), first.get(), kLSSharedFileListItemBeforeFirst),
            noErr);
  EXPECT_EQ(Names(login.get()), (std::vector<std::string>{"First", "Held", "Env"}));
}

// A change to the login items reads and writes only the file it is about (an insertion the new
// file, a removal its file, or the one file marked Hidden where a later folder holds its name),
// and the watch confirms what it wrote by the names it saw change: neither the change nor the
// next call lists the folder or opens another entry's file.
TEST_F(LoginItems, AChangeTouchesOnlyItsOwnFileAndIsNotReadAgain) {
  kvttest::TempDir system;
  kvttest::ScopedEnv dirs("XDG_CONFIG_DIRS", system.path().c_str());
  // The test build's fresh reader of what a change wrote reads every file: not here.
  kvttest::ScopedEnv unchecked("KVT_SKIP_FRESH_READ_CHECK", "1");
  const std::string own = Env("XDG_CONFIG_HOME") + "/autostart";
  const auto entry = [](const char* name) {
    return std::string("[Desktop Entry]\nType=Application\nName=") + name +
           "\nExec=/usr/bin/true\n";
  };
  WriteAsAnotherProgram(own + "/held.desktop", entry("Held"));
  WriteAsAnotherProgram(own + "/over.desktop", entry("Over"));
  WriteAsAnotherProgram(system.At("autostart/over.desktop"), entry("Below"));
  CF<LSSharedFileListRef> login(
      LSSharedFileListCreate(nullptr, kLSSharedFileListSessionLoginItems, nullptr));
  Names(login.get());
  Names(login.get());
  // The first write into the folder in a process looks there once for what writers killed part
  // way left behind.
  {
    Item first(kvttest::InsertURL(login.get(), "file:///usr/bin/printf", CFSTR("First")));
    ASSERT_EQ(LSSharedFileListItemRemove(login.get(), first.get()), noErr);
  }
  kvttest::FolderListings listings(own);
  Opens opens({own + "/held.desktop", own + "/over.desktop", own + "/env.desktop"});
  const auto looked = [&] { return listings.SinceLastLook() + opens.SinceLastLook(); };
  Item env(kvttest::InsertURL(login.get(), "file:///usr/bin/env", CFSTR("Env")));
  ASSERT_TRUE(env);
  EXPECT_EQ(looked(), 0) << "insertion";
  EXPECT_EQ(Names(login.get()), (std::vector<std::string>{"Held", "Over", "Env"}));
  EXPECT_EQ(looked(), 0) << "the call after the insertion";

  CF<CFArrayRef> snapshot(LSSharedFileListCopySnapshot(login.get(), nullptr));
  auto over = static_cast<LSSharedFileListItemRef>(
      const_cast<void*>(CFArrayGetValueAtIndex(snapshot.get(), 1)));
  ASSERT_EQ(LSSharedFileListItemRemove(login.get(), over), noErr);
  EXPECT_EQ(looked(), 0) << "removal of an entry that overrides a later one";
  EXPECT_EQ(Names(login.get()), (std::vector<std::string>{"Held", "Env"}));
  ASSERT_EQ(LSSharedFileListItemRemove(login.get(), env.get()), noErr);
  EXPECT_EQ(looked(), 0) << "removal";
  EXPECT_EQ(Names(login.get()), std::vector<std::string>{"Held"});
  EXPECT_EQ(looked(), 0) << "the call after the removals";
  // What another program reads: the overriding file kept and marked Hidden, the other gone.
  EXPECT_NE(kvttest::ReadFile(own + "/over.desktop").find("Hidden=true"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(own + "/env.desktop"));
}

// What another program does to the login items' folder just before a change made here or right
// after it is in the list the next call shows: the watch vouches for no name but those the change
// wrote or removed.
TEST_F(LoginItems, AnotherProgramsFilesAroundAChangeAreNeverLost) {
  struct Case {
    const char* name;
    const char* before;              // a shell command run just before the insertion, in the folder
    const char* after;               // and right after it
    std::vector<std::string> names;  // sorted
  };
  const std::vector<Case> cases = {
      // Under the name the insertion would give its file.
      {"adds an entry just before",
       "printf '%s' \"$entry\" > env.desktop",
       "",
       {"Env", "Held", "Other"}},
      {"adds an entry right after",
       "",
       "printf '%s' \"$entry\" > .o && mv .o other.desktop",
       {"Env", "Held", "Other"}},
      {"rewrites the new entry right after",
       "",
       "sed -i 's/^Name=.*/Name=Renamed/' env.desktop",
       {"Held", "Renamed"}},
      {"removes the new entry right after", "", "rm env.desktop", {"Held"}},
      {"switches another entry off right after",
       "",
       "printf 'Hidden=true\n' >> held.desktop",
       {"Env"}},
  };
  const std::string own = Env("XDG_CONFIG_HOME") + "/autostart";
  for (const Case& c : cases) {
    std::filesystem::remove_all(own);
    WriteAsAnotherProgram(own + "/held.desktop",
                          "[Desktop Entry]\nType=Application\nName=Held\nExec=/usr/bin/true\n");
    CF<LSSharedFileListRef> login(
        LSSharedFileListCreate(nullptr, kLSSharedFileListSessionLoginItems, nullptr));
    Names(login.get());
    Names(login.get());
    const std::string in =
        "cd " + kvttest::ShellQuoted(own) +
        " && entry='[Desktop Entry]\nType=Application\nName=Other\nExec=/usr/bin/true\n' && ";
    if (*c.before != '\0') AsAnotherProcess(in + c.before);
    Item env(kvttest::InsertURL(login.get(), "file:///usr/bin/env", CFSTR("Env")));
    ASSERT_TRUE(env) << c.name;
    if (*c.after != '\0') AsAnotherProcess(in + c.after);
    std::vector<std::string> names = Names(login.get());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.names) << c.name;
  }
}

// Another program's change, however it is written, is seen by the very next call: the kernel
// queued its event before the write returned, and the call reads the events first.
struct OtherWrite {
  const char* name;
  const char* command;  // @store@: the store's path
};

class AnotherProcess : public WatchedList, public ::testing::WithParamInterface<OtherWrite> {};

TEST_P(AnotherProcess, ChangeIsSeenByTheNextCall) {
  for (int round = 0; round < 20; ++round) {
    const std::string label = "Round" + std::to_string(round);
    ASSERT_EQ(Names(list()).size(), 1u);
    std::string command = "label=" + label + "; ";
    command += GetParam().command;
    const std::string quoted = kvttest::ShellQuoted(Bookmarks());
    for (size_t at; (at = command.find("@store@")) != std::string::npos;)
      command.replace(at, 7, quoted);
    AsAnotherProcess(command);
    EXPECT_EQ(Names(list()), std::vector<std::string>{label}) << "round " << round;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Writes, AnotherProcess,
    ::testing::Values(
        OtherWrite{
            "atomic_rename",
            "printf 'file:///tmp/a %s\\n' \"$label\" > @store@.new && mv @store@.new @store@"},
        OtherWrite{"in_place_rewrite", "printf 'file:///tmp/a %s\\n' \"$label\" > @store@"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Where the watch cannot vouch

enum class Untrusted { kNoInstance, kNoWatches, kEventsLost, kFolderReplaced, kStoreIsALink };

struct Fallback {
  const char* name;
  Untrusted how;
};

class WatchCannotVouch : public LeakFreeTest, public ::testing::WithParamInterface<Fallback> {};

// Each change is one the watch hears of not at all (no inotify, its events lost) or not in the
// store's own folder, written within one tick of the file's clock where it can be: the list is
// right after every one.
TEST_P(WatchCannotVouch, ListsStayRight) {
  const Untrusted how = GetParam().how;
  if (how == Untrusted::kNoInstance) kvtplatform::FailCall("inotify_init1");
  if (how == Untrusted::kNoWatches)
    kvtplatform::FailCall("inotify_add_watch", 0, kvtplatform::kUntilReset);
  kvttest::TempDir elsewhere;
  const std::string target = elsewhere.At("bookmarks");
  if (how == Untrusted::kStoreIsALink) {
    WriteAsAnotherProgram(target, "file:///tmp/a Aaa\n");
    std::filesystem::create_directories(std::filesystem::path(Bookmarks()).parent_path());
    std::filesystem::remove(Bookmarks());
    std::filesystem::create_symlink(target, Bookmarks());
  } else {
    WriteAsAnotherProgram(Bookmarks(), "file:///tmp/a Aaa\n");
  }
  CF<LSSharedFileListRef> list(
      LSSharedFileListCreate(nullptr, kLSSharedFileListFavoriteItems, nullptr));
  for (const char* label : {"Bbb", "Ccc", "Ddd"}) {
    ASSERT_EQ(Names(list.get()).size(), 1u);
    const std::string contents = std::string("file:///tmp/a ") + label + "\n";
    switch (how) {
      case Untrusted::kEventsLost:
        WriteAsAnotherProgram(Bookmarks(), contents);
        kvtplatform::LoseStoreWatchEvents();
        break;
      case Untrusted::kFolderReplaced: {
        const std::filesystem::path folder = std::filesystem::path(Bookmarks()).parent_path();
        std::filesystem::remove_all(folder);
        WriteAsAnotherProgram(Bookmarks(), contents);
        break;
      }
      case Untrusted::kStoreIsALink:
        // In place, in a folder of its own: nothing happens in the store's folder.
        AsAnotherProcess("printf '%s' " + kvttest::ShellQuoted(contents) + " > " +
                         kvttest::ShellQuoted(target));
        break;
      default:
        WriteAsAnotherProgram(Bookmarks(), contents);
        break;
    }
    EXPECT_EQ(Names(list.get()), std::vector<std::string>{label}) << GetParam().name;
  }
}

INSTANTIATE_TEST_SUITE_P(Watch, WatchCannotVouch,
                         ::testing::Values(Fallback{"no_inotify_instance", Untrusted::kNoInstance},
                                           Fallback{"no_inotify_watches", Untrusted::kNoWatches},
                                           Fallback{"events_lost", Untrusted::kEventsLost},
                                           Fallback{"folder_replaced", Untrusted::kFolderReplaced},
                                           Fallback{"store_kept_as_a_link",
                                                    Untrusted::kStoreIsALink}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
