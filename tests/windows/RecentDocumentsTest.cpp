// The recent documents end to end on Windows: a program's InsertURL puts a link to the document
// in the Recent folder (the test's own, KVT_KNOWN_FOLDER_RECENT), and another process that
// removes the link, copies one in, or renames and deletes it as Explorer does makes the list's
// Changed event fire on the program's run loop.
#include <KVTPlatformTesting.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <CoreServices/CoreServices.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "standin-host/Calls.h"
#include "standin-host/Classes.h"
#include "standin-host/Events.h"
#include "standin-host/Host.h"
#include "standin-host/Objects.h"
#include "standin-host/Strings.h"
#include "tests/support/LeakFree.h"
#include "tests/windows/WindowsSupport.h"

namespace {

using kvttest::FolderOf;
using kvttest::RunElsewhere;

constexpr int64_t kRecentDocumentItems = 4;

std::vector<REALobjectStruct*> gChanged;
void OnChanged(REALobjectStruct* object) {
  gChanged.push_back(object);
}

std::vector<std::wstring> LinksIn(const std::filesystem::path& folder) {
  std::vector<std::wstring> links;
  std::error_code failed;
  for (const auto& entry : std::filesystem::directory_iterator(folder, failed))
    if (entry.path().extension() == L".lnk") links.push_back(entry.path().filename().wstring());
  return links;
}

// Runs the main run loop until Changed came: the notice of another process's change comes
// through the watch's thread, and the run waits for it (thirty seconds at most, the bound a fault
// would run into).
bool ChangedCame() {
  while (gChanged.empty())
    if (CFRunLoopRunInMode(kCFRunLoopDefaultMode, 30, true) != kCFRunLoopRunHandledSource) break;
  return !gChanged.empty();
}

// A command line of Explorer's file operations (kvt-shell-op, the shell's own SHFileOperation).
std::wstring ShellOperation(const std::wstring& verb, const std::filesystem::path& file,
                            const std::filesystem::path& to = {}) {
  std::wstring line = L"\"" + std::filesystem::u8path(KVT_SHELL_OP_FILE).wstring() + L"\" " + verb +
                      L" \"" + file.wstring() + L"\"";
  if (!to.empty()) line += L" \"" + to.wstring() + L"\"";
  return line;
}

// The display names of the list's entries, in order.
std::vector<std::string> NamesOf(REALobjectStruct* list) {
  auto handle = reinterpret_cast<LSSharedFileListRef>(kvthost::Get<int64_t>(list, "Handle"));
  UInt32 seed = 0;
  CFArrayRef snapshot = LSSharedFileListCopySnapshot(handle, &seed);
  std::vector<std::string> names;
  for (CFIndex i = 0; i < CFArrayGetCount(snapshot); ++i) {
    auto item = static_cast<LSSharedFileListItemRef>(
        const_cast<void*>(CFArrayGetValueAtIndex(snapshot, i)));
    CFStringRef name = LSSharedFileListItemCopyDisplayName(item);
    char bytes[1024] = {};
    if (name != nullptr) {
      CFStringGetCString(name, bytes, sizeof bytes, kCFStringEncodingUTF8);
      CFRelease(name);
    }
    names.emplace_back(bytes);
  }
  CFRelease(snapshot);
  return names;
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
  // The entry is the document's.
  FSRef ref;
  ASSERT_EQ(LSSharedFileListItemResolve(reinterpret_cast<LSSharedFileListItemRef>(
                                            kvthost::Get<int64_t>(inserted.get(), "Handle")),
                                        0, nullptr, &ref),
            noErr);
  char resolved[4096] = {};
  ASSERT_EQ(FSRefMakePath(&ref, reinterpret_cast<UInt8*>(resolved), sizeof resolved), noErr);
  EXPECT_EQ(std::filesystem::u8path(resolved), document);
  inserted.reset();
  // The document's link is in the Recent folder, named after it.
  const std::vector<std::wstring> links = LinksIn(recent);
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0], L"Quarterly report.txt.lnk");
  EXPECT_EQ(NamesOf(list.get()), std::vector<std::string>{"Quarterly report.txt"});
  ChangedCame();  // this program's own change
  gChanged.clear();

  // Another process takes the link away: Changed fires, and the list is empty.
  const std::filesystem::path saved = home / L"saved.lnk";
  ASSERT_TRUE(CopyFileW((recent / links[0]).c_str(), saved.c_str(), FALSE));
  ASSERT_EQ(RunElsewhere(L"cmd.exe /c del /q \"" + (recent / links[0]).wstring() + L"\""), 0u);
  ASSERT_TRUE(ChangedCame()) << "no Changed after another process removed the link";
  EXPECT_EQ(gChanged[0], list.get());
  EXPECT_TRUE(NamesOf(list.get()).empty());
  gChanged.clear();

  // And copies one in: Changed fires again, and the list holds the document.
  ASSERT_EQ(RunElsewhere(L"cmd.exe /c copy /y \"" + saved.wstring() + L"\" \"" +
                         (recent / L"Copied.txt.lnk").wstring() + L"\""),
            0u);
  ASSERT_TRUE(ChangedCame()) << "no Changed after another process copied a link in";
  EXPECT_EQ(NamesOf(list.get()), std::vector<std::string>{"Copied.txt"});
  gChanged.clear();

  // Explorer renames it, through the shell's file operation: Changed, and the entry has the
  // link's new name.
  ASSERT_EQ(RunElsewhere(
                ShellOperation(L"rename", recent / L"Copied.txt.lnk", recent / L"Renamed.txt.lnk")),
            0u);
  ASSERT_TRUE(ChangedCame()) << "no Changed after Explorer renamed the link";
  EXPECT_EQ(NamesOf(list.get()), std::vector<std::string>{"Renamed.txt"});
  gChanged.clear();

  // And deletes it, to the Recycle Bin as Explorer's Delete does: Changed, and the list is empty.
  ASSERT_EQ(RunElsewhere(ShellOperation(L"delete", recent / L"Renamed.txt.lnk")), 0u);
  ASSERT_TRUE(ChangedCame()) << "no Changed after Explorer deleted the link";
  EXPECT_TRUE(NamesOf(list.get()).empty());
  EXPECT_TRUE(LinksIn(recent).empty());
}

}  // namespace
