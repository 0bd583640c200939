// What the Windows tests share: the folders the test home points the known folders at, and
// other programs' changes made in processes of their own.
#ifndef KVT_TESTS_WINDOWS_SUPPORT_H
#define KVT_TESTS_WINDOWS_SUPPORT_H

#include <windows.h>

#include <CoreServices/CoreServices.h>

#include <filesystem>
#include <string>

namespace kvttest {

// The folder an environment variable names (a KVT_KNOWN_FOLDER_*, KVT_TEST_HOME), empty when unset.
std::filesystem::path FolderOf(const char* variable);

// Runs a command line in a process of its own, as another program's change comes, and waits for
// it (thirty seconds at most); its exit status.
DWORD RunElsewhere(const std::wstring& commandLine);

// A list of the platform's own, given back when it goes.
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

// How many entries a snapshot of the list has; -1 without a snapshot.
CFIndex EntryCount(LSSharedFileListRef list);

}  // namespace kvttest

#endif
