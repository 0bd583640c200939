// Each store alone: what it reads, that a rewrite keeps what other programs wrote, atomic writes
// under the lock, a store that cannot be read, a missing store made on the first change.
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "stores/StoreFiles.h"
#include "stores/Stores.h"
#include "tests/stores/StoreTestSupport.h"
#include "tests/support/CaseName.h"

namespace {

using kvtplatform::StoredEntry;
using kvtstoretest::Append;
using kvtstoretest::Entries;
using kvtstoretest::Folder;
using kvtstoretest::Names;
using kvtstoretest::ReadAll;
using kvtstoretest::Urls;
using kvtstoretest::WriteAll;

// ---- The GTK bookmarks file

const char kHandWritten[] =
    "file:///home/user/Documents Documents\n"
    "file:///home/user/Music\n"
    "\n"
    "sftp://host.example/srv/share Server share\n"
    "file:///home/user/Blank%20Label \n";

// The text has five lines but gives four entries: the blank third line is no entry, so the sftp
// line is entries[2]. The list positions therefore differ from the line numbers in the file.
TEST(Bookmarks, ReadsEachLineAsGtkDoes) {
  Folder dir;
  WriteAll(dir.At("bookmarks"), kHandWritten);
  auto store = kvtplatform::MakeBookmarksStore(dir.At("bookmarks"));
  std::vector<StoredEntry> entries = Entries(*store);
  // An ASSERT, because the checks below index the vector up to 3 and would read past its end if an
  // entry were missing.
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].url, "file:///home/user/Documents");
  EXPECT_EQ(entries[0].name, "Documents");
  EXPECT_TRUE(entries[0].hasName);
  EXPECT_FALSE(entries[1].hasName);
  EXPECT_EQ(entries[2].name, "Server share");
  // The last line ends in a space after the URL. That counts as a label that is present but empty,
  // unlike the Music line, which has no space and so no label at all.
  EXPECT_TRUE(entries[3].hasName);
  EXPECT_EQ(entries[3].name, "");
}

// One row of the table: the change to apply to kHandWritten, the exact bytes the file must then
// hold, and the status Apply must return. The name becomes the suffix of the test's name.
struct LineChange {
  const char* name;
  kvtplatform::Store::Change change;
  const char* expected;
  // Rows that expect success leave this out; the "refused" row sets it to -1.
  OSStatus status = noErr;
};

using kvttest::operator<<;

class BookmarksChange : public ::testing::TestWithParam<LineChange> {};

