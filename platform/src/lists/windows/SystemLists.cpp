// The lists on Windows: folders of shell links, the Run keys beside the Startup folders, and the
// drives (stores/windows/). Paths are UTF-8 here and UTF-16 at every call to the system.
#include "lists/SystemLists.h"

#include <windows.h>

#include <CoreFoundation/CFURL.h>

#include "cf/CFStringInternal.h"
#include "cf/CFURLInternal.h"
#include "stores/FileURIs.h"
#include "stores/StoreFiles.h"
#include "stores/windows/WinStores.h"
#include "stores/windows/WinText.h"

namespace kvtplatform {
namespace {

// A list whose known folder this user has none of: empty, and changed by nobody.
class MissingStore : public WindowsStore {
 public:
  explicit MissingStore(int type) : name_("list " + std::to_string(type)) {}
  std::string Path() const override { return name_; }
  std::vector<std::string> WatchFolders() const override { return {}; }
  std::string LockName() const override { return "missing"; }
  OSStatus MayChange() const override { return kStoreReadOnly; }
  StoreError Read(std::vector<StoredEntry>* entries) const override {
    entries->clear();
    return noErr;
  }

 protected:
  StoreError ApplyLocked(const Change& /*change*/) override { return kStoreReadOnly; }

 private:
  std::string name_;
};

bool IsReparsePoint(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

}  // namespace

void MakeListStores(List (&lists)[kListTypes]) {
  std::vector<RegistryPlace> keys;
  for (int type = 0; type < kListTypes; ++type) {
    std::unique_ptr<WindowsStore> store = MakeWindowsListStore(static_cast<WindowsList>(type));
    if (!store) store = std::make_unique<MissingStore>(type);
    for (const RegistryPlace& key : store->WatchKeys()) keys.push_back(key);
    lists[type].store = std::move(store);
  }
  WatchStoreKeys(keys, /*drives=*/true);
}

bool IsSymbolicLink(const std::string& path) {
  return IsReparsePoint(GetFileAttributesW(win::ExtendedPath(win::Wide(path)).c_str()));
}

bool FolderHoldsLink(const std::string& folder) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(win::Wide(folder + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  bool holds = false;
  do {
    if (IsReparsePoint(found.dwFileAttributes)) {
      holds = true;
      break;
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return holds;
}

// A local file's URL as CFURLCreateWithFileSystemPath makes it of a Windows path, as every other
// file URL the platform gives a program on Windows is made.
CFURLRef ProgramURL(const std::string& stored) {
  std::wstring path;
  if (!win::PathOfFileURL(stored, &path)) return MakeURLFromText(stored);
  while (path.size() > 3 && path.back() == L'\\') path.pop_back();
  const DWORD attributes = GetFileAttributesW(win::ExtendedPath(path).c_str());
  const bool isDirectory = attributes != INVALID_FILE_ATTRIBUTES
                               ? (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                               : stored.back() == '/';
  CFStringRef text = MakeString(UnitsFromUtf8(win::Utf8(path)));
  CFURLRef url = CFURLCreateWithFileSystemPath(nullptr, text, kCFURLWindowsPathStyle, isDirectory);
  CFRelease(text);
  return url != nullptr ? url : MakeURLFromText(stored);
}

// Every list's store is a Windows one (MakeListStores).
std::vector<std::pair<std::string, std::string>> TakeRenamedKeys(Store& store) {
  return static_cast<WindowsStore&>(store).TakeRenamedKeys();
}

void StopWatchThreads() {
  StopStoreWatch();
}

void NoObserverLeft() {
  PauseStoreWatch();
}

}  // namespace kvtplatform
