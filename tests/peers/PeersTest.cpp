// What this library writes, read by the programs users already have, and what they write, read
// here: GLib's bookmark parser for recently-used.xbel and GTK's server list, desktop-file-validate
// for the autostart entries, a GTK bookmarks file written by hand, and a second process of this
// library for the identifiers.
#include <gtest/gtest.h>

#include <CoreServices/CoreServices.h>
#include <KVTPlatformTesting.h>

#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/platform/Support.h"
#include "tests/stores/NetworkSpellings.h"
#include "tests/support/CaseName.h"
#include "tests/support/LeakFree.h"

namespace {

using kvttest::CF;
using kvttest::Command;
using kvttest::Env;
using kvttest::ShellQuoted;
using kvttest::Str;
using kvttest::Text;

using Item = CF<LSSharedFileListItemRef>;

// Splits the peer's output into lines and each line at its tabs. Empty fields are kept, the last
// one too: "a\t\tb\t" gives "a", "", "b" and "". A record with an empty title or MIME type thus
// still has its full count of fields, and the later ones keep their index. Empty text gives no
// rows.
std::vector<std::vector<std::string>> Rows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    size_t start = 0;
    // Each pass stores the text up to the next tab and moves start past it. The loop ends when no
    // tab is left, so the remainder is pushed after it; a line without tabs becomes one field.
    for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
      fields.push_back(line.substr(start, tab - start));
    fields.push_back(line.substr(start));
    rows.push_back(fields);
  }
  return rows;
}

class Peers : public kvttest::LeakFreeTest {
 protected:
  // Appends at the end of the list, which is why the tests can expect entries in the order they
  // were inserted. The url must already be percent-escaped, as CFURLCreateWithString takes URL
  // text and not a path. Without a name the library is passed null and the title comes from the
  // URL. The callers own the result and hold it in an Item.
  static LSSharedFileListItemRef Insert(LSSharedFileListRef list, const std::string& url,
                                        const char* name = nullptr) {
    CF<CFURLRef> location(CFURLCreateWithString(nullptr, Str(url), nullptr));
    return LSSharedFileListInsertItemURL(list, kLSSharedFileListItemLast,
                                         name != nullptr ? Str(name) : nullptr, nullptr,
                                         location.get(), nullptr, nullptr);
  }
  // Takes a new snapshot on each call, so a list opened earlier shows what another program has
  // since written to its file. Several tests rely on this by calling it again on the same handle.
  static std::vector<std::string> Names(LSSharedFileListRef list) {
    CF<CFArrayRef> snapshot(LSSharedFileListCopySnapshot(list, nullptr));
    std::vector<std::string> names;
    for (CFIndex i = 0; i < CFArrayGetCount(snapshot.get()); ++i) {
      // The display name is a copy and is released by its CF holder. The item itself is borrowed
      // from the snapshot, so it must not be put in one: that would release it once too often.
      CF<CFStringRef> name(LSSharedFileListItemCopyDisplayName(static_cast<LSSharedFileListItemRef>(
          const_cast<void*>(CFArrayGetValueAtIndex(snapshot.get(), i)))));
      names.push_back(Text(name.get()));
    }
    return names;
  }
};

// The type is held as the address of the library's constant, read through when the test runs; the
// address also serves to tell one case from another. The base is the name of an environment
// variable, not a directory, and path is relative to the directory that variable holds.
struct XbelCase {
  const char* name;
  CFStringRef* type;
  const char* base;
  const char* path;
};

using kvttest::operator<<;

class XbelPeer : public Peers, public ::testing::WithParamInterface<XbelCase> {
 protected:
  std::string File() const { return Env(GetParam().base) + "/" + GetParam().path; }
};

