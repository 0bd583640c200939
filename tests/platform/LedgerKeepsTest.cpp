// What the ledger keeps while the desktop does its ordinary things to the stores and their disks:
// a change that fails on a read-only or full disk, a ledger folder that is full, a bookmarked
// folder renamed in the file manager, a login item switched off and on again. An entry still in
// its store keeps its identifier, its properties and its place, as this process and another see it.
#include <gtest/gtest.h>

#include <CoreServices/CoreServices.h>
#include <KVTPlatformTesting.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "tests/platform/Support.h"
#include "tests/support/LeakFree.h"

namespace {

using kvttest::CF;
using kvttest::Env;
using kvttest::Show;
using kvttest::Shown;
using kvttest::Str;
using kvttest::Text;
using kvttest::WriteAsAnotherProgram;

using Item = CF<LSSharedFileListItemRef>;

const char kItemHidden[] = "com.apple.LSSharedFileList.ItemIsHidden";

std::string Bookmarks() {
  return Env("XDG_CONFIG_HOME") + "/gtk-3.0/bookmarks";
}

std::string Autostart() {
  return Env("XDG_CONFIG_HOME") + "/autostart";
}

std::string LedgerDir() {
  return Env("XDG_STATE_HOME") + "/kvt-lssharedfilelist";
}

LSSharedFileListItemRef At(LSSharedFileListRef list, CFIndex index) {
  CF<CFArrayRef> snapshot(LSSharedFileListCopySnapshot(list, nullptr));
  return static_cast<LSSharedFileListItemRef>(
      const_cast<void*>(CFArrayGetValueAtIndex(snapshot.get(), index)));
}

// The list types another process is asked about, by their number in this table.
CFStringRef TypeOf(int which) {
  return which == 0 ? kLSSharedFileListFavoriteItems : kLSSharedFileListSessionLoginItems;
}

// A process of its own that reads a list whenever asked: what another program using this
// library sees. Made before this process opens any list, so that it starts from nothing.
class OtherProcess {
 public:
  OtherProcess() {
    int ask[2];
    int tell[2];
    if (pipe(ask) != 0 || pipe(tell) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ask[1]);
      close(tell[0]);
      Serve(ask[0], tell[1]);
    }
    close(ask[0]);
    close(tell[1]);
    ask_ = ask[1];
    tell_ = fdopen(tell[0], "r");
  }
  OtherProcess(const OtherProcess&) = delete;
  OtherProcess& operator=(const OtherProcess&) = delete;
  ~OtherProcess() {
    if (ask_ >= 0) close(ask_);
    if (tell_ != nullptr) fclose(tell_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }

  // What it shows of the list (0: favorite items, 1: session login items).
  std::vector<Shown> Show(int which) {
    std::vector<Shown> shown;
    const char type = static_cast<char>(which);
    if (write(ask_, &type, 1) != 1) return shown;
    char line[8192];
    while (std::fgets(line, sizeof line, tell_) != nullptr && line[0] != '\n') {
      Shown entry;
      unsigned long id = 0;
      int hidden = 0;
      char url[8000];
      if (std::sscanf(line, "%lu %d %7999s", &id, &hidden, url) != 3) continue;
      entry.id = static_cast<UInt32>(id);
      entry.hidden = hidden != 0;
      entry.url = url;
      shown.push_back(entry);
    }
    return shown;
  }

 private:
  [[noreturn]] static void Serve(int ask, int tell) {
    FILE* out = fdopen(tell, "w");
    char type = 0;
    while (read(ask, &type, 1) == 1) {
      CF<LSSharedFileListRef> list(LSSharedFileListCreate(nullptr, TypeOf(type), nullptr));
      for (const Shown& entry : kvttest::Show(list.get()))
        std::fprintf(out, "%lu %d %s\n", static_cast<unsigned long>(entry.id), entry.hidden ? 1 : 0,
                     entry.url.c_str());
      std::fprintf(out, "\n");
      std::fflush(out);
    }
    _exit(0);
  }

  pid_t pid_ = -1;
  int ask_ = -1;
  FILE* tell_ = nullptr;
};

// Runs `body` in a child process with a mount namespace of its own, where small file systems may
// be mounted over the test home's folders; skips the test where none can be made (a container
// that allows no namespace). The child's failures fail the test.
constexpr int kNoNamespace = 77;

int InPrivateMounts(const std::function<void()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWNS) != 0) {
      // Without the right to, a user namespace of its own gives it.
      if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) _exit(kNoNamespace);
      std::ofstream("/proc/self/setgroups") << "deny";
      std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
      std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
    }
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(kNoNamespace);
    body();
    std::fflush(stdout);
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

