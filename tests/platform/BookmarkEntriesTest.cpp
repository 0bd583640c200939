// The favourites in GTK's bookmarks file, entry by entry as GTK sees them: a file added here is
// spelled as GLib spells it and is the same entry as the one a GTK program writes for it; a file
// on several lines is one entry under the first line's label; lines GTK skips are no entries and
// stay in the file; an entry keeps its identifier and flags whatever happens around it.
#include <gtest/gtest.h>

#include <CoreServices/CoreServices.h>
#include <KVTPlatformTesting.h>

#include <stdio.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/platform/Support.h"
#include "tests/support/LeakFree.h"

namespace {

using kvttest::CF;
using kvttest::Env;
using kvttest::Str;
using kvttest::Text;
using kvttest::WriteAsAnotherProgram;

using Item = CF<LSSharedFileListItemRef>;

struct Shown {
  UInt32 id;
  std::string name;
  std::string url;
  bool hidden;
};

class BookmarkEntries : public kvttest::LeakFreeTest {
 protected:
  void SetUp() override {
    LeakFreeTest::SetUp();
    list_.reset(LSSharedFileListCreate(nullptr, kLSSharedFileListFavoriteItems, nullptr));
    ASSERT_TRUE(list_);
  }
  void TearDown() override {
    list_.reset();
    // Lines that are no entries outlive the entries' removal.
    std::filesystem::remove(Bookmarks());
    LeakFreeTest::TearDown();
  }

  LSSharedFileListRef list() const { return list_.get(); }
  std::string Bookmarks() const { return Env("XDG_CONFIG_HOME") + "/gtk-3.0/bookmarks"; }

  LSSharedFileListItemRef InsertURL(const std::string& url) const {
    CF<CFURLRef> location(CFURLCreateWithString(nullptr, Str(url), nullptr));
    return LSSharedFileListInsertItemURL(list(), kLSSharedFileListItemLast, nullptr, nullptr,
                                         location.get(), nullptr, nullptr);
  }

  std::vector<Shown> Entries() const {
    CF<CFArrayRef> snapshot(LSSharedFileListCopySnapshot(list(), nullptr));
    std::vector<Shown> shown;
    for (CFIndex i = 0; i < CFArrayGetCount(snapshot.get()); ++i) {
      auto item = static_cast<LSSharedFileListItemRef>(
          const_cast<void*>(CFArrayGetValueAtIndex(snapshot.get(), i)));
      CF<CFStringRef> name(LSSharedFileListItemCopyDisplayName(item));
      CF<CFURLRef> url;
      LSSharedFileListItemResolve(item, 0, url.out(), nullptr);
      CF<CFTypeRef> hidden(LSSharedFileListItemCopyProperty(item, kLSSharedFileListItemHidden));
      shown.push_back({LSSharedFileListItemGetID(item), Text(name.get()),
                       url ? Text(url.get()) : "", hidden.get() == kCFBooleanTrue});
    }
    return shown;
  }

  LSSharedFileListItemRef At(size_t index) const {
    CF<CFArrayRef> snapshot(LSSharedFileListCopySnapshot(list(), nullptr));
    return static_cast<LSSharedFileListItemRef>(
        const_cast<void*>(CFArrayGetValueAtIndex(snapshot.get(), static_cast<CFIndex>(index))));
  }

  kvttest::TempDir dir_;

