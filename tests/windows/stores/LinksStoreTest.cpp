// The folder-of-links store: entries written as links and read back, names a file name cannot
// spell, names already taken, other programs' links left as they were, removal and renaming,
// the login items' hidden flag, and the shell's own recent documents.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which they need.
#include <objbase.h>
#include <shlobj.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "WinStoresTest.h"

namespace {

using kvtplatform::LinksStoreOptions;
using kvtplatform::StoredEntry;
using kvtplatform::WindowsStore;
using kvtplatform::win::FileURLOfPath;
namespace win = kvtplatform::win;
using kvtplatform::win::RunningUnderWine;
using kvtplatform::win::Wide;
using kvttest::Bytes;
using kvttest::NamesIn;
using kvttest::PutFile;
using kvttest::TempFolder;
using kvttest::TempKey;

// An empty name means the entry brings none of its own, and the store then derives one from the
// URL. The key stays empty too, since the store chooses the file name on insertion.
StoredEntry NewEntry(const std::string& url, const std::string& name = "") {
  StoredEntry entry;
  entry.url = url;
  entry.name = name;
  entry.hasName = !name.empty();
  return entry;
}

// A failed read is recorded without ending the test, because a function that returns a value
// cannot use the ASSERT macros. Callers therefore check the size before they index.
std::vector<StoredEntry> ReadAll(const kvtplatform::Store& store) {
  std::vector<StoredEntry> entries;
  const kvtplatform::StoreError read = store.Read(&entries);
  EXPECT_FALSE(read.failed()) << read.why;
  return entries;
}

// Apply hands its callback the entries it read and carries out whatever the callback changed in
// the list. It may run the callback again on a fresh list, so the callback works only on the list
// it is handed.
OSStatus Insert(kvtplatform::Store* store, const StoredEntry& entry) {
  return store->Apply([&](std::vector<StoredEntry>* entries) {
    entries->push_back(entry);
    return OSStatus{noErr};
  });
}

// A key that is not there leaves the list alone and still gives noErr, so tests check the folder
// afterwards. The loop has to stop after the erase, which invalidates the iterator.
OSStatus RemoveKey(kvtplatform::Store* store, const std::string& key) {
  return store->Apply([&](std::vector<StoredEntry>* entries) {
    for (auto at = entries->begin(); at != entries->end(); ++at) {
      if (at->key == key) {
        entries->erase(at);
        break;
      }
    }
    return OSStatus{noErr};
  });
}

// The pointer leads into the caller's vector and is good only as long as that vector lives. With a
// temporary list, as in Find(ReadAll(*store), url), it may be compared with null but not followed.
const StoredEntry* Find(const std::vector<StoredEntry>& entries, const std::string& url) {
  for (const StoredEntry& entry : entries)
    if (entry.url == url) return &entry;
  return nullptr;
}

// A folder of links, the library's own state (the lock files) in a temporary folder too.
class LinksStoreTest : public ::testing::Test {
 protected:
  // The variable is set before any store is made, so the lock files land in the temporary folder.
  // The options are only filled in here: a test can still change them before it calls Make.
  void SetUp() override {
    SetEnvironmentVariableW(L"KVT_KNOWN_FOLDER_LOCALAPPDATA", state_.WidePath().c_str());
    CreateDirectoryW(Wide(links_ / "links").c_str(), nullptr);
    options_.folder = links_ / "links";
    options_.lockName = "test-links";
  }
  // The variable belongs to the whole process, so it is unset lest later tests inherit this
  // fixture's folder.
  void TearDown() override { SetEnvironmentVariableW(L"KVT_KNOWN_FOLDER_LOCALAPPDATA", nullptr); }

  // Builds the store from the options as they stand at the call, so a test sets flags such as
  // keepsHidden first.
  std::unique_ptr<WindowsStore> Make() { return kvtplatform::MakeLinksStore(options_); }
  std::string Folder() const { return options_.folder; }
  // A file of the test's own that a link can point at.
  std::string Target(const std::string& name) {
    const std::string path = files_ / name;
    PutFile(path, "target");
    return FileURLOfPath(Wide(path));
  }