#define RUN_IN_PRIVATE_MOUNTS(...)                                                          \
  do {                                                                                      \
    const int ran = InPrivateMounts(__VA_ARGS__);                                           \
    if (ran == kNoNamespace)                                                                \
      GTEST_SKIP() << "no private mount namespace can be made here (unshare: not allowed)"; \
    EXPECT_EQ(ran, 0) << "the child process failed (its failures are above)";               \
  } while (false)

// What the last call that failed says of errno.
std::string Why() {
  return std::generic_category().message(errno);
}

// A tmpfs of `bytes` over the folder (made first), where nothing else is.
bool MountSmallDisk(const std::string& dir, long bytes) {
  std::filesystem::create_directories(dir);
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
  if (mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0) return true;
  ADD_FAILURE() << "cannot mount a tmpfs on " << dir << ": " << Why();
  return false;
}

// Fills the disk the folder is on until not a byte more can be written.
void FillDisk(const std::string& dir) {
  const std::string path = dir + "/.filler";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  ASSERT_GE(fd, 0) << Why();
  const std::string block(4096, 'x');
  while (write(fd, block.data(), block.size()) > 0) {
  }
  while (write(fd, "x", 1) > 0) {
  }
  close(fd);
}

void Unfill(const std::string& dir) {
  std::filesystem::remove(dir + "/.filler");
}

// The folder as a read-only mount of itself; false when it cannot be made so.
void MakeReadOnly(const std::string& dir) {
  ASSERT_EQ(mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr), 0) << Why();
  ASSERT_EQ(mount(nullptr, dir.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr), 0)
      << Why();
}

void MakeWritable(const std::string& dir) {
  ASSERT_EQ(umount(dir.c_str()), 0) << Why();
}

// ---- A removal that fails

enum class Disk { kReadOnly, kFull };
enum class Removal { kOne, kAll };

struct FailedRemoval {
  const char* name;
  int which;  // the list, as TypeOf numbers it
  Disk disk;
  Removal removal;
};

// Three entries, the middle one hidden. The login items are placed by the ledger: their store
// reads them in the order of their file names (env, false, true).
std::vector<Shown> ThreeEntries(LSSharedFileListRef list, int which) {
  const std::vector<std::string> urls =
      which == 0 ? std::vector<std::string>{"file:///tmp/a", "file:///tmp/b", "file:///tmp/c"}
                 : std::vector<std::string>{"file:///usr/bin/true", "file:///usr/bin/env",
                                            "file:///usr/bin/false"};
  for (const std::string& url : urls) EXPECT_TRUE(Item(kvttest::InsertURL(list, url)));
  EXPECT_EQ(LSSharedFileListItemSetProperty(At(list, 1), Str(kItemHidden), kCFBooleanTrue), noErr);
  return Show(list);
}

class RemovalThatFails : public kvttest::LeakFreeTest,
                         public ::testing::WithParamInterface<FailedRemoval> {};

