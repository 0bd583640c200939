// What a store's file may turn out to be besides a file: each kind is refused by a read at once and
// left as it is by a write, and a file is read up to the size limit and no further. A write under
// a file size limit it would pass fails before it starts, and stops no process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <system_error>

#include "stores/StoreFiles.h"
#include "tests/stores/StoreTestSupport.h"
#include "tests/support/NotFiles.h"

namespace {

using kvtplatform::ReadResult;
using kvtstoretest::Folder;

struct FileKind {
  const char* name;
  std::function<bool(const std::string& path, const Folder& folder)> make;
  const char* said;  // in the reason a read gives
  // A regular file, too large to read: a store refuses a change it cannot read, but a file of
  // its own may be replaced.
  bool regular = false;
};

std::ostream& operator<<(std::ostream& out, const FileKind& kind) {
  return out << kind.name;
}

bool MakeSized(const std::string& path, long long size) {
  kvtstoretest::WriteAll(path, "file:///tmp/a A\n");
  return truncate(path.c_str(), size) == 0;
}

const FileKind kKinds[] = {
    {"fifo", [](const std::string& path, const Folder&) { return mkfifo(path.c_str(), 0600) == 0; },
     "a FIFO"},
    {"link_to_a_fifo",
     [](const std::string& path, const Folder& folder) {
       return mkfifo(folder.At("fifo").c_str(), 0600) == 0 &&
              symlink(folder.At("fifo").c_str(), path.c_str()) == 0;
     },
     "a FIFO"},
    {"link_to_dev_zero",
     [](const std::string& path, const Folder& folder) {
       return kvttest::LinkToZeros(path, folder.At("zero"));
     },
     "a device"},
    {"socket", [](const std::string& path, const Folder&) { return kvttest::MakeSocket(path); },
     "a socket"},
    {"folder",
     [](const std::string& path, const Folder&) { return mkdir(path.c_str(), 0700) == 0; },
     "a folder"},
    {"one_byte_too_large",
     [](const std::string& path, const Folder&) {
       return MakeSized(path, kvtplatform::kMostStoreBytes + 1);
     },
     "more than 64 MiB", true},
};

// What is at a path, its links not followed, to compare before and after.
std::string Shape(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return "none";
  return std::to_string(info.st_mode) + " " + std::to_string(info.st_ino) + " " +
         std::to_string(info.st_size) + " " + std::to_string(info.st_mtim.tv_nsec);
}

class NoStoreFile : public ::testing::TestWithParam<FileKind> {
 protected:
  Folder folder_;
};

TEST_P(NoStoreFile, IsRefusedByAReadAtOnceAndLeftAsItIsByAWrite) {
  const std::string path = folder_.At("store");
  ASSERT_TRUE(GetParam().make(path, folder_)) << std::generic_category().message(errno);
  const std::string before = Shape(path);
  std::string contents = "stale";
  std::string why;
  kvtplatform::FileState found;
  found.exists = true;
  EXPECT_EQ(kvtplatform::ReadWholeFile(path, &contents, &why, &found), ReadResult::kFailed);
  EXPECT_NE(why.find(GetParam().said), std::string::npos) << why;
  EXPECT_EQ(contents, "");
  EXPECT_FALSE(found.exists);
  if (GetParam().regular) return;

  why.clear();
  EXPECT_FALSE(kvtplatform::WriteFileAtomically(path, "file:///tmp/b B\n", 0600, &why));
  EXPECT_NE(why, "");
  EXPECT_EQ(Shape(path), before);
  for (const std::string& name : kvtstoretest::Names(folder_.path()))
    EXPECT_FALSE(kvtplatform::IsOwnTemporary(name)) << name;
}

INSTANTIATE_TEST_SUITE_P(EveryKind, NoStoreFile, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StoreFileSize, AFileOfTheLimitIsReadWhole) {
  Folder folder;
  const std::string path = folder.At("store");
  ASSERT_TRUE(MakeSized(path, kvtplatform::kMostStoreBytes));
  std::string contents;
  std::string why;
  ASSERT_EQ(kvtplatform::ReadWholeFile(path, &contents, &why), ReadResult::kRead) << why;
  EXPECT_EQ(static_cast<long long>(contents.size()), kvtplatform::kMostStoreBytes);
}

// In a child whose files may hold 64 KiB, with SIGXFSZ as a process has it: a write of more
// fails and leaves the file and its folder as they were; one of exactly the limit is made.
TEST(StoreFileSize, AWriteBeyondTheFileSizeLimitFailsWithoutTheSignal) {
  Folder folder;
  const std::string path = folder.At("store");
  kvtstoretest::WriteAll(path, "old\n");
  const std::string before = Shape(path);
  constexpr size_t kLimit = size_t{64} * 1024;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit limit{kLimit, kLimit};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    std::string why;
    if (kvtplatform::WriteFileAtomically(path, std::string(kLimit + 1, 'x'), 0600, &why)) _exit(3);
    if (why.find("RLIMIT_FSIZE") == std::string::npos) _exit(4);
    if (kvtstoretest::Names(folder.path()).size() != 1) _exit(5);
    _exit(kvtplatform::WriteFileAtomically(path, std::string(kLimit, 'y'), 0600, &why) ? 0 : 6);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "stopped by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(Shape(path), before);
  EXPECT_EQ(kvtstoretest::ReadAll(path), std::string(kLimit, 'y'));
  EXPECT_EQ(kvtstoretest::Names(folder.path()), std::vector<std::string>{"store"});
}

}  // namespace
