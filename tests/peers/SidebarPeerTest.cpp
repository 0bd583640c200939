// GTK's own sidebar of places (Gtk.PlacesSidebar, as GTK's file chooser and file managers show
// it), run under a display of its own, reading the favourites written here: each entry is one of
// its rows, under the same URI and label, and the lines another program adds for a file that is
// there already are rows it labels as the first, where this list keeps one entry.
#include <gtest/gtest.h>

#include <CoreServices/CoreServices.h>

#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/platform/Support.h"
#include "tests/support/LeakFree.h"

namespace {

using kvttest::CF;
using kvttest::Env;
using kvttest::ShellQuoted;
using kvttest::Str;
using kvttest::Text;

using Row = std::pair<std::string, std::string>;  // label, URI

// The sidebar's favourites, in order; fails the test when the sidebar could not be read.
std::vector<Row> SidebarRows() {
  const std::string home = Env("HOME");
  // Nothing of the real session is reached: no session bus, no file system daemons, no settings
  // store; the caches and runtime files go into the test's home.
  const std::string command =
      "env -u DBUS_SESSION_BUS_ADDRESS NO_AT_BRIDGE=1 GIO_USE_VFS=local "
      "GIO_USE_VOLUME_MONITOR=unix GSETTINGS_BACKEND=memory GTK_USE_PORTAL=0 XDG_CACHE_HOME=" +
      ShellQuoted(home + "/cache") + " XDG_RUNTIME_DIR=" + ShellQuoted(home + "/runtime") + " " +
      KVT_XVFB_RUN + " -a -n " + std::to_string(100 + getpid() % 800) + " " + KVT_GTK_PYTHON + " " +
      KVT_SIDEBAR_PEER + " 2>" + ShellQuoted(home + "/sidebar.err");
  std::filesystem::create_directories(home + "/runtime");
  std::filesystem::permissions(home + "/runtime", std::filesystem::perms::owner_all);
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  char chunk[4096];
  size_t got = 0;
  while (pipe != nullptr && (got = fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, got);
  const int status = pipe != nullptr ? pclose(pipe) : -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << kvttest::ReadFile(home + "/sidebar.err");
  std::vector<Row> rows;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t tab = line.find('\t');
    if (tab != std::string::npos) rows.emplace_back(line.substr(0, tab), line.substr(tab + 1));
  }
  return rows;
}

class SidebarPeer : public kvttest::LeakFreeTest {
 protected:
  void SetUp() override {
    LeakFreeTest::SetUp();
    list_.reset(LSSharedFileListCreate(nullptr, kLSSharedFileListFavoriteItems, nullptr));
    ASSERT_TRUE(list_);
  }
  void TearDown() override {
    list_.reset();
    LeakFreeTest::TearDown();
  }

  LSSharedFileListItemRef Insert(const std::string& url, const char* name = nullptr) {
    CF<CFURLRef> location(CFURLCreateWithString(nullptr, Str(url), nullptr));
    return LSSharedFileListInsertItemURL(list_.get(), kLSSharedFileListItemLast,
                                         name != nullptr ? Str(name) : nullptr, nullptr,
                                         location.get(), nullptr, nullptr);
  }

  // Each entry's name and identifier, in order.
  std::vector<std::pair<std::string, UInt32>> Entries() {
    CF<CFArrayRef> snapshot(LSSharedFileListCopySnapshot(list_.get(), nullptr));
    std::vector<std::pair<std::string, UInt32>> entries;
    for (CFIndex i = 0; i < CFArrayGetCount(snapshot.get()); ++i) {
      auto item = static_cast<LSSharedFileListItemRef>(
          const_cast<void*>(CFArrayGetValueAtIndex(snapshot.get(), i)));
      CF<CFStringRef> name(LSSharedFileListItemCopyDisplayName(item));
      entries.emplace_back(Text(name.get()), LSSharedFileListItemGetID(item));
    }
    return entries;
  }

  std::string Bookmarks() const { return Env("XDG_CONFIG_HOME") + "/gtk-3.0/bookmarks"; }

  // The URI of each line of the bookmarks file.
  std::vector<std::string> LineURIs() const {
    std::vector<std::string> uris;
    std::istringstream lines(kvttest::ReadFile(Bookmarks()));
    std::string line;
    while (std::getline(lines, line)) uris.push_back(line.substr(0, line.find(' ')));
    return uris;
  }

  kvttest::TempDir dir_;