// Compares the whole file byte for byte, so a lost blank line, a trimmed trailing space or a
// reordered line fails as surely as a wrong entry. Each row starts from a fresh folder and the
// same text.
TEST_P(BookmarksChange, LeavesEveryOtherLineAsItWas) {
  Folder dir;
  WriteAll(dir.At("bookmarks"), kHandWritten);
  auto store = kvtplatform::MakeBookmarksStore(dir.At("bookmarks"));
  // Apply hands back the status the change itself returned, which is how the -1 of the "refused"
  // row arrives here.
  ASSERT_EQ(store->Apply(GetParam().change), GetParam().status);
  EXPECT_EQ(ReadAll(dir.At("bookmarks")), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, BookmarksChange,
    ::testing::Values(
        LineChange{"append", Append("file:///tmp/new", "New"),
                   "file:///home/user/Documents Documents\nfile:///home/user/Music\n\n"
                   "sftp://host.example/srv/share Server share\n"
                   "file:///home/user/Blank%20Label \nfile:///tmp/new New\n"},
        LineChange{"remove",
                   [](auto* entries) {
                     // Index 1 is the Music line. The blank line that followed it belongs to no
                     // entry and stays, so the expected text has two newlines after the Documents
                     // line.
                     entries->erase(entries->begin() + 1);
                     return OSStatus{noErr};
                   },
                   "file:///home/user/Documents Documents\n\n"
                   "sftp://host.example/srv/share Server share\n"
                   "file:///home/user/Blank%20Label \n"},
        LineChange{"rename",
                   [](auto* entries) {
                     (*entries)[1].name = "Tunes";
                     (*entries)[1].hasName = true;
                     return OSStatus{noErr};
                   },
                   "file:///home/user/Documents Documents\nfile:///home/user/Music Tunes\n\n"
                   "sftp://host.example/srv/share Server share\n"
                   "file:///home/user/Blank%20Label \n"},
        LineChange{"move_last_first",
                   [](auto* entries) {
                     // Turns Documents, Music, Server share, Blank Label into Blank Label,
                     // Documents, Music, Server share. In the expected text the blank line still
                     // follows Music, and the moved line keeps its trailing space.
                     std::rotate(entries->begin(), entries->end() - 1, entries->end());
                     return OSStatus{noErr};
                   },
                   "file:///home/user/Blank%20Label \nfile:///home/user/Documents Documents\n"
                   "file:///home/user/Music\n\nsftp://host.example/srv/share Server share\n"},
        LineChange{"refused",
                   [](auto* entries) {
                     // The list is emptied before the error is returned, so the row shows that the
                     // status decides: what the change did to the list is dropped and the file
                     // keeps its contents.
                     entries->clear();
                     return OSStatus{-1};
                   },
                   kHandWritten, -1}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Files: missing, unreadable, atomic, locked

TEST(StoreFiles, AMissingStoreIsEmptyAndMadeWithItsFoldersOnTheFirstChange) {
  // Neither "a" nor "a/b" exists yet. Reading must give an empty list without failing, and the
  // first change must make both folders and the file.
  Folder dir;
  const std::string path = dir.At("a/b/bookmarks");
  auto store = kvtplatform::MakeBookmarksStore(path);
  EXPECT_TRUE(Entries(*store).empty());
  // Append without a name leaves hasName unset, so the line is the bare URL with no space after
  // it.
  ASSERT_EQ(store->Apply(Append("file:///tmp/x")), noErr);
  EXPECT_EQ(ReadAll(path), "file:///tmp/x\n");
  for (const char* folder : {"a", "a/b"}) {
    struct stat info;
    ASSERT_EQ(stat(dir.At(folder).c_str(), &info), 0);
    // The mask drops the file type bits that stat puts in st_mode and leaves the permissions. Both
    // folders made on the way must be open to their owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
  }
}

TEST(StoreFiles, AWriteReplacesTheFileWholeKeepsItsModeAndLeavesNothingBeside) {
  Folder dir;
  WriteAll(dir.At("bookmarks"), "file:///a\n");
  // The mode is set explicitly so that the test does not depend on the umask, and to a value that
  // a newly made file would hardly get by default.
  ASSERT_EQ(chmod(dir.At("bookmarks").c_str(), 0640), 0);
  struct stat before;
  ASSERT_EQ(stat(dir.At("bookmarks").c_str(), &before), 0);
  auto store = kvtplatform::MakeBookmarksStore(dir.At("bookmarks"));
  ASSERT_EQ(store->Apply(Append("file:///b")), noErr);
  struct stat after;
  ASSERT_EQ(stat(dir.At("bookmarks").c_str(), &after), 0);
  // Writing in place would keep the inode number. A different one means that the new contents were
  // written to another file while the old one still existed, so a reader sees either the old file
  // or the new one.
  EXPECT_NE(after.st_ino, before.st_ino) << "a new file renamed over the old one";
  EXPECT_EQ(after.st_mode & 0777, 0640u);
  // A temporary or lock file left in the folder would show up here as a second name.
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"bookmarks"});
}

// Both processes append 25 entries to the same file, which does not exist at the start. If Apply
// read the file outside the lock, one process could write back an older copy and drop what the
// other had just added.
TEST(StoreFiles, TwoProcessesChangingOneStoreAtOnceLoseNoEntry) {
  Folder dir;
  const std::string path = dir.At("bookmarks");
  constexpr int kEach = 25;
  // The fork comes before the store is made, so each process has a store object of its own and
  // they share nothing but the path.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  auto store = kvtplatform::MakeBookmarksStore(path);
  const std::string who = child == 0 ? "child" : "parent";
  // Both processes run this loop. A failed Apply ends the child with status 1; in the parent it
  // shows as a missing entry in the final count.
  for (int i = 0; i < kEach; ++i)
    if (store->Apply(Append("file:///" + who + "/" + std::to_string(i))) != noErr && child == 0)
      _exit(1);
  // _exit runs no destructors, so the child does not remove the folder the parent is still using,
  // and it does not go on to run the remaining tests.
  if (child == 0) _exit(0);
  int status = 0;
  // Waiting first makes sure that the child's last write is done before the entries are counted. A
  // status of 0 means that it exited normally with code 0.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(status, 0);
  // 25 from the child and 25 from the parent: 50 entries, in whatever order the two took turns.
  EXPECT_EQ(Entries(*store).size(), 2u * kEach);
}

// The file breaks off inside an attribute, so it is not well-formed XML. Treating it as empty and
// writing it anew would destroy what it holds; the changes are refused instead.
TEST(StoreFiles, AStoreThatCannotBeParsedIsEmptyRefusesChangesIsLeftAloneAndLoggedOnce) {
  Folder dir;
  const std::string path = dir.At("recently-used.xbel");
  const std::string garbage = "<xbel version=\"1.0\"><bookmark href=";
  WriteAll(path, garbage);
  // Drops the lines logged by earlier tests and makes sure capturing has begun, so the count below
  // covers this store's lines alone.
  kvtstoretest::TakeLogged();
  auto store = kvtplatform::MakeXbelStore(path, "test-broken", "application/octet-stream");
  std::vector<StoredEntry> entries;
  const kvtplatform::StoreError read = store->Read(&entries);
  EXPECT_TRUE(read.failed());
  EXPECT_FALSE(read.why.empty());
  EXPECT_EQ(store->Apply(Append("file:///tmp/x")), kvtplatform::kStoreFailed);
  EXPECT_EQ(store->Apply(Append("file:///tmp/y")), kvtplatform::kStoreFailed);
  EXPECT_EQ(ReadAll(path), garbage);
  // One read and two changes met the same broken file, yet one line is expected rather than three.
  std::vector<std::string> logged = kvtstoretest::TakeLogged();
  ASSERT_EQ(logged.size(), 1u);
  // rfind with position 0 can match at the start alone, so this checks that the line begins with
  // the path and ": ".
  EXPECT_EQ(logged[0].rfind(path + ": ", 0), 0u) << logged[0];
}

// ---- XBEL through GBookmarkFile

struct BookmarkFileDeleter {
  void operator()(GBookmarkFile* file) const { g_bookmark_file_free(file); }
};
using BookmarkFile = std::unique_ptr<GBookmarkFile, BookmarkFileDeleter>;

// Returns a value, so it cannot use ASSERT, which needs a void function. After a failed load the
// test is marked as failed but goes on with an empty GBookmarkFile.
BookmarkFile LoadBookmarks(const std::string& path) {
  BookmarkFile file(g_bookmark_file_new());
  EXPECT_TRUE(g_bookmark_file_load_from_file(file.get(), path.c_str(), nullptr));
  return file;
}

// Takes over a string GLib allocated: copies it, frees it and returns the copy. Null becomes
// "(none)", so a missing field still shows in a comparison; g_free accepts null.
std::string Owned(char* text) {
  std::string out = text != nullptr ? text : "(none)";
  g_free(text);
  return out;
}

// Everything GBookmarkFile tells of an entry, as text.
std::string Describe(GBookmarkFile* file, const char* uri) {
  std::string out = Owned(g_bookmark_file_get_title(file, uri, nullptr)) + "|" +
                    Owned(g_bookmark_file_get_description(file, uri, nullptr)) + "|" +
                    Owned(g_bookmark_file_get_mime_type(file, uri, nullptr)) + "|" +
                    (g_bookmark_file_get_is_private(file, uri, nullptr) ? "private" : "public");
  char* href = nullptr;
  char* mime = nullptr;
  // Returns FALSE when the entry has no icon. Both pointers then stay null and nothing is added to
  // the text; otherwise Owned frees them.
  if (g_bookmark_file_get_icon(file, uri, &href, &mime, nullptr))
    out += "|icon " + Owned(href) + " " + Owned(mime);
  gsize count = 0;
  char** groups = g_bookmark_file_get_groups(file, uri, &count, nullptr);
  for (gsize i = 0; i < count; ++i) out += std::string("|group ") + groups[i];
  g_strfreev(groups);
  char** apps = g_bookmark_file_get_applications(file, uri, &count, nullptr);
  for (gsize i = 0; i < count; ++i) {
    char* exec = nullptr;
    unsigned int uses = 0;
    GDateTime* stamp = nullptr;
    // The command is a new string, which Owned frees in the next statement. The use count and the
    // time are part of the text too, so a rewrite that reset either would change the description.
    g_bookmark_file_get_application_info(file, uri, apps[i], &exec, &uses, &stamp, nullptr);
    out += std::string("|app ") + apps[i] + " " + Owned(exec) + " " + std::to_string(uses) + " " +
           std::to_string(g_date_time_to_unix(stamp));
  }
  g_strfreev(apps);
  // The three getters have the same signature, so one loop serves them. An unset date is written
  // as "-". The dates belong to the file and are not released here.
  for (auto get : {g_bookmark_file_get_added_date_time, g_bookmark_file_get_modified_date_time,
                   g_bookmark_file_get_visited_date_time}) {
    GDateTime* stamp = get(file, uri, nullptr);
    out += "|" + (stamp != nullptr ? std::to_string(g_date_time_to_unix(stamp)) : "-");
  }
  return out;
}

// Fills an entry through GLib itself, describes it, lets the store append another entry to the
// same file, and expects the same description from the file read back.
TEST(Xbel, ARewriteKeepsAllThatGLibWroteOfEveryEntry) {
  Folder dir;
  const std::string path = dir.At("recently-used.xbel");
  BookmarkFile peer(g_bookmark_file_new());
  const char* uri = "file:///home/user/report.odt";
  // A null URI addresses the title of the whole file, not of an entry. Describe does not cover it,
  // so it is checked separately at the end.
  g_bookmark_file_set_title(peer.get(), nullptr, "Recent files");
  g_bookmark_file_set_title(peer.get(), uri, "Report");
  g_bookmark_file_set_description(peer.get(), uri, "Quarterly");
  g_bookmark_file_set_mime_type(peer.get(), uri, "application/vnd.oasis.opendocument.text");
  g_bookmark_file_set_is_private(peer.get(), uri, TRUE);
  g_bookmark_file_set_icon(peer.get(), uri, "file:///icons/doc.png", "image/png");
  g_bookmark_file_add_group(peer.get(), uri, "Office");
  g_bookmark_file_add_application(peer.get(), uri, "Writer", "writer %u");
  // Adding the same application again raises its use count to 2. A rewrite that registered the
  // application afresh would give 1 and be noticed.
  g_bookmark_file_add_application(peer.get(), uri, "Writer", "writer %u");
  g_bookmark_file_add_application(peer.get(), uri, "Viewer", "viewer %f");
  // A fixed time in the past, so that a date replaced by the current time stands out. The dates
  // are set after the other fields because those setters stamp the modified date with the current
  // time.
  GDateTime* then = g_date_time_new_from_unix_utc(1600000000);
  g_bookmark_file_set_added_date_time(peer.get(), uri, then);
  g_bookmark_file_set_visited_date_time(peer.get(), uri, then);
  g_bookmark_file_set_modified_date_time(peer.get(), uri, then);
  // The setters took references of their own, so the local one can go.
  g_date_time_unref(then);
  ASSERT_TRUE(g_bookmark_file_to_file(peer.get(), path.c_str(), nullptr));
  const std::string before = Describe(peer.get(), uri);

  auto store = kvtplatform::MakeXbelStore(path, "test-xbel", "application/octet-stream");
  ASSERT_EQ(store->Apply(Append("file:///tmp/notes.txt")), noErr);
  BookmarkFile after = LoadBookmarks(path);
  EXPECT_EQ(Describe(after.get(), uri), before);
  EXPECT_EQ(Owned(g_bookmark_file_get_title(after.get(), nullptr, nullptr)), "Recent files");
  EXPECT_EQ(Urls(Entries(*store)), (std::vector<std::string>{uri, "file:///tmp/notes.txt"}));
}

TEST(Xbel, ANewEntryCarriesWhatGtkNeedsToShowIt) {
  Folder dir;
  const std::string path = dir.At("recently-used.xbel");
  auto store = kvtplatform::MakeXbelStore(path, "test-xbel", "application/octet-stream");
  ASSERT_EQ(store->Apply(Append("file:///tmp/notes.txt")), noErr);
  ASSERT_EQ(store->Apply(Append("https://example.com/page", "A page")), noErr);
  BookmarkFile file = LoadBookmarks(path);
  // No name was given for this entry, so its title is the last part of the URL.
  EXPECT_EQ(Owned(g_bookmark_file_get_title(file.get(), "file:///tmp/notes.txt", nullptr)),
            "notes.txt");
  EXPECT_EQ(Owned(g_bookmark_file_get_mime_type(file.get(), "file:///tmp/notes.txt", nullptr)),
            "text/plain");
  EXPECT_EQ(Owned(g_bookmark_file_get_title(file.get(), "https://example.com/page", nullptr)),
            "A page");
  // This URL has no extension that tells a type, and the result is the type passed to
  // MakeXbelStore; notes.txt above got text/plain instead.
  EXPECT_EQ(Owned(g_bookmark_file_get_mime_type(file.get(), "https://example.com/page", nullptr)),
            "application/octet-stream");
  for (const char* uri : {"file:///tmp/notes.txt", "https://example.com/page"}) {
    gsize count = 0;
    char** apps = g_bookmark_file_get_applications(file.get(), uri, &count, nullptr);
    EXPECT_EQ(count, 1u) << uri;
    g_strfreev(apps);
    EXPECT_NE(g_bookmark_file_get_added_date_time(file.get(), uri, nullptr), nullptr);
    EXPECT_NE(g_bookmark_file_get_visited_date_time(file.get(), uri, nullptr), nullptr);
  }
}

TEST(Xbel, AnEntryUsedAgainCountsTheUse) {
  Folder dir;
  const std::string path = dir.At("recently-used.xbel");
  auto store = kvtplatform::MakeXbelStore(path, "test-xbel", "application/octet-stream");
  ASSERT_EQ(store->Apply(Append("file:///tmp/notes.txt")), noErr);
  // Appending the entry counted as the first use. Setting used on the existing entry asks for one
  // more, hence the 2 at the end.
  ASSERT_EQ(store->Apply([](auto* entries) {
    (*entries)[0].used = true;
    return OSStatus{noErr};
  }),
            noErr);
  BookmarkFile file = LoadBookmarks(path);
  gsize count = 0;
  char** apps =
      g_bookmark_file_get_applications(file.get(), "file:///tmp/notes.txt", &count, nullptr);
  // Must hold before apps[0] is read below. The application's name is taken from the file, so the
  // test does not spell it out.
  ASSERT_EQ(count, 1u);
  unsigned int uses = 0;
  g_bookmark_file_get_application_info(file.get(), "file:///tmp/notes.txt", apps[0], nullptr, &uses,
                                       nullptr, nullptr);
  g_strfreev(apps);
  EXPECT_EQ(uses, 2u);
}

// ---- Autostart desktop entries through GKeyFile

const char kForeignEntry[] =
    "# Written by hand\n"
    "[Desktop Entry]\n"
    "Type=Application\n"
    "Name=Clock\n"
    "Name[de]=Uhr\n"
    "# the command\n"
    "Exec=/usr/bin/clock --tray\n"
    "X-Vendor-Setting=42\n"
    "\n"
    "[Desktop Action Quit]\n"
    "Name=Quit\n"
    "Exec=/usr/bin/clock --quit\n";

// Of four files one is listed: gone.desktop is marked Hidden, broken.desktop is no key file, and
// notes.txt lacks the .desktop ending.
TEST(Autostart, ListsEachEntryButHiddenAndUnreadableOnes) {
  Folder dir;
  WriteAll(dir.At("clock.desktop"), kForeignEntry);
  WriteAll(dir.At("gone.desktop"), "[Desktop Entry]\nType=Application\nName=Gone\nHidden=true\n");
  WriteAll(dir.At("broken.desktop"), "not a key file\n");
  WriteAll(dir.At("notes.txt"), "[Desktop Entry]\nName=Not one\n");
  kvtstoretest::TakeLogged();
  auto store = kvtplatform::MakeAutostartStore(dir.path(), "test-autostart", false);
  std::vector<StoredEntry> entries = Entries(*store);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].key, "clock.desktop");
  EXPECT_EQ(entries[0].name, "Clock");
  // The file has no URL of its own, so the URL comes from the Exec line: the program's path
  // without the --tray argument.
  EXPECT_EQ(entries[0].url, "file:///usr/bin/clock");
  EXPECT_EQ(kvtstoretest::TakeLogged().size(), 1u) << "the unreadable file, once";
}

