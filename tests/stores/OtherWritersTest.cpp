// The stores beside programs that write the same files with no lock of ours, as GLib and GTK do:
// what such a program writes while a change is made here is kept, and the change is made again on
// it; and a store kept as a symbolic link, as dotfile managers keep them, stays one.
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "stores/StoreFiles.h"
#include "stores/Stores.h"
#include "tests/stores/StoreTestSupport.h"

namespace {

using kvtplatform::Store;
using kvtplatform::StoredEntry;
using kvtstoretest::Append;
using kvtstoretest::Entries;
using kvtstoretest::Folder;
using kvtstoretest::Names;
using kvtstoretest::ReadAll;
using kvtstoretest::TakeLogged;
using kvtstoretest::Urls;
using kvtstoretest::WriteAll;

// Writes a file as g_file_set_contents does: a new file renamed over the old one.
void Replace(const std::string& path, const std::string& contents) {
  // The new contents go to a name in the same folder, so the rename stays on one filesystem and
  // swaps the file in a single step: a reader finds the old contents or the new, not half of
  // either. The path then names another inode.
  WriteAll(path + ".other", contents);
  ASSERT_EQ(std::rename((path + ".other").c_str(), path.c_str()), 0);
}

// What GLib's bookmark users do for each entry: load the file, add one, save it.
void AddWithGLib(const std::string& path, const std::string& uri) {
  GBookmarkFile* file = g_bookmark_file_new();
  // The result is ignored on purpose of the xbel case, which begins with an empty file: GLib fails
  // to parse that, and the entry below goes into a list with nothing in it.
  g_bookmark_file_load_from_file(file, path.c_str(), nullptr);
  g_bookmark_file_set_title(file, uri.c_str(), "theirs");
  g_bookmark_file_set_mime_type(file, uri.c_str(), "text/plain");
  // GLib leaves an entry with no application out of the file it saves. Run again for the same URI,
  // this updates the one entry rather than adding a second.
  g_bookmark_file_add_application(file, uri.c_str(), "other", "other %u");
  EXPECT_TRUE(g_bookmark_file_to_file(file, path.c_str(), nullptr));
  g_bookmark_file_free(file);
}

// One group only, so a line appended to this text, such as Comment=Tick, still belongs to [Desktop
// Entry].
const char kDesktopEntry[] = "[Desktop Entry]\nType=Application\nName=Clock\nExec=/usr/bin/clock\n";

// A store of one kind in a folder, with a file another program wrote first, and what that program
// writes while a change is made here.
struct WriterCase {
  const char* name;
  const char* file;  // the store's file, in the folder
  std::function<std::unique_ptr<Store>(const Folder&)> make;
  const char* before;  // the file's contents to begin with (null: no file yet)
  // Run from inside the change given to Apply, so after the store has read its entries and before
  // it writes them.
  std::function<void(const std::string& path)> theirs;
  Store::Change ours;
  // What the file holds afterwards of both.
  std::function<void(const Store&, const std::string& contents)> check;
};

// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
std::ostream& operator<<(std::ostream& out, const WriterCase& c) {
  return out << c.name;
}

std::unique_ptr<Store> Bookmarks(const Folder& dir) {
  return kvtplatform::MakeBookmarksStore(dir.At("bookmarks"));
}
std::unique_ptr<Store> Xbel(const Folder& dir) {
  return kvtplatform::MakeXbelStore(dir.At("recently-used.xbel"), "writers-xbel", "text/plain");
}
// This store is given a folder, not a file; the case's file is one desktop entry inside it.
std::unique_ptr<Store> Autostart(const Folder& dir) {
  return kvtplatform::MakeAutostartStore(dir.At("autostart"), "writers-autostart", false);
}

// Key and name are captured by value, so the change outlives the strings passed here and can be
// run again on a fresh reading. It alters the first entry with the key and leaves the others
// alone.
Store::Change Rename(const std::string& key, const std::string& name) {
  return [key, name](std::vector<StoredEntry>* entries) {
    for (StoredEntry& e : *entries) {
      if (e.key != key) continue;
      e.name = name;
      e.hasName = true;
      return OSStatus{noErr};
    }
    return OSStatus{-43};  // no such entry
  };
}

// Compares the whole file, so the order counts as well: the second attempt reads a and theirs,
// then appends ours. Ours added on both attempts, or theirs lost, would fail here.
void HoldsBothBookmarks(const Store&, const std::string& contents) {
  EXPECT_EQ(contents, "file:///a\nfile:///theirs\nfile:///ours\n");
}

// The file changes under the store in different ways: a rename puts another inode at the path, an
// append keeps the inode and lengthens the file, and with a null start there is no file until the
// change is under way.
const WriterCase kWriterCases[] = {
    {"bookmarks_replaced", "bookmarks", Bookmarks, "file:///a\n",
     [](const std::string& path) { Replace(path, "file:///a\nfile:///theirs\n"); },
     Append("file:///ours"), HoldsBothBookmarks},
    {"bookmarks_rewritten_in_place", "bookmarks", Bookmarks, "file:///a\n",
     [](const std::string& path) { std::ofstream(path, std::ios::app) << "file:///theirs\n"; },
     Append("file:///ours"), HoldsBothBookmarks},
    {"bookmarks_made_meanwhile", "bookmarks", Bookmarks, nullptr,
     [](const std::string& path) { Replace(path, "file:///a\nfile:///theirs\n"); },
     Append("file:///ours"), HoldsBothBookmarks},
    {"xbel_saved_by_glib", "recently-used.xbel", Xbel, "",
     [](const std::string& path) { AddWithGLib(path, "file:///theirs"); }, Append("file:///ours"),
     [](const Store& store, const std::string&) {
       // Asks the store for the entries instead of comparing text, since the XML GLib writes holds
       // more than the URIs, times among it.
       EXPECT_EQ(Urls(store), (std::vector<std::string>{"file:///theirs", "file:///ours"}));
     }},
    {"autostart_entry_rewritten", "autostart/clock.desktop", Autostart, kDesktopEntry,
     [](const std::string& path) { Replace(path, std::string(kDesktopEntry) + "Comment=Tick\n"); },
     Rename("clock.desktop", "Big clock"),
     [](const Store&, const std::string& contents) {
       // Comment=Tick exists only in what the other program wrote, so finding it beside the new
       // name shows that the rename was made on the second reading, not the first.
       EXPECT_NE(contents.find("Comment=Tick\n"), std::string::npos) << contents;
       EXPECT_NE(contents.find("Name=Big clock\n"), std::string::npos) << contents;
     }},
};

class OtherWriters : public ::testing::TestWithParam<WriterCase> {
 protected:
  // Takes away what earlier tests logged, so that the checks see this test's lines alone. The
  // parent folder must exist before the file is written: autostart/ is not there in a new folder.
  // The store is made last, with the file already in place.
  void SetUp() override {
    TakeLogged();
    std::filesystem::create_directories(std::filesystem::path(Path()).parent_path());
    if (GetParam().before != nullptr) WriteAll(Path(), GetParam().before);
    store_ = GetParam().make(dir_);
  }
  std::string Path() const { return dir_.At(GetParam().file); }

