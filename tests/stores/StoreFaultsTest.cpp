// Every store that can be written, under the faults a desktop throws at it: the writing process
// killed at any moment, eight processes writing at once, and a disk that fills up part way
// through a write. Afterwards each store still reads, and holds whole changes only. Each test
// prints its figure.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "stores/Stores.h"
#include "tests/stores/StoreTestSupport.h"
#include "tests/support/CaseName.h"

namespace {

using kvtplatform::Store;
using kvtplatform::StoredEntry;
using kvtstoretest::Append;
using kvtstoretest::Folder;
using kvtstoretest::ReadAll;
using kvtstoretest::Toggle;

// A store of each writable kind, kept in a folder.
struct StoreKind {
  const char* name;
  std::function<std::unique_ptr<Store>(const std::string& folder)> make;
};

using kvttest::operator<<;

const StoreKind kKinds[] = {
    {"bookmarks",
     [](const std::string& folder) {
       return kvtplatform::MakeBookmarksStore(folder + "/bookmarks");
     }},
    {"xbel",
     [](const std::string& folder) {
       return kvtplatform::MakeXbelStore(folder + "/recently-used.xbel", "faults-xbel",
                                         "application/octet-stream");
     }},
    {"autostart",
     [](const std::string& folder) {
       return kvtplatform::MakeAutostartStore(folder + "/autostart", "faults-autostart", false);
     }},
};

std::set<std::string> UrlsOf(const Store& store, bool* read) {
  std::vector<StoredEntry> entries;
  *read = !store.Read(&entries).failed();
  std::set<std::string> urls;
  for (const StoredEntry& entry : entries) urls.insert(entry.url);
  return urls;
}

std::string Url(const std::string& stem, int n) {
  return "file:///tmp/" + stem + "-" + std::to_string(n);
}

// Waits for a child and answers its exit status, or -1 when it did not exit.
int ExitOf(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class StoreFaults : public ::testing::TestWithParam<StoreKind> {
 protected:
  std::unique_ptr<Store> MakeStore() const { return GetParam().make(folder_.path()); }

  Folder folder_;
};

constexpr int kKills = 200;

TEST_P(StoreFaults, AWriterKilledAtAnyMomentLeavesTheOldEntriesOrTheNew) {
  auto store = MakeStore();
  for (int i = 0; i < 4; ++i) ASSERT_EQ(store->Apply(Append(Url("kept", i), "Kept")), noErr);
  bool readable = false;
  const std::set<std::string> before = UrlsOf(*store, &readable);
  std::set<std::string> after = before;
  after.insert(Url("toggled", 0));

  std::mt19937 random(20261224);  // the same moments on every run
  std::uniform_int_distribution<int> pause(0, 3000);
  int torn = 0, old = 0, changed = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(ready[0]);
      auto writer = MakeStore();
      char go = 'g';
      if (write(ready[1], &go, 1) != 1) _exit(2);
      for (;;) writer->Apply(Toggle(Url("toggled", 0), "Toggled"));
    }
    close(ready[1]);
    char go = 0;
    ASSERT_EQ(read(ready[0], &go, 1), 1);
    close(ready[0]);
    usleep(static_cast<useconds_t>(pause(random)));
    ::kill(child, SIGKILL);
    EXPECT_EQ(ExitOf(child), -1);

    const std::set<std::string> now = UrlsOf(*store, &readable);
    if (readable && now == before) {
      ++old;
    } else if (readable && now == after) {
      ++changed;
    } else {
      ++torn;
    }
  }
  EXPECT_EQ(torn, 0);
  std::printf("stores under SIGKILL: %s, %d kills, %d left the old entries, %d the new, %d torn\n",
              GetParam().name, kKills, old, changed, torn);
}

constexpr int kWriters = 8;
constexpr int kEntriesEach = 50;