TEST_P(XbelPeer, GLibReadsEveryEntryWrittenHereWithTitleMimeTypeAndApplication) {
  const std::string doc = Env("HOME") + "/Quarterly report.txt";
  // The temporary stream is destroyed at the end of this statement, so the file is complete and
  // closed before its URL is inserted.
  std::ofstream(doc) << "figures";
  CF<LSSharedFileListRef> list(LSSharedFileListCreate(nullptr, *GetParam().type, nullptr));
  Item a(Insert(list.get(), "file://" + std::string(Env("HOME")) + "/Quarterly%20report.txt"));
  Item b(Insert(list.get(), "sftp://files.example/srv/share", "Team share"));
  Item c(Insert(list.get(), "https://example.com/wiki/Start%20page?x=1&y=2"));
  ASSERT_TRUE(a && b && c);
  bool read = false;
  std::string out = Command(std::string(KVT_XBEL_PEER) + " list " + ShellQuoted(File()), &read);
  ASSERT_TRUE(read) << out;
  std::vector<std::vector<std::string>> rows = Rows(out);
  ASSERT_EQ(rows.size(), 3u) << out;
  // Only the second entry was given a name. The others are expected to take the last part of the
  // URL's path, unescaped and without the query: "Start%20page?x=1&y=2" becomes "Start page".
  const char* titles[] = {"Quarterly report.txt", "Team share", "Start page"};
  for (size_t i = 0; i < rows.size(); ++i) {
    // Must stop the test when it fails, since the lines below index fields 1 to 3.
    ASSERT_EQ(rows[i].size(), 4u) << out;
    EXPECT_EQ(rows[i][1], titles[i]) << out;
    EXPECT_FALSE(rows[i][2].empty()) << "MIME type of " << rows[i][0];
    // The application recorded is the running process, and glibc's program_invocation_short_name
    // is this test binary's own name without its directory.
    EXPECT_EQ(rows[i][3], program_invocation_short_name) << "application of " << rows[i][0];
  }
  // Compares addresses, not strings. The exact MIME type is checked just for the recent documents;
  // for the server list it is enough that one was written.
  if (GetParam().type == &kLSSharedFileListRecentDocumentItems) {
    EXPECT_EQ(rows[0][2], "text/plain");
  }
}

TEST_P(XbelPeer, EntriesGLibWritesAreListedHereWithTheirNames) {
  CF<LSSharedFileListRef> list(LSSharedFileListCreate(nullptr, *GetParam().type, nullptr));
  // An entry of ours goes in first, so the peer has to load and rewrite a file made here. The
  // expected names then show both that ours survived its save and that the open list picks up the
  // new one.
  Item mine(Insert(list.get(), "file:///tmp/mine.txt", "Mine"));
  bool added = false;
  std::string out = Command(std::string(KVT_XBEL_PEER) + " add " + ShellQuoted(File()) +
                                " file:///tmp/theirs.txt 'Their notes'",
                            &added);
  ASSERT_TRUE(added) << out;
  EXPECT_EQ(Names(list.get()), (std::vector<std::string>{"Mine", "Their notes"}));
}