// Drops empty lines and ends each kept line with a newline, even a last one that had none:
// "a\n\nb" becomes "a\nb\n". Applied to both sides of a comparison, it makes blank lines
// irrelevant while order and content still count.
std::string WithoutBlankLines(const std::string& text) {
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) out += text.substr(start, end - start) + "\n";
    start = end + 1;
  }
  return out;
}

TEST(Autostart, AFlagChangesOnlyItsKeyAndKeepsCommentsTranslationsAndOtherGroups) {
  Folder dir;
  WriteAll(dir.At("clock.desktop"), kForeignEntry);
  auto store = kvtplatform::MakeAutostartStore(dir.path(), "test-autostart", false);
  ASSERT_EQ(store->Apply([](auto* entries) {
    (*entries)[0].flags["com.apple.loginitem.HideOnLaunch"] = true;
    return OSStatus{noErr};
  }),
            noErr);
  // GKeyFile keeps every line, comments and translations included, though not every blank line
  // where it was.
  std::string expected = kForeignEntry;
  // The match begins at the newline that ends "X-Vendor-Setting=42", so the new key lands as the
  // last line of [Desktop Entry], ahead of the next group.
  expected.insert(expected.find("\n\n[Desktop Action"), "\nX-KVT-HideOnLaunch=true");
  EXPECT_EQ(WithoutBlankLines(ReadAll(dir.At("clock.desktop"))), WithoutBlankLines(expected));
  EXPECT_TRUE(Entries(*store)[0].flags.at("com.apple.loginitem.HideOnLaunch"));
}

