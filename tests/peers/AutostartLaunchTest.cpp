// The login items written here, started as the session starts them: GLib's GDesktopAppInfo loads
// each file and launches it, and the program (or, for a document, xdg-open) gets exactly the path
// it was given, whatever the path holds. And the other way round: what GLib and gnome-session
// would not start is not listed here, and every system folder counts.
#include <gtest/gtest.h>

#include <CoreServices/CoreServices.h>

#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "tests/platform/Support.h"
#include "tests/support/LeakFree.h"

namespace {

using kvttest::CF;
using kvttest::Command;
using kvttest::Env;
using kvttest::ShellQuoted;
using kvttest::Str;
using Item = CF<LSSharedFileListItemRef>;

// The permissions are set last, once the temporary stream is closed, so that a file can be made
// read-only and still get its text. They replace the mode altogether, so the umask has no say in
// it.
void WriteFile(const std::string& path, const std::string& text, std::filesystem::perms perms) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
  std::filesystem::permissions(path, perms);
}

// The error code makes a missing folder look like an empty one, so callers can expect "no files"
// before the folder was ever made. The order is whatever the file system gives, so callers rely on
// the count or on a single file.
std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> files;
  std::error_code none;
  for (const auto& entry : std::filesystem::directory_iterator(dir, none))
    files.push_back(entry.path().string());
  return files;
}

// Records its own path and its arguments, each ended by a NUL, in $KVT_RECORD, which appears
// whole.
const char kRecorder[] =
    "#!/bin/sh\nprintf '%s\\0' \"$0\" \"$@\" > \"$KVT_RECORD.part\" && mv \"$KVT_RECORD.part\" "
    "\"$KVT_RECORD\"\n";

// Takes the text up to each NUL as one field, so "/a", NUL, "-x", NUL gives "/a" and "-x". Line
// breaks and spaces inside a path stay, and an empty argument remains as an empty field. Text
// after the last NUL is dropped.
std::vector<std::string> Recorded(const std::string& path) {
  std::string text = kvttest::ReadFile(path);
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
    fields.push_back(text.substr(start, end - start));
  return fields;
}

// The name goes into the test's name, which may hold nothing but letters, digits and underscores;
// the file is the literal name on disk.
struct OddName {
  const char* name;
  const char* file;
};

// Lets GoogleTest print the short name in its messages in place of the raw contents of the struct.
std::ostream& operator<<(std::ostream& out, const OddName& c) {
  return out << c.name;
}

// Holds the address of the list type, so the constant is read when the test runs and not while the
// parameters are being built. The base is the environment variable whose folder holds the list's
// autostart files.
struct LoginList {
  const char* name;
  CFStringRef* type;
  const char* base;
};

enum class Kind { kProgram, kDocument };

// Who starts the entry: GLib's GDesktopAppInfo (gnome-session and most GTK desktops), systemd's
// autostart generator and service manager (Plasma's systemd start-up), dex, KDE's KIO (Plasma
// without systemd).
enum class Starter { kGLib, kSystemd, kDex, kKio };
// Indexed by the value of Starter when the tests are named, so the two must keep the same order.
const char* const kStarters[] = {"glib", "systemd", "dex", "kio"};

// The result goes through a shell, so the path of the entry is quoted. Each starter has a peer
// program that does the launching outside this process.
std::string StartCommand(Starter starter, const std::string& entry) {
  switch (starter) {
    case Starter::kGLib:
      return std::string(KVT_DESKTOP_PEER) + " launch " + ShellQuoted(entry);
    case Starter::kSystemd:
      return std::string(KVT_STARTER_PEER) + " systemd " + ShellQuoted(entry);
    case Starter::kDex:
      return std::string(KVT_STARTER_PEER) + " dex " + ShellQuoted(entry);
    case Starter::kKio:
      return std::string(KVT_KDE_AUTOSTART_PEER) + " launch " + ShellQuoted(entry);
  }
  // Not reached for the four starters above; it gives the function a result on every path.
  return "";
}

class Launched
    : public kvttest::LeakFreeTest,
      public ::testing::WithParamInterface<std::tuple<OddName, Kind, LoginList, Starter>> {};