INSTANTIATE_TEST_SUITE_P(Files, XbelPeer,
                         ::testing::Values(XbelCase{"recently_used",
                                                    &kLSSharedFileListRecentDocumentItems,
                                                    "XDG_DATA_HOME", "recently-used.xbel"},
                                           XbelCase{"servers", &kLSSharedFileListRecentServerItems,
                                                    "XDG_CONFIG_HOME", "gtk-3.0/servers"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A file name that is not UTF-8, however the program gives it: GLib must still read the whole
// file, every entry in it, and GTK's next save must keep them all.
struct OddName {
  const char* name;
  const char* file;   // the file's name in the home, as bytes
  bool byRef;         // inserted as a file (InsertItemFSRef) rather than by URL
  const char* url;    // the URL given, after the home's (when not by reference)
  const char* uri;    // the URI written, after the home's: escaped as GLib escapes it
  const char* title;  // the title written: what g_filename_display_name shows
};

// The byte E9 alone is not valid UTF-8, so the title shows U+FFFD (EF BF BD) in its place while
// the URI keeps %E9 and still names the same file. In the last row C3 opens a two-byte sequence,
// but 28 is "(" and cannot continue it: C3 alone is replaced, and "(" is kept in the title and
// written unescaped in the URI.
const OddName kOddNames[] = {
    {"latin_1_file", "caf\xE9.txt", true, nullptr, "/caf%E9.txt", "caf\xEF\xBF\xBD.txt"},
    {"latin_1_url", nullptr, false, "/caf%E9.txt", "/caf%E9.txt", "caf\xEF\xBF\xBD.txt"},
    {"broken_sequence_url", nullptr, false, "/%C3%28", "/%C3(", "\xEF\xBF\xBD("},
};

// Holds both parts by value. Their pointers lead to string literals and global constants, so a
// case stays valid after the local array it was built from is gone.
struct OddNameCase {
  XbelCase list;
  OddName odd;
};

// GoogleTest finds this by argument-dependent lookup and prints a failing case by its names;
// without it the parameter would be shown as raw bytes.
std::ostream& operator<<(std::ostream& out, const OddNameCase& c) {
  return out << c.list.name << "_" << c.odd.name;
}

class OddNamePeer : public Peers, public ::testing::WithParamInterface<OddNameCase> {};

TEST_P(OddNamePeer, GLibReadsTheFileWholeAndKeepsEveryEntryOnItsNextSave) {
  const XbelCase& where = GetParam().list;
  const OddName& odd = GetParam().odd;
  const std::string home = Env("HOME");
  const std::string file = Env(where.base) + "/" + where.path;
  // The peer writes to this file before anything is inserted through the library, so the directory
  // has to be made here.
  std::filesystem::create_directories(std::filesystem::path(file).parent_path());
  bool added = false;
  std::string out = Command(std::string(KVT_XBEL_PEER) + " add " + ShellQuoted(file) +
                                " file:///tmp/theirs.txt 'Their notes'",
                            &added);
  ASSERT_TRUE(added) << out;
  CF<LSSharedFileListRef> list(LSSharedFileListCreate(nullptr, *where.type, nullptr));
  Item item;
  // FSPathMakeRef needs an existing file, so the reference case creates one under the raw byte
  // name first. The URL cases create no file: there the name has to come from the URL alone.
  if (odd.byRef) {
    const std::string path = home + "/" + odd.file;
    std::ofstream(path) << "text";
    FSRef ref;
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr), noErr);
    item.reset(LSSharedFileListInsertItemFSRef(list.get(), kLSSharedFileListItemLast, nullptr,
                                               nullptr, &ref, nullptr, nullptr));
  } else {
    item.reset(Insert(list.get(), "file://" + home + odd.url));
  }
  ASSERT_TRUE(item);
  bool read = false;
  out = Command(std::string(KVT_XBEL_PEER) + " list " + ShellQuoted(file), &read);
  ASSERT_TRUE(read) << out << kvttest::ReadFile(file);
  std::vector<std::vector<std::string>> rows = Rows(out);
  // Row 0 is the peer's own entry and row 1 the odd one, appended after it. A parser that gave up
  // at the odd entry would fail the read above or return fewer rows.
  ASSERT_EQ(rows.size(), 2u) << out;
  ASSERT_EQ(rows[1].size(), 4u) << out;
  EXPECT_EQ(rows[1][0], "file://" + home + odd.uri);
  EXPECT_EQ(rows[1][1], odd.title);
  // What GTK does next: loads the file, adds its own entry, saves it whole.
  out = Command(
      std::string(KVT_XBEL_PEER) + " add " + ShellQuoted(file) + " file:///tmp/later.txt 'Later'",
      &added);
  ASSERT_TRUE(added) << out;
  out = Command(std::string(KVT_XBEL_PEER) + " list " + ShellQuoted(file), &read);
  ASSERT_TRUE(read) << out;
  // The three are "Their notes", the odd entry and "Later". Had GLib dropped the odd one on
  // loading, its save would have left two.
  EXPECT_EQ(Rows(out).size(), 3u) << out;
  EXPECT_EQ(Names(list.get()).size(), 3u);
}

// Pairs each list with each odd name, three by three, for nine cases. The applications list is
// tested here in addition to the two files XbelPeer covers.
std::vector<OddNameCase> OddNameCases() {
  const XbelCase lists[] = {
      {"recently_used", &kLSSharedFileListRecentDocumentItems, "XDG_DATA_HOME",
       "recently-used.xbel"},
      {"servers", &kLSSharedFileListRecentServerItems, "XDG_CONFIG_HOME", "gtk-3.0/servers"},
      {"applications", &kLSSharedFileListRecentApplicationItems, "XDG_STATE_HOME",
       "kvt-lssharedfilelist/recent-applications.xbel"}};
  std::vector<OddNameCase> cases;
  for (const XbelCase& list : lists)
    for (const OddName& odd : kOddNames) cases.push_back({list, odd});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Names, OddNamePeer, ::testing::ValuesIn(OddNameCases()),
                         [](const auto& info) {
                           // Joins the two names, as in "servers_latin_1_url". GoogleTest requires
                           // the result to be unique and made of letters, digits and underscores,
                           // so new case names must keep to that.
                           return std::string(info.param.list.name) + "_" + info.param.odd.name;
                         });

// KDE's KIO writes a recent file with ';', '[' and ']' as they are, GLib escapes them: a file
// opened in Kate and in a GTK program has two records (as KIO 5.103 wrote them here). It is one
// entry, whichever record a change reaches it by, and removing it takes every record of it.
TEST_F(Peers, ARecentFileKioAndGLibEscapedDifferentlyIsOneEntryAndRemovedWhole) {
  const std::string file = Env("XDG_DATA_HOME") + "/recently-used.xbel";
  std::filesystem::create_directories(Env("XDG_DATA_HOME"));
  std::filesystem::copy_file(KVT_PEER_FIXTURES "/kio-5.103-recently-used.xbel", file);
  // The two spellings differ just in %3B for ";", %5B for "[" and %5D for "]"; unescaped, both are
  // the same path.
  const std::string glib = "file:///tmp/kvt-kio-fixture/Documents/notes%3Bdraft%5B2%5D.txt";
  const std::string kio = "file:///tmp/kvt-kio-fixture/Documents/notes;draft[2].txt";
  CF<LSSharedFileListRef> list(
      LSSharedFileListCreate(nullptr, kLSSharedFileListRecentDocumentItems, nullptr));
  EXPECT_EQ(Names(list.get()), std::vector<std::string>{"notes;draft[2].txt"});
  CF<CFArrayRef> snapshot(LSSharedFileListCopySnapshot(list.get(), nullptr));
  ASSERT_EQ(CFArrayGetCount(snapshot.get()), 1);
  // Borrowed from the snapshot, which must therefore stay alive until the removal below.
  auto held = static_cast<LSSharedFileListItemRef>(
      const_cast<void*>(CFArrayGetValueAtIndex(snapshot.get(), 0)));
  const UInt32 id = LSSharedFileListItemGetID(held);
  // Inserting by either spelling must find the existing entry: the same identifier comes back and
  // the count stays at one.
  for (const std::string& url : {glib, kio}) {
    Item again(Insert(list.get(), url));
    ASSERT_TRUE(again) << url;
    EXPECT_EQ(LSSharedFileListItemGetID(again.get()), id) << url;
    EXPECT_EQ(Names(list.get()).size(), 1u) << url;
  }
  ASSERT_EQ(LSSharedFileListItemRemove(list.get(), held), noErr);
  EXPECT_TRUE(Names(list.get()).empty());
  bool read = false;
  const std::string out = Command(std::string(KVT_XBEL_PEER) + " list " + ShellQuoted(file), &read);
  EXPECT_TRUE(read) << out;
  // Empty output proves the removal only together with the successful read checked above, since a
  // peer that failed could print nothing as well.
  EXPECT_EQ(out, "") << "a record of the file is left";
}

// GVfs, in a D-Bus session of its own, still spells every network location as recorded in the
// table the keys are checked against (tests/stores/NetworkKeysTest.cpp).
TEST_F(Peers, GVfsSpellsNetworkLocationsAsRecorded) {
  // The module is looked for at the Debian multiarch path for x86-64, so where GVfs is installed
  // elsewhere the test is skipped, not failed.
  if (std::system("command -v dbus-run-session >/dev/null") != 0 ||
      !std::filesystem::exists("/usr/lib/x86_64-linux-gnu/gio/modules/libgvfsdbus.so"))
    GTEST_SKIP() << "GVfs or dbus-run-session is not installed";
  // What the bus and GVfs's daemons say goes elsewhere: the lines are GIO's answers alone.
  std::string command = "(env -u DBUS_SESSION_BUS_ADDRESS -u GIO_USE_VFS dbus-run-session -- ";
  // The program gets the locations as arguments in one run. It answers with the name of the VFS in
  // use and then one line for each argument, in the same order.
  command += KVT_GIO_URI;
  for (const kvtstoretest::Spelling& spelling : kvtstoretest::kGVfsSpellings)
    command += " " + ShellQuoted(spelling.written);
  bool ran = false;
  const std::string out = Command(command + " 2>/dev/null)", &ran);
  ASSERT_TRUE(ran) << out;
  std::istringstream lines(out);
  std::string line;
  std::getline(lines, line);
  // Checked before the spellings: with GIO's local VFS in use instead, the answers would say
  // nothing about GVfs.
  ASSERT_EQ(line, "GDaemonVfs") << out;
  for (const kvtstoretest::Spelling& spelling : kvtstoretest::kGVfsSpellings) {
    // Reads in step with the table, so a missing line has to end the test; going on would compare
    // the wrong text.
    ASSERT_TRUE(std::getline(lines, line)) << out;
    EXPECT_EQ(line, spelling.gvfs) << spelling.written;
  }
}

struct LoginCase {
  const char* name;
  CFStringRef* type;
  const char* base;
};

class AutostartPeer : public Peers, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(AutostartPeer, DesktopFileValidateAcceptsEveryEntryWrittenHere) {
  const std::string home = Env("HOME");
  // Space, "$", backtick, double quote and "%" have a meaning of their own in a desktop entry's
  // Exec line, so each must be quoted or escaped there for the entry to stay valid.
  const std::string odd = home + "/My Apps/run $HOME `id` \"quoted\" 100%";
  std::filesystem::create_directories(home + "/My Apps");
  std::ofstream(odd) << "#!/bin/sh\n";
  std::filesystem::permissions(odd, std::filesystem::perms::owner_all);
  CF<LSSharedFileListRef> list(LSSharedFileListCreate(nullptr, *GetParam().type, nullptr));
  // Starts from the plain path and lets CoreFoundation do the escaping. Insert takes URL text, in
  // which this path would have to be escaped by hand.
  CF<CFURLRef> oddURL(
      CFURLCreateWithFileSystemPath(nullptr, Str(odd), kCFURLPOSIXPathStyle, false));
  // Four different shapes: a program with an awkward path and title, a plain program, a document
  // and a web address. "%20%25d" unescapes to " %d", which would look like a field code if it
  // reached an Exec line as it is.
  Item items[] = {Item(LSSharedFileListInsertItemURL(list.get(), kLSSharedFileListItemLast,
                                                     CFSTR("Odd; name = [x]"), nullptr,
                                                     oddURL.get(), nullptr, nullptr)),
                  Item(Insert(list.get(), "file:///usr/bin/env")),
                  Item(Insert(list.get(), "file:///tmp/Report%20%25d.pdf", "Report")),
                  Item(Insert(list.get(), "https://example.com/start?a=1&b=%41"))};
  for (const Item& item : items) ASSERT_TRUE(item);
  // Set before the files are read, so that the form a hidden entry takes on disk is validated too.
  ASSERT_EQ(LSSharedFileListItemSetProperty(items[1].get(), kLSSharedFileListLoginItemHidden,
                                            kCFBooleanTrue),
            noErr);
  // XDG_CONFIG_DIRS may be a colon-separated list in general. Here its value is used as one
  // directory, so the test environment must set it to a single path.
  const std::string dir = Env(GetParam().base) + "/autostart";
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    ++files;
    bool valid = false;
    std::string out =
        Command(std::string(KVT_DESKTOP_FILE_VALIDATE) + " " + ShellQuoted(entry.path()), &valid);
    EXPECT_TRUE(valid) << entry.path() << ":\n" << out << kvttest::ReadFile(entry.path());
    EXPECT_EQ(out.find("error"), std::string::npos) << out;
  }
  // Without this count an empty directory would pass, as the loop would check nothing. It also
  // shows that hiding an entry keeps its file.
  EXPECT_EQ(files, 4);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, AutostartPeer,
    ::testing::Values(LoginCase{"session", &kLSSharedFileListSessionLoginItems, "XDG_CONFIG_HOME"},
                      LoginCase{"global", &kLSSharedFileListGlobalLoginItems, "XDG_CONFIG_DIRS"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Peers, AGtkBookmarksFileWrittenByHandChangesOnlyByTheChangeMade) {
  const std::string path = Env("XDG_CONFIG_HOME") + "/gtk-3.0/bookmarks";
  // The lines cover a place without a label, a label containing spaces, a remote place, a blank
  // line and a non-file scheme. The label is what follows the first space, so the second line is
  // "Music for work"; the first falls back to its last path part, "Documents".
  const std::string byHand =
      "file:///home/user/Documents\n"
      "file:///home/user/Music Music for work\n"
      "sftp://user@host.example/home/user Server\n"
      "\n"
      "trash:/// Trash\n";
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path) << byHand;
  CF<LSSharedFileListRef> list(
      LSSharedFileListCreate(nullptr, kLSSharedFileListFavoriteItems, nullptr));
  EXPECT_EQ(Names(list.get()),
            (std::vector<std::string>{"Documents", "Music for work", "Server", "Trash"}));
  Item added(Insert(list.get(), "file:///tmp/Projects", "Projects"));
  ASSERT_TRUE(added);
  EXPECT_EQ(kvttest::ReadFile(path), byHand + "file:///tmp/Projects Projects\n");
  ASSERT_EQ(LSSharedFileListItemRemove(list.get(), added.get()), noErr);
  // Compared byte for byte: the blank line and the missing label must come through both the
  // insertion and the removal unchanged.
  EXPECT_EQ(kvttest::ReadFile(path), byHand);
}

TEST_F(Peers, AnotherProcessSeesTheSameIdentifiers) {
  CF<LSSharedFileListRef> list(
      LSSharedFileListCreate(nullptr, kLSSharedFileListFavoriteItems, nullptr));
  Item a(Insert(list.get(), "file:///tmp/a"));
  Item b(Insert(list.get(), "sftp://host.example/b"));
  // The other program prints an identifier, a space and the URL on each line, in list order.
  std::string expected = std::to_string(LSSharedFileListItemGetID(a.get())) + " file:///tmp/a\n" +
                         std::to_string(LSSharedFileListItemGetID(b.get())) +
                         " sftp://host.example/b\n";
  bool listed = false;
  EXPECT_EQ(Command(std::string(KVT_LIST_PEER) + " 1", &listed), expected);
  EXPECT_TRUE(listed);
  // And the other way round: what it saw first keeps its identifier here.
  std::ofstream(Env("XDG_CONFIG_HOME") + "/gtk-3.0/bookmarks", std::ios::app) << "file:///tmp/c\n";
  // Must run before the snapshot below. The place was added behind the library's back, so the
  // other process meets it first and this one has to arrive at the same identifier.
  std::string theirs = Command(std::string(KVT_LIST_PEER) + " 1", &listed);
  CF<CFArrayRef> snapshot(LSSharedFileListCopySnapshot(list.get(), nullptr));
  ASSERT_EQ(CFArrayGetCount(snapshot.get()), 3);
  auto c = static_cast<LSSharedFileListItemRef>(
      const_cast<void*>(CFArrayGetValueAtIndex(snapshot.get(), 2)));
  EXPECT_NE(theirs.find(std::to_string(LSSharedFileListItemGetID(c)) + " file:///tmp/c\n"),
            std::string::npos)
      << theirs;
}

}  // namespace
