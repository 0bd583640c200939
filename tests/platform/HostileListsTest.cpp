// The lists in a hostile home: a desktop entry that cannot be read among good ones, names holding
// characters no XML document can hold, insertions that fail where nothing can be written, and a
// watch that has no inotify left to use. Each test runs in a process of its own, so that the
// environment it sets is the one the service starts with.
#include <gtest/gtest.h>

#include <CoreServices/CoreServices.h>
#include <KVTPlatformTesting.h>

#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/platform/Support.h"
#include "tests/support/LeakFree.h"

namespace {

using kvttest::CF;
using kvttest::Env;
using kvttest::InsertURL;
using kvttest::LeakFreeTest;
using kvttest::Names;
using kvttest::Str;
using kvttest::Text;
using kvttest::WriteAsAnotherProgram;

using Item = CF<LSSharedFileListItemRef>;

void WriteFile(const std::string& path, const std::string& contents) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << contents;
}

// Log lines that hold the text.
std::vector<std::string> LoggedWith(const std::string& text) {
  std::vector<std::string> found;
  for (const std::string& line : kvtplatform::LoggedLines())
    if (line.find(text) != std::string::npos) found.push_back(line);
  return found;
}

// Whether a line is UTF-8 holding no control character: nothing in it can drive a terminal.
bool Printable(const std::string& line) {
  std::u16string units = kvttest::Units(line);
  for (char16_t unit : units)
    if (unit < 0x20 || (unit >= 0x7F && unit < 0xA0) || unit == 0xFFFD) return false;
  return true;
}

using HostileLists = LeakFreeTest;

// The bytes of a file GKeyFile cannot load, whose message would quote the offending line: an
// escape sequence that turns a terminal red, and bytes in no encoding.
const std::string kUnloadable =
    "[Desktop Entry]\nType=Application\n\xff\xfe \x1b[31mred\x1b]0;title\x07\nExec=/bin/false\n";

TEST_F(HostileLists, ADesktopEntryThatCannotBeReadIsLeftOutAndLeftAsItIs) {
  const std::string dir = Env("XDG_CONFIG_HOME") + "/autostart";
  WriteFile(dir + "/good.desktop",
            "[Desktop Entry]\nType=Application\nName=Good\nExec=/bin/true\n");
  WriteFile(dir + "/bad\x1b[1m.desktop", kUnloadable);
  kvtplatform::ClearLoggedLines();
  CF<LSSharedFileListRef> login(
      LSSharedFileListCreate(nullptr, kLSSharedFileListSessionLoginItems, nullptr));
  EXPECT_EQ(Names(login.get()), std::vector<std::string>{"Good"});
  Item added(InsertURL(login.get(), "file:///usr/bin/env", CFSTR("Env")));
  EXPECT_TRUE(added);
  EXPECT_EQ(Names(login.get()), (std::vector<std::string>{"Good", "Env"}));
  EXPECT_EQ(kvttest::ReadFile(dir + "/bad\x1b[1m.desktop"), kUnloadable);
  // One line, naming the file with its escape shown as such, quoting none of its bytes.
  const std::vector<std::string> logged = kvtplatform::LoggedLines();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].rfind(dir + "/bad\\x1B[1m.desktop: ", 0), 0u) << logged[0];
  EXPECT_TRUE(Printable(logged[0])) << logged[0];
  EXPECT_EQ(logged[0].find("red"), std::string::npos) << logged[0];
}

// ---- Names no XML document can hold

struct NameCase {
  const char* name;
  const char* utf8;
  bool refused;
};

std::ostream& operator<<(std::ostream& out, const NameCase& c) {
  return out << c.name;
}

struct NameList {
  const char* name;
  CFStringRef* type;
  const char* base;  // the XDG variable
  const char* path;  // the store under it
};

std::ostream& operator<<(std::ostream& out, const NameList& l) {
  return out << l.name;
}

class ControlNames : public LeakFreeTest,
                     public ::testing::WithParamInterface<std::tuple<NameList, NameCase>> {};

TEST_P(ControlNames, NeverReachAStore) {
  const NameList& where = std::get<0>(GetParam());
  const NameCase& name = std::get<1>(GetParam());
  const std::string store = Env(where.base) + "/" + where.path;
  CF<LSSharedFileListRef> list(LSSharedFileListCreate(nullptr, *where.type, nullptr));
  Item first(InsertURL(list.get(), "file:///usr/bin/env", CFSTR("First")));
  ASSERT_TRUE(first);
  const std::string before = kvttest::ReadFile(store);
  kvtplatform::ClearLoggedLines();
  CF<CFStringRef> given(CFStringCreateWithCString(nullptr, name.utf8, kCFStringEncodingUTF8));
  ASSERT_TRUE(given);
  // The same entry, named again: a name can come with every insertion.
  Item again(InsertURL(list.get(), "file:///usr/bin/env", given.get()));
  if (!name.refused) {
    EXPECT_TRUE(again);
    EXPECT_EQ(Names(list.get()), std::vector<std::string>{Text(given.get())});
    return;
  }
  EXPECT_FALSE(again);
  EXPECT_EQ(kvttest::ReadFile(store), before);
  EXPECT_EQ(Names(list.get()), std::vector<std::string>{"First"});
  const std::vector<std::string> logged = kvtplatform::LoggedLines();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("control character (status -50)"), std::string::npos) << logged[0];
  EXPECT_TRUE(Printable(logged[0])) << logged[0];
}