 private:
  CF<LSSharedFileListRef> list_;
};

TEST_F(SidebarPeer, ShowsEveryEntryWrittenHereUnderItsURIAndName) {
  const std::string base = "file://" + dir_.path() + "/";
  dir_.Folder("a folder");
  dir_.Folder("semi;colon");
  dir_.File("bad\xFF.txt");
  dir_.File("notes.txt");
  CF<LSSharedFileListItemRef> items[] = {
      CF<LSSharedFileListItemRef>(Insert(base + "a%20folder/", "Mine")),
      CF<LSSharedFileListItemRef>(Insert(base + "semi;colon/")),
      CF<LSSharedFileListItemRef>(Insert(base + "bad%FF.txt")),
      CF<LSSharedFileListItemRef>(Insert(base + "notes.txt")),
      CF<LSSharedFileListItemRef>(Insert(base + "gone/")),
      CF<LSSharedFileListItemRef>(Insert("sftp://host.example/srv", "Server")),
  };
  for (const auto& item : items) ASSERT_TRUE(item);

  std::vector<Row> rows = SidebarRows();
  std::vector<std::pair<std::string, UInt32>> entries = Entries();
  std::vector<std::string> uris = LineURIs();
  ASSERT_EQ(rows.size(), entries.size());
  ASSERT_EQ(uris.size(), entries.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    // GTK writes back and compares a file's URI as g_file_get_uri spells it: the same text, but
    // for the slash a missing folder was given, which says it is one and which GIO drops.
    EXPECT_EQ(rows[i].second, i == 4 ? uris[i].substr(0, uris[i].size() - 1) : uris[i]);
    // A name that is no UTF-8 it shows marked as such; this list shows it with U+FFFD only.
    std::string label = rows[i].first;
    const std::string marked = " (invalid encoding)";
    if (label.size() > marked.size() &&
        label.compare(label.size() - marked.size(), marked.size(), marked) == 0)
      label = "bad\\u{FFFD}.txt";
    EXPECT_EQ(label, entries[i].first) << rows[i].second;
  }
  EXPECT_EQ(uris[0], base + "a%20folder");
  EXPECT_EQ(uris[1], base + "semi%3Bcolon");
  EXPECT_EQ(uris[2], base + "bad%FF.txt");
  EXPECT_EQ(uris[4], base + "gone/");
}

TEST_F(SidebarPeer, LinesThatNameAFileAgainAreRowsUnderTheFirstLabelAndNoEntriesHere) {
  const std::string base = "file://" + dir_.path() + "/";
  dir_.Folder("a folder");
  CF<LSSharedFileListItemRef> mine(Insert(base + "a%20folder/", "Mine"));
  CF<LSSharedFileListItemRef> other(Insert(base + "other"));
  ASSERT_TRUE(mine && other);
  const std::vector<std::pair<std::string, UInt32>> before = Entries();
  // Another program appends the folder again in other spellings, and a line that is no UTF-8.
  std::ofstream(Bookmarks(), std::ios::app) << base << "a%20folder/ Second\n"
                                            << base << "./a%20folder Third\n"
                                            << "file:///tmp/caf\xE9 not UTF-8\n";

  std::vector<Row> rows = SidebarRows();
  const std::vector<std::pair<std::string, UInt32>> after = Entries();
  EXPECT_EQ(after, before);
  ASSERT_EQ(rows.size(), 4u);
  for (size_t i : {0u, 2u, 3u}) EXPECT_EQ(rows[i], Row("Mine", base + "a%20folder"));
  EXPECT_EQ(rows[1], Row("other", base + "other"));
  std::set<Row> distinct(rows.begin(), rows.end());
  EXPECT_EQ(distinct.size(), after.size());
  printf(
      "GTK's sidebar: %zu rows for the %zu lines of the bookmarks file; this list: %zu entries\n",
      rows.size(), LineURIs().size(), after.size());
}

}  // namespace

namespace {

// A bookmarks file saved by an editor that marks its encoding and ends its lines with CR LF: GTK
// splits the file at each line feed and takes every other byte as it is, so that the mark is part
// of the first URI (a row that leads nowhere) and each carriage return part of a label, or of a
// URI that has none. The list reads it the same, and a rewrite keeps every byte of those lines.
TEST_F(SidebarPeer, AByteOrderMarkAndCarriageReturnsAreReadAsGTKReadsThemAndKept) {
  const std::string base = "file://" + dir_.path() + "/";
  dir_.Folder("one");
  dir_.Folder("two");
  dir_.Folder("three");
  const std::string written =
      "\xEF\xBB\xBF" + base + "one One\r\n" + base + "two\r\n" + base + "three Three\r\n";
  std::filesystem::create_directories(std::filesystem::path(Bookmarks()).parent_path());
  std::ofstream(Bookmarks(), std::ios::binary) << written;

  const std::vector<Row> rows = SidebarRows();
  const std::vector<std::pair<std::string, UInt32>> entries = Entries();
  ASSERT_EQ(rows.size(), 3u);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(rows[0], Row("One\r", "\xEF\xBB\xBF" + base + "one"));
  EXPECT_EQ(rows[1], Row("two\r", base + "two%0D"));
  EXPECT_EQ(rows[2], Row("Three\r", base + "three"));
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(entries[i].first, rows[i].first);
  // The URIs are the lines' own text (the mark is no character a URL may hold unescaped).
  const std::vector<std::string> uris = LineURIs();
  EXPECT_EQ(uris[0], "\xEF\xBB\xBF" + base + "one");
  EXPECT_EQ(uris[1], base + "two\r");

  CF<LSSharedFileListItemRef> added(Insert(base + "four", "Four"));
  ASSERT_TRUE(added);
  EXPECT_EQ(kvttest::ReadFile(Bookmarks()), written + base + "four Four\n");
}

}  // namespace
