// kvt-host.exe as a person or a script runs it on Windows: a process of its own, started with a
// UTF-16 command line as a console starts it, its output read from pipes, on a home folder of the
// test's own (--home; the test program's own home, TempHome.cpp, is what it inherits besides). Each
// test runs once with the stand-in plug-in beside the tool and once with the DLL a Windows app
// loads, which carries its own platform: its log read back from standard error, its observers
// served by the tool's message loop. Every successful run also checked itself that the plug-in gave
// back every host reference it was handed.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shlobj.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tools/Home.h"

namespace {

namespace fs = std::filesystem;

// A safety net so that a hung tool fails the test instead of stopping the run; not a measure.
constexpr auto kPatience = std::chrono::seconds(60);

std::wstring Wide(const std::string& utf8) {
  return fs::u8path(utf8).wstring();
}

// One argument as CommandLineToArgvW reads it back.
std::wstring Quoted(const std::wstring& argument) {
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');
  return quoted + L"\"";
}

// What a pipe's reader has read so far, to be waited on line by line.
struct Stream {
  HANDLE pipe = nullptr;
  std::thread reader;
  std::mutex mutex;
  std::condition_variable more;
  std::string text;
  size_t taken = 0;  // what next_line() gave already
  bool ended = false;

  void Read() {
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) {
      std::lock_guard<std::mutex> lock(mutex);
      text.append(buffer, n);
      more.notify_all();
    }
    std::lock_guard<std::mutex> lock(mutex);
    ended = true;
    more.notify_all();
  }

  // The next whole line, without its line end ("\r\n" from the C runtime's text mode); "" with
  // *got false when the stream ended or nothing came in time.
  std::string NextLine(bool* got, std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(mutex);
    more.wait_for(lock, wait, [&] { return ended || text.find('\n', taken) != std::string::npos; });
    const size_t end = text.find('\n', taken);
    *got = end != std::string::npos;
    if (!*got) return "";
    std::string line = text.substr(taken, end - taken);
    taken = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }

  std::string Rest() {
    std::lock_guard<std::mutex> lock(mutex);
    return text.substr(taken);
  }
};

// kvt-host.exe running, its standard input empty and its output in two pipes.
class Tool {
 public:
  // `flags`: CREATE_NEW_CONSOLE, as a person starts it in a console window of its own, so that
  // the test can send the console's events to it alone; CREATE_NEW_PROCESS_GROUP besides, for
  // Ctrl-Break sent to its group.
  explicit Tool(const std::vector<std::string>& args, DWORD flags = 0) {
    std::wstring line = Quoted(Wide(KVT_HOST_FILE));
    for (const std::string& arg : args) line += L" " + Quoted(Wide(arg));
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE outWrite = nullptr;
    HANDLE errWrite = nullptr;
    if (!CreatePipe(&out_.pipe, &outWrite, &inherit, 0) ||
        !CreatePipe(&err_.pipe, &errWrite, &inherit, 0)) {
      ADD_FAILURE() << "no pipe: error " << GetLastError();
      return;
    }
    SetHandleInformation(out_.pipe, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err_.pipe, HANDLE_FLAG_INHERIT, 0);
    HANDLE nothing = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nothing;
    startup.hStdOutput = outWrite;
    startup.hStdError = errWrite;
    started_ = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                              &startup, &process_) != 0;
    if (!started_) ADD_FAILURE() << "kvt-host.exe does not start: error " << GetLastError();
    CloseHandle(outWrite);
    CloseHandle(errWrite);
    CloseHandle(nothing);
    out_.reader = std::thread(&Stream::Read, &out_);
    err_.reader = std::thread(&Stream::Read, &err_);
  }
  Tool(const Tool&) = delete;
  Tool& operator=(const Tool&) = delete;
  ~Tool() {
    if (started_ && WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT)
      TerminateProcess(process_.hProcess, 99);
    Finish();
    for (Stream* stream : {&out_, &err_}) {
      if (stream->reader.joinable()) stream->reader.join();
      if (stream->pipe != nullptr) CloseHandle(stream->pipe);
    }
    if (started_) {
      CloseHandle(process_.hThread);
      CloseHandle(process_.hProcess);
    }
  }

  DWORD Id() const { return process_.dwProcessId; }
  bool Ended(std::chrono::milliseconds wait) const {
    return !started_ ||
           WaitForSingleObject(process_.hProcess, static_cast<DWORD>(wait.count())) == 0;
  }

  // Waits for the end; the exit status (99 when it did not end in time).
  DWORD Finish() {
    if (!Ended(kPatience)) TerminateProcess(process_.hProcess, 99);
    DWORD status = 99;
    if (started_) GetExitCodeProcess(process_.hProcess, &status);
    for (Stream* stream : {&out_, &err_})
      if (stream->reader.joinable()) stream->reader.join();
    return status;
  }

  Stream& out() { return out_; }
  Stream& err() { return err_; }

 private:
  bool started_ = false;
  PROCESS_INFORMATION process_{};
  Stream out_;
  Stream err_;
};