TEST(Autostart, ANewEntryIsAFileOfItsOwnThatRemovalTakesAway) {
  Folder dir;
  auto store = kvtplatform::MakeAutostartStore(dir.path(), "test-autostart", false);
  // Decoded, the path is /opt/My App/run%me: a space and a percent sign, both awkward in an Exec
  // line. The file's name gets '-' for the '%', giving run-me.desktop.
  ASSERT_EQ(store->Apply(Append("file:///opt/My%20App/run%25me", "My App")), noErr);
  // Decoded, this would spell ../../escape. The two names found below show that its entry was made
  // inside the folder and not somewhere above it.
  ASSERT_EQ(store->Apply(Append("file:///..%2F..%2Fescape")), noErr);
  std::vector<std::string> names = Names(dir.path());
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[1], "run-me.desktop");
  std::string text = ReadAll(dir.At("run-me.desktop"));
  // A '%' is read differently by the starters: the entry starts a launcher of a plain name.
  const std::string launcher =
      kvtplatform::FolderOf(dir.path()) + "/kvt-lssharedfilelist/launchers/run-me";
  EXPECT_NE(text.find("Exec=" + launcher + "\n"), std::string::npos) << text;
  // The launcher is a shell script, so the decoded path stands in single quotes, which keep the
  // space from splitting it.
  EXPECT_NE(ReadAll(launcher).find("\nexec 'xdg-open' '/opt/My App/run%me'\n"), std::string::npos)
      << ReadAll(launcher);
  EXPECT_NE(text.find("Name=My App\n"), std::string::npos) << text;
  std::vector<StoredEntry> entries = Entries(*store);
  ASSERT_EQ(entries.size(), 2u);
  // The URL comes back in its encoded form, exactly as it was given, although the launcher holds
  // the decoded path.
  EXPECT_EQ(entries[1].url, "file:///opt/My%20App/run%25me");
  ASSERT_EQ(store->Apply([](auto* all) {
    all->clear();
    return OSStatus{noErr};
  }),
            noErr);
  EXPECT_TRUE(Names(dir.path()).empty());
  // The launcher lies outside the folder that Names lists, so its removal needs a check of its
  // own.
  EXPECT_FALSE(std::filesystem::exists(launcher));
}