 private:
  CF<LSSharedFileListRef> list_;
};

// A file URL given in macOS's spelling, the file's line in the store, and the URL the program is
// given back.
struct Spelling {
  const char* name;
  const char* made;    // made in the folder first: "d" a folder, "f" a file, "" nothing
  const char* onDisk;  // its name there
  const char* given;   // the URL's text after the folder's
  const char* stored;  // the line's text after the folder's, as g_filename_to_uri writes it
  const char* back;    // the program's URL after the folder's
};

std::ostream& operator<<(std::ostream& out, const Spelling& s) {
  return out << s.name;
}

class GLibSpelling : public BookmarkEntries, public ::testing::WithParamInterface<Spelling> {};

TEST_P(GLibSpelling, IsWhatTheStoreGetsAndTheProgramItsOwnForm) {
  const Spelling& s = GetParam();
  const std::string onDisk = dir_.At(s.onDisk);
  if (std::string(s.made) == "d") std::filesystem::create_directory(onDisk);
  if (std::string(s.made) == "f") std::ofstream(onDisk) << "x";
  Item item(InsertURL("file://" + dir_.path() + "/" + s.given));
  ASSERT_TRUE(item);
  EXPECT_EQ(kvttest::ReadFile(Bookmarks()), "file://" + dir_.path() + "/" + s.stored + "\n");
  CF<CFURLRef> url;
  ASSERT_EQ(LSSharedFileListItemResolve(item.get(), 0, url.out(), nullptr), noErr);
  EXPECT_EQ(Text(url.get()), "file://" + dir_.path() + "/" + s.back);
}

INSTANTIATE_TEST_SUITE_P(
    Names, GLibSpelling,
    ::testing::Values(
        Spelling{"folder", "d", "a folder", "a%20folder/", "a%20folder", "a%20folder/"},
        Spelling{"folder_given_without_slash", "d", "a folder", "a%20folder", "a%20folder",
                 "a%20folder/"},
        Spelling{"reserved_marks", "d", "semi;colon,=&", "semi;colon,=&/", "semi%3Bcolon,=&",
                 "semi;colon,=&/"},
        Spelling{"not_utf8", "f", "bad\xFF.txt", "bad%FF.txt", "bad%FF.txt", "bad%FF.txt"},
        Spelling{"missing_folder", "", "gone", "gone/", "gone/", "gone/"},
        Spelling{"missing_file", "", "gone", "gone%3Bx", "gone%3Bx", "gone;x"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BookmarkEntries, AFolderAddedHereAndByGtkIsOneEntryThatKeepsItsIdentifier) {
  const std::string folder = dir_.Folder("a folder;x");
  const std::string gtk = "file://" + dir_.path() + "/a%20folder%3Bx";  // g_filename_to_uri's
  Item mine(InsertURL("file://" + dir_.path() + "/a%20folder;x/"));
  ASSERT_TRUE(mine);
  const UInt32 id = LSSharedFileListItemGetID(mine.get());
  ASSERT_EQ(
      LSSharedFileListItemSetProperty(mine.get(), kLSSharedFileListItemHidden, kCFBooleanTrue),
      noErr);
  // GTK rewrites the file in its own spelling, with a line of its own before.
  WriteAsAnotherProgram(Bookmarks(), "file:///tmp/other\n" + gtk + " Mine\n");
  std::vector<Shown> entries = Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].id, id);
  EXPECT_EQ(entries[1].name, "Mine");
  EXPECT_TRUE(entries[1].hidden);
  EXPECT_EQ(entries[1].url, "file://" + dir_.path() + "/a%20folder;x/");
  // Added again, in any spelling, it is the entry there, moved to the end: no second line.
  ASSERT_EQ(LSSharedFileListItemMove(list(), At(1), kLSSharedFileListItemBeforeFirst), noErr);
  for (const std::string& again : {"file://" + dir_.path() + "/a%20folder;x/",
                                   "file://" + dir_.path() + "/./a%20folder%3Bx"}) {
    Item same(InsertURL(again));
    ASSERT_TRUE(same);
    EXPECT_EQ(LSSharedFileListItemGetID(same.get()), id);
  }
  EXPECT_EQ(kvttest::ReadFile(Bookmarks()), "file:///tmp/other\n" + gtk + " Mine\n");
}

TEST_F(BookmarkEntries, AFileOnSeveralLinesIsOneEntryThatKeepsItsIdentifierAndFlags) {
  const std::string copies =
      "file:///tmp/x First\nfile:///tmp/b\nfile:///tmp/x/ Second\nfile:///tmp/x Third\n";
  WriteAsAnotherProgram(Bookmarks(), copies);
  std::vector<Shown> before = Entries();
  ASSERT_EQ(before.size(), 2u);
  EXPECT_EQ(before[0].name, "First");  // as GTK's sidebar labels every line of the file
  EXPECT_EQ(before[1].name, "b");
  ASSERT_EQ(LSSharedFileListItemSetProperty(At(0), kLSSharedFileListItemHidden, kCFBooleanTrue),
            noErr);
  std::set<UInt32> given{before[0].id, before[1].id};

  // Another program takes the first line away: the file is still there, as it was.
  WriteAsAnotherProgram(Bookmarks(), "file:///tmp/b\nfile:///tmp/x/ Second\nfile:///tmp/x Third\n");
  std::vector<Shown> after = Entries();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0].id, before[1].id);
  EXPECT_FALSE(after[0].hidden);
  EXPECT_EQ(after[1].id, before[0].id);
  EXPECT_EQ(after[1].name, "Second");
  EXPECT_TRUE(after[1].hidden);

  // Moved, the entry's line goes and its copy stays; removed, the entry takes its copies away.
  ASSERT_EQ(LSSharedFileListItemMove(list(), At(1), kLSSharedFileListItemBeforeFirst), noErr);
  EXPECT_EQ(kvttest::ReadFile(Bookmarks()),
            "file:///tmp/x/ Second\nfile:///tmp/b\nfile:///tmp/x Third\n");
  EXPECT_EQ(Entries()[0].name, "Second");
  Item added(InsertURL("file:///tmp/c"));
  ASSERT_TRUE(added);
  EXPECT_TRUE(given.insert(LSSharedFileListItemGetID(added.get())).second);
  ASSERT_EQ(LSSharedFileListItemRemove(list(), At(0)), noErr);
  EXPECT_EQ(kvttest::ReadFile(Bookmarks()), "file:///tmp/b\nfile:///tmp/c\n");
  WriteAsAnotherProgram(Bookmarks(), "file:///tmp/x Back\n" + kvttest::ReadFile(Bookmarks()));
  EXPECT_TRUE(given.insert(Entries()[0].id).second) << "an identifier given twice";
}