struct Done {
  DWORD status;
  std::string out;  // "\r\n" as the C runtime's text mode writes it, read as "\n"
  std::string err;
};

Done RunToEnd(const std::vector<std::string>& args) {
  Tool tool(args);
  const DWORD status = tool.Finish();
  auto lines = [](Stream& stream) {
    std::string text;
    bool got = true;
    for (;;) {
      const std::string line = stream.NextLine(&got, std::chrono::milliseconds(0));
      if (!got) break;
      text += line + "\n";
    }
    return text + stream.Rest();
  };
  std::string out = lines(tool.out());
  return Done{status, out, lines(tool.err())};
}

size_t LineCount(const std::string& text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

std::vector<std::wstring> LinksIn(const fs::path& folder) {
  std::vector<std::wstring> links;
  std::error_code failed;
  for (const auto& entry : fs::directory_iterator(folder, failed))
    if (entry.path().extension() == L".lnk") links.push_back(entry.path().filename().wstring());
  return links;
}

bool UnderWine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// The plug-in file a run drives: the stand-in beside the tool, or the DLL a Windows app loads.
struct Plugin {
  const char* name;
  std::vector<std::string> args;
};
void PrintTo(const Plugin& plugin, std::ostream* out) {
  *out << plugin.name;
}

class KvtHost : public ::testing::TestWithParam<Plugin> {
 protected:
  void SetUp() override {
    root_ = kvthome::MakeTemporaryFolder("kvt-host-exe-");
    ASSERT_FALSE(root_.empty());
  }
  void TearDown() override { kvthome::RemoveFolder(root_); }

  // The arguments of a run on the test's home, with the plug-in file of the test.
  std::vector<std::string> Args(const std::vector<std::string>& args) const {
    std::vector<std::string> all = GetParam().args;
    all.push_back("--home");
    all.push_back(root_);
    all.insert(all.end(), args.begin(), args.end());
    return all;
  }

  Done Run(const std::vector<std::string>& args) const { return RunToEnd(Args(args)); }

  std::string Ok(const std::vector<std::string>& args) const {
    const Done done = Run(args);
    EXPECT_EQ(done.status, 0u) << args[0] << ": " << done.err;
    return done.out;
  }

  fs::path Root() const { return fs::u8path(root_); }
  // Where --home puts the Recent folder (tools/windows/Home.cpp).
  fs::path Recent() const {
    return Root() / "AppData" / "Roaming" / "Microsoft" / "Windows" / "Recent";
  }

  std::string root_;
};

TEST_P(KvtHost, SaysItsVersion) {
  const Done done = Run({"--version"});
  EXPECT_EQ(done.status, 0u);
  EXPECT_TRUE(std::regex_match(done.out, std::regex("kvt-host \\d+\\.\\d+\n"))) << done.out;
}

// Its help shows the paths a Windows user types, and names no Linux folder.
TEST_P(KvtHost, HelpShowsWindowsPaths) {
  const std::string tool = Ok({"--help"});
  EXPECT_EQ(tool.find("XDG"), std::string::npos) << tool;
  const std::string add = Ok({"help", "add"});
  EXPECT_NE(add.find("example: kvt-host add recent-documents C:\\Users\\"), std::string::npos)
      << add;
  EXPECT_EQ(add.find("/tmp/"), std::string::npos) << add;
}

// A document whose name is outside every ANSI code page goes in through the path a person types,
// as a link in the Recent folder of the home (never the profile's own), is listed with its name
// and URL, and comes out again by that URL.
TEST_P(KvtHost, PutsADocumentIntoTheRecentFolderListsItAndTakesItOut) {
  const fs::path document = Root() / L"Zo\u00EB \u65E5\u672C \u2713.txt";
  std::ofstream(document) << "figures\n";
  ASSERT_TRUE(fs::exists(document));

  const std::string added = Ok({"add", "recent-documents", document.u8string()});
  EXPECT_NE(added.find("added to recent-documents at position 0 (InsertFile): ID "),
            std::string::npos)
      << added;
  EXPECT_NE(added.find(u8", Zo\u00EB \u65E5\u672C \u2713.txt, file:///"), std::string::npos)
      << added;
  EXPECT_EQ(LinksIn(Recent()), std::vector<std::wstring>{L"Zo\u00EB \u65E5\u672C \u2713.txt.lnk"});
  // The profile's own Recent folder has none of it.
  PWSTR profile = nullptr;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Recent, 0, nullptr, &profile))) {
    EXPECT_FALSE(fs::exists(fs::path(profile) / L"Zo\u00EB \u65E5\u672C \u2713.txt.lnk"));
    CoTaskMemFree(profile);
  }

  // A URL as a Windows user writes one, and a name with letters beyond ASCII.
  Ok({"add", "recent-documents", "file:///C:/Reports/2026.txt", "--name",
      u8"Bericht \u00C4\u65E5"});
  const std::string listed = Ok({"list", "recent-documents"});
  EXPECT_EQ(listed.rfind("recent-documents: 2 entries, seed ", 0), 0u) << listed;
  EXPECT_TRUE(std::regex_search(
      listed,
      std::regex(u8"\n  1 +2 +Bericht \u00C4\u65E5 +file:///C:/Reports/2026.txt +no +no\n")))
      << listed;
  const std::string json = Ok({"--json", "list", "recent-documents"});
  std::smatch url;
  ASSERT_TRUE(
      std::regex_search(json, url, std::regex("\"url\":\"(file:///[^\"]*Zo%C3%AB[^\"]*)\"")))
      << json;

  const std::string removed = Ok({"remove", "recent-documents", url[1].str()});
  EXPECT_EQ(removed.rfind("removed from recent-documents at position 0: ", 0), 0u) << removed;
  EXPECT_EQ(LinksIn(Recent()), std::vector<std::wstring>{L"Bericht \u00C4\u65E5.lnk"});
  Ok({"remove", "recent-documents", "0"});
  EXPECT_EQ(Ok({"list", "recent-documents"}).rfind("recent-documents: 0 entries", 0), 0u);
}