TEST(Autostart, AnEntryStartingALauncherIsReadAsTheProgramItRuns) {
  Folder dir;
  // An apostrophe, a space and a dollar sign: each would break or alter the path if the launcher's
  // quoting, or the reading back of it, were wrong.
  const std::string program = dir.At("it's $HOME");
  WriteAll(program, "#!/bin/sh\n");
  ASSERT_EQ(chmod(program.c_str(), 0700), 0);
  std::unique_ptr<char, decltype(&g_free)> url(g_filename_to_uri(program.c_str(), nullptr, nullptr),
                                               &g_free);
  auto store = kvtplatform::MakeAutostartStore(dir.At("autostart"), "test-autostart", false);
  ASSERT_EQ(store->Apply(Append(url.get())), noErr);
  // Without the key that keeps its URL, as another program may rewrite it: read through the
  // launcher.
  std::vector<std::string> names = Names(dir.At("autostart"));
  ASSERT_EQ(names.size(), 1u);
  const std::string entry = dir.At("autostart/" + names[0]);
  std::string text = ReadAll(entry);
  const size_t key = text.find("X-KVT-URL=");
  ASSERT_NE(key, std::string::npos) << text;
  // Removes the whole line with its newline. With the key at 40 and the newline at 70, 70 + 1 - 40
  // = 31 characters go.
  text.erase(key, text.find('\n', key) + 1 - key);
  WriteAll(entry, text);
  std::vector<StoredEntry> entries = Entries(*store);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].url, url.get()) << text;
}