  // Three separate folders, so that listing the links folder shows neither lock files nor the
  // files the links point at.
  TempFolder state_;
  TempFolder links_;
  TempFolder files_;
  LinksStoreOptions options_;
};

TEST_F(LinksStoreTest, EntriesAreWrittenAsLinksAndReadBack) {
  struct Case {
    std::string url;
    std::string name;       // given on insertion; empty: none of its own
    std::string shownName;  // read back
    std::string fileName;   // of the link written
  };
  const std::string report = Target("Quartalsbericht \u00dcbersicht.txt");
  const std::string notes = Target("\u65e5\u672c\u8a9e\u306e\u30e1\u30e2.txt");
  const std::string plain = Target("plain.txt");
  // File URLs become .lnk files and web or FTP addresses .url files. In the third case each of / :
  // " < > ? turns into a hyphen, so a/b: "c" <d>? is stored as a-b- -c- -d--.lnk while the name
  // read back is still the original. The last case has no name and takes the final part of its
  // path, pub.
  const Case cases[] = {
      {report, "Bericht f\u00fcr M\u00e4rz \u2014 \u6587\u66f8",
       "Bericht f\u00fcr M\u00e4rz \u2014 \u6587\u66f8",
       "Bericht f\u00fcr M\u00e4rz \u2014 \u6587\u66f8.lnk"},
      {notes, "", "\u65e5\u672c\u8a9e\u306e\u30e1\u30e2.txt",
       "\u65e5\u672c\u8a9e\u306e\u30e1\u30e2.txt.lnk"},
      // A name no file name can spell is kept whole in the link.
      {plain, "a/b: \"c\" <d>?", "a/b: \"c\" <d>?", "a-b- -c- -d--.lnk"},
      {"https://example.com/caf%C3%A9?q=1#top", "Caf\u00e9 site", "Caf\u00e9 site",
       "Caf\u00e9 site.url"},
      {"ftp://files.example.com/pub/", "", "pub", "pub.url"},
  };
  auto store = Make();
  for (const Case& c : cases)
    ASSERT_EQ(Insert(store.get(), NewEntry(c.url, c.name)), noErr) << c.url;
  const std::vector<StoredEntry> entries = ReadAll(*store);
  ASSERT_EQ(entries.size(), sizeof cases / sizeof cases[0]);
  for (const Case& c : cases) {
    // Looked up by URL, because the entries come back in file name order and not in the order they
    // were inserted.
    const StoredEntry* entry = Find(entries, c.url);
    ASSERT_NE(entry, nullptr) << c.url;
    EXPECT_EQ(entry->name, c.shownName) << c.url;
    EXPECT_TRUE(entry->hasName);
    EXPECT_EQ(entry->key, c.fileName) << c.url;
  }
  // Read in file name order, as the store keeps no order of its own.
  for (size_t i = 1; i < entries.size(); ++i) EXPECT_LT(entries[i - 1].key, entries[i].key);
}

TEST_F(LinksStoreTest, ANameTakenGetsANumberAndTheOtherLinkIsLeftAsItWas) {
  const std::string first = Target("first.txt");
  const std::string second = Target("second.txt");
  // Another program's link of the name, and one of its files the store cannot read.
  ASSERT_TRUE(kvttest::MakeForeignLink(Folder() + "\\Report.lnk", Wide(files_ / "first.txt"),
                                       L"--theirs \u00e9", L"C:\\windows\\system32\\shell32.dll",
                                       SW_SHOWMAXIMIZED));
  PutFile(Folder() + "\\broken.lnk", "not a link at all");
  PutFile(Folder() + "\\readme.txt", "not a link either");
  // The bytes are kept so that the later checks catch even a rewrite that would leave the link's
  // target the same.
  const std::string theirs = Bytes(Folder() + "\\Report.lnk");

  auto store = Make();
  // Report.lnk is taken, so this one becomes Report (2).lnk. The next insertion, report, clashes
  // with both when case is ignored and becomes report (3).lnk, keeping its own spelling.
  ASSERT_EQ(Insert(store.get(), NewEntry(first, "Report")), noErr);
  ASSERT_EQ(Insert(store.get(), NewEntry(second, "report")), noErr);  // names compare caseless
  // The names are in byte order: a space sorts before a full stop, so Report (2).lnk precedes
  // Report.lnk, and capitals come before small letters.
  EXPECT_EQ(NamesIn(Folder()),
            (std::vector<std::string>{"Report (2).lnk", "Report.lnk", "broken.lnk", "readme.txt",
                                      "report (3).lnk"}));
  EXPECT_EQ(Bytes(Folder() + "\\Report.lnk"), theirs);

  // Removing and renaming others leaves theirs alone too.
  std::vector<StoredEntry> entries = ReadAll(*store);
  // The three are Report.lnk and the two inserted ones. The unreadable broken.lnk and the text
  // file are passed over without making the read fail.
  ASSERT_EQ(entries.size(), 3u);
  ASSERT_EQ(RemoveKey(store.get(), "Report (2).lnk"), noErr);
  // Only the name is changed. The key still holds the old file name, which ties the entry to the
  // link to rename. The new name is free, so it gets no number.
  ASSERT_EQ(store->Apply([](std::vector<StoredEntry>* all) {
    for (StoredEntry& entry : *all)
      if (entry.key == "report (3).lnk") entry.name = "Renamed \u00f1";
    return OSStatus{noErr};
  }),
            noErr);
  EXPECT_EQ(NamesIn(Folder()), (std::vector<std::string>{"Renamed \u00f1.lnk", "Report.lnk",
                                                         "broken.lnk", "readme.txt"}));
  // Renaming a link changes its key, so the store keeps pairs of old and new keys for whoever
  // still holds the old one. Taking them empties the list, as the second call shows.
  EXPECT_EQ(
      store->TakeRenamedKeys(),
      (std::vector<std::pair<std::string, std::string>>{{"report (3).lnk", "Renamed \u00f1.lnk"}}));
  EXPECT_TRUE(store->TakeRenamedKeys().empty());
  EXPECT_EQ(Bytes(Folder() + "\\Report.lnk"), theirs);
  EXPECT_EQ(Bytes(Folder() + "\\broken.lnk"), "not a link at all");
  entries = ReadAll(*store);
  ASSERT_EQ(entries.size(), 2u);
  // Renamed sorts before Report, since the names first differ at n and p.
  EXPECT_EQ(entries[0].name, "Renamed \u00f1");
  EXPECT_EQ(entries[0].url, second);
  EXPECT_EQ(entries[1].name, "Report");
  EXPECT_EQ(entries[1].url, first);
}

TEST_F(LinksStoreTest, ALinkAnotherProgramRewroteMeanwhileIsNotRemovedFromWhatWasRead) {
  const std::string doc = Target("doc.txt");
  auto store = Make();
  ASSERT_EQ(Insert(store.get(), NewEntry(doc, "Doc")), noErr);
  const std::string other = Target("other.txt");
  // Counts how often Apply runs the callback: once on the outdated entries and once more on the
  // fresh ones.
  int calls = 0;
  // The link is rewritten after the store has read it but before the removal is carried out. The
  // first call erases the entry for doc.txt, but the store finds the file changed and starts over.
  // The second list shows other.txt, no entry matches doc any more, and nothing is erased.
  const OSStatus status = store->Apply([&](std::vector<StoredEntry>* entries) {
    if (++calls == 1)  // another program points the link elsewhere while the change is made
      kvttest::MakeForeignLink(Folder() + "\\Doc.lnk", Wide(files_ / "other.txt"), L"", L"",
                               SW_SHOWNORMAL);
    for (auto at = entries->begin(); at != entries->end(); ++at)
      if (at->url == doc) {
        entries->erase(at);
        break;
      }
    return OSStatus{noErr};
  });
  EXPECT_EQ(status, noErr);
  EXPECT_EQ(calls, 2);
  // Made again from what is there: the link now names another file, which the change keeps.
  const std::vector<StoredEntry> entries = ReadAll(*store);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].url, other);
}