INSTANTIATE_TEST_SUITE_P(
    Names, ControlNames,
    ::testing::Combine(
        ::testing::Values(NameList{"recent_documents", &kLSSharedFileListRecentDocumentItems,
                                   "XDG_DATA_HOME", "recently-used.xbel"},
                          NameList{"favorite_items", &kLSSharedFileListFavoriteItems,
                                   "XDG_CONFIG_HOME", "gtk-3.0/bookmarks"},
                          NameList{"session_login_items", &kLSSharedFileListSessionLoginItems,
                                   "XDG_CONFIG_HOME", "autostart/env.desktop"}),
        ::testing::Values(NameCase{"escape_sequence", "bad\x01\x1b[31m", true},
                          NameCase{"nul_free_bell", "ding\x07", true},
                          NameCase{"u_fffe", "odd\xef\xbf\xbe", true},
                          NameCase{"u_ffff", "odd\xef\xbf\xbf", true},
                          NameCase{"c1_and_replacement", "caf\xc3\xa9 \xc2\x85 \xef\xbf\xbd",
                                   false})),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

// ---- Insertions that fail

struct FailedInsertion {
  const char* name;
  CFStringRef* type;
  const char* variable;  // set to a path under a plain file, where no folder can be made
  OSStatus status;
  bool noHome = false;  // HOME is that path too, and no XDG folder is named apart from it
};

std::ostream& operator<<(std::ostream& out, const FailedInsertion& c) {
  return out << c.name;
}

class FailedInsertions : public LeakFreeTest,
                         public ::testing::WithParamInterface<FailedInsertion> {};

TEST_P(FailedInsertions, AreLoggedOncePerCallWithTheStatus) {
  // Under a plain file no process, the superuser's included, can make a folder.
  const std::string plain = Env("HOME") + "/plain";
  WriteFile(plain, "");
  ASSERT_EQ(chmod(plain.c_str(), 0600), 0);
  kvttest::ScopedEnv below(GetParam().variable, (plain + "/below").c_str());
  std::vector<std::unique_ptr<kvttest::ScopedEnv>> unset;
  if (GetParam().noHome)
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
      unset.push_back(std::make_unique<kvttest::ScopedEnv>(variable, nullptr));
  CF<LSSharedFileListRef> list(LSSharedFileListCreate(nullptr, *GetParam().type, nullptr));
  kvtplatform::ClearLoggedLines();
  const std::string said = "file:///tmp/kvt-report.txt was not inserted: ";
  const std::string status = "(status " + std::to_string(GetParam().status) + ")";
  for (size_t call = 1; call <= 2; ++call) {
    EXPECT_FALSE(Item(InsertURL(list.get(), "file:///tmp/kvt-report.txt")));
    const std::vector<std::string> lines = LoggedWith(said);
    ASSERT_EQ(lines.size(), call);
    EXPECT_NE(lines.back().find(status), std::string::npos) << lines.back();
  }
  EXPECT_EQ(kvttest::ReadFile(plain), "");
}

INSTANTIATE_TEST_SUITE_P(
    Lists, FailedInsertions,
    ::testing::Values(
        FailedInsertion{"global_login_items_without_rights", &kLSSharedFileListGlobalLoginItems,
                        "XDG_CONFIG_DIRS", -60005},
        FailedInsertion{"favorites_in_a_folder_that_cannot_be_made",
                        &kLSSharedFileListFavoriteItems, "XDG_CONFIG_HOME", -36},
        FailedInsertion{"recent_documents_in_a_folder_that_cannot_be_made",
                        &kLSSharedFileListRecentDocumentItems, "XDG_DATA_HOME", -36},
        FailedInsertion{"favorites_without_a_home", &kLSSharedFileListFavoriteItems, "HOME", -36,
                        true},
        FailedInsertion{"volumes", &kLSSharedFileListFavoriteVolumes, "XDG_CONFIG_HOME", -61}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- A watch without inotify

// While the process may open no file, inotify_init1 fails with EMFILE, as it does once the
// user's inotify instances are used up.
class NoFilesLeft {
 public:
  NoFilesLeft() {
    getrlimit(RLIMIT_NOFILE, &before_);
    rlimit none = before_;
    none.rlim_cur = 0;
    setrlimit(RLIMIT_NOFILE, &none);
  }
  NoFilesLeft(const NoFilesLeft&) = delete;
  NoFilesLeft& operator=(const NoFilesLeft&) = delete;
  ~NoFilesLeft() { setrlimit(RLIMIT_NOFILE, &before_); }

 private:
  rlimit before_{};
};

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(undefined_behavior_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

void Count(LSSharedFileListRef, void* context) {
  ++*static_cast<int*>(context);
}

// How the watch is kept from inotify: the process's own limit of open files held at none while
// the watch starts (a real limit, but one a sanitizer's runtime needs descriptors under), or the
// platform's test hooks, which answer as inotify_init1 and inotify_add_watch do once the user's
// instances or watches are used up.
enum class NoInotify { kFileLimit, kHook, kNoWatches };

std::ostream& operator<<(std::ostream& out, NoInotify how) {
  return out << (how == NoInotify::kHook        ? "test hook"
                 : how == NoInotify::kNoWatches ? "no watches"
                                                : "file limit");
}

class WithoutInotify : public LeakFreeTest, public ::testing::WithParamInterface<NoInotify> {};

TEST_P(WithoutInotify, TheWatchLooksAtTheStoresAndHearsAnotherProgram) {
  if (GetParam() == NoInotify::kFileLimit && kSanitized)
    GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own while the thread starts";
  const std::string bookmarks = Env("XDG_CONFIG_HOME") + "/gtk-3.0/bookmarks";
  WriteFile(bookmarks, "file:///tmp/mine\n");
  // The watch opens with the process's first list, before anything of it is read.
  if (GetParam() == NoInotify::kHook)
    kvtplatform::FailCall("inotify_init1");
  else if (GetParam() == NoInotify::kNoWatches)
    kvtplatform::FailCall("inotify_add_watch", 0, kvtplatform::kUntilReset);
  CF<LSSharedFileListRef> list;
  if (GetParam() == NoInotify::kFileLimit) {
    NoFilesLeft limit;
    list.reset(LSSharedFileListCreate(nullptr, kLSSharedFileListFavoriteItems, nullptr));
  } else {
    list.reset(LSSharedFileListCreate(nullptr, kLSSharedFileListFavoriteItems, nullptr));
  }
  ASSERT_EQ(Names(list.get()).size(), 1u);
  CFRunLoopGetMain();
  kvtplatform::ClearLoggedLines();
  int calls = 0;
  if (GetParam() != NoInotify::kFileLimit) {
    LSSharedFileListAddObserver(list.get(), CFRunLoopGetMain(), kCFRunLoopDefaultMode, Count,
                                &calls);
  } else {
    NoFilesLeft limit;
    LSSharedFileListAddObserver(list.get(), CFRunLoopGetMain(), kCFRunLoopDefaultMode, Count,
                                &calls);
  }
  EXPECT_EQ(LoggedWith("looked at every 1 s").size(), 1u);
  WriteAsAnotherProgram(bookmarks, "file:///tmp/mine\nsftp://host.example/srv Server\n");
  // The bound only keeps a broken watch from hanging the test.
  EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 60, true), kCFRunLoopRunHandledSource);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(Names(list.get()), (std::vector<std::string>{"mine", "Server"}));
  WriteAsAnotherProgram(bookmarks, "sftp://host.example/srv Server\n");
  EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 60, true), kCFRunLoopRunHandledSource);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(LoggedWith("looked at every 1 s").size(), 1u);
  LSSharedFileListRemoveObserver(list.get(), CFRunLoopGetMain(), kCFRunLoopDefaultMode, Count,
                                 &calls);
}