TEST(Autostart, TheSystemFolderNeedsTheRightToWriteThere) {
  Folder dir;
  // Under a plain file no process, the superuser's included, can make the folder.
  WriteAll(dir.At("etc"), "");
  ASSERT_EQ(chmod(dir.At("etc").c_str(), 0600), 0);
  // The path leads through "etc", which is a plain file, so the folders below it can be neither
  // found nor made.
  auto store = kvtplatform::MakeAutostartStore(dir.At("etc/xdg/autostart"), "test-global", true);
  // Reading succeeds with an empty list; the missing right matters when a change is applied, which
  // then gives kStoreNeedsAuthorization rather than the general kStoreFailed.
  EXPECT_TRUE(Entries(*store).empty());
  EXPECT_EQ(store->Apply(Append("file:///usr/bin/clock")), kvtplatform::kStoreNeedsAuthorization);
  EXPECT_EQ(ReadAll(dir.At("etc")), "");
}

// ---- The mounted volumes

TEST(Volumes, AreTheMountsAFileManagerShowsAndCannotBeChanged) {
  Folder dir;
  WriteAll(dir.At("mountinfo"),
           "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
           "23 22 0:5 / /proc rw - proc proc rw\n"
           "24 22 8:17 / /media/user/USB\\040Stick rw shared:5 - vfat /dev/sdb1 rw\n"
           "25 22 0:40 / /srv/share rw - nfs4 server:/export rw\n"
           "26 22 8:33 / /mnt/backup rw - ext4 /dev/sdc1 rw\n"
           "27 22 0:41 / /home/user/.cache/tmpfs rw - tmpfs tmpfs rw\n"
           "28 22 0:42 / /run/media/user/DISK rw - exfat /dev/sdd1 rw\n");
  auto store = kvtplatform::MakeVolumesStore(dir.At("mountinfo"));
  std::vector<StoredEntry> entries = Entries(*store);
  // Five of the seven mounts remain, in file order: proc and tmpfs are left out. The \040 in the
  // mount table is an octal escape for a space, which becomes %20 in the URL. Each URL ends in a
  // slash, as for a folder.
  EXPECT_EQ(Urls(entries), (std::vector<std::string>{"file:///", "file:///media/user/USB%20Stick/",
                                                     "file:///srv/share/", "file:///mnt/backup/",
                                                     "file:///run/media/user/DISK/"}));
  ASSERT_EQ(entries.size(), 5u);
  // The name is the last part of the mount point with the escape decoded.
  EXPECT_EQ(entries[1].name, "USB Stick");
  EXPECT_EQ(entries[2].name, "share");
  EXPECT_EQ(store->Apply(Append("file:///tmp/")), kvtplatform::kStoreReadOnly);
}