TEST_F(LinksStoreTest, RemovingDeletesTheLinkAndARefusedInsertionChangesNothing) {
  auto store = Make();
  ASSERT_EQ(Insert(store.get(), NewEntry(Target("a.txt"), "A")), noErr);
  ASSERT_EQ(Insert(store.get(), NewEntry("https://example.com/", "Site")), noErr);
  ASSERT_EQ(RemoveKey(store.get(), "A.lnk"), noErr);
  EXPECT_EQ(NamesIn(Folder()), std::vector<std::string>{"Site.url"});
  // A URL no shortcut can hold as it stands, and a file URL naming no local or shared file.
  for (const char* url : {"https://example.com/two\r\nURL=evil", "file:///relative"}) {
    // The change both empties the list and adds an entry that cannot be written. If the store
    // deleted links before it had checked the new entry, Site.url would be gone by the time the
    // refusal came back.
    const OSStatus refused = store->Apply([&](std::vector<StoredEntry>* entries) {
      entries->clear();
      entries->push_back(NewEntry(url, "X"));
      return OSStatus{noErr};
    });
    EXPECT_EQ(refused, kvtplatform::kStoreCannotHold) << url;
    EXPECT_EQ(NamesIn(Folder()), std::vector<std::string>{"Site.url"}) << url;
  }
}

// The names Windows takes for devices, spaces before the extension and superscript digits
// included: the link gets another file name, and its description keeps the name whole.
TEST_F(LinksStoreTest, ANameWindowsReservesForADeviceGetsAnotherFileNameAndIsKeptWhole) {
  const std::string target = Target("device.txt");
  auto store = Make();
  for (const char* name :
       {"NUL .txt", "CONIN$", "conout$", "COM\u00b9", "LPT\u00b3.doc", "COM0", "lpt0.x", "AUX"}) {
    ASSERT_EQ(Insert(store.get(), NewEntry(target, name)), noErr) << name;
    const std::vector<StoredEntry> entries = ReadAll(*store);
    ASSERT_EQ(entries.size(), 1u) << name;
    EXPECT_EQ(entries[0].name, name);
    EXPECT_EQ(entries[0].key, "_" + std::string(name) + ".lnk");
    ASSERT_EQ(RemoveKey(store.get(), entries[0].key), noErr);
    EXPECT_TRUE(NamesIn(Folder()).empty()) << name;
  }
}

// Internet shortcuts as the shell reads them: a UTF-8 file marked so, the Unicode section Windows
// adds for a URL the ANSI code page cannot spell (its text in UTF-7), and an ANSI byte.
TEST_F(LinksStoreTest, AnInternetShortcutIsReadAsTheShellReadsIt) {
  // What the ANSI code page makes of the byte E9 (é in code page 1252), escaped in UTF-8.
  wchar_t ansi[2] = {};
  ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, "\xE9", 1, ansi, 1), 1);
  std::string escaped;
  for (unsigned char c : kvtplatform::win::Utf8(std::wstring(ansi, 1))) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%%%02X", c);
    escaped += hex;
  }
  struct Case {
    const char* file;
    std::string bytes;
    std::string url;
  };
  const Case cases[] = {
      {"Marked.url", "\xEF\xBB\xBF[InternetShortcut]\r\nURL=https://example.com/caf\xC3\xA9\r\n",
       "https://example.com/caf%C3%A9"},
      {"Unicode.url",
       "[InternetShortcut]\r\nURL=https://example.com/?q=?\r\n[InternetShortcut.W]\r\n"
       "URL=https://example.com/?q=+AOk-\r\n",
       "https://example.com/?q=%C3%A9"},
      {"Ansi.url", "[InternetShortcut]\r\nURL=https://example.com/caf\xE9\r\n",
       "https://example.com/caf" + escaped},
  };
  for (const Case& c : cases) PutFile(Folder() + "\\" + c.file, c.bytes);
  options_.keepsHidden = true;
  auto store = Make();
  const std::vector<StoredEntry> entries = ReadAll(*store);
  ASSERT_EQ(entries.size(), sizeof cases / sizeof cases[0]);
  for (const Case& c : cases) {
    const StoredEntry* entry = nullptr;
    for (const StoredEntry& each : entries)
      if (each.key == c.file) entry = &each;
    ASSERT_NE(entry, nullptr) << c.file;
    EXPECT_EQ(entry->url, c.url) << c.file;
  }
  // Hidden, the marked file keeps its mark and its one section.
  ASSERT_EQ(store->Apply([](std::vector<StoredEntry>* all) {
    for (StoredEntry& entry : *all)
      if (entry.key == "Marked.url") entry.flags[kvtplatform::kLoginItemHiddenKey] = true;
    return OSStatus{noErr};
  }),
            noErr);
  EXPECT_EQ(Bytes(Folder() + "\\Marked.url"),
            "\xEF\xBB\xBF[InternetShortcut]\r\nURL=https://example.com/caf\xC3\xA9\r\n"
            "ShowCommand=7\r\n");
}