TEST_P(StoreFaults, EightProcessesAddingAtOnceKeepEveryEntry) {
  std::vector<pid_t> children;
  for (int writer = 0; writer < kWriters; ++writer) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      auto store = MakeStore();
      int failed = 0;
      for (int i = 0; i < kEntriesEach; ++i) {
        if (store->Apply(Append(Url("writer" + std::to_string(writer), i))) != noErr) ++failed;
      }
      _exit(failed == 0 ? 0 : 1);
    }
    children.push_back(child);
  }
  for (pid_t child : children) EXPECT_EQ(ExitOf(child), 0);

  bool readable = false;
  const std::set<std::string> urls = UrlsOf(*MakeStore(), &readable);
  ASSERT_TRUE(readable);
  int kept = 0;
  for (int writer = 0; writer < kWriters; ++writer) {
    for (int i = 0; i < kEntriesEach; ++i) {
      kept += static_cast<int>(urls.count(Url("writer" + std::to_string(writer), i)));
    }
  }
  EXPECT_EQ(kept, kWriters * kEntriesEach);
  std::printf("stores under %d writers: %s, %d of %d entries kept\n", kWriters, GetParam().name,
              kept, kWriters * kEntriesEach);
}

// The file or folder of the store, as bytes, to compare before and after.
std::string Snapshot(const std::string& folder) {
  std::string all;
  for (const std::string& name : kvtstoretest::Names(folder)) {
    const std::string path = (std::filesystem::path(folder) / name).string();
    struct stat info;
    if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      all.append(name).append("/{").append(Snapshot(path)).append("}");
    } else if (name.find(".lock") == std::string::npos) {
      all.append(name).append("=").append(ReadAll(path)).append(";");
    }
  }
  return all;
}

// A change too big for the room left: a name of 256 KiB.
Store::Change TooBig() {
  return Append(Url("big", 0), std::string(size_t{256} * 1024, 'x').c_str());
}

// In a child whose files may grow to no more than a few bytes beyond what they are (the disk as
// good as full), the change fails with a status and the store is as it was.
TEST_P(StoreFaults, AWriteThatRunsOutOfRoomFailsAndLeavesTheStoreAsItWas) {
  auto store = MakeStore();
  for (int i = 0; i < 3; ++i) ASSERT_EQ(store->Apply(Append(Url("kept", i), "Kept")), noErr);
  const std::string before = Snapshot(folder_.path());

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
    rlimit limit{rlim_t{64} * 1024, rlim_t{64} * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    kvtstoretest::TakeLogged();  // the store's line about the failed write stays in the child
    _exit(MakeStore()->Apply(TooBig()) == noErr ? 1 : 0);
  }
  EXPECT_EQ(ExitOf(child), 0) << "the change succeeded although it could not be written";
  EXPECT_EQ(Snapshot(folder_.path()), before);
}

// A tmpfs mounted for the life of the object, where the machine lets this process mount one.
class SmallDisk {
 public:
  explicit SmallDisk(std::string path) : path_(std::move(path)) {
    mounted_ = mkdir(path_.c_str(), 0700) == 0 &&
               mount("tmpfs", path_.c_str(), "tmpfs", 0, "size=128k") == 0;
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  ~SmallDisk() {
    if (mounted_) umount(path_.c_str());
  }
  bool mounted() const { return mounted_; }

 private:
  std::string path_;
  bool mounted_ = false;
};

// The same on a real file system that fills up: a tmpfs of 128 KiB.
TEST_P(StoreFaults, AWriteToAFullDiskFailsAndLeavesTheStoreAsItWas) {
  const std::string disk = folder_.At("disk");
  SmallDisk small(disk);
  if (!small.mounted()) {
    GTEST_SKIP() << "this machine lets no tmpfs be mounted here; the test above injects the fault";
  }
  auto store = GetParam().make(disk);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(store->Apply(Append(Url("kept", i), "Kept")), noErr);
  const std::string before = Snapshot(disk);
  kvtstoretest::TakeLogged();
  EXPECT_NE(store->Apply(TooBig()), noErr);
  EXPECT_EQ(Snapshot(disk), before);
  const std::vector<std::string> logged = kvtstoretest::TakeLogged();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("No space left"), std::string::npos) << logged[0];
}

INSTANTIATE_TEST_SUITE_P(EveryWritableStore, StoreFaults, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
