// The autostart folders as the session reads them: only what it starts is listed, what it does
// not start is left as it is, a file of the user's overrides the system's of its name, and a
// removal or an insertion changes what starts, not only what is listed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "stores/Stores.h"
#include "tests/platform/Support.h"
#include "tests/stores/StoreTestSupport.h"

namespace {

using kvtplatform::AutostartFolders;
using kvtplatform::StoredEntry;
using kvtstoretest::Entries;
using kvtstoretest::Folder;
using kvtstoretest::ReadAll;
using kvtstoretest::Urls;
using kvtstoretest::WriteAll;

using kvttest::ScopedEnv;

// The lines land inside the [Desktop Entry] group, right after Name, so each one a caller passes
// must end in a newline. Because a line always stands before them, a search for "\nHidden=true\n"
// can match a whole line wherever it is put.
std::string Entry(const std::string& lines) {
  return "[Desktop Entry]\nType=Application\nName=Clock\n" + lines;
}

// Empties only the entries the store hands over. A file that does not start is not among them, so
// what happens to such a file is the store's doing and not asked for here.
kvtplatform::Store::Change RemoveAll() {
  return [](std::vector<StoredEntry>* entries) {
    entries->clear();
    return OSStatus{noErr};
  };
}

// A key here is the bare file name, such as "clock.desktop". It does not tell which folder the
// file lies in, so tests that care look at the files too.
std::vector<std::string> Keys(const kvtplatform::Store& store) {
  std::vector<std::string> keys;
  for (const StoredEntry& entry : Entries(store)) keys.push_back(entry.key);
  return keys;
}

struct Starting {
  const char* name;
  const char* lines;    // of the [Desktop Entry] group, after Type and Name
  const char* desktop;  // $XDG_CURRENT_DESKTOP, or null for none
  bool starts;
};

// GoogleTest prints a failing parameter through this; without it the struct would be shown as raw
// bytes, pointers included.
std::ostream& operator<<(std::ostream& out, const Starting& c) {
  return out << c.name;
}

class WhatStarts : public ::testing::TestWithParam<Starting> {};

TEST_P(WhatStarts, IsListedAndWhatDoesNotIsKeptAsItIs) {
  // Declared first, so the variable is set before the store is made and is put back only after the
  // store and the folder are gone. A null desktop unsets it.
  ScopedEnv desktop("XDG_CURRENT_DESKTOP", GetParam().desktop);
  Folder dir;
  const std::string text = Entry(GetParam().lines);
  WriteAll(dir.At("clock.desktop"), text);
  auto store = kvtplatform::MakeAutostartStore(dir.path(), "test-autostart", false);
  EXPECT_EQ(Entries(*store).size(), GetParam().starts ? 1u : 0u);
  // Adding an entry first gives the removal something to do even when the clock is not listed, so
  // a file that does not start has to survive two real changes.
  ASSERT_EQ(store->Apply(kvtstoretest::Append("file:///usr/bin/other")), noErr);
  ASSERT_EQ(store->Apply(RemoveAll()), noErr);
  if (GetParam().starts) {
    EXPECT_FALSE(std::filesystem::exists(dir.At("clock.desktop")));
  } else {
    EXPECT_EQ(ReadAll(dir.At("clock.desktop")), text);
  }
  // The count covers the appended entry's file as well: it must be gone in both cases, leaving
  // nothing when the clock starts and the clock's file alone when it does not.
  EXPECT_EQ(kvtstoretest::Names(dir.path()).size(), GetParam().starts ? 0u : 1u);
}

// XDG_CURRENT_DESKTOP is split at colons and tried in order. In first_desktop_settles, "ubuntu" is
// found in OnlyShowIn, so the entry starts and GNOME, which NotShowIn names, is never reached;
// first_desktop_refuses is the reverse. With no desktop set, nothing can match OnlyShowIn=GNOME,
// so the entry does not start.
INSTANTIATE_TEST_SUITE_P(
    Entries, WhatStarts,
    ::testing::Values(
        Starting{"plain", "Exec=/usr/bin/clock\n", "GNOME", true},
        Starting{"hidden", "Exec=/usr/bin/clock\nHidden=true\n", "GNOME", false},
        Starting{"disabled", "Exec=/usr/bin/clock\nX-GNOME-Autostart-enabled=false\n", "GNOME",
                 false},
        Starting{"enabled", "Exec=/usr/bin/clock\nX-GNOME-Autostart-enabled=true\n", "GNOME", true},
        // GLib reads a boolean it cannot parse as false, and gnome-session then does not start it.
        Starting{"enabled_unreadable", "Exec=/usr/bin/clock\nX-GNOME-Autostart-enabled=yes\n",
                 "GNOME", false},
        Starting{"only_in_another", "Exec=/usr/bin/clock\nOnlyShowIn=KDE;XFCE;\n", "GNOME", false},
        Starting{"only_in_this", "Exec=/usr/bin/clock\nOnlyShowIn=KDE;GNOME;\n", "ubuntu:GNOME",
                 true},
        Starting{"only_in_some_with_no_desktop", "Exec=/usr/bin/clock\nOnlyShowIn=GNOME;\n",
                 nullptr, false},
        Starting{"not_in_this", "Exec=/usr/bin/clock\nNotShowIn=GNOME;\n", "ubuntu:GNOME", false},
        Starting{"not_in_another", "Exec=/usr/bin/clock\nNotShowIn=KDE;\n", "GNOME", true},
        // The first desktop of the list either names settles it.
        Starting{"first_desktop_settles",
                 "Exec=/usr/bin/clock\nOnlyShowIn=ubuntu;\nNotShowIn=GNOME;\n", "ubuntu:GNOME",
                 true},
        Starting{"first_desktop_refuses",
                 "Exec=/usr/bin/clock\nOnlyShowIn=GNOME;\nNotShowIn=ubuntu;\n", "ubuntu:GNOME",
                 false},
        Starting{"try_exec_missing", "Exec=/usr/bin/clock\nTryExec=/nonexistent/clock\n", "GNOME",
                 false},
        Starting{"try_exec_not_in_path", "Exec=/usr/bin/clock\nTryExec=kvt-no-such-program\n",
                 "GNOME", false},
        Starting{"try_exec_found", "Exec=/usr/bin/clock\nTryExec=sh\n", "GNOME", true},
        Starting{"no_exec", "Comment=nothing to run\n", "GNOME", false},
        Starting{"empty_exec", "Exec=\n", "GNOME", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Three folders as the session reads them: the user's, then two system ones.
class Folders : public ::testing::Test {
 protected:
  // The folders exist but are empty, so a test writes only the files it is about and a missing
  // folder plays no part.
  Folders() {
    for (const char* name : {"user", "first", "second"})
      std::filesystem::create_directories(dir_.At(name));
  }
  std::string At(const std::string& path) const { return dir_.At(path); }
  // The three lists are the folders that override, the folders listed and changed, and the folders
  // overridden. Here only the user's files are entries; the system folders matter for which names
  // they hold.
  std::unique_ptr<kvtplatform::Store> Session() const {
    return kvtplatform::MakeAutostartStore(
        AutostartFolders{{}, {At("user")}, {At("first"), At("second")}}, "test-autostart", false);
  }
  // The same folders seen from the system's side: a name in the user's folder takes the system's
  // entry off this list, though the user's file itself is not listed here. Within the second list,
  // the earlier folder wins.
  std::unique_ptr<kvtplatform::Store> Global() const {
    return kvtplatform::MakeAutostartStore(
        AutostartFolders{{At("user")}, {At("first"), At("second")}, {}}, "test-global", true);
  }
  std::string Program(const std::string& name) const {
    std::string path = At(name);
    WriteAll(path, "#!/bin/sh\n");
    // The execute bits make the script a program that can be run, not just a file at that path.
    chmod(path.c_str(), 0755);
    return path;
  }

 private:
  // One root for all three folders. GoogleTest builds a new fixture for each test, so no files
  // carry over from one to the next.
  Folder dir_;
};

TEST_F(Folders, TheFirstFileOfEachNameIsTheOneListed) {
  WriteAll(At("first/a.desktop"), Entry("Exec=/usr/bin/first-a\n"));
  WriteAll(At("second/a.desktop"), Entry("Exec=/usr/bin/second-a\n"));
  WriteAll(At("second/b.desktop"), Entry("Exec=/usr/bin/second-b\n"));
  WriteAll(At("user/b.desktop"), Entry("Exec=/usr/bin/user-b\n"));
  // A system file hidden where it counts first hides the later one too.
  WriteAll(At("first/c.desktop"), Entry("Exec=/usr/bin/first-c\nHidden=true\n"));
  WriteAll(At("second/c.desktop"), Entry("Exec=/usr/bin/second-c\n"));
  // So does the user's, and one the session could not read.
  WriteAll(At("user/d.desktop"), Entry("Exec=/usr/bin/user-d\nHidden=true\n"));
  WriteAll(At("second/d.desktop"), Entry("Exec=/usr/bin/second-d\n"));
  WriteAll(At("user/e.desktop"), "not a desktop entry\n");
  WriteAll(At("second/e.desktop"), Entry("Exec=/usr/bin/second-e\n"));
  WriteAll(At("second/f.desktop"), Entry("Exec=/usr/bin/second-f\n"));
  // For a, first wins over second. The user's b, d and e take those names away from second,
  // whether they start, are hidden or cannot be parsed, and the hidden c in first does the same.
  // That leaves first's a and second's f.
  EXPECT_EQ(Urls(*Global()),
            (std::vector<std::string>{"file:///usr/bin/first-a", "file:///usr/bin/second-f"}));
  // Of the user's three files only b starts: d is hidden and e is no desktop entry. The system's
  // entries are not filled in here.
  EXPECT_EQ(Urls(*Session()), std::vector<std::string>{"file:///usr/bin/user-b"});
}

TEST_F(Folders, RemovingWhatASystemFileOfItsNameWouldReplaceMarksItHidden) {
  const std::string system = Entry("Exec=/usr/bin/clock\n");
  WriteAll(At("second/clock.desktop"), system);
  WriteAll(At("user/clock.desktop"), Entry("Exec=/usr/bin/clock --seconds\nX-Mine=1\n"));
  WriteAll(At("user/own.desktop"), Entry("Exec=/usr/bin/own\n"));
  auto session = Session();
  // The system's clock is off this list from the start, because the user's file of that name
  // overrides it.
  EXPECT_TRUE(Keys(*Global()).empty());
  ASSERT_EQ(Keys(*session), (std::vector<std::string>{"clock.desktop", "own.desktop"}));
  // One change, two outcomes: own.desktop has no system file behind it and is deleted, while
  // clock.desktop must stay as a hidden file, or the one in second would start in its place.
  ASSERT_EQ(session->Apply(RemoveAll()), noErr);
  EXPECT_TRUE(Keys(*session).empty());
  EXPECT_TRUE(Keys(*Global()).empty()) << "the system's clock starts again";
  const std::string left = ReadAll(At("user/clock.desktop"));
  EXPECT_NE(left.find("\nHidden=true\n"), std::string::npos) << left;
  // The unknown key shows that the user's file was edited and not replaced by a bare hidden one.
  EXPECT_NE(left.find("\nX-Mine=1\n"), std::string::npos) << left;
  EXPECT_FALSE(std::filesystem::exists(At("user/own.desktop")));
  EXPECT_EQ(ReadAll(At("second/clock.desktop")), system);
}

TEST_F(Folders, InsertingItAgainReplacesTheHiddenFile) {
  const std::string clock = Program("clock");
  WriteAll(At("first/clock.desktop"), Entry("Exec=/usr/bin/clock\n"));
  WriteAll(At("user/clock.desktop"), Entry("Exec=" + clock + "\nHidden=true\n"));
  auto session = Session();
  // The hidden file names this same program and overrides a system file, so its name is used
  // again. A second file such as clock-2.desktop would leave the hidden one lying beside it.
  ASSERT_EQ(session->Apply(kvtstoretest::Append("file://" + clock)), noErr);
  EXPECT_EQ(kvtstoretest::Names(At("user")), std::vector<std::string>{"clock.desktop"});
  EXPECT_EQ(Keys(*session), std::vector<std::string>{"clock.desktop"});
  EXPECT_EQ(ReadAll(At("user/clock.desktop")).find("Hidden"), std::string::npos);
  // The file that now starts still bears the system's name, so the system's clock stays overridden
  // and the program is not started twice.
  EXPECT_TRUE(Keys(*Global()).empty());
}

TEST_F(Folders, ANewEntryTakesNoNameAnotherFolderHolds) {
  const std::string clock = Program("clock");
  const std::string system = Entry("Exec=/usr/bin/clock\n");
  WriteAll(At("second/clock.desktop"), system);
  // Hidden, but overriding nothing: someone else's file, and not this one to reuse.
  const std::string hidden = Entry("Exec=/usr/bin/tool\nHidden=true\n");
  WriteAll(At("user/tool.desktop"), hidden);
  auto session = Session();
  // Taking clock.desktop would silently override the system's entry of that name, so the new file
  // gets the next free name, clock-2.desktop.
  ASSERT_EQ(session->Apply(kvtstoretest::Append("file://" + clock)), noErr);
  ASSERT_EQ(session->Apply(kvtstoretest::Append("file:///usr/bin/tool")), noErr);
  EXPECT_EQ(Keys(*session), (std::vector<std::string>{"clock-2.desktop", "tool-2.desktop"}));
  // The system's clock still starts, which it would not if the insertion had taken its name.
  EXPECT_EQ(Keys(*Global()), std::vector<std::string>{"clock.desktop"});
  EXPECT_EQ(ReadAll(At("user/tool.desktop")), hidden);
  // And a global one none the user's folder overrides.
  WriteAll(At("user/editor.desktop"), Entry("Exec=/usr/bin/editor\n"));
  auto global = Global();
  // A system file called editor.desktop would be overridden by the user's and never start, so the
  // name is avoided although both system folders have it free.
  ASSERT_EQ(global->Apply(kvtstoretest::Append("file:///usr/bin/editor")), noErr);
  EXPECT_EQ(Keys(*global), (std::vector<std::string>{"clock.desktop", "editor-2.desktop"}));
  // A new global entry goes into the first of the listed folders.
  EXPECT_TRUE(std::filesystem::exists(At("first/editor-2.desktop")));
}

TEST_F(Folders, AGlobalRemovalKeepsALaterSystemFileOverridden) {
  const std::string later = Entry("Exec=/usr/bin/clock\n");
  WriteAll(At("first/clock.desktop"), Entry("Exec=/usr/bin/clock --tuned\n"));
  WriteAll(At("second/clock.desktop"), later);
  WriteAll(At("second/only.desktop"), Entry("Exec=/usr/bin/only\n"));
  auto global = Global();
  ASSERT_EQ(Keys(*global), (std::vector<std::string>{"clock.desktop", "only.desktop"}));
  // The rule for the user's folder holds between the system's own folders: first's clock is kept
  // as a hidden file because second has one too, while only.desktop has nothing behind it and is
  // deleted.
  ASSERT_EQ(global->Apply(RemoveAll()), noErr);
  EXPECT_TRUE(Keys(*global).empty());
  EXPECT_NE(ReadAll(At("first/clock.desktop")).find("\nHidden=true\n"), std::string::npos);
  EXPECT_EQ(ReadAll(At("second/clock.desktop")), later);
  EXPECT_FALSE(std::filesystem::exists(At("second/only.desktop")));
}

TEST_F(Folders, AProgramStartedThroughTheShellIsListedByItsOwnPath) {
  // As written here for a path with a '%', without the key that keeps the URL.
  WriteAll(At("user/run.desktop"),
           Entry("Exec=/bin/sh -c \"exec \\\\\"\\\\$0\\\\\"\" \"/opt/run 100%%\"\n"));
  // Once unescaped, the shell runs exec "$0" with the last argument as $0. There "%%" stands for
  // one percent sign, giving the path "/opt/run 100%", whose space and percent sign the URL writes
  // as %20 and %25. Listing the first word would have given /bin/sh.
  EXPECT_EQ(Urls(*Session()), std::vector<std::string>{"file:///opt/run%20100%25"});
}

struct Refused {
  const char* name;
  const char* url;
};

class NoLoginItem : public ::testing::TestWithParam<Refused> {};

TEST_P(NoLoginItem, IsRefusedWithNothingWrittenAndALogLine) {
  Folder dir;
  WriteAll(dir.At("clock.desktop"), Entry("Exec=/usr/bin/clock\n"));
  auto store = kvtplatform::MakeAutostartStore(dir.path(), "test-autostart", false);
  // Drops whatever was logged before, so the count below is of this change's lines alone.
  kvtstoretest::TakeLogged();
  EXPECT_EQ(store->Apply([&](std::vector<StoredEntry>* entries) {
    entries->clear();  // what the same change removes stays too
    return kvtstoretest::Append(GetParam().url)(entries);
  }),
            kvtplatform::kStoreCannotHold);
  // Neither half of the change reached the folder: no file was added and the cleared entry's file
  // is still there.
  EXPECT_EQ(kvtstoretest::Names(dir.path()), std::vector<std::string>{"clock.desktop"});
  std::vector<std::string> logged = kvtstoretest::TakeLogged();
  // Stops the test here when nothing was logged, since the next line reads the first element.
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find(GetParam().url), std::string::npos) << logged[0];
}

// Each URL is plain ASCII as written; it is the decoded bytes that are refused. A lone E9 byte is
// not valid UTF-8, and 01 and 7F are control characters. The log line must carry the URL in its
// escaped form.
INSTANTIATE_TEST_SUITE_P(Urls, NoLoginItem,
                         ::testing::Values(Refused{"not_utf8", "file:///tmp/caf%E9"},
                                           Refused{"control_character", "file:///tmp/a%01b"},
                                           Refused{"delete", "file:///tmp/a%7Fb"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