// A path of more than MAX_PATH characters, and names Windows drops a trailing dot or space of
// unless the path is given in its \\?\ form: each is linked and read back, or refused before
// anything is written; either way every link in the folder is one the store lists.
TEST_F(LinksStoreTest, ALongPathIsLinkedAndReadBackOrRefusedBeforeAnythingIsWritten) {
  std::wstring deep = Wide(files_.Path());
  while (deep.size() < 300) {
    deep += L"\\a folder with a long name to make the path longer than MAX_PATH";
    CreateDirectoryW((L"\\\\?\\" + deep).c_str(), nullptr);
  }
  const std::wstring longFile = deep + L"\\deep file.txt";
  const std::wstring dotted = Wide(files_.Path()) + L"\\ends in a dot.";
  for (const std::wstring& path : {longFile, dotted}) {
    HANDLE made = CreateFileW((L"\\\\?\\" + path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(made, INVALID_HANDLE_VALUE) << GetLastError();
    CloseHandle(made);
  }
  auto store = Make();
  for (const std::wstring& path : {longFile, dotted}) {
    const std::string url = FileURLOfPath(path);
    SCOPED_TRACE(url);
    EXPECT_EQ(FileURLOfPath(L"\\\\?\\" + path), url) << "the \\\\?\\ form names the same file";
    const OSStatus inserted = Insert(store.get(), NewEntry(url));
    const std::vector<StoredEntry> entries = ReadAll(*store);
    if (inserted == noErr) {
      ASSERT_EQ(entries.size(), 1u);
      EXPECT_EQ(entries[0].url, url);
      ASSERT_EQ(RemoveKey(store.get(), entries[0].key), noErr);
    } else {
      EXPECT_EQ(inserted, kvtplatform::kStoreCannotHold);
      EXPECT_TRUE(entries.empty());
    }
    EXPECT_TRUE(NamesIn(Folder()).empty());
    std::printf("measured: %s is %s\n", url.c_str(), inserted == noErr ? "linked" : "refused");

    // Another program's link to it, which the shell's link object may not read back to the file:
    // listed, as the file or as the link itself, and removable.
    ASSERT_TRUE(kvttest::MakeForeignLink(Folder() + "\\Theirs.lnk", win::ExtendedPath(path), L"",
                                         L"", SW_SHOWNORMAL));
    const std::vector<StoredEntry> theirs = ReadAll(*store);
    ASSERT_EQ(theirs.size(), 1u);
    EXPECT_TRUE(theirs[0].url == url ||
                theirs[0].url == FileURLOfPath(Wide(Folder() + "\\Theirs.lnk")))
        << theirs[0].url;
    ASSERT_EQ(RemoveKey(store.get(), theirs[0].key), noErr);
    EXPECT_TRUE(NamesIn(Folder()).empty());
  }
}

// What a link held is kept from its first read while its file is as it was then (its file ID,
// size and times, as the folder's listing gives them): a link another program holds open for
// itself alone is still listed, and one it rewrote is read again.
TEST_F(LinksStoreTest, ALinkReadBeforeIsNotReadAgainWhileItsFileIsUnchanged) {
  const std::string first = Target("first.txt");
  const std::string second = Target("second.txt");
  const std::string third = Target("third.txt");
  auto store = Make();
  ASSERT_EQ(Insert(store.get(), NewEntry(first, "First")), noErr);
  ASSERT_EQ(Insert(store.get(), NewEntry(second, "Second")), noErr);
  // Past the two seconds within which a file just written may be written again unseen.
  Sleep(2500);
  ASSERT_EQ(ReadAll(*store).size(), 2u);

  HANDLE held = CreateFileW(Wide(Folder() + "\\First.lnk").c_str(), GENERIC_READ, 0, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::vector<StoredEntry> entries = ReadAll(*store);
  CloseHandle(held);
  ASSERT_EQ(entries.size(), 2u) << "a link held open was read again";
  EXPECT_EQ(entries[0].url, first);

  ASSERT_TRUE(kvttest::MakeForeignLink(Folder() + "\\Second.lnk", Wide(files_ / "third.txt"), L"",
                                       L"", SW_SHOWNORMAL));
  entries = ReadAll(*store);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].key, "Second.lnk");
  EXPECT_EQ(entries[1].url, third);
}

TEST_F(LinksStoreTest, AShortcutOfAnotherProgramKeepsItsOtherLinesWhenHidden) {
  options_.keepsHidden = true;
  PutFile(Folder() + "\\Theirs.url",
          "[{000214A0-0000-0000-C000-000000000046}]\r\nProp3=19,0\r\n[InternetShortcut]\r\n"
          "IDList=\r\nURL=https://example.com/x\r\nIconIndex=3\r\n");
  auto store = Make();
  // Hiding the entry may add a line but must not rebuild the file from the fields the store knows:
  // the foreign section, IDList and IconIndex have to survive byte for byte. The added
  // ShowCommand=7 is the value of SW_SHOWMINNOACTIVE.
  ASSERT_EQ(store->Apply([](std::vector<StoredEntry>* entries) {
    (*entries)[0].flags[kvtplatform::kLoginItemHiddenKey] = true;
    return OSStatus{noErr};
  }),
            noErr);
  EXPECT_EQ(Bytes(Folder() + "\\Theirs.url"),
            "[{000214A0-0000-0000-C000-000000000046}]\r\nProp3=19,0\r\n[InternetShortcut]\r\n"
            "IDList=\r\nURL=https://example.com/x\r\nIconIndex=3\r\nShowCommand=7\r\n");
  const std::vector<StoredEntry> entries = ReadAll(*store);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(entries[0].flags.at(kvtplatform::kLoginItemHiddenKey));
}

TEST_F(LinksStoreTest, AnEntryUsedAgainBecomesTheLatestLink) {
  options_.recordsUse = true;
  auto store = Make();
  ASSERT_EQ(Insert(store.get(), NewEntry(Target("old.txt"))), noErr);
  const std::string link = Folder() + "\\old.txt.lnk";
  // The right to write attributes is enough to set the time, and leaves the contents alone.
  HANDLE file =
      CreateFileW(Wide(link).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  FILETIME longAgo{0, 0x01C00000};  // in 1998
  SetFileTime(file, nullptr, nullptr, &longAgo);
  CloseHandle(file);
  const std::string bytes = Bytes(link);
  // Marking the entry as used is the whole change: its name, URL and key stay as read.
  ASSERT_EQ(store->Apply([](std::vector<StoredEntry>* entries) {
    (*entries)[0].used = true;
    return OSStatus{noErr};
  }),
            noErr);
  WIN32_FILE_ATTRIBUTE_DATA data{};
  ASSERT_TRUE(GetFileAttributesExW(Wide(link).c_str(), GetFileExInfoStandard, &data));
  // The high half of a FILETIME moves on about every 429 seconds, fine enough to tell a time long
  // past from the present.
  EXPECT_GT(data.ftLastWriteTime.dwHighDateTime, longAgo.dwHighDateTime);
  // The use is recorded in the modification time alone, so the link's contents must be the same as
  // before.
  EXPECT_EQ(Bytes(link), bytes);
}

TEST_F(LinksStoreTest, AServerIsALinkToItsShare) {
  auto store = Make();
  // A host in a file URL stands for a share, here \\fileserver\projects. The URL has to come back
  // with the host still in its place and not as a local path with three slashes.
  const OSStatus status = Insert(store.get(), NewEntry("file://fileserver/projects", "Projects"));
  ASSERT_EQ(status, noErr);
  const std::vector<StoredEntry> entries = ReadAll(*store);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].url, "file://fileserver/projects");
  EXPECT_EQ(entries[0].name, "Projects");
}

