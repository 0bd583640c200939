// The GTK bookmarks file line by line: the lines GTK skips, and the lines that name a file again,
// are no entries; a change keeps them where they are, takes a file's copies away with it, and
// keeps a copy behind the entry it names. Every spelling of one file has one key.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "stores/FileURIs.h"
#include "stores/Stores.h"
#include "tests/stores/StoreTestSupport.h"

namespace {

using kvtplatform::StoredEntry;
using kvtstoretest::Entries;
using kvtstoretest::Folder;
using kvtstoretest::ReadAll;
using kvtstoretest::WriteAll;

// Five lines, but three entries: x, b and c, at indexes 0, 1 and 2. The third line names x again
// with a trailing slash, and the fourth holds a lone \xE9 byte, which is not valid UTF-8. The
// changes below index entries, not lines, so a line added here shifts both their indexes and their
// expected texts.
const char kWithCopies[] =
    "file:///tmp/x First\n"
    "file:///tmp/b\n"
    "file:///tmp/x/ Copy\n"
    "file:///tmp/caf\xE9 not UTF-8\n"
    "file:///tmp/c\n";

TEST(BookmarkLines, AFileIsOneEntryUnderItsFirstLineAndLinesGtkSkipsAreNone) {
  Folder dir;
  WriteAll(dir.At("bookmarks"), kWithCopies);
  auto store = kvtplatform::MakeBookmarksStore(dir.At("bookmarks"));
  std::vector<StoredEntry> entries = Entries(*store);
  // Fatal on a mismatch, since the checks below index up to entries[2].
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].url, "file:///tmp/x");
  EXPECT_EQ(entries[0].name, "First");
  // Asked with the slash the first line lacks: both spellings must give one key.
  EXPECT_EQ(entries[0].key, kvtplatform::FileKeyOf("file:///tmp/x/"));
  EXPECT_EQ(entries[1].url, "file:///tmp/b");
  EXPECT_EQ(entries[2].url, "file:///tmp/c");
}

// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores. The expected text is the whole file after the change.
struct CopiesChange {
  const char* name;
  kvtplatform::Store::Change change;
  const char* expected;
};

// Without this, GoogleTest would print a failing case's parameter as raw bytes.
std::ostream& operator<<(std::ostream& out, const CopiesChange& c) {
  return out << c.name;
}

class BookmarkCopies : public ::testing::TestWithParam<CopiesChange> {};

TEST_P(BookmarkCopies, StayUnlessTheirEntryGoesOrPassesThem) {
  Folder dir;
  WriteAll(dir.At("bookmarks"), kWithCopies);
  auto store = kvtplatform::MakeBookmarksStore(dir.At("bookmarks"));
  // Fatal, because a refused change would make the comparison of the file meaningless.
  ASSERT_EQ(store->Apply(GetParam().change), noErr);
  EXPECT_EQ(ReadAll(dir.At("bookmarks")), GetParam().expected);
}

// The index is captured by value, as the lambda runs long after this call returns. It must be
// below the number of entries.
kvtplatform::Store::Change Removing(size_t index) {
  return [index](std::vector<StoredEntry>* entries) {
    entries->erase(entries->begin() + static_cast<std::ptrdiff_t>(index));
    return OSStatus{noErr};
  };
}

INSTANTIATE_TEST_SUITE_P(
    Changes, BookmarkCopies,
    ::testing::Values(CopiesChange{"entry_moved_past_its_copy",
                                   [](auto* entries) {
                                     // Turns x, b, c into b, c, x. The copy of x must follow it to
                                     // the end, while the line that is not UTF-8 keeps its place
                                     // between b and c.
                                     std::rotate(entries->begin(), entries->begin() + 1,
                                                 entries->end());
                                     return OSStatus{noErr};
                                   },
                                   "file:///tmp/b\nfile:///tmp/caf\xE9 not UTF-8\nfile:///tmp/c\n"
                                   "file:///tmp/x First\nfile:///tmp/x/ Copy\n"},
                      CopiesChange{"entry_removed_with_its_copy", Removing(0),
                                   "file:///tmp/b\nfile:///tmp/caf\xE9 not UTF-8\nfile:///tmp/c\n"},
                      CopiesChange{"entry_after_them_removed", Removing(2),
                                   "file:///tmp/x First\nfile:///tmp/b\nfile:///tmp/x/ Copy\n"
                                   "file:///tmp/caf\xE9 not UTF-8\n"},
                      CopiesChange{"another_renamed",
                                   [](auto* entries) {
                                     (*entries)[2].name = "Cee";
                                     (*entries)[2].hasName = true;
                                     // Only the last line gains a name; the copy of x stays third,
                                     // since x is still ahead of it.
                                     return OSStatus{noErr};
                                   },
                                   "file:///tmp/x First\nfile:///tmp/b\nfile:///tmp/x/ Copy\n"
                                   "file:///tmp/caf\xE9 not UTF-8\nfile:///tmp/c Cee\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each spelling of a file has the key of GLib's spelling of its canonical path.
TEST(BookmarkLines, EverySpellingOfAFileHasOneKey) {
  // Each pair is a spelling and its key. In the second, the localhost host, the dot, the doubled
  // slash and the final slash go, and y/../y shrinks to y. In the sixth, %41 is decoded to A, %3b
  // stays escaped but in capitals, and %2c becomes a plain comma.
  const std::pair<const char*, const char*> spellings[] = {
      {"file:///tmp/a%20b/", "file:///tmp/a%20b"},
      {"file://localhost/tmp/./x//y/../y/", "file:///tmp/x/y"},
      {"file:///tmp/semi;colon", "file:///tmp/semi%3Bcolon"},
      {"file:///tmp/%ff", "file:///tmp/%FF"},
      {"file:///", "file:///"},
      {"file:///tmp/%41%3b%2c", "file:///tmp/A%3B,"},
      {"file:///tmp/x/.", "file:///tmp/x"},
      {"file:///tmp/x/..", "file:///tmp"},
      {"file:///tmp//x", "file:///tmp/x"},
      {"file:///tmp/%C3%A9/!$&'()*+,-.:=@_~", "file:///tmp/%C3%A9/!$&'()*+,-.:=@_~"},
      {"file:///tmp/a b", "file:///tmp/a%20b"},
      {"sftp://host.example/srv/", "sftp://host.example/srv"},  // as GVfs spells it
      {"file://elsewhere/tmp/x", "file://elsewhere/tmp/x"},
  };
  // The spelling is printed because a failure does not stop the loop.
  for (const auto& [uri, key] : spellings) EXPECT_EQ(kvtplatform::FileKeyOf(uri), key) << uri;
}

}  // namespace
