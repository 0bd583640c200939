// The Windows forms of the file helpers: atomic replacement that notices another program's
// write, the lock, and what a killed writer leaves.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "WinStoresTest.h"
#include "stores/StoreFiles.h"

namespace {

using kvtplatform::FileState;
using kvtplatform::WriteResult;
using kvttest::Bytes;
using kvttest::NamesIn;
using kvttest::PutFile;
using kvttest::TempFolder;

TEST(WinStoreFiles, AWriteReplacesOnlyTheFileItWasMadeFrom) {
  TempFolder temp;
  const std::string path = temp / "store \u00e9.txt";
  std::string why;
  FileState none;
  ASSERT_EQ(kvtplatform::WriteFileReadFrom(path, "one", 0600, none, &why), WriteResult::kWritten)
      << why;
  // Made meanwhile by another program: a write that found no file does not overwrite it.
  EXPECT_EQ(kvtplatform::WriteFileReadFrom(path, "two", 0600, none, &why),
            WriteResult::kReplacedMeanwhile);
  EXPECT_EQ(Bytes(path), "one");

  std::string contents;
  FileState read;
  ASSERT_EQ(kvtplatform::ReadWholeFile(path, &contents, &why, &read),
            kvtplatform::ReadResult::kRead);
  EXPECT_EQ(contents, "one");
  PutFile(path, "other program");  // same size class, new contents: rewritten in place
  EXPECT_EQ(kvtplatform::WriteFileReadFrom(path, "three", 0600, read, &why),
            WriteResult::kReplacedMeanwhile);
  EXPECT_EQ(Bytes(path), "other program");

  ASSERT_EQ(kvtplatform::ReadWholeFile(path, &contents, &why, &read),
            kvtplatform::ReadResult::kRead);
  EXPECT_EQ(kvtplatform::WriteFileReadFrom(path, "four", 0600, read, &why), WriteResult::kWritten);
  EXPECT_EQ(Bytes(path), "four");
  // No temporary file stays behind.
  EXPECT_EQ(NamesIn(temp.Path()), std::vector<std::string>{"store \u00e9.txt"});
}

TEST(WinStoreFiles, WhatAKilledWriterLeftIsRemovedAndAWriterAtWorkKeepsItsFile) {
  TempFolder temp;
  const std::string left = temp / ".store.kvt-lssharedfilelist-write.AbC123";
  const std::string working = temp / ".store.kvt-lssharedfilelist-write.XyZ789";
  const std::string foreign = temp / ".store.other-program.tmp";
  PutFile(left, "half");
  PutFile(foreign, "theirs");
  PutFile(working, "busy");
  HANDLE held = CreateFileW(kvtplatform::win::Wide(working).c_str(), GENERIC_WRITE, 0, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::string why;
  ASSERT_TRUE(kvtplatform::WriteFileAtomically(temp / "store", "new", 0600, &why)) << why;
  CloseHandle(held);
  EXPECT_EQ(NamesIn(temp.Path()),
            (std::vector<std::string>{".store.kvt-lssharedfilelist-write.XyZ789",
                                      ".store.other-program.tmp", "store"}));
}

TEST(WinStoreFiles, WhatIsNoFileIsRefusedAndAnAdditionLandsAtTheEnd) {
  TempFolder temp;
  std::string contents;
  std::string why;
  EXPECT_EQ(kvtplatform::ReadWholeFile(temp / "missing", &contents, &why),
            kvtplatform::ReadResult::kMissing);
  EXPECT_EQ(kvtplatform::ReadWholeFile(temp / "missing\\below", &contents, &why),
            kvtplatform::ReadResult::kMissing);
  EXPECT_EQ(kvtplatform::ReadWholeFile(temp.Path(), &contents, &why),
            kvtplatform::ReadResult::kFailed);
  EXPECT_NE(why.find("not a regular file"), std::string::npos) << why;
  EXPECT_EQ(kvtplatform::ReadWholeFile("\\\\.\\NUL", &contents, &why),
            kvtplatform::ReadResult::kFailed);

  const std::string log = temp / "new folder\\ids \u00fc";
  ASSERT_TRUE(kvtplatform::AppendToFile(log, "one\n", 0600, &why)) << why;
  ASSERT_TRUE(kvtplatform::AppendToFile(log, "two\n", 0600, &why)) << why;
  EXPECT_EQ(Bytes(log), "one\ntwo\n");
  EXPECT_FALSE(kvtplatform::AppendToFile(temp.Path(), "x", 0600, &why));
  // A folder and file name of the path, either slash.
  EXPECT_EQ(kvtplatform::FolderOf("C:\\a\\b.txt"), "C:\\a");
  EXPECT_EQ(kvtplatform::FolderOf("C:\\b.txt"), "C:\\");
  EXPECT_EQ(kvtplatform::NameOf("C:/a/b.txt"), "b.txt");
}

TEST(WinStoreFiles, TheLockExcludesAnotherHolderUntilItGoes) {
  TempFolder temp;
  SetEnvironmentVariableW(L"KVT_KNOWN_FOLDER_LOCALAPPDATA", temp.WidePath().c_str());
  std::atomic<bool> taken{false};
  std::atomic<bool> released{false};
  std::atomic<bool> secondHadItEarly{false};
  {
    auto first = std::make_unique<kvtplatform::FileLock>("test", "the test store");
    ASSERT_FALSE(first->TimedOut());
    std::thread second([&] {
      kvtplatform::FileLock lock("test", "the test store");
      secondHadItEarly = !released.load();
      taken = !lock.TimedOut();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    released = true;
    first.reset();
    second.join();
  }
  SetEnvironmentVariableW(L"KVT_KNOWN_FOLDER_LOCALAPPDATA", nullptr);
  EXPECT_TRUE(taken);
  EXPECT_FALSE(secondHadItEarly);
}

// Windows will not replace a file another program has open, even one opened to share deletion
// (a reader: Explorer showing a link, another process of this library looking at its ledger):
// a write made while one reads waits for it, as long as a reader takes, rather than failing.
TEST(WinStoreFiles, AWriteWhileAnotherProgramReadsTheFileWaitsForTheReader) {
  TempFolder temp;
  const std::string path = temp / "ledger.state";
  std::string why;
  FileState read;
  ASSERT_TRUE(kvtplatform::WriteFileAtomically(path, "one", 0600, &why)) << why;
  std::string contents;
  ASSERT_EQ(kvtplatform::ReadWholeFile(path, &contents, &why, &read),
            kvtplatform::ReadResult::kRead);
  HANDLE reader = CreateFileW(kvtplatform::win::Wide(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  std::thread reading([reader] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    CloseHandle(reader);
  });
  const WriteResult wrote = kvtplatform::WriteFileReadFrom(path, "two", 0600, read, &why);
  reading.join();
  EXPECT_EQ(wrote, WriteResult::kWritten) << why;
  EXPECT_EQ(Bytes(path), "two");
  EXPECT_EQ(NamesIn(temp.Path()), std::vector<std::string>{"ledger.state"});
}

}  // namespace