// Sets a file's modification time to the given number of days into 2001.
void WrittenOnDay(const std::string& path, int day) {
  // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder, which is needed because
  // callers pass the links folder as well as files.
  HANDLE file = CreateFileW(Wide(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  // A failed ASSERT here leaves only this helper. The test that called it goes on with the old
  // time in place.
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
  // A FILETIME counts steps of 100 nanoseconds from 1601, and a day has 864000000000 of them. The
  // constant is 146097 such days, the length of 400 years, so day 0 is 1 January 2001 and day 1
  // the second.
  const unsigned long long ticks = 126227808000000000ULL + day * 864000000000ULL;
  FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  SetFileTime(file, nullptr, nullptr, &time);
  CloseHandle(file);
}

TEST_F(LinksStoreTest, TheSignatureChangesWithEveryLinkAndIsEmptyWhileOneIsFresh) {
  auto store = Make();
  ASSERT_EQ(Insert(store.get(), NewEntry(Target("a.txt"), "A")), noErr);
  // Just written: another write within the file system's tick could leave every field alike.
  EXPECT_EQ(store->Signature(), "");
  WrittenOnDay(Folder() + "\\A.lnk", 1);
  WrittenOnDay(Folder(), 1);  // the folder's own time, which every name added or removed sets
  // Both the link and its folder now bear an old time, so nothing counts as fresh and the store
  // can give a signature. Asked again with nothing changed, it must give the same one.
  const std::string settled = store->Signature();
  EXPECT_NE(settled, "");
  EXPECT_EQ(store->Signature(), settled);

  PutFile(Folder() + "\\B.url", "[InternetShortcut]\r\nURL=https://example.com/\r\n");
  // Without an old time the new shortcut would be fresh and the signature empty, which differs
  // from the settled one without proving anything.
  WrittenOnDay(Folder() + "\\B.url", 1);
  // The folder goes back to the very time it had before, so the difference has to come from the
  // added link and not from the folder.
  WrittenOnDay(Folder(), 1);
  const std::string added = store->Signature();
  EXPECT_NE(added, settled);
  // Rewritten in place by another program, at the same size.
  PutFile(Folder() + "\\B.url", "[InternetShortcut]\r\nURL=https://example.org/\r\n");
  // The two addresses are equally long and the folder's time is the same as before, so the write
  // time, day 2 in place of day 1, is what tells this state from the last.
  WrittenOnDay(Folder() + "\\B.url", 2);
  WrittenOnDay(Folder(), 1);
  EXPECT_NE(store->Signature(), added);
}

// A network location as Explorer makes one: a folder holding target.lnk and a desktop.ini.
void MakeNetworkLocation(const std::string& folder, const std::wstring& target) {
  CreateDirectoryW(Wide(folder).c_str(), nullptr);
  PutFile(folder + "\\desktop.ini",
          "[.ShellClassInfo]\r\nCLSID2={0AFACED1-E828-11D1-9187-B532F1E9575D}\r\nFlags=2\r\n");
  SetFileAttributesW(Wide(folder + "\\desktop.ini").c_str(),
                     FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  // On a folder the read-only attribute does not stop files being made inside, so target.lnk can
  // still follow. It tells the shell to look for a desktop.ini there.
  SetFileAttributesW(Wide(folder).c_str(), FILE_ATTRIBUTE_READONLY);
  kvttest::MakeForeignLink(folder + "\\target.lnk", target, L"", L"", SW_SHOWNORMAL);
}

TEST_F(LinksStoreTest, ANetworkLocationIsListedRenamedAndRemovedAsOneEntry) {
  MakeNetworkLocation(Folder() + "\\Team (fileserver)", L"\\\\fileserver\\team");
  MakeNetworkLocation(Folder() + "\\Kept", L"\\\\fileserver\\kept");
  // A file that is no part of the network location, put there to see what a removal does to it.
  PutFile(Folder() + "\\Kept\\notes.txt", "someone's own file");
  CreateDirectoryW(Wide(Folder() + "\\Plain folder").c_str(), nullptr);
  auto store = Make();
  std::vector<StoredEntry> entries = ReadAll(*store);
  // Plain folder has no target.lnk and is not listed, which leaves the two network locations.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].key, "Kept");
  EXPECT_EQ(entries[1].key, "Team (fileserver)");
  EXPECT_EQ(entries[1].url, "file://fileserver/team");
  EXPECT_EQ(entries[1].name, "Team (fileserver)");

  // The key of a network location is its folder's name, so renaming the entry renames the folder,
  // and the link inside goes on naming the same share.
  ASSERT_EQ(store->Apply([](std::vector<StoredEntry>* all) {
    (*all)[1].name = "Team \u00e9";
    return OSStatus{noErr};
  }),
            noErr);
  entries = ReadAll(*store);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].key, "Team \u00e9");
  EXPECT_EQ(entries[1].url, "file://fileserver/team");

  // Emptying the list removes both locations, but not in the same way. The Team folder held
  // nothing else and disappears. Kept loses its target.lnk, which ends its life as an entry, while
  // the folder and the user's notes.txt stay.
  ASSERT_EQ(store->Apply([](std::vector<StoredEntry>* all) {
    all->clear();
    return OSStatus{noErr};
  }),
            noErr);
  EXPECT_TRUE(ReadAll(*store).empty());
  // Plain folder was never an entry, so clearing the list must not touch it.
  EXPECT_EQ(NamesIn(Folder()), (std::vector<std::string>{"Kept", "Plain folder"}));
  EXPECT_EQ(NamesIn(Folder() + "\\Kept"), (std::vector<std::string>{"desktop.ini", "notes.txt"}));
  // The read-only attribute can keep a folder from being deleted, so it is taken off once the
  // checks are done.
  SetFileAttributesW(Wide(Folder() + "\\Kept").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// What the shell's own link object reads of a link's show command.
int ShowCommandByTheShell(const std::string& path) {
  // Declared first so that it is destroyed last: the COM pointers below must be released while COM
  // is still initialised on this thread.
  kvtplatform::win::ComScope com;
  kvtplatform::win::ComPtr<IShellLinkW> link;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              link.OutVoid())))
    return -1;
  kvtplatform::win::ComPtr<IPersistFile> file;
  if (FAILED(link->QueryInterface(IID_IPersistFile, file.OutVoid())) ||
      FAILED(file->Load(Wide(path).c_str(), STGM_READ)))
    return -1;
  // Starts at -1, which also stands for a link that could not be opened, so a failure is not
  // mistaken for one of the SW_ values.
  int show = -1;
  link->GetShowCmd(&show);
  return show;
}

