// The lists as a program sees them on Windows, through the list service over the Windows stores:
// what an insertion answers, and what it leaves in the list's folder.
#include <KVTPlatformTesting.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <CoreServices/CoreServices.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/LeakFree.h"
#include "tests/windows/WindowsSupport.h"

namespace {

using kvttest::FolderOf;

class ListRef {
 public:
  explicit ListRef(CFStringRef type) : list_(LSSharedFileListCreate(nullptr, type, nullptr)) {}
  ListRef(const ListRef&) = delete;
  ListRef& operator=(const ListRef&) = delete;
  ~ListRef() {
    if (list_ != nullptr) CFRelease(list_);
  }
  LSSharedFileListRef get() const { return list_; }

 private:
  LSSharedFileListRef list_;
};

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

CFIndex EntriesOf(LSSharedFileListRef list) {
  UInt32 seed = 0;
  CFArrayRef snapshot = LSSharedFileListCopySnapshot(list, &seed);
  const CFIndex count = snapshot != nullptr ? CFArrayGetCount(snapshot) : -1;
  if (snapshot != nullptr) CFRelease(snapshot);
  return count;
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
    EXPECT_EQ(EntriesOf(list.get()), 1);
    const std::vector<std::wstring> files = FilesIn(FolderOf(c.folder));
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].rfind(L"Two.", 0), 0u) << files[0];
    CFRelease(again);
    CFRelease(first);
    CFRelease(url);
    LSSharedFileListRemoveAllItems(list.get());
  }
}

}  // namespace
