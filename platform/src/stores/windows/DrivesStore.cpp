// The drives Explorer shows under This PC, as the favourite volumes: every drive letter with a
// file system behind it, named as the shell names it ("Local Disk (C:)"). Read-only: a drive
// comes and goes with its disk.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <string>
#include <utility>
#include <vector>

#include "WinStores.h"
#include "WinText.h"

namespace kvtplatform {
namespace {

std::vector<std::wstring> LogicalDrives() {
  std::vector<wchar_t> text(1024);
  for (;;) {
    const DWORD length = GetLogicalDriveStringsW(static_cast<DWORD>(text.size()), text.data());
    if (length == 0) return {};
    if (length < text.size()) break;
    text.assign(length + 1, L'\0');
  }
  std::vector<std::wstring> drives;
  for (const wchar_t* at = text.data(); *at != L'\0'; at += wcslen(at) + 1) drives.push_back(at);
  return drives;
}

class DrivesStore : public WindowsStore {
 public:
  explicit DrivesStore(std::vector<std::wstring> drives) : drives_(std::move(drives)) {}

  std::string Path() const override { return "drives"; }
  std::vector<std::string> WatchFolders() const override { return {}; }
  std::string LockName() const override { return "drives"; }
  OSStatus MayChange() const override { return kStoreReadOnly; }

  // Which letters have a drive, and which of those a file system; names can change unseen (a
  // volume relabelled), so a read is still made when the list is asked for again.
  std::string Signature() const override { return ""; }

  StoreError Read(std::vector<StoredEntry>* entries) const override {
    entries->clear();
    // An empty card reader or optical drive asks the user to insert a disk unless told not to.
    const UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    for (const std::wstring& root : drives_.empty() ? LogicalDrives() : drives_) {
      const UINT type = GetDriveTypeW(root.c_str());
      if (type == DRIVE_UNKNOWN || type == DRIVE_NO_ROOT_DIR) continue;
      wchar_t label[MAX_PATH + 1] = {};
      wchar_t fileSystem[MAX_PATH + 1] = {};
      // No file system, no volume: a drive without its medium is left out, as a volume that
      // is not mounted is.
      if (!GetVolumeInformationW(root.c_str(), label, MAX_PATH + 1, nullptr, nullptr, nullptr,
                                 fileSystem, MAX_PATH + 1))
        continue;
      SHFILEINFOW info{};
      std::wstring name;
      if (SHGetFileInfoW(root.c_str(), 0, &info, sizeof info, SHGFI_DISPLAYNAME) != 0)
        name = info.szDisplayName;
      // Wine leaves the space before "(C:)" where a volume has no label.
      while (!name.empty() && name.front() == L' ') name.erase(name.begin());
      if (name.empty()) name = label[0] != L'\0' ? label : root.substr(0, 2);
      StoredEntry entry;
      entry.key = win::Utf8(root);
      entry.url = win::FileURLOfPath(root);
      entry.name = win::Utf8(name);
      entry.hasName = true;
      if (!entry.url.empty()) entries->push_back(std::move(entry));
    }
    SetErrorMode(oldMode);
    return noErr;
  }

 protected:
  StoreError ApplyLocked(const Change& /*change*/) override { return kStoreReadOnly; }

 private:
  std::vector<std::wstring> drives_;
};

}  // namespace

std::unique_ptr<WindowsStore> MakeDrivesStore(std::vector<std::wstring> drives) {
  return std::make_unique<DrivesStore>(std::move(drives));
}

}  // namespace kvtplatform