TEST_P(RemovalThatFails, LeavesEveryEntryStillInTheStoreAsItWas) {
  const FailedRemoval& c = GetParam();
  const std::string folder =
      c.which == 0 ? std::filesystem::path(Bookmarks()).parent_path().string() : Autostart();
  RUN_IN_PRIVATE_MOUNTS([&] {
    if (c.disk == Disk::kFull && !MountSmallDisk(folder, 64L * 1024)) return;
    std::filesystem::create_directories(folder);
    OtherProcess other;
    CF<LSSharedFileListRef> list(LSSharedFileListCreate(nullptr, TypeOf(c.which), nullptr));
    const std::vector<Shown> before = ThreeEntries(list.get(), c.which);
    ASSERT_EQ(before.size(), 3u);
    ASSERT_TRUE(before[1].hidden);
    ASSERT_EQ(other.Show(c.which), before);
    if (c.disk == Disk::kFull)
      FillDisk(folder);
    else
      MakeReadOnly(folder);
    const OSStatus status = c.removal == Removal::kOne
                                ? LSSharedFileListItemRemove(list.get(), At(list.get(), 1))
                                : LSSharedFileListRemoveAllItems(list.get());
    EXPECT_EQ(status, -36);
    EXPECT_EQ(Show(list.get()), before);
    EXPECT_EQ(other.Show(c.which), before);
    if (!::testing::Test::HasFailure())
      std::printf("ledger after a failed removal (%s): -36, 3 of 3 entries kept as they were\n",
                  c.name);
    // Once it can be written, the removal is made, and the other process sees it.
    if (c.disk == Disk::kFull)
      Unfill(folder);
    else
      MakeWritable(folder);
    EXPECT_EQ(Show(list.get()), before);
    EXPECT_EQ(LSSharedFileListItemRemove(list.get(), At(list.get(), 1)), noErr);
    const std::vector<Shown> left = {before[0], before[2]};
    EXPECT_EQ(Show(list.get()), left);
    EXPECT_EQ(other.Show(c.which), left);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Disks, RemovalThatFails,
    ::testing::Values(
        FailedRemoval{"bookmark_read_only_remove", 0, Disk::kReadOnly, Removal::kOne},
        FailedRemoval{"bookmark_read_only_remove_all", 0, Disk::kReadOnly, Removal::kAll},
        FailedRemoval{"bookmark_full_remove", 0, Disk::kFull, Removal::kOne},
        FailedRemoval{"login_item_read_only_remove", 1, Disk::kReadOnly, Removal::kOne},
        FailedRemoval{"login_item_read_only_remove_all", 1, Disk::kReadOnly, Removal::kAll}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The ledger's folder on a full disk

class LedgerOnAFullDisk : public kvttest::LeakFreeTest {};

TEST_F(LedgerOnAFullDisk, RefusesWhatItCannotRecordAndKeepsWhatItKnows) {
  RUN_IN_PRIVATE_MOUNTS([&] {
    if (!MountSmallDisk(LedgerDir(), 32L * 1024)) return;
    OtherProcess other;
    CF<LSSharedFileListRef> list(
        LSSharedFileListCreate(nullptr, kLSSharedFileListFavoriteItems, nullptr));
    for (const char* url : {"file:///tmp/a", "file:///tmp/b"})
      ASSERT_TRUE(Item(kvttest::InsertURL(list.get(), url)));
    ASSERT_EQ(LSSharedFileListItemSetProperty(At(list.get(), 0), Str(kItemHidden), kCFBooleanTrue),
              noErr);
    const std::vector<Shown> known = Show(list.get());
    FillDisk(LedgerDir());
    kvtplatform::ClearLoggedLines();
    // Each insertion is either refused before its store is written, or made with an identifier
    // every process gives its entry.
    int refused = 0;
    for (int i = 0; i < 200; ++i) {
      const std::string url = "file:///tmp/new-" + std::to_string(i);
      if (Item(kvttest::InsertURL(list.get(), url))) continue;
      ++refused;
      EXPECT_EQ(kvttest::ReadFile(Bookmarks()).find(url + "\n"), std::string::npos) << url;
    }
    EXPECT_GE(refused, 1);
    std::printf(
        "ledger on a full disk: %d of 200 insertions refused before their store was written, %d "
        "made, each with the identifier another process gives it\n",
        refused, 200 - refused);
    bool logged = false;
    for (const std::string& line : kvtplatform::LoggedLines())
      logged = logged || (line.find(LedgerDir()) != std::string::npos &&
                          line.find("(status -36)") != std::string::npos);
    EXPECT_TRUE(logged) << "no line says the ledger could not be written";
    std::vector<Shown> now = Show(list.get());
    ASSERT_GE(now.size(), 2u);
    EXPECT_EQ(now[0], known[0]);
    EXPECT_EQ(now[1], known[1]);
    EXPECT_EQ(other.Show(0), now);
    // An entry another program adds meanwhile has an identifier no ledger gives, the same in both.
    const std::string added = "file:///tmp/" + std::string(300, 'o');
    WriteAsAnotherProgram(Bookmarks(), kvttest::ReadFile(Bookmarks()) + added + "\n");
    now = Show(list.get());
    EXPECT_EQ(other.Show(0), now);
    for (const Shown& entry : now) {
      if (entry.url == added) {
        EXPECT_GE(entry.id, 0x80000000u);
      } else {
        EXPECT_LT(entry.id, 0x80000000u) << entry;
      }
    }
    EXPECT_EQ(now[0], known[0]);
    EXPECT_EQ(now[1], known[1]);
    // Once the disk has room it gets one of the ledger's, which both see.
    Unfill(LedgerDir());
    const std::vector<Shown> later = Show(list.get());
    EXPECT_EQ(other.Show(0), later);
    ASSERT_EQ(later.size(), now.size());
    for (size_t i = 0; i < later.size(); ++i) {
      EXPECT_LT(later[i].id, 0x80000000u) << later[i];
      if (later[i].url != added) {
        EXPECT_EQ(later[i], now[i]);
      }
    }
  });
}

// ---- A bookmarked folder renamed in the file manager, which rewrites its line to the new path

struct Renamed {
  const char* name;
  const char* labelBefore;  // null: the line has none
  const char* labelAfter;
  bool keeps;  // the entry keeps its identifier and properties
};

class RenamedFolder : public kvttest::LeakFreeTest,
                      public ::testing::WithParamInterface<Renamed> {};

std::string Line(const std::string& uri, const char* label) {
  return uri + (label != nullptr ? std::string(" ") + label : "") + "\n";
}

TEST_P(RenamedFolder, KeepsItsEntryWhenItsLabelStaysOrGoes) {
  const Renamed& c = GetParam();
  const std::string home = Env("HOME");
  for (const char* dir : {"/first", "/Old Folder", "/last"})
    std::filesystem::create_directories(home + dir);
  const std::string first = "file://" + home + "/first";
  const std::string last = "file://" + home + "/last";
  OtherProcess other;
  WriteAsAnotherProgram(Bookmarks(), Line(first, nullptr) +
                                         Line("file://" + home + "/Old%20Folder", c.labelBefore) +
                                         Line(last, nullptr));
  CF<LSSharedFileListRef> list(
      LSSharedFileListCreate(nullptr, kLSSharedFileListFavoriteItems, nullptr));
  ASSERT_EQ(LSSharedFileListItemSetProperty(At(list.get(), 1), Str(kItemHidden), kCFBooleanTrue),
            noErr);
  const std::vector<Shown> before = Show(list.get());
  ASSERT_EQ(before.size(), 3u);

  std::filesystem::rename(home + "/Old Folder", home + "/New Folder");
  WriteAsAnotherProgram(Bookmarks(), Line(first, nullptr) +
                                         Line("file://" + home + "/New%20Folder", c.labelAfter) +
                                         Line(last, nullptr));
  const std::vector<Shown> now = Show(list.get());
  ASSERT_EQ(now.size(), 3u);
  EXPECT_EQ(now[0], before[0]);
  EXPECT_EQ(now[2], before[2]);
  EXPECT_EQ(now[1].url, "file://" + home + "/New%20Folder/");
  if (c.keeps) {
    EXPECT_EQ(now[1].id, before[1].id);
    EXPECT_TRUE(now[1].hidden);
  } else {
    EXPECT_NE(now[1].id, before[1].id);
    EXPECT_FALSE(now[1].hidden);
  }
  EXPECT_EQ(other.Show(0), now);
}

INSTANTIATE_TEST_SUITE_P(Labels, RenamedFolder,
                         ::testing::Values(Renamed{"unlabelled", nullptr, nullptr, true},
                                           Renamed{"label_kept", "Work", "Work", true},
                                           Renamed{"label_dropped", "Work", nullptr, true},
                                           Renamed{"another_label", "Work", "Play", false},
                                           Renamed{"labelled_anew", nullptr, "Play", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- A login item another program switches off and on again

struct SwitchedOff {
  const char* name;
  const char* line;  // what that program writes into the entry's group
};

class LoginItemSwitchedOff : public kvttest::LeakFreeTest,
                             public ::testing::WithParamInterface<SwitchedOff> {};

std::string DesktopEntry(const char* name, const char* program, const char* extra = "") {
  return std::string("[Desktop Entry]\nType=Application\nName=") + name + "\nExec=" + program +
         "\n" + extra;
}

TEST_P(LoginItemSwitchedOff, KeepsItsRecordAndPlaceWhileItsFileIsThere) {
  const std::string bbb = Autostart() + "/Bbb.desktop";
  WriteAsAnotherProgram(Autostart() + "/Aaa.desktop", DesktopEntry("Aaa", "/usr/bin/true"));
  WriteAsAnotherProgram(bbb, DesktopEntry("Bbb", "/usr/bin/env"));
  WriteAsAnotherProgram(Autostart() + "/Ccc.desktop", DesktopEntry("Ccc", "/usr/bin/false"));
  OtherProcess other;
  CF<LSSharedFileListRef> list(
      LSSharedFileListCreate(nullptr, kLSSharedFileListSessionLoginItems, nullptr));
  auto moveFirst = [&](const char* url) {
    CF<CFURLRef> location(CFURLCreateWithString(nullptr, Str(url), nullptr));
    EXPECT_TRUE(
        Item(LSSharedFileListInsertItemURL(list.get(), kLSSharedFileListItemBeforeFirst, nullptr,
                                           nullptr, location.get(), nullptr, nullptr)));
  };
  moveFirst("file:///usr/bin/env");
  ASSERT_EQ(LSSharedFileListItemSetProperty(At(list.get(), 0), Str(kItemHidden), kCFBooleanTrue),
            noErr);
  const std::vector<Shown> before = Show(list.get());  // Bbb, Aaa, Ccc
  ASSERT_EQ(before.size(), 3u);
  ASSERT_EQ(before[0].url, "file:///usr/bin/env");

  WriteAsAnotherProgram(bbb, DesktopEntry("Bbb", "/usr/bin/env", GetParam().line));
  const std::vector<Shown> off = {before[1], before[2]};
  EXPECT_EQ(Show(list.get()), off);
  // A change made meanwhile keeps its place too.
  moveFirst("file:///usr/bin/false");
  WriteAsAnotherProgram(bbb, DesktopEntry("Bbb", "/usr/bin/env"));
  const std::vector<Shown> on = {before[0], before[2], before[1]};
  EXPECT_EQ(Show(list.get()), on);
  EXPECT_EQ(other.Show(1), on);

  // Once its file is gone, so is its record.
  std::filesystem::remove(bbb);
  const std::vector<Shown> gone = {before[2], before[1]};
  EXPECT_EQ(Show(list.get()), gone);
  WriteAsAnotherProgram(bbb, DesktopEntry("Bbb", "/usr/bin/env"));
  const std::vector<Shown> again = Show(list.get());
  ASSERT_EQ(again.size(), 3u);
  for (const Shown& entry : again) {
    if (entry.url != "file:///usr/bin/env") continue;
    EXPECT_NE(entry.id, before[0].id);
    EXPECT_FALSE(entry.hidden);
  }
}

INSTANTIATE_TEST_SUITE_P(Switches, LoginItemSwitchedOff,
                         ::testing::Values(SwitchedOff{"gnome_autostart_disabled",
                                                       "X-GNOME-Autostart-enabled=false\n"},
                                           SwitchedOff{"hidden", "Hidden=true\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