// The watch's thread starts while the process may open no file, and polls before the limit is
// lifted (the kernel refuses a poll of more descriptors than the limit): the thread goes on, and
// hears the next change.
using WatchThread = LeakFreeTest;

TEST_F(WatchThread, GoesOnAfterAPollRefusedWhileItStarts) {
  if (kSanitized)
    GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own while the thread starts";
  const std::string bookmarks = Env("XDG_CONFIG_HOME") + "/gtk-3.0/bookmarks";
  WriteFile(bookmarks, "file:///tmp/mine\n");
  CF<LSSharedFileListRef> list(
      LSSharedFileListCreate(nullptr, kLSSharedFileListFavoriteItems, nullptr));
  ASSERT_EQ(Names(list.get()).size(), 1u);
  CFRunLoopGetMain();
  int calls = 0;
  {
    NoFilesLeft limit;
    LSSharedFileListAddObserver(list.get(), CFRunLoopGetMain(), kCFRunLoopDefaultMode, Count,
                                &calls);
    // Long enough for the new thread to make its first poll under the limit.
    usleep(300000);
  }
  WriteAsAnotherProgram(bookmarks, "file:///tmp/mine\nsftp://host.example/srv Server\n");
  // The bound only keeps a broken watch from hanging the test.
  EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 60, true), kCFRunLoopRunHandledSource);
  EXPECT_EQ(calls, 1);
  LSSharedFileListRemoveObserver(list.get(), CFRunLoopGetMain(), kCFRunLoopDefaultMode, Count,
                                 &calls);
}

INSTANTIATE_TEST_SUITE_P(Watch, WithoutInotify,
                         ::testing::Values(NoInotify::kFileLimit, NoInotify::kHook,
                                           NoInotify::kNoWatches),
                         [](const auto& info) {
                           return std::string(info.param == NoInotify::kHook ? "no_instance_hook"
                                              : info.param == NoInotify::kNoWatches
                                                  ? "no_watches_hook"
                                                  : "file_limit");
                         });

}  // namespace