TEST_F(LinksStoreTest, ALoginItemHiddenOnLaunchIsALinkStartedMinimized) {
  options_.keepsHidden = true;
  auto store = Make();
  EXPECT_TRUE(store->KeepsFlag(kvtplatform::kLoginItemHiddenKey));
  StoredEntry hidden = NewEntry(Target("tool.exe"), "Tool");
  hidden.flags[kvtplatform::kLoginItemHiddenKey] = true;
  ASSERT_EQ(Insert(store.get(), hidden), noErr);
  // The hidden flag is read from the show command, so a link made by another program counts as
  // hidden as well, without any mark of the store's own.
  ASSERT_TRUE(kvttest::MakeForeignLink(Folder() + "\\Theirs.lnk", Wide(files_ / "tool.exe"), L"",
                                       L"", SW_SHOWMINNOACTIVE));
  ASSERT_TRUE(kvttest::MakeForeignLink(Folder() + "\\Plain.lnk", Wide(files_ / "tool.exe"), L"",
                                       L"", SW_SHOWNORMAL));
  // Read back in file name order: Plain, Theirs, Tool. The checks by index below depend on it.
  std::vector<StoredEntry> entries = ReadAll(*store);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_FALSE(entries[0].flags.at(kvtplatform::kLoginItemHiddenKey));  // Plain
  EXPECT_TRUE(entries[1].flags.at(kvtplatform::kLoginItemHiddenKey));   // Theirs
  EXPECT_TRUE(entries[2].flags.at(kvtplatform::kLoginItemHiddenKey));   // Tool

  // Clears the flag on links of both origins, and on Plain, where it is already false.
  ASSERT_EQ(store->Apply([](std::vector<StoredEntry>* all) {
    for (StoredEntry& entry : *all) entry.flags[kvtplatform::kLoginItemHiddenKey] = false;
    return OSStatus{noErr};
  }),
            noErr);
  for (const StoredEntry& entry : ReadAll(*store))
    EXPECT_FALSE(entry.flags.at(kvtplatform::kLoginItemHiddenKey)) << entry.key;
  // Asks the shell's link object too, since a store that wrote and read the field wrongly in the
  // same way would pass its own check.
  EXPECT_EQ(ShowCommandByTheShell(Folder() + "\\Tool.lnk"), SW_SHOWNORMAL);
}

