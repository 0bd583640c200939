// The temporary files of writers killed part way: the next writer of the folder removes those,
// and nothing else there: not another program's files however they are named, not a temporary
// file whose writer is still at work. Each store that writes files, and a file written on its own
// as the lists' ledger is. The killing test prints its figure.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "stores/StoreFiles.h"
#include "stores/StoreWatch.h"
#include "stores/Stores.h"
#include "tests/platform/Support.h"
#include "tests/stores/StoreTestSupport.h"

namespace {

using kvtplatform::Store;
using kvtplatform::StoredEntry;
using kvtstoretest::Folder;

// A writer of each kind: the folder its temporary files are made in, under the test's folder, and
// one change of what it writes.
struct WriterKind {
  const char* name;
  const char* dir;     // under the test's folder
  const char* target;  // the file the temporary files are named after
  std::function<bool(const std::string& folder, int n)> write;
};

std::ostream& operator<<(std::ostream& out, const WriterKind& kind) {
  return out << kind.name;
}

// Adds the entry when it is missing and removes it when it is there (which may write nothing: an
// autostart entry is removed with its file).
bool Toggle(Store& store, int n) {
  return store.Apply(kvtstoretest::Toggle("file:///tmp/toggled-" + std::to_string(n))) == noErr;
}

const WriterKind kKinds[] = {
    {"bookmarks", "", "bookmarks",
     [](const std::string& folder, int n) {
       return Toggle(*kvtplatform::MakeBookmarksStore(folder + "/bookmarks"), n);
     }},
    {"xbel", "", "recently-used.xbel",
     [](const std::string& folder, int n) {
       return Toggle(*kvtplatform::MakeXbelStore(folder + "/recently-used.xbel", "leftovers-xbel",
                                                 "application/octet-stream"),
                     n);
     }},
    {"autostart", "/autostart", "toggled-0.desktop",
     [](const std::string& folder, int n) {
       return Toggle(
           *kvtplatform::MakeAutostartStore(folder + "/autostart", "leftovers-autostart", false),
           n);
     }},
    {"ledger", "", "FavoriteItems.state",
     [](const std::string& folder, int n) {
       std::string why;
       return kvtplatform::WriteFileAtomically(
           folder + "/FavoriteItems.state",
           "kvt-lssharedfilelist list 1\nreserved " + std::to_string(n) + "\nend\n", 0600, &why,
           kvtplatform::Flush::kAlways);
     }},
};

std::vector<std::string> OwnTemporaries(const std::string& dir) {
  std::vector<std::string> found;
  for (const std::string& name : kvtstoretest::Names(dir))
    if (kvtplatform::IsOwnTemporary(name)) found.push_back(name);
  return found;
}

bool Exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// Longer than a temporary file must be left alone before it counts as a leftover.
void LetThemAge() {
  usleep(1200 * 1000);
}

class Leftovers : public ::testing::TestWithParam<WriterKind> {
 protected:
  std::string Dir() const { return folder_.path() + GetParam().dir; }
  std::string Temporary(const std::string& tail) const {
    return Dir() + "/." + GetParam().target + ".kvt-lssharedfilelist-write." + tail;
  }