TEST_P(Launched, WithExactlyThePathGiven) {
  const auto& [odd, kind, login, starter] = GetParam();
  // An empty macro says that the tool is not installed. The tests for dex and KIO are then
  // skipped, while those for GLib and systemd always run.
  if (starter == Starter::kDex && std::string(KVT_DEX).empty()) GTEST_SKIP() << "no dex here";
  if (starter == Starter::kKio && std::string(KVT_KDE_AUTOSTART_PEER).empty())
    GTEST_SKIP() << "no KDE Frameworks here";
  const std::string home = Env("HOME");
  const std::string bin = home + "/bin";
  const std::string record = home + "/record";
  const std::string path = home + "/odd/" + odd.file;
  const auto all = std::filesystem::perms::owner_all;
  // Stands in for the desktop's opener, so a document launch is recorded and no real application
  // comes up.
  WriteFile(bin + "/xdg-open", kRecorder, all);
  // The program is the recorder itself under the odd name, so the $0 it writes is the path it was
  // started by. The document may be read but not executed, so it has to be handed to the opener.
  if (kind == Kind::kProgram)
    WriteFile(path, kRecorder, all);
  else
    WriteFile(path, "a document\n", std::filesystem::perms::owner_read);
  const std::string dir = Env(login.base) + "/autostart";
  // Starting from an empty folder makes the single file found after the insertion surely the new
  // entry.
  ASSERT_TRUE(FilesIn(dir).empty());

  CF<LSSharedFileListRef> list(LSSharedFileListCreate(nullptr, *login.type, nullptr));
  CF<CFURLRef> url(CFURLCreateWithFileSystemPath(nullptr, Str(path), kCFURLPOSIXPathStyle, false));
  Item item(LSSharedFileListInsertItemURL(list.get(), kLSSharedFileListItemLast, nullptr, nullptr,
                                          url.get(), nullptr, nullptr));
  ASSERT_TRUE(item);
  std::vector<std::string> files = FilesIn(dir);
  ASSERT_EQ(files.size(), 1u);
  const std::string entry = files[0];
  const std::string text = kvttest::ReadFile(entry);

  bool valid = false;
  std::string out =
      Command(std::string(KVT_DESKTOP_FILE_VALIDATE) + " " + ShellQuoted(entry), &valid);
  // Both the command's result and its text count, and the entry's own text is added to the message
  // to show what was refused.
  EXPECT_TRUE(valid && out.find("error") == std::string::npos) << out << text;

  bool launched = false;
  // The variables are set for this one command. The recorder's folder goes before the rest of the
  // PATH, so its xdg-open is found ahead of a real one, and the shell expands the old PATH itself.
  out = Command("PATH=" + ShellQuoted(bin) + ":\"$PATH\" KVT_RECORD=" + ShellQuoted(record) + " " +
                    StartCommand(starter, entry) + " 2>&1",
                &launched);
  ASSERT_TRUE(launched) << out << text;
  // The recorder writes $0 first. A program "run%1" must give the one field ending in
  // "/odd/run%1"; a document of that name gives two, the xdg-open in the bin folder and then the
  // path. A path split at a space or expanded by a shell would change the fields.
  std::vector<std::string> expected{path};
  if (kind == Kind::kDocument) expected.insert(expected.begin(), bin + "/xdg-open");
  EXPECT_EQ(Recorded(record), expected) << text;

  // Removal must take the file away altogether, since no system file of the same name would come
  // into force in its place.
  ASSERT_EQ(LSSharedFileListItemRemove(list.get(), item.get()), noErr);
  EXPECT_TRUE(FilesIn(dir).empty());
  // Its launcher, if it has one, goes with it.
  const std::string launchers =
      std::filesystem::path(dir).parent_path().string() + "/kvt-lssharedfilelist/launchers";
  EXPECT_TRUE(FilesIn(launchers).empty());
  std::filesystem::remove_all(home + "/odd");
  std::filesystem::remove(record);
}