TEST_F(LinksStoreTest, TheShellReadsAHiddenLoginItemAsStartedMinimized) {
  options_.keepsHidden = true;
  auto store = Make();
  StoredEntry hidden = NewEntry(Target("tool.exe"), "Tool");
  hidden.flags[kvtplatform::kLoginItemHiddenKey] = true;
  ASSERT_EQ(Insert(store.get(), hidden), noErr);
  const int show = ShowCommandByTheShell(Folder() + "\\Tool.lnk");
  // The skip needs both a wrong value and Wine. On Windows a wrong value fails the test, and under
  // Wine a right one is still checked.
  if (show != SW_SHOWMINNOACTIVE && RunningUnderWine())
    GTEST_SKIP() << "measured: Wine's link object reads the show command " << SW_SHOWMINNOACTIVE
                 << " it wrote back as " << show;
  EXPECT_EQ(show, SW_SHOWMINNOACTIVE);
}

TEST_F(LinksStoreTest, NoDocumentIsAddedWhileThePolicySaysNoRecentDocuments) {
  TempKey key;
  // The policy is looked up under a temporary key, so the user's own settings play no part. The
  // key does not exist yet, and a missing key counts as no policy: the first insertion succeeds.
  options_.recentPolicies = {key.Place(L"Policies")};
  auto store = Make();
  ASSERT_EQ(Insert(store.get(), NewEntry(Target("kept.txt"), "Kept")), noErr);
  HKEY policies = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (key.Subkey() + L"\\Policies").c_str(), 0, nullptr,
                            0, KEY_SET_VALUE, nullptr, &policies, nullptr),
            ERROR_SUCCESS);
  const DWORD on = 1;
  // The value is set after the store was made, and the same store must refuse the next insertion.
  // The policy therefore has to be read when a change is made and not once at the start.
  RegSetValueExW(policies, L"NoRecentDocsHistory", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&on),
                 sizeof on);
  RegCloseKey(policies);
  EXPECT_EQ(Insert(store.get(), NewEntry(Target("new.txt"), "New")), kvtplatform::kStoreReadOnly);
  EXPECT_EQ(NamesIn(Folder()), std::vector<std::string>{"Kept.lnk"});
  // Forgetting is still allowed.
  EXPECT_EQ(RemoveKey(store.get(), "Kept.lnk"), noErr);
  EXPECT_TRUE(NamesIn(Folder()).empty());
}

// The real Recent folder and the shell's record of it: run only under Wine, whose prefix the
// run made for itself, and on a Windows machine that is there for the run alone (a hosted
// runner) where KVT_TEST_REAL_SHELL is set; on any other it would be the user's own.
bool MayUseTheRealShell() {
  // Without a buffer the call returns the size needed with the terminating null: 0 when unset, 1
  // when empty, 2 for a value of one character. More than 1 thus means set and not empty.
  return RunningUnderWine() || GetEnvironmentVariableW(L"KVT_TEST_REAL_SHELL", nullptr, 0) > 1;
}

// The real Recent folder is one for every test program of the run, which ctest starts side by
// side: a test that uses it holds this, so that another's clear never meets its entries.
class RealShellHeld {
 public:
  RealShellHeld() : mutex_(CreateMutexW(nullptr, FALSE, L"kvt-tests-real-recent-folder")) {
    if (mutex_ != nullptr) WaitForSingleObject(mutex_, INFINITE);
  }
  ~RealShellHeld() {
    if (mutex_ == nullptr) return;
    ReleaseMutex(mutex_);
    CloseHandle(mutex_);
  }
  RealShellHeld(const RealShellHeld&) = delete;
  RealShellHeld& operator=(const RealShellHeld&) = delete;

 private:
  HANDLE mutex_;
};

// The shell's own Recent folder as a store, the library's state in `state`; `shellRecent`: as the
// recent documents' store has it, telling the shell. Null when the shell has no Recent folder.
std::unique_ptr<WindowsStore> ShellRecentStore(const TempFolder& state, bool shellRecent) {
  SetEnvironmentVariableW(L"KVT_KNOWN_FOLDER_LOCALAPPDATA", state.WidePath().c_str());
  std::wstring recent;
  if (!kvtplatform::win::KnownFolder(FOLDERID_Recent, "RECENT", &recent)) return nullptr;
  LinksStoreOptions options;
  options.folder = kvtplatform::win::Utf8(recent);
  options.lockName = "recent";
  options.shellRecent = shellRecent;
  return kvtplatform::MakeLinksStore(options);
}

