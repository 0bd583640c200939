// The recent documents end to end on Windows: a program's InsertURL puts a link to the document
// in the Recent folder (the test's own, KVT_KNOWN_FOLDER_RECENT), and another process that
// removes the link or copies one in makes the list's Changed event fire on the program's run loop.
#include <KVTPlatformTesting.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <CoreServices/CoreServices.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/Calls.h"
#include "host/Classes.h"
#include "host/Events.h"
#include "host/Host.h"
#include "host/Objects.h"
#include "host/Strings.h"
#include "tests/support/LeakFree.h"

namespace {

constexpr int64_t kRecentDocumentItems = 4;

std::vector<REALobjectStruct*> gChanged;
void OnChanged(REALobjectStruct* object) {
  gChanged.push_back(object);
}

std::filesystem::path FolderOf(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr ? std::filesystem::u8path(value) : std::filesystem::path();
}

std::vector<std::wstring> LinksIn(const std::filesystem::path& folder) {
  std::vector<std::wstring> links;
  std::error_code failed;
  for (const auto& entry : std::filesystem::directory_iterator(folder, failed))
    if (entry.path().extension() == L".lnk") links.push_back(entry.path().filename().wstring());
  return links;
}

// Runs a command line in a process of its own (cmd.exe, as Explorer's file operations would come
// from another process) and waits for it; its exit status.
DWORD RunElsewhere(const std::wstring& command) {
  std::wstring line = L"cmd.exe /c " + command;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &startup, &process))
    return GetLastError();
  WaitForSingleObject(process.hProcess, 30000);
  DWORD status = 1;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return status;
}

// Runs the main run loop until Changed came: the notice of another process's change comes
// through the watch's thread, and the run waits for it (thirty seconds at most, the bound a fault
// would run into).
bool ChangedCame() {
  while (gChanged.empty())
    if (CFRunLoopRunInMode(kCFRunLoopDefaultMode, 30, true) != kCFRunLoopRunHandledSource) break;
  return !gChanged.empty();
}

CFIndex EntriesOf(REALobjectStruct* list) {
  auto handle = reinterpret_cast<LSSharedFileListRef>(kvthost::Get<int64_t>(list, "Handle"));
  UInt32 seed = 0;
  CFArrayRef snapshot = LSSharedFileListCopySnapshot(handle, &seed);
  const CFIndex count = CFArrayGetCount(snapshot);
  CFRelease(snapshot);
  return count;
}

class RecentDocuments : public kvttest::LeakFreeTest {
 protected:
  void SetUp() override {
    LeakFreeTest::SetUp();
    std::string error;
    ASSERT_TRUE(kvthost::Load(KVT_PLUGIN_FILE, &error)) << error;
    gChanged.clear();
  }
};

TEST_F(RecentDocuments, InsertURLAddsALinkToTheRecentFolderAndAnotherProcessChangeFiresChanged) {
  const std::filesystem::path recent = FolderOf("KVT_KNOWN_FOLDER_RECENT");
  const std::filesystem::path home = FolderOf("KVT_TEST_HOME");
  ASSERT_FALSE(recent.empty());
  ASSERT_FALSE(home.empty());
  const std::filesystem::path document = home / L"Quarterly report.txt";
  std::ofstream(document) << "figures\n";

  kvthost::ObjectRef list(kvthost::NewObject("LSSharedFileListKVT"));
  kvthost::AttachHandler(list.get(), "Changed", &OnChanged);
  kvthost::Call<void>(list.get(), "Constructor", kRecentDocumentItems);
  CFStringRef path =
      CFStringCreateWithCString(nullptr, document.u8string().c_str(), kCFStringEncodingUTF8);
  CFURLRef url = CFURLCreateWithFileSystemPath(nullptr, path, kCFURLWindowsPathStyle, false);
  CFStringRef text = CFURLGetString(url);
  char bytes[1024];
  ASSERT_TRUE(CFStringGetCString(text, bytes, sizeof bytes, kCFStringEncodingUTF8));
  CFRelease(url);
  CFRelease(path);
  EXPECT_EQ(std::string(bytes).rfind("file:///", 0), 0u) << bytes;
  kvthost::StringRef given(kvthost::NewString(bytes, kCFStringEncodingUTF8));
  kvthost::ObjectRef last(
      kvthost::CallShared<REALobjectStruct*>("LSSharedFileListKVT", "kLSSharedFileListItemLast"));
  kvthost::ObjectRef inserted(kvthost::Call<REALobjectStruct*>(list.get(), "InsertURL", last.get(),
                                                               nullptr, nullptr, given.get()));
  ASSERT_TRUE(inserted);
  EXPECT_EQ(kvthost::Get<int64_t>(list.get(), "Lasterror"), 0);
  inserted.reset();
  // The document's link is in the Recent folder, named after it.
  const std::vector<std::wstring> links = LinksIn(recent);
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0], L"Quarterly report.txt.lnk");
  EXPECT_EQ(EntriesOf(list.get()), 1);
  ChangedCame();  // this program's own change
  gChanged.clear();

  // Another process takes the link away: Changed fires, and the list is empty.
  const std::filesystem::path saved = home / L"saved.lnk";
  ASSERT_TRUE(CopyFileW((recent / links[0]).c_str(), saved.c_str(), FALSE));
  ASSERT_EQ(RunElsewhere(L"del /q \"" + (recent / links[0]).wstring() + L"\""), 0u);
  ASSERT_TRUE(ChangedCame()) << "no Changed after another process removed the link";
  EXPECT_EQ(gChanged[0], list.get());
  EXPECT_EQ(EntriesOf(list.get()), 0);
  gChanged.clear();

  // And copies one in: Changed fires again, and the list holds the document.
  ASSERT_EQ(RunElsewhere(L"copy /y \"" + saved.wstring() + L"\" \"" +
                         (recent / L"Copied.txt.lnk").wstring() + L"\""),
            0u);
  ASSERT_TRUE(ChangedCame()) << "no Changed after another process copied a link in";
  EXPECT_EQ(EntriesOf(list.get()), 1);
}

}  // namespace