TEST_F(BookmarkEntries, LinesGtkSkipsAreNoEntriesAndStayWhileTheOthersKeepTheirIdentifiers) {
  static const char kNul[] = "\0file:///tmp/n1\n";
  static const char kInner[] = "file:///tmp/n\0b Inner\n";
  const std::string nul(kNul, sizeof kNul - 1);
  const std::string inner(kInner, sizeof kInner - 1);
  const std::string notUtf8 = "file:///tmp/caf\xE9 Caf\xE9\n";
  WriteAsAnotherProgram(Bookmarks(),
                        nul + "file:///tmp/a\n" + inner + notUtf8 + "file:///tmp/d D\n");
  std::vector<Shown> before = Entries();
  ASSERT_EQ(before.size(), 2u);
  EXPECT_EQ(before[0].url, "file:///tmp/a");
  EXPECT_EQ(before[1].name, "D");
  std::set<UInt32> given{before[0].id, before[1].id};
  for (int round = 0; round < 3; ++round) {
    Item added(InsertURL("file:///tmp/e" + std::to_string(round)));
    ASSERT_TRUE(added);
    EXPECT_TRUE(given.insert(LSSharedFileListItemGetID(added.get())).second);
    std::vector<Shown> now = Entries();
    EXPECT_EQ(now[0].id, before[0].id);
    EXPECT_EQ(now[1].id, before[1].id);
  }
  ASSERT_EQ(LSSharedFileListItemRemove(list(), At(0)), noErr);
  EXPECT_EQ(kvttest::ReadFile(Bookmarks()), nul + inner + notUtf8 +
                                                "file:///tmp/d D\nfile:///tmp/e0\nfile:///tmp/e1\n"
                                                "file:///tmp/e2\n");
}

// Before entries were told apart by their file, the ledger kept them under the URI as spelled; a
// network location, under the URI before it was spelled as GVfs spells it. The bookmarks line is
// the same, or as a file manager wrote it again since.
struct FormerSpelling {
  const char* name;
  const char* kept;  // the key the ledger has
  const char* line;  // the bookmarks file's line now
};

std::ostream& operator<<(std::ostream& out, const FormerSpelling& c) {
  return out << c.name;
}

class FormerSpellings : public BookmarkEntries,
                        public ::testing::WithParamInterface<FormerSpelling> {};

TEST_P(FormerSpellings, AnEntryKeptUnderItsFormerSpellingKeepsItsIdentifierAndFlags) {
  const std::string ledger = Env("XDG_STATE_HOME") + "/kvt-lssharedfilelist/lists.ini";
  std::filesystem::create_directories(std::filesystem::path(ledger).parent_path());
  std::ofstream(ledger) << "[FavoriteItems]\nnext-id=8\n\n"
                           "[FavoriteItems "
                        << GetParam().kept
                        << "]\nid=7\n"
                           "p.com.apple.LSSharedFileList.ItemIsHidden=b:true\n";
  WriteAsAnotherProgram(Bookmarks(), std::string(GetParam().line) + " Old\n");
  std::vector<Shown> entries = Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].id, 7u);
  EXPECT_TRUE(entries[0].hidden);
  Item added(InsertURL("file:///tmp/z"));
  ASSERT_TRUE(added);
  EXPECT_EQ(LSSharedFileListItemGetID(added.get()), 8u);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, FormerSpellings,
    ::testing::Values(
        FormerSpelling{"file", "file:///tmp/x;y/", "file:///tmp/x;y/"},
        FormerSpelling{"share", "smb://host/share", "smb://host/share"},
        FormerSpelling{"share_saved_by_a_file_manager", "smb://host/share", "smb://host/share/"},
        FormerSpelling{"server_saved_by_a_file_manager", "SFTP://Host:22/srv/", "sftp://host/srv"},
        FormerSpelling{"dav_saved_by_a_file_manager", "dav://host:80/dav", "dav://host/dav"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