// A process run once as root with the user's HOME (sudo) rewrites the user's stores: each stays
// the user's, or the user's own programs could no longer read or replace it.
struct OwnedStore {
  const char* name;
  const char* file;  // in the folder
  std::string contents;
  // Takes the folder as an argument because the table is built before any test has made one. The
  // path it forms must match the file field, or the store would change a different file from the
  // one checked.
  std::function<std::unique_ptr<kvtplatform::Store>(const std::string& dir)> make;
  kvtplatform::Store::Change change;  // one that rewrites the file
};

// Needs at least one entry, since pop_back on an empty vector is undefined. The two rows that use
// it start with two, so one is left and the file is still there to check.
OSStatus TakeLast(std::vector<StoredEntry>* entries) {
  entries->pop_back();
  return noErr;
}

// Two recent files, as GLib writes them.
std::string TwoRecent() {
  BookmarkFile file(g_bookmark_file_new());
  for (const char* uri : {"file:///a", "file:///b"}) {
    g_bookmark_file_set_title(file.get(), uri, uri + 8);
    g_bookmark_file_add_application(file.get(), uri, "a", "a %u");
  }
  gsize length = 0;
  char* data = g_bookmark_file_to_data(file.get(), &length, nullptr);
  std::string text(data, length);
  g_free(data);
  return text;
}