TEST(ShellRecentDocuments, ADocumentIsAddedThroughTheShellAndClearingDeletesItsLinks) {
  if (!MayUseTheRealShell()) GTEST_SKIP() << "would change this user's own recent documents";
  const RealShellHeld held;
  TempFolder state;
  auto store = ShellRecentStore(state, true);
  ASSERT_NE(store, nullptr);
  TempFolder files;
  const std::string path = files / "shell-added \u00e4.txt";
  PutFile(path, "x");
  const std::string url = FileURLOfPath(Wide(path));
  ASSERT_EQ(Insert(store.get(), NewEntry(url)), noErr);
  const std::vector<StoredEntry> entries = ReadAll(*store);
  const StoredEntry* added = Find(entries, url);
  ASSERT_NE(added, nullptr) << "the shell wrote no link to " << url << " in " << store->Path();

  // What the shell alone does on a clear.
  SHAddToRecentDocs(SHARD_PIDL, nullptr);
  const bool shellLeftIt = Find(ReadAll(*store), url) != nullptr;
  if (shellLeftIt && RunningUnderWine())
    std::printf("measured: Wine leaves the recent links in place on SHAddToRecentDocs(NULL)\n");
  ASSERT_EQ(store->Apply([](std::vector<StoredEntry>* all) {
    all->clear();
    return OSStatus{noErr};
  }),
            noErr);
  EXPECT_EQ(Find(ReadAll(*store), url), nullptr);
  SetEnvironmentVariableW(L"KVT_KNOWN_FOLDER_LOCALAPPDATA", nullptr);
}

// The shell's record of every program's recent items, which SHAddToRecentDocs(NULL) clears; a
// value of the test's own stands for another program's.
const wchar_t kShellRecentRecord[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\RecentDocs";
const wchar_t kOtherProgramsValue[] = L"kvt-test another program's item";

bool OtherProgramsRecordKept() {
  DWORD value = 0;
  DWORD size = sizeof value;
  return RegGetValueW(HKEY_CURRENT_USER, kShellRecentRecord, kOtherProgramsValue, RRF_RT_REG_DWORD,
                      nullptr, &value, &size) == ERROR_SUCCESS;
}

TEST(ShellRecentDocuments, RemovingTheLastDocumentLeavesTheShellsRecordAndOnlyAClearForgetsIt) {
  if (!MayUseTheRealShell()) GTEST_SKIP() << "would change this user's own recent documents";
  const RealShellHeld held;
  TempFolder state;
  auto store = ShellRecentStore(state, true);
  ASSERT_NE(store, nullptr);
  TempFolder files;
  std::vector<std::string> urls;
  for (const char* name : {"one.txt", "two.txt"}) {
    PutFile(files / name, "x");
    urls.push_back(FileURLOfPath(Wide(files / name)));
    ASSERT_EQ(Insert(store.get(), NewEntry(urls.back())), noErr);
  }
  HKEY record = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kShellRecentRecord, 0, nullptr, 0, KEY_SET_VALUE,
                            nullptr, &record, nullptr),
            ERROR_SUCCESS);
  const DWORD one = 1;
  RegSetValueExW(record, kOtherProgramsValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one),
                 sizeof one);
  RegCloseKey(record);

  // One entry removed after the other: the last one too leaves the shell's record alone.
  for (const std::string& url : urls) {
    const std::vector<StoredEntry> entries = ReadAll(*store);
    const StoredEntry* entry = Find(entries, url);
    ASSERT_NE(entry, nullptr) << url;
    const std::string key = entry->key;
    ASSERT_EQ(RemoveKey(store.get(), key), noErr);
    EXPECT_EQ(Find(ReadAll(*store), url), nullptr);
    EXPECT_TRUE(OtherProgramsRecordKept()) << "removing " << url << " cleared the shell's record";
  }

  // Clearing the list on purpose forgets it, as the shell's own Clear does.
  store->SetClearing(true);
  ASSERT_EQ(store->Apply([](std::vector<StoredEntry>* all) {
    all->clear();
    return OSStatus{noErr};
  }),
            noErr);
  store->SetClearing(false);
  EXPECT_FALSE(OtherProgramsRecordKept());
  RegDeleteKeyValueW(HKEY_CURRENT_USER, kShellRecentRecord, kOtherProgramsValue);
  SetEnvironmentVariableW(L"KVT_KNOWN_FOLDER_LOCALAPPDATA", nullptr);
}

// Why the store hands the shell an item list rather than the path as text.
TEST(ShellRecentDocuments, APathGivenAsTextReachesTheShellWhole) {
  if (!MayUseTheRealShell()) GTEST_SKIP() << "would change this user's own recent documents";
  const RealShellHeld held;
  TempFolder state;
  auto store = ShellRecentStore(state, false);
  ASSERT_NE(store, nullptr);
  TempFolder files;
  const std::string path = files / "as-text.txt";
  PutFile(path, "x");
  SHAddToRecentDocs(SHARD_PATHW, Wide(path).c_str());
  std::string found;
  for (const StoredEntry& entry : ReadAll(*store))
    if (entry.key == "as-text.txt.lnk") found = entry.url;
  ASSERT_EQ(store->Apply([](std::vector<StoredEntry>* all) {
    all->clear();
    return OSStatus{noErr};
  }),
            noErr);
  SetEnvironmentVariableW(L"KVT_KNOWN_FOLDER_LOCALAPPDATA", nullptr);
  if (found != FileURLOfPath(Wide(path)) && RunningUnderWine())
    GTEST_SKIP() << "measured: Wine links a document given by SHARD_PATHW to " << found;
  EXPECT_EQ(found, FileURLOfPath(Wide(path)));
}

}  // namespace