  Folder folder_;
};

TEST_P(Leftovers, TheNextWriterRemovesOursThatNobodyHoldsAndNothingElse) {
  ASSERT_TRUE(GetParam().write(folder_.path(), 0));
  const std::string dir = Dir();
  const std::string left = Temporary("Left01");
  const std::string leftOfAnother = dir + "/.other.kvt-lssharedfilelist-write.Left02";
  const std::string held = Temporary("Held01");
  const std::string young = Temporary("Young1");
  // Another program's, named as GLib and other editors name theirs, and ours in all but the
  // random tail, or no regular file.
  const std::vector<std::string> foreign = {
      dir + "/." + GetParam().target + ".Q1W2E3",
      dir + "/" + GetParam().target + ".Q1W2E3",
      dir + "/" + GetParam().target + ".kvt-lssharedfilelist-write.Q1W2E3",
      Temporary("short"),
      Temporary("Bad-01"),
      dir + "/.kvt-lssharedfilelist-write.Q1W2E3",
  };
  const std::string link = Temporary("Link01");
  for (const std::string& path : foreign) kvtstoretest::WriteAll(path, "another program's");
  for (const std::string& path : {left, leftOfAnother, held})
    kvtstoretest::WriteAll(path, "half a store");
  ASSERT_EQ(symlink(left.c_str(), link.c_str()), 0);
  int holding = open(held.c_str(), O_RDONLY | O_CLOEXEC);  // a writer of ours still at work
  ASSERT_GE(holding, 0);
  ASSERT_EQ(flock(holding, LOCK_EX), 0);
  LetThemAge();
  kvtstoretest::WriteAll(young, "just made");

  ASSERT_TRUE(GetParam().write(folder_.path(), 1));
  EXPECT_FALSE(Exists(left));
  EXPECT_FALSE(Exists(leftOfAnother));
  EXPECT_TRUE(Exists(held));
  EXPECT_TRUE(Exists(young));
  EXPECT_TRUE(Exists(link));
  for (const std::string& path : foreign) {
    EXPECT_TRUE(Exists(path)) << path;
    EXPECT_EQ(kvtstoretest::ReadAll(path), "another program's") << path;
  }
  close(holding);
}

// Where the stores' watch watches the folder, a writer looks for leftovers only until a look left
// none, and again once the watch saw one appear: one there before the watch began, one made while
// it watches, and one too young at the first look after it appeared all go; a write with none
// seen lists nothing (but the autostart folder, which its store reads). Each write adds an entry.
TEST_P(Leftovers, WhereTheFolderIsWatchedOnesSeenToAppearAreLookedForAndOnlyThose) {
  ASSERT_TRUE(GetParam().write(folder_.path(), 2));
  const std::string before = Temporary("Befor1");
  kvtstoretest::WriteAll(before, "half a store");
  LetThemAge();
  kvtplatform::OpenStoreWatch({});
  kvtplatform::WatchFile({Dir(), ""});
  ASSERT_TRUE(GetParam().write(folder_.path(), 3));
  EXPECT_FALSE(Exists(before)) << "left before the watch began";

  kvttest::FolderListings listings(Dir());
  const bool listsItsFolder = std::string(GetParam().name) == "autostart";
  ASSERT_TRUE(GetParam().write(folder_.path(), 4));
  if (!listsItsFolder) {
    EXPECT_EQ(listings.SinceLastLook(), 0) << "no leftover seen";
  }

  const std::string made = Temporary("Made01");
  kvtstoretest::WriteAll(made, "half a store");
  LetThemAge();
  const std::string young = Temporary("Young1");
  kvtstoretest::WriteAll(young, "just made");
  ASSERT_TRUE(GetParam().write(folder_.path(), 5));
  EXPECT_FALSE(Exists(made)) << "made while watched";
  EXPECT_TRUE(Exists(young));
  LetThemAge();
  ASSERT_TRUE(GetParam().write(folder_.path(), 6));
  EXPECT_FALSE(Exists(young)) << "too young at the last look";
  listings.SinceLastLook();
  ASSERT_TRUE(GetParam().write(folder_.path(), 7));
  if (!listsItsFolder) {
    EXPECT_EQ(listings.SinceLastLook(), 0) << "none left";
  }
}

constexpr int kKills = 200;

TEST_P(Leftovers, WritersKilledMidWriteLeaveNothingAfterTheNextWrite) {
  ASSERT_TRUE(GetParam().write(folder_.path(), 0));
  std::mt19937 random(20261225);  // the same moments on every run
  std::uniform_int_distribution<int> pause(0, 3000);
  for (int kill = 0; kill < kKills; ++kill) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(ready[0]);
      char go = 'g';
      if (write(ready[1], &go, 1) != 1) _exit(2);
      for (int n = 1;; ++n) GetParam().write(folder_.path(), n % 2);
    }
    close(ready[1]);
    char go = 0;
    ASSERT_EQ(read(ready[0], &go, 1), 1);
    close(ready[0]);
    usleep(static_cast<useconds_t>(pause(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
  }
  const size_t left = OwnTemporaries(Dir()).size();
  LetThemAge();
  ASSERT_TRUE(GetParam().write(folder_.path(), 10));  // an entry of its own: a file written
  EXPECT_EQ(OwnTemporaries(Dir()), std::vector<std::string>());
  std::printf(
      "leftovers of killed writers: %s, %d kills, %zu temporary files left, %zu after the "
      "next write\n",
      GetParam().name, kKills, left, OwnTemporaries(Dir()).size());
}

INSTANTIATE_TEST_SUITE_P(EveryWriter, Leftovers, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