// Lets GoogleTest print a case by its name when it fails.
std::ostream& operator<<(std::ostream& out, const OwnedStore& c) {
  return out << c.name;
}

class OwnerKept : public ::testing::TestWithParam<OwnedStore> {};

TEST_P(OwnerKept, ARewriteByRootKeepsTheFilesOwnerGroupAndMode) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  Folder dir;
  const std::string path = dir.At(GetParam().file);
  WriteAll(path, GetParam().contents);
  // Neither id is root's 0, and the two differ, so a file left to root or given swapped ids fails
  // the checks below.
  const uid_t user = 65534;  // nobody
  const gid_t group = 65533;
  ASSERT_EQ(chown(path.c_str(), user, group), 0);
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  auto store = GetParam().make(dir.path());
  ASSERT_EQ(store->Apply(GetParam().change), noErr);
  struct stat after;
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_uid, user);
  EXPECT_EQ(after.st_gid, group);
  // The wider mask also covers the setuid, setgid and sticky bits, so a rewrite that added one of
  // them would fail.
  EXPECT_EQ(after.st_mode & 07777, 0640u);
}

INSTANTIATE_TEST_SUITE_P(
    Stores, OwnerKept,
    ::testing::Values(OwnedStore{"bookmarks", "bookmarks", "file:///a\nfile:///b\n",
                                 [](const std::string& dir) {
                                   return kvtplatform::MakeBookmarksStore(dir + "/bookmarks");
                                 },
                                 TakeLast},
                      OwnedStore{"xbel", "recently-used.xbel", TwoRecent(),
                                 [](const std::string& dir) {
                                   return kvtplatform::MakeXbelStore(dir + "/recently-used.xbel",
                                                                     "test-xbel",
                                                                     "application/octet-stream");
                                 },
                                 TakeLast},
                      OwnedStore{"autostart", "clock.desktop", kForeignEntry,
                                 [](const std::string& dir) {
                                   return kvtplatform::MakeAutostartStore(dir, "test-autostart",
                                                                          false);
                                 },
                                 [](std::vector<StoredEntry>* entries) {
                                   (*entries)[0].flags["com.apple.loginitem.HideOnLaunch"] = true;
                                   // Sets a flag instead of taking the entry away: removing an
                                   // autostart entry deletes its file, and there would be nothing
                                   // left whose owner could be checked.
                                   return OSStatus{noErr};
                                 }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