// Each of the 22 names is tried as a program and as a document, in both lists and with the four
// starters: 22 x 2 x 2 x 4 = 352 tests.
INSTANTIATE_TEST_SUITE_P(
    Paths, Launched,
    ::testing::Combine(
        ::testing::Values(OddName{"plain", "run"}, OddName{"spaces", "my  program "},
                          OddName{"double_quote", "say \"hi\""}, OddName{"single_quote", "it's"},
                          OddName{"dollar", "cost $HOME ${PATH}"},
                          OddName{"backquote", "`id` $(id)"}, OddName{"backslash", "back\\slash\\"},
                          OddName{"percent", "run%1"}, OddName{"field_codes", "%f %U %% %"},
                          OddName{"semicolon", "a;rm -rf ~ && b|c"}, OddName{"tab", "tab\there"},
                          OddName{"newline", "line\nbreak"}, OddName{"equals_and_dash", "-x=1"},
                          OddName{"non_ascii", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
                          OddName{"dollar_parens", "$(touch x)"}, OddName{"leading_dash", "-v"},
                          OddName{"glob", "*?[ab]"}, OddName{"tilde_hash", "~x #y"},
                          OddName{"redirect", "a>b<c&d"}, OddName{"bang_braces", "!{a,b}"},
                          OddName{"plain_marks", "a,b@c+d=e:f"},
                          OddName{"everything", " %f\t\"'$`\\;\xC3\xA9%"}),
        ::testing::Values(Kind::kProgram, Kind::kDocument),
        ::testing::Values(
            LoginList{"session", &kLSSharedFileListSessionLoginItems, "XDG_CONFIG_HOME"},
            LoginList{"global", &kLSSharedFileListGlobalLoginItems, "XDG_CONFIG_DIRS"}),
        ::testing::Values(Starter::kGLib, Starter::kSystemd, Starter::kDex, Starter::kKio)),
    [](const auto& info) {
      // Builds names such as "percent_program_session_glib". The four parts together make each one
      // unique, as GoogleTest demands.
      return std::string(std::get<0>(info.param).name) +
             (std::get<1>(info.param) == Kind::kProgram ? "_program_" : "_document_") +
             std::get<2>(info.param).name + "_" +
             kStarters[static_cast<int>(std::get<3>(info.param))];
    });

class Session : public kvttest::LeakFreeTest {
 protected:
  // Opens the list anew on each call, so it shows what is on disk by then. The result is a set, so
  // neither order nor a repeated name can be seen in it.
  static std::set<std::string> Listed(CFStringRef type) {
    CF<LSSharedFileListRef> list(LSSharedFileListCreate(nullptr, type, nullptr));
    CF<CFArrayRef> snapshot(LSSharedFileListCopySnapshot(list.get(), nullptr));
    std::set<std::string> names;
    for (CFIndex i = 0; i < CFArrayGetCount(snapshot.get()); ++i) {
      // The array keeps its items, so they are borrowed here; the copied name belongs to the
      // caller and is released by its wrapper.
      CF<CFStringRef> name(LSSharedFileListItemCopyDisplayName(static_cast<LSSharedFileListItemRef>(
          const_cast<void*>(CFArrayGetValueAtIndex(snapshot.get(), i)))));
      names.insert(kvttest::Text(name.get()));
    }
    return names;
  }
};

TEST_F(Session, ListsWhatGLibAndGnomeSessionWouldStart) {
  // Two names, taken in order: the first that OnlyShowIn or NotShowIn mentions decides. With
  // OnlyShowIn=ubuntu and NotShowIn=GNOME the entry starts, and with the two names swapped it does
  // not.
  kvttest::ScopedEnv desktop("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
  const char* const kEntries[] = {
      "",
      "Hidden=true\n",
      "Hidden=false\n",
      "X-GNOME-Autostart-enabled=false\n",
      "X-GNOME-Autostart-enabled=true\n",
      "X-GNOME-Autostart-enabled=0\n",
      "OnlyShowIn=KDE;\n",
      "OnlyShowIn=GNOME;\n",
      "OnlyShowIn=\n",
      "NotShowIn=GNOME;\n",
      "NotShowIn=KDE;Unity\n",
      "OnlyShowIn=ubuntu;\nNotShowIn=GNOME;\n",
      "OnlyShowIn=GNOME;\nNotShowIn=ubuntu;\n",
      "TryExec=sh\n",
      "TryExec=kvt-no-such-program\n",
      "TryExec=/nonexistent/program\n",
      "TryExec=\n",
  };
  const std::string dir = Env("XDG_CONFIG_HOME") + "/autostart";
  std::set<std::string> starts;
  // The files differ in their name and in the one or two lines added at the end, so a different
  // verdict can come from those lines alone.
  for (size_t i = 0; i < std::size(kEntries); ++i) {
    const std::string name = "entry-" + std::to_string(i);
    const std::string path = dir + "/" + (name + ".desktop");
    std::string contents = "[Desktop Entry]\nType=Application\nName=";
    contents += name;
    contents += "\nExec=sh -c true\n";
    contents += kEntries[i];
    WriteFile(path, contents,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    bool asked = false;
    // The expected set is built from GLib's own answers, one file at a time, so no table of
    // results has to be kept beside the cases.
    std::string verdict =
        Command(std::string(KVT_DESKTOP_PEER) + " starts " + ShellQuoted(path), &asked);
    ASSERT_TRUE(asked) << verdict;
    if (verdict == "starts\n") starts.insert(name);
  }
  // And one without a command at all, which GLib loads but nothing can start.
  WriteFile(dir + "/no-exec.desktop", "[Desktop Entry]\nType=Application\nName=no-exec\n",
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // The file without a command was never added to the expected names, so listing it would fail
  // here too.
  EXPECT_EQ(Listed(kLSSharedFileListSessionLoginItems), starts);
  // Guards the comparison above: a peer that gave every entry the same answer could otherwise
  // agree with a list that is empty or complete. Eight of the 17 cases have to start.
  EXPECT_EQ(starts.size(), 8u) << "the cases are those the session starts and those it does not";
  std::filesystem::remove_all(dir);
}

TEST_F(Session, AnEntryIsListedOnceItsTryExecProgramIsThere) {
  const std::string home = Env("HOME");
  const std::string bin = home + "/later-bin";
  std::filesystem::create_directories(bin);
  // Copied into a string before the variable changes, because the pointer from getenv need not
  // stay valid after that.
  const std::string path = std::getenv("PATH");
  // The list is read in this process, so its own PATH has to include the new folder, which is
  // still empty.
  kvttest::ScopedEnv searched("PATH", (bin + ":" + path).c_str());
  const std::string dir = Env("XDG_CONFIG_HOME") + "/autostart";
  WriteFile(dir + "/later.desktop",
            "[Desktop Entry]\nType=Application\nName=later\nExec=sh\nTryExec=kvt-later\n",
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // Aged, so that the folder's and the file's times alone would vouch for the list read before.
  const auto then = std::filesystem::file_time_type::clock::now() - std::chrono::seconds(10);
  std::filesystem::last_write_time(dir + "/later.desktop", then);
  // The folder's time is set after the file was made in it, since creating a file moves that time
  // forward.
  std::filesystem::last_write_time(dir, then);
  std::error_code none;
  // The state folder may not exist yet; the error code then makes this an empty loop and not an
  // exception.
  for (const auto& file :
       std::filesystem::recursive_directory_iterator(Env("XDG_STATE_HOME"), none))
    std::filesystem::last_write_time(file.path(), then, none);  // the ledger's too
  // This first reading matters for more than its result: it gives the implementation a chance to
  // remember a list without the entry.
  EXPECT_EQ(Listed(kLSSharedFileListSessionLoginItems), std::set<std::string>{});
  // Nothing in the autostart folder changes here, so the second reading finds the entry only if
  // the program is looked for again.
  WriteFile(bin + "/kvt-later", "#!/bin/sh\n", std::filesystem::perms::owner_all);
  EXPECT_EQ(Listed(kLSSharedFileListSessionLoginItems), std::set<std::string>{"later"});
  std::filesystem::remove_all(dir);
  std::filesystem::remove_all(bin);
}

TEST_F(Session, RemovingAnItemASystemFileOfItsNameWouldReplaceHidesIt) {
  const std::string user = Env("XDG_CONFIG_HOME") + "/autostart";
  const std::string system = Env("XDG_CONFIG_DIRS") + "/autostart";
  const auto rw = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
  // Both files are called clock.desktop, and in autostart folders the user's file takes the place
  // of a system file of the same name.
  WriteFile(system + "/clock.desktop", "[Desktop Entry]\nType=Application\nName=Clock\nExec=sh\n",
            rw);
  WriteFile(user + "/clock.desktop",
            "[Desktop Entry]\nType=Application\nName=My clock\nExec=sh -c true\n", rw);
  // The system's Clock is overridden by the user's file, so the global list is empty from the
  // start.
  EXPECT_EQ(Listed(kLSSharedFileListGlobalLoginItems), std::set<std::string>{});
  CF<LSSharedFileListRef> list(
      LSSharedFileListCreate(nullptr, kLSSharedFileListSessionLoginItems, nullptr));
  CF<CFArrayRef> snapshot(LSSharedFileListCopySnapshot(list.get(), nullptr));
  ASSERT_EQ(CFArrayGetCount(snapshot.get()), 1);
  ASSERT_EQ(
      LSSharedFileListItemRemove(list.get(), static_cast<LSSharedFileListItemRef>(const_cast<void*>(
                                                 CFArrayGetValueAtIndex(snapshot.get(), 0)))),
      noErr);
  // Merely deleting the user's file would bring the system's Clock back into force, and it would
  // then turn up in the global list. Both lists must stay empty.
  EXPECT_EQ(Listed(kLSSharedFileListSessionLoginItems), std::set<std::string>{});
  EXPECT_EQ(Listed(kLSSharedFileListGlobalLoginItems), std::set<std::string>{});
  bool asked = false;
  // GLib is asked about the user's file, which has to remain there and say that it does not start.
  EXPECT_EQ(
      Command(std::string(KVT_DESKTOP_PEER) + " starts " + ShellQuoted(user + "/clock.desktop"),
              &asked),
      "not started\n");
  std::filesystem::remove_all(user);
  std::filesystem::remove_all(system);
}

TEST_F(Session, EverySystemFolderCountsInItsOrder) {
  const std::string home = Env("HOME");
  const auto rw = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
  // The entries share the name "x", so they are told apart by their commands, which appear as URLs
  // in the output.
  auto entry = [](const std::string& exec) {
    return "[Desktop Entry]\nType=Application\nName=x\nExec=" + exec + "\n";
  };
  // The same file name in two system folders: the vendor folder comes first in XDG_CONFIG_DIRS
  // below, so its a.desktop wins over the other.
  WriteFile(home + "/xdg-vendor/autostart/a.desktop", entry("/usr/bin/vendor-a"), rw);
  WriteFile(home + "/xdg/autostart/a.desktop", entry("/usr/bin/xdg-a"), rw);
  WriteFile(home + "/xdg/autostart/b.desktop", entry("/usr/bin/xdg-b"), rw);
  WriteFile(home + "/xdg/autostart/c.desktop", entry("/usr/bin/xdg-c"), rw);
  // The user's c.desktop overrides the system's, and is itself no entry of the list read below.
  WriteFile(Env("XDG_CONFIG_HOME") + "/autostart/c.desktop", entry("/usr/bin/mine-c"), rw);
  bool listed = false;
  // Another process, for the folders are read from the environment it starts with.
  std::string out =
      Command("XDG_CONFIG_DIRS=" + ShellQuoted(home + "/xdg-vendor:" + home + "/xdg/") + " " +
                  KVT_LIST_PEER + " 6",
              &listed);
  ASSERT_TRUE(listed) << out;
  // The leading space and the line end make this match a whole URL and not part of a longer one.
  EXPECT_NE(out.find(" file:///usr/bin/vendor-a\n"), std::string::npos) << out;
  // An entry found in the second folder alone still counts, even though that folder is given with
  // a trailing slash.
  EXPECT_NE(out.find(" file:///usr/bin/xdg-b\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("xdg-a"), std::string::npos) << out;
  // Covers both files called c.desktop at once, as "xdg-c" and "mine-c" end alike.
  EXPECT_EQ(out.find("-c\n"), std::string::npos) << out;
  std::filesystem::remove_all(home + "/xdg-vendor");
  std::filesystem::remove_all(home + "/xdg");
  std::filesystem::remove_all(Env("XDG_CONFIG_HOME") + "/autostart");
}

}  // namespace