// A link the shell cannot read is left out of the list, which is still read and changed, and the
// link is left as it is.
TEST_P(KvtHost, LeavesOutALinkTheShellCannotReadAndGoesOn) {
  fs::create_directories(Recent());
  const fs::path broken = Recent() / L"Broken.lnk";
  std::ofstream(broken, std::ios::binary) << "not a link";
  Ok({"add", "recent-documents", "file:///C:/Reports/2026.txt"});

  const Done done = Run({"list", "recent-documents"});
  EXPECT_EQ(done.status, 0u) << done.err;
  EXPECT_EQ(done.out.rfind("recent-documents: 1 entry, seed ", 0), 0u) << done.out;
  // The log says so on standard error, the DLL's own platform's too: a pipe, which Windows' C
  // library buffers.
  EXPECT_NE(done.err.find("Broken.lnk: the shell cannot read this link; left out of the list"),
            std::string::npos)
      << done.err;
  std::ifstream kept(broken, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "not a link");
}

// The lists where a Windows user looks, through the classes: a share given as an smb URL is a
// network location (a folder shortcut) answered as the share; a script in the Startup folder,
// which Windows runs at sign-in, is a login item, and asking it to start hidden, which Windows
// cannot, answers -50.
TEST_P(KvtHost, KeepsNetworkLocationsAndStartupFilesAsWindowsDoes) {
  const std::string added = Ok({"add", "recent-servers", "smb://nas/media%20files"});
  EXPECT_NE(added.find(", media files, file://nas/media%20files"), std::string::npos) << added;
  const fs::path location = Root() / "AppData" / "Roaming" / "Microsoft" / "Windows" /
                            "Network Shortcuts" / "media files";
  EXPECT_TRUE(fs::exists(location / "target.lnk"));
  EXPECT_TRUE(fs::exists(location / "desktop.ini"));

  const fs::path startup = Root() / "AppData" / "Roaming" / "Microsoft" / "Windows" / "Start Menu" /
                           "Programs" / "Startup";
  fs::create_directories(startup);
  std::ofstream(startup / "sync.bat") << "@echo off\r\n";
  const std::string listed = Ok({"list", "session-login-items"});
  EXPECT_TRUE(std::regex_search(listed, std::regex("\n  0 +1 +sync +file:///[^ ]*/sync.bat ")))
      << listed;
  const Done hidden = Run({"hide", "session-login-items", "0", "--login", "on"});
  EXPECT_EQ(hidden.status, 1u);
  EXPECT_NE(hidden.err.find("Lasterror -50"), std::string::npos) << hidden.err;
  SetFileAttributesW(location.wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
}

// What goes wrong says one line on standard error and nothing on standard output, with the exit
// status of the Linux tool: 2 for a command line that is wrong, 1 for a failure.
TEST_P(KvtHost, SaysWhatWentWrongInOneLineWithItsExitStatus) {
  struct Case {
    std::vector<std::string> args;
    DWORD status;
    std::string said;
  };
  const std::string missing = (Root() / "none.dll").u8string();
  const Case cases[] = {
      {{"list", "recent-docs"}, 2, "kvt-host: list: unknown list \"recent-docs\"; LIST is one of "},
      {{"add", "recent-documents", "C:\\No such folder\\report.txt"},
       2,
       "kvt-host: add: \"C:\\No such folder\\report.txt\" is no existing file or folder"},
      {{"add", "recent-documents", "file:///C:/a b"}, 2, "a blank must be escaped, as %20"},
      {{"remove", "recent-documents", "0"}, 2, "no entry at position 0: the list is empty"},
      // The drives are the system's: a program reads them but cannot change them.
      {{"clear", "favorite-volumes"}, 1, "kvt-host: RemoveAllItems failed: Lasterror -"},
      {{"--plugin", missing, "list", "recent-documents"},
       1,
       "kvt-host: cannot load the plug-in " + missing + ": "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const Done done = Run(c.args);
    EXPECT_EQ(done.status, c.status) << done.err;
    EXPECT_EQ(LineCount(done.err), 1u) << done.err;
    EXPECT_NE(done.err.find(c.said), std::string::npos) << done.err;
    EXPECT_EQ(done.out, "");
  }
  EXPECT_FALSE(fs::exists(Recent()) && !LinksIn(Recent()).empty());
}

// How a watch is ended: by Ctrl-C sent to the whole console, Ctrl-Break to its process group, or
// after the events it was told to wait for.
enum class End { kCtrlC, kCtrlBreak, kCount };

class KvtHostWatch : public KvtHost {
 protected:
  // Runs `watch recent-documents --json` in a home no list was used in yet, so that the list's
  // files and folders are made while it watches, and has another process add entries: each is
  // heard, the first one too.
  void WatchAndEnd(End end) {
    std::vector<std::string> args = {"watch", "recent-documents", "--json"};
    if (end == End::kCount) {
      args.push_back("--count");
      args.push_back("1");
    }
    const DWORD flags = end == End::kCtrlC       ? CREATE_NEW_CONSOLE
                        : end == End::kCtrlBreak ? CREATE_NEW_CONSOLE | CREATE_NEW_PROCESS_GROUP
                                                 : 0;
    Tool watch(Args(args), flags);
    bool got = false;
    const std::string said = watch.err().NextLine(&got, kPatience);
    ASSERT_TRUE(got) << "kvt-host watch said nothing: " << watch.err().Rest();
    EXPECT_EQ(said, "kvt-host: watching recent-documents; interrupt (Ctrl-C) to stop");

    Ok({"add", "recent-documents", "file:///C:/Reports/first.txt"});
    std::string event = watch.out().NextLine(&got, kPatience);
    ASSERT_TRUE(got) << "kvt-host watch did not hear another process add an entry";
    EXPECT_NE(event.find("{\"event\":\"Changed\",\"list\":\"recent-documents\",\"seed\":"),
              std::string::npos)
        << event;
    if (end == End::kCount) {
      EXPECT_EQ(watch.Finish(), 0u) << watch.err().Rest();
      EXPECT_EQ(watch.out().Rest(), "");
      return;
    }

    // And the next one: the list's files, made while it watched, are still this process's to
    // replace.
    Ok({"add", "recent-documents", "file:///C:/Reports/2026.txt"});
    const std::string shown = "\"entries\":2}";
    for (got = false; event.find(shown) == std::string::npos;) {
      event = watch.out().NextLine(&got, kPatience);
      ASSERT_TRUE(got) << "no event for the entry another process added";
    }

    // Sent from within the watch's console, as its window sends a key press: Ctrl-C to every
    // process of the console (the test program ignores it), Ctrl-Break to the watch's group.
    FreeConsole();
    ASSERT_TRUE(AttachConsole(watch.Id())) << "no console of the watch's: error " << GetLastError();
    SetConsoleCtrlHandler(nullptr, TRUE);
    const BOOL sent = end == End::kCtrlC ? GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)
                                         : GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, watch.Id());
    const DWORD error = GetLastError();
    FreeConsole();
    if (!sent && error == ERROR_INVALID_HANDLE && UnderWine())
      GTEST_SKIP() << "measured: Wine 8 sends no Ctrl-Break (error 6)";
    ASSERT_TRUE(sent) << "the event was not sent: error " << error;
    EXPECT_EQ(watch.Finish(), 0u) << watch.err().Rest();
    EXPECT_EQ(watch.err().Rest(), "");
    // Ctrl-C taken again, or the next program this one starts would inherit it switched off.
    SetConsoleCtrlHandler(nullptr, FALSE);
  }
};

TEST_P(KvtHostWatch, HearsAnotherProcessAndEndsOnCtrlC) {
  WatchAndEnd(End::kCtrlC);
}

TEST_P(KvtHostWatch, HearsAnotherProcessAndEndsOnCtrlBreak) {
  WatchAndEnd(End::kCtrlBreak);
}

TEST_P(KvtHostWatch, EndsAfterTheEventsItWasToldToWaitFor) {
  WatchAndEnd(End::kCount);
}

const Plugin kPlugins[] = {
    {"StandIn", {}},
    {"Shipped", {"--plugin", KVT_SHIPPED_PLUGIN_FILE}},
};
std::string PluginName(const ::testing::TestParamInfo<Plugin>& info) {
  return info.param.name;
}
INSTANTIATE_TEST_SUITE_P(Plugins, KvtHost, ::testing::ValuesIn(kPlugins), PluginName);
INSTANTIATE_TEST_SUITE_P(Plugins, KvtHostWatch, ::testing::ValuesIn(kPlugins), PluginName);

}  // namespace