  // Declared before the store and so destroyed after it: the folder outlasts the store that works
  // in it.
  Folder dir_;
  std::unique_ptr<Store> store_;
};

TEST_P(OtherWriters, WhatAnotherProgramWritesDuringAChangeIsKeptAndTheChangeMadeOnIt) {
  int calls = 0;
  OSStatus status = store_->Apply([&](std::vector<StoredEntry>* entries) {
    // Only the first call is overtaken. The entries it was handed are stale by the time it
    // returns, so Apply must drop that result, read the file again and call once more, which makes
    // the two calls expected below.
    if (++calls == 1) GetParam().theirs(Path());
    return GetParam().ours(entries);
  });
  EXPECT_EQ(status, noErr);
  EXPECT_EQ(calls, 2);
  GetParam().check(*store_, ReadAll(Path()));
  // Being overtaken once and then succeeding is no failure, so nothing is logged.
  EXPECT_EQ(TakeLogged(), std::vector<std::string>{});
}

// Here the other program writes during every attempt, so no reading is still current when the
// store comes to write. Apply must stop after kStoreAttempts calls and leave the file alone.
TEST_P(OtherWriters, AChangeAlwaysOvertakenFailsWithItsStatusAndTheLogSaysWhyEachTime) {
  // The second round, on the same store, shows that a repeated failure is logged again rather than
  // only the first time.
  for (int change = 1; change <= 2; ++change) {
    int calls = 0;
    std::string last;
    OSStatus status = store_->Apply([&](std::vector<StoredEntry>* entries) {
      ++calls;
      GetParam().theirs(Path());
      // Taken anew on each attempt because the file may differ each time: the append case adds one
      // more line per call.
      last = ReadAll(Path());
      return GetParam().ours(entries);
    });
    EXPECT_EQ(status, kvtplatform::kStoreFailed);
    EXPECT_EQ(calls, kvtplatform::kStoreAttempts);
    EXPECT_EQ(ReadAll(Path()), last);  // the other program's file, untouched
    std::vector<std::string> logged = TakeLogged();
    ASSERT_EQ(logged.size(), 1u) << "change " << change;
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(logged[0].rfind(store_->Path() + ": another program replaced it", 0), 0u)
        << logged[0];
    EXPECT_NE(logged[0].find("(status -36)"), std::string::npos) << logged[0];
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, OtherWriters, ::testing::ValuesIn(kWriterCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Symbolic links

bool IsLink(const std::string& path) {
  // lstat describes the link itself, where stat would follow it and report the target. A path that
  // is not there gives false.
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

std::string LinkText(const std::string& path) {
  return std::filesystem::read_symlink(path).string();
}

struct LinkCase {
  const char* name;
  // Makes `at` a link to `target` (absolute), which is `relative` from the folder `at` is in.
  std::function<void(const Folder& dir, const std::string& at, const std::string& target,
                     const std::string& relative)>
      link;
};

std::ostream& operator<<(std::ostream& out, const LinkCase& c) {
  return out << c.name;
}

const LinkCase kLinkCases[] = {
    {"absolute", [](const Folder&, const std::string& at, const std::string& target,
                    const std::string&) { std::filesystem::create_symlink(target, at); }},
    {"relative",
     [](const Folder&, const std::string& at, const std::string&, const std::string& relative) {
       // The system resolves this text from the folder holding the link, not from the working
       // directory.
       std::filesystem::create_symlink(relative, at);
     }},
    {"chain_of_two",
     [](const Folder& dir, const std::string& at, const std::string& target, const std::string&) {
       // A link to a link in another folder, which names the file from there.
       const std::string name = std::filesystem::path(target).filename().string();
       std::filesystem::create_directories(dir.At("links"));
       // This text holds only from links/. Resolved from the folder of the first link, it would
       // lead bookmarks to a repo beside the test's folder instead of inside it.
       std::filesystem::create_symlink("../repo/" + name, dir.At("links/" + name));
       std::filesystem::create_symlink(dir.At("links/" + name), at);
     }},
};

// No temporary file left in the folder.
void NoneLeftIn(const std::string& folder) {
  // The stores' temporary files have names that start with a dot, and the tests here put no other
  // such names in the folder.
  for (const std::string& name : Names(folder)) EXPECT_NE(name[0], '.') << folder << "/" << name;
}

struct LinkedStore {
  const char* name;
  const char* file;
  std::function<std::unique_ptr<Store>(const Folder&)> make;
  const char* before;
  Store::Change change;
  // Looked for as a part of the target's text, not compared with the whole of it.
  const char* expected;  // in the target afterwards
};

const LinkedStore kLinkedStores[] = {
    {"bookmarks", "bookmarks", Bookmarks, "file:///a\n", Append("file:///ours"), "file:///ours"},
    {"xbel", "recently-used.xbel", Xbel, "", Append("file:///ours"), "file:///ours"},
    {"autostart", "autostart/clock.desktop", Autostart, kDesktopEntry,
     Rename("clock.desktop", "Big clock"), "Name=Big clock"},
};

std::ostream& operator<<(std::ostream& out, const LinkedStore& kind) {
  return out << kind.name;
}

// Each test runs for every pairing of store and link: three of each, so nine times.
class LinkedStores : public ::testing::TestWithParam<std::tuple<LinkedStore, LinkCase>> {
 protected:
  const LinkedStore& Kind() const { return std::get<0>(GetParam()); }
  const LinkCase& How() const { return std::get<1>(GetParam()); }
  std::string Path() const { return dir_.At(Kind().file); }
  std::string Target() const {
    return dir_.At("repo/" + std::filesystem::path(Kind().file).filename().string());
  }
  // Makes the link and the folders at both ends but not the target file, so until a test writes
  // one the link names nothing.
  void Link() {
    std::filesystem::create_directories(std::filesystem::path(Path()).parent_path());
    std::filesystem::create_directories(dir_.At("repo"));
    std::string relative = "repo/" + std::filesystem::path(Target()).filename().string();
    // One step up for each slash in the file's name: bookmarks gives repo/bookmarks, and
    // autostart/clock.desktop gives ../repo/clock.desktop.
    for (const char* c = Kind().file; *c != '\0'; ++c)
      if (*c == '/') relative.insert(0, "../");
    How().link(dir_, Path(), Target(), relative);
  }

  Folder dir_;
};

TEST_P(LinkedStores, AChangeLandsInTheTargetAndTheLinkStays) {
  Link();
  WriteAll(Target(), Kind().before);
  // Read before the change, so that a link made anew with other text, even one leading to the same
  // file, is noticed.
  const std::string linkText = LinkText(Path());
  auto store = Kind().make(dir_);
  ASSERT_EQ(store->Apply(Kind().change), noErr);
  EXPECT_TRUE(IsLink(Path()));
  EXPECT_EQ(LinkText(Path()), linkText);
  EXPECT_NE(ReadAll(Target()).find(Kind().expected), std::string::npos) << ReadAll(Target());
  // The target must be alone in its folder: a temporary file left beside it would show up here,
  // and one left beside the link is caught below.
  EXPECT_EQ(Names(dir_.At("repo")),
            std::vector<std::string>{std::filesystem::path(Target()).filename().string()});
  NoneLeftIn(std::filesystem::path(Path()).parent_path().string());
}

TEST_P(LinkedStores, ALinkToNoFileMakesTheFileItNames) {
  Link();
  auto store = Kind().make(dir_);
  if (std::string(Kind().name) == "autostart") {
    // A desktop entry that is not there is no entry to change: a new one is a file of its own.
    ASSERT_EQ(store->Apply(Append("file:///usr/bin/env")), noErr);
    // The new entry neither replaced the dangling link nor was written through it.
    EXPECT_TRUE(IsLink(Path()));
    EXPECT_FALSE(std::filesystem::exists(Target()));
    return;
  }
  ASSERT_EQ(store->Apply(Kind().change), noErr);
  EXPECT_TRUE(IsLink(Path()));
  EXPECT_NE(ReadAll(Target()).find(Kind().expected), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Stores, LinkedStores,
                         ::testing::Combine(::testing::ValuesIn(kLinkedStores),
                                            ::testing::ValuesIn(kLinkCases)),
                         [](const auto& info) {
                           // Gives names such as bookmarks_absolute. gtest needs them unique and
                           // made of letters, digits and underscores.
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param).name;
                         });

// Unlike a missing file, a missing folder is not made: the change fails and the link stays as it
// was.
TEST(LinkedStore, ALinkIntoAFolderNotThereIsRefusedAndNothingMade) {
  TakeLogged();
  Folder dir;
  std::filesystem::create_symlink(dir.At("unmounted/repo/bookmarks"), dir.At("bookmarks"));
  auto store = kvtplatform::MakeBookmarksStore(dir.At("bookmarks"));
  EXPECT_EQ(Urls(*store), std::vector<std::string>{});  // reads as no file
  EXPECT_EQ(store->Apply(Append("file:///ours")), kvtplatform::kStoreFailed);
  EXPECT_TRUE(IsLink(dir.At("bookmarks")));
  // Checks the topmost missing folder, so this covers repo and the file below it too.
  EXPECT_FALSE(std::filesystem::exists(dir.At("unmounted")));
  std::vector<std::string> logged = TakeLogged();
  // One line for the reading and the change together.
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0], dir.At("bookmarks") + ": " + dir.At("bookmarks") + " is a link to " +
                           dir.At("unmounted/repo/bookmarks") + ", whose folder is not there");
}

}  // namespace
