// What a write flushes, and when: a file that replaces one holding something is flushed before it
// is renamed into place and its folder after, as GLib's g_file_set_contents flushes; a new file,
// or one over an empty file, is not flushed at all, as GLib does not. This program's own fsync and
// rename calls stand in front of the C library's and note each call, in its order, for the tests;
// they are a program of their own so that no other test runs through them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <mutex>
#include <string>
#include <vector>

#include "stores/Ledger.h"
#include "stores/StoreFiles.h"
#include "stores/Stores.h"
#include "tests/platform/Support.h"
#include "tests/stores/StoreTestSupport.h"

namespace {

std::mutex& CallsMutex() {
  static std::mutex mutex;
  return mutex;
}

// "fsync folder PATH", "fsync file NAME" (a temporary file by what it is named after), "rename".
std::vector<std::string>& Calls() {
  static std::vector<std::string> calls;
  return calls;
}

void Note(const std::string& call) {
  std::lock_guard<std::mutex> lock(CallsMutex());
  Calls().push_back(call);
}

std::vector<std::string> TakeCalls() {
  std::lock_guard<std::mutex> lock(CallsMutex());
  std::vector<std::string> calls;
  calls.swap(Calls());
  return calls;
}

std::string Flushed(int fd) {
  char path[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  ssize_t length = readlink(link.c_str(), path, sizeof path - 1);
  std::string name = length > 0 ? std::string(path, static_cast<size_t>(length)) : "?";
  struct stat info;
  if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) return "fsync folder " + name;
  name = kvtplatform::NameOf(name);
  const size_t mark = name.find(".kvt-lssharedfilelist-write.");
  if (name[0] == '.' && mark != std::string::npos) name = name.substr(1, mark - 1);
  return "fsync file " + name;
}

}  // namespace

extern "C" int fsync(int fd) {
  Note(Flushed(fd));
  return static_cast<int>(syscall(SYS_fsync, fd));
}

extern "C" int rename(const char* from, const char* to) noexcept {
  Note("rename");
  return static_cast<int>(syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, 0));
}

extern "C" int renameat2(int fromDir, const char* from, int toDir, const char* to,
                         unsigned int flags) noexcept {
  Note("rename");
  return static_cast<int>(syscall(SYS_renameat2, fromDir, from, toDir, to, flags));
}

namespace {

using kvtstoretest::Folder;

// A write of each kind over what the file held before it ("" with `exists` false: no file).
struct Case {
  const char* name;
  bool exists;
  const char* before;
  bool readFrom;  // WriteFileReadFrom, else WriteFileAtomically
  bool flushed;
};

std::ostream& operator<<(std::ostream& out, const Case& c) {
  return out << c.name;
}

class Flushes : public ::testing::TestWithParam<Case> {};

TEST_P(Flushes, AsGLibFlushes) {
  const Case& c = GetParam();
  Folder folder;
  const std::string path = folder.At("store");
  if (c.exists) kvtstoretest::WriteAll(path, c.before);
  kvtplatform::FileState read;
  std::string why;
  ASSERT_TRUE(kvtplatform::StateOfFileAt(path, &read, &why)) << why;
  TakeCalls();
  const bool written = c.readFrom
                           ? kvtplatform::WriteFileReadFrom(path, "new\n", 0600, read, &why) ==
                                 kvtplatform::WriteResult::kWritten
                           : kvtplatform::WriteFileAtomically(path, "new\n", 0600, &why);
  ASSERT_TRUE(written) << why;
  const std::vector<std::string> calls = TakeCalls();
  EXPECT_EQ(kvtstoretest::ReadAll(path), "new\n");
  const std::vector<std::string> flushed = {"fsync file store", "rename",
                                            "fsync folder " + folder.path()};
  const std::vector<std::string> unflushed = {"rename"};
  EXPECT_EQ(calls, c.flushed ? flushed : unflushed);
}

const Case kCases[] = {
    {"new_file", false, "", false, false},
    {"new_file_read_from", false, "", true, false},
    {"over_an_empty_file", true, "", false, false},
    {"over_an_empty_file_read_from", true, "", true, false},
    {"over_a_file", true, "old\n", false, true},
    {"over_a_file_read_from", true, "old\n", true, true},
};

INSTANTIATE_TEST_SUITE_P(Writes, Flushes, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Through a link, what is flushed is the file the link ends at, and that file's folder.
TEST(FlushesThroughALink, TheTargetsFolder) {
  Folder folder;
  Folder elsewhere;
  kvtstoretest::WriteAll(elsewhere.At("bookmarks"), "file:///tmp/a A\n");
  ASSERT_EQ(symlink(elsewhere.At("bookmarks").c_str(), folder.At("bookmarks").c_str()), 0);
  auto store = kvtplatform::MakeBookmarksStore(folder.At("bookmarks"));
  TakeCalls();
  ASSERT_EQ(store->Apply(kvtstoretest::Append("file:///tmp/b", "B")), noErr);
  const std::vector<std::string> calls = TakeCalls();
  const std::vector<std::string> expected = {"fsync file bookmarks", "rename",
                                             "fsync folder " + elsewhere.path()};
  EXPECT_EQ(calls, expected);
  EXPECT_EQ(kvtstoretest::ReadAll(elsewhere.At("bookmarks")), "file:///tmp/a A\nfile:///tmp/b B\n");
}

// A new autostart entry is a new file: written unflushed, as GLib writes it.
TEST(FlushesAutostart, NotANewEntry) {
  Folder folder;
  auto store = kvtplatform::MakeAutostartStore(folder.path(), "flush-autostart", false);
  TakeCalls();
  ASSERT_EQ(store->Apply(kvtstoretest::Append("file:///usr/bin/env", "Env")), noErr);
  const std::vector<std::string> calls = TakeCalls();
  const std::vector<std::string> expected = {"rename"};
  EXPECT_EQ(calls, expected);
}

// The ledger's reservation of identifiers is flushed, folder and all, even when its file is new:
// no identifier of the block may be handed out before the block is on disk.
TEST(FlushesTheLedger, ItsReservationEvenWhenNew) {
  Folder state;
  kvttest::ScopedEnv home("XDG_STATE_HOME", state.path().c_str());
  kvtplatform::Ledger ledger("FlushedList");
  std::string why;
  ASSERT_TRUE(ledger.Load(true, &why)) << why;
  TakeCalls();
  ledger.Assign("file:///tmp/a");
  ASSERT_TRUE(ledger.Save(&why)) << why;
  const std::vector<std::string> calls = TakeCalls();
  const std::vector<std::string> reserved = {"fsync file FlushedList.state", "rename",
                                             "fsync folder " + kvtplatform::Ledger::Folder()};
  ASSERT_GE(calls.size(), reserved.size());
  EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 3), reserved);
}

}  // namespace
