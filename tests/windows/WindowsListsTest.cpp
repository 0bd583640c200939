// The lists as a program sees them on Windows, through the list service over the Windows stores:
// what an insertion answers, and what it leaves in the list's folder.
#include <KVTPlatformTesting.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <CoreServices/CoreServices.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/LeakFree.h"
#include "tests/windows/WindowsSupport.h"

namespace {

using kvttest::EntryCount;
using kvttest::FolderOf;
using kvttest::ListRef;

CFStringRef Text(const std::string& utf8) {
  return CFStringCreateWithCString(nullptr, utf8.c_str(), kCFStringEncodingUTF8);
}

std::string Utf8(CFStringRef text) {
  if (text == nullptr) return "";
  char bytes[4096] = {};
  CFStringGetCString(text, bytes, sizeof bytes, kCFStringEncodingUTF8);
  return bytes;
}

CFURLRef FileURL(const std::filesystem::path& path) {
  CFStringRef text = Text(path.u8string());
  CFURLRef url = CFURLCreateWithFileSystemPath(nullptr, text, kCFURLWindowsPathStyle, false);
  CFRelease(text);
  return url;
}

// Inserts at the end; the item answered (one reference), or null.
LSSharedFileListItemRef InsertNamed(LSSharedFileListRef list, CFURLRef url, const char* name) {
  CFStringRef given = name != nullptr ? Text(name) : nullptr;
  LSSharedFileListItemRef item = LSSharedFileListInsertItemURL(
      list, kLSSharedFileListItemLast, given, nullptr, url, nullptr, nullptr);
  if (given != nullptr) CFRelease(given);
  return item;
}

std::string NameOf(LSSharedFileListItemRef item) {
  CFStringRef name = LSSharedFileListItemCopyDisplayName(item);
  std::string text = Utf8(name);
  if (name != nullptr) CFRelease(name);
  return text;
}

std::vector<std::wstring> FilesIn(const std::filesystem::path& folder) {
  std::vector<std::wstring> names;
  std::error_code failed;
  for (const auto& entry : std::filesystem::directory_iterator(folder, failed))
    names.push_back(entry.path().filename().wstring());
  std::sort(names.begin(), names.end());
  return names;
}

using WindowsLists = kvttest::LeakFreeTest;

// What is in the list already, inserted under a new name: the link renamed, and the item it is.
TEST_F(WindowsLists, InsertingWhatIsThereUnderANewNameAnswersTheItemRenamed) {
  struct Case {
    const char* what;
    CFStringRef type;
    const char* folder;
    bool file;        // a file of the test's own; otherwise the URL
    const char* url;  // for what is no file
  };
  const Case cases[] = {
      {"a file among the favourite items", kLSSharedFileListFavoriteItems, "KVT_KNOWN_FOLDER_LINKS",
       true, nullptr},
      {"a server among the recent servers", kLSSharedFileListRecentServerItems,
       "KVT_KNOWN_FOLDER_NETHOOD", false, "ftp://files.example.com/pub/"},
  };
  const std::filesystem::path document = FolderOf("KVT_TEST_HOME") / L"Report.txt";
  std::ofstream(document) << "figures\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ListRef list(c.type);
    CFURLRef url = nullptr;
    if (c.file) {
      url = FileURL(document);
    } else {
      CFStringRef text = Text(c.url);
      url = CFURLCreateWithString(nullptr, text, nullptr);
      CFRelease(text);
    }
    LSSharedFileListItemRef first = InsertNamed(list.get(), url, "One");
    ASSERT_NE(first, nullptr);
    LSSharedFileListItemRef again = InsertNamed(list.get(), url, "Two");
    ASSERT_NE(again, nullptr) << "the insertion that renamed the entry answered nil";
    EXPECT_EQ(LSSharedFileListItemGetID(again), LSSharedFileListItemGetID(first));
    EXPECT_EQ(NameOf(again), "Two");
    EXPECT_EQ(EntryCount(list.get()), 1);
    const std::vector<std::wstring> files = FilesIn(FolderOf(c.folder));
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].rfind(L"Two.", 0), 0u) << files[0];
    CFRelease(again);
    CFRelease(first);
    CFRelease(url);
    LSSharedFileListRemoveAllItems(list.get());
  }
}

// Files only the \\?\ form of a path reaches: a path longer than MAX_PATH, a name with a trailing
// dot. The form names the file, and an insertion either lists it or is refused with the folder
// left as it was.
TEST_F(WindowsLists, AFileOnlyTheLongPathFormReachesIsInsertedOrRefusedWithNothingLeft) {
  std::wstring deep = FolderOf("KVT_TEST_HOME").wstring();
  while (deep.size() < 300) {
    deep += L"\\a folder with a long name to make the path longer than MAX_PATH";
    CreateDirectoryW((L"\\\\?\\" + deep).c_str(), nullptr);
  }
  const std::wstring paths[] = {deep + L"\\deep file.txt",
                                FolderOf("KVT_TEST_HOME").wstring() + L"\\ends in a dot."};
  ListRef list(kLSSharedFileListFavoriteItems);
  const std::filesystem::path links = FolderOf("KVT_KNOWN_FOLDER_LINKS");
  for (const std::wstring& path : paths) {
    const std::wstring given = L"\\\\?\\" + path;
    HANDLE made = CreateFileW(given.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(made, INVALID_HANDLE_VALUE) << GetLastError();
    CloseHandle(made);
    CFStringRef text =
        CFStringCreateWithCharacters(nullptr, reinterpret_cast<const UniChar*>(given.c_str()),
                                     static_cast<CFIndex>(given.size()));
    CFURLRef url = CFURLCreateWithFileSystemPath(nullptr, text, kCFURLWindowsPathStyle, false);
    CFRelease(text);
    ASSERT_NE(url, nullptr);
    FSRef ref;
    ASSERT_TRUE(CFURLGetFSRef(url, &ref)) << "the \\\\?\\ form names no file";
    char resolved[4096] = {};
    ASSERT_EQ(FSRefMakePath(&ref, reinterpret_cast<UInt8*>(resolved), sizeof resolved), noErr);
    EXPECT_EQ(std::filesystem::u8path(resolved).wstring(), path);

    LSSharedFileListItemRef item = InsertNamed(list.get(), url, nullptr);
    CFRelease(url);
    if (item != nullptr) {
      FSRef listed;
      ASSERT_EQ(LSSharedFileListItemResolve(item, 0, nullptr, &listed), noErr);
      char at[4096] = {};
      ASSERT_EQ(FSRefMakePath(&listed, reinterpret_cast<UInt8*>(at), sizeof at), noErr);
      EXPECT_EQ(std::filesystem::u8path(at).wstring(), path);
      EXPECT_EQ(LSSharedFileListItemRemove(list.get(), item), noErr);
      CFRelease(item);
    }
    std::printf("measured: %s\n", item != nullptr ? "inserted" : "refused");
    EXPECT_TRUE(FilesIn(links).empty()) << "a link is left";
    EXPECT_EQ(EntryCount(list.get()), 0);
  }
  // What the test home's removal cannot reach in the plain form.
  for (const std::wstring& path : paths) DeleteFileW((L"\\\\?\\" + path).c_str());
  for (std::wstring folder = deep; folder.size() > FolderOf("KVT_TEST_HOME").wstring().size();
       folder = folder.substr(0, folder.rfind(L'\\')))
    RemoveDirectoryW((L"\\\\?\\" + folder).c_str());
}

}  // namespace
