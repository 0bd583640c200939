// The watcher thread: one event per folder (an overlapped ReadDirectoryChangesW) and per
// registry key (RegNotifyChangeKeyValue), and one that stops it, waited on together. Each notice
// is armed again before `changed` is called, so that a change made while the callback runs is
// noticed too. What changed is not told: the list service reads its stores again, and a store's
// signature says whether that read can be spared. A notice that names only files no one asked
// about (the library's locks beside its ledger, a file beside a folder waited for) is not told at
// all, since every one told has every list looked at again.
#include <windows.h>

#include <cstddef>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "WinStores.h"
#include "WinText.h"

namespace kvtplatform {
namespace {

constexpr DWORD kNotifyBytes = 16384;
// How many times one arming may move down into a folder on the way made meanwhile: more than a
// path has folders. Past it (a folder made and removed over and over) it waits where it is.
constexpr int kArmPasses = 64;
constexpr DWORD kFolderChanges = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                                 FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE |
                                 FILE_NOTIFY_CHANGE_CREATION;

std::wstring ParentOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  if (slash == std::wstring::npos || slash + 1 == path.size() ||
      (slash == 2 && path.size() > 1 && path[1] == L':'))
    return path.substr(0, slash == std::wstring::npos ? 0 : slash + 1);
  return path.substr(0, slash);
}

bool IsFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The name of the folder below `above` on the way down to `folder`.
std::wstring NextOnTheWay(const std::wstring& above, const std::wstring& folder) {
  size_t start = above.size();
  while (start < folder.size() && (folder[start] == L'\\' || folder[start] == L'/')) ++start;
  const size_t end = folder.find_first_of(L"\\/", start);
  return folder.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
}

struct FolderWait {
  std::wstring folder;
  win::Handle directory;
  win::Handle event;
  OVERLAPPED overlapped{};
  std::vector<DWORD> buffer = std::vector<DWORD>(kNotifyBytes / sizeof(DWORD));
  bool watchingFolder = false;  // false: waiting through a folder above it for its making
  std::wstring opened;          // the folder whose changes are asked for
  std::wstring next;            // while waiting through one above: the folder below it

  // Opens the folder, or the nearest one above it, and asks for the next change in it.
  void Arm() {
    if (!event.Valid()) event = win::Handle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    for (int pass = 0; pass < kArmPasses; ++pass) {
      ResetEvent(event.Get());
      if (!directory.Valid()) Open();
      if (!directory.Valid()) return;
      overlapped = OVERLAPPED{};
      overlapped.hEvent = event.Get();
      if (!ReadDirectoryChangesW(directory.Get(), buffer.data(), kNotifyBytes, FALSE,
                                 kFolderChanges, nullptr, &overlapped, nullptr)) {
        directory.Close();  // the folder went away: open what is there now
        continue;
      }
      // A folder on the way made between the look and the asking (MakeFolders makes a store's
      // folders one after another) raised its notice before anything was asked, and would never
      // be heard of: wait in it instead.
      if (watchingFolder || pass + 1 == kArmPasses || !IsFolder(opened + L"\\" + next)) return;
      Cancel();
      directory.Close();
    }
  }

  void Open() {
    std::wstring at = folder;
    watchingFolder = true;
    while (!at.empty()) {
      directory = win::Handle(CreateFileW(
          at.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr));
      if (directory.Valid()) {
        opened = at;
        next = watchingFolder ? std::wstring() : NextOnTheWay(at, folder);
        return;
      }
      const std::wstring parent = ParentOf(at);
      if (parent == at) return;
      at = parent;
      watchingFolder = false;
    }
  }

  // After its event fired: whether the notice names a file that matters (in a folder waited on
  // through one above it, only the folder on the way does), with the folder to wait on looked
  // for again when it may have been made, or may be gone.
  bool Done(const ChangeWatch::NameFilter& matters) {
    DWORD bytes = 0;
    if (!GetOverlappedResult(directory.Get(), &overlapped, &bytes, FALSE)) {
      directory.Close();
      return true;
    }
    // More changed than the buffer held: the names are lost, and any of them may matter.
    bool named = bytes == 0;
    // A record is as long as its name: one of a single letter ends before sizeof says.
    constexpr size_t kHead = offsetof(FILE_NOTIFY_INFORMATION, FileName);
    const auto* at = reinterpret_cast<const BYTE*>(buffer.data());
    for (size_t offset = 0; !named && offset + kHead <= bytes;) {
      const auto* change = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(at + offset);
      const size_t length = change->FileNameLength / sizeof(wchar_t);
      if (offset + kHead + length * sizeof(wchar_t) > bytes) break;
      const std::wstring name(change->FileName, length);
      named = watchingFolder ? !matters || matters(folder, name) : win::SameName(name, next);
      if (change->NextEntryOffset == 0) break;
      offset += change->NextEntryOffset;
    }
    if (named && !watchingFolder) directory.Close();
    return named;
  }

  void Cancel() {
    if (!directory.Valid()) return;
    CancelIoEx(directory.Get(), &overlapped);
    DWORD bytes = 0;
    GetOverlappedResult(directory.Get(), &overlapped, &bytes, TRUE);
  }
};

struct KeyWait {
  RegistryPlace place;
  HKEY key = nullptr;
  win::Handle event;

  void Arm() {
    if (!event.Valid()) event = win::Handle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ResetEvent(event.Get());
    if (key != nullptr) {
      RegCloseKey(key);
      key = nullptr;
    }
    // A key that is missing is waited on through the nearest one above it, for its making.
    std::wstring subkey = place.subkey;
    bool own = true;
    for (;;) {
      if (RegOpenKeyExW(place.root, subkey.c_str(), 0, KEY_NOTIFY | place.view, &key) ==
          ERROR_SUCCESS)
        break;
      key = nullptr;
      if (subkey.empty()) return;
      const size_t slash = subkey.rfind(L'\\');
      subkey = slash == std::wstring::npos ? std::wstring() : subkey.substr(0, slash);
      own = false;
    }
    const DWORD filter =
        own ? REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET : REG_NOTIFY_CHANGE_NAME;
    if (RegNotifyChangeKeyValue(key, own ? FALSE : TRUE, filter, event.Get(), TRUE) !=
        ERROR_SUCCESS) {
      RegCloseKey(key);
      key = nullptr;
    }
  }

  ~KeyWait() {
    if (key != nullptr) RegCloseKey(key);
  }
};

bool IsFloppy(wchar_t letter) {
  const wchar_t drive[] = {letter, L':', L'\0'};
  wchar_t device[MAX_PATH] = {};
  return QueryDosDeviceW(drive, device, MAX_PATH) > 0 &&
         wcsncmp(device, L"\\Device\\Floppy", 14) == 0;
}

}  // namespace

std::string DrivesState() {
  const DWORD mask = GetLogicalDrives();
  std::string state = std::to_string(mask);
  // An empty card reader or optical drive asks the user to insert a disk unless told not to.
  const UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  for (int i = 0; i < 26; ++i) {
    if ((mask & (1u << i)) == 0) continue;
    const wchar_t letter = static_cast<wchar_t>(L'A' + i);
    const wchar_t root[] = {letter, L':', L'\\', L'\0'};
    const UINT type = GetDriveTypeW(root);
    if (type == DRIVE_REMOTE || type == DRIVE_UNKNOWN || type == DRIVE_NO_ROOT_DIR ||
        IsFloppy(letter))
      continue;
    wchar_t label[MAX_PATH + 1] = {};
    DWORD serial = 0;
    state += ' ';
    state += static_cast<char>('A' + i);
    if (GetVolumeInformationW(root, label, MAX_PATH + 1, &serial, nullptr, nullptr, nullptr, 0))
      state += ':' + std::to_string(serial) + ':' + win::Utf8(label);
    else
      state += ":-";
  }
  SetErrorMode(oldMode);
  return state;
}

struct ChangeWatch::State {
  std::vector<std::unique_ptr<FolderWait>> folders;
  std::vector<std::unique_ptr<KeyWait>> keys;
  std::function<void()> changed;
  NameFilter matters;
  bool drives = false;
  DrivesLook look;
  win::Handle stop;
  std::thread thread;

  // Arms every wait, then lets the constructor return: a change made once it has is noticed.
  void Run(HANDLE armed) {
    for (auto& folder : folders) folder->Arm();
    for (auto& key : keys) key->Arm();
    std::string seen = drives ? look() : std::string();
    SetEvent(armed);
    for (;;) {
      std::vector<HANDLE> events{stop.Get()};
      for (auto& folder : folders) events.push_back(folder->event.Get());
      for (auto& key : keys) events.push_back(key->event.Get());
      const DWORD waited =
          WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(), FALSE,
                                 drives ? kDrivePollMilliseconds : INFINITE);
      if (waited == WAIT_OBJECT_0 || waited == WAIT_FAILED) break;
      bool notice = false;
      if (waited == WAIT_TIMEOUT) {
        std::string now = look();
        notice = now != seen;
        seen = std::move(now);
      } else {
        const size_t index = waited - WAIT_OBJECT_0 - 1;
        if (index < folders.size()) {
          notice = folders[index]->Done(matters);
          folders[index]->Arm();
        } else if (index - folders.size() < keys.size()) {
          keys[index - folders.size()]->Arm();
          notice = true;
        }
      }
      if (notice && changed) changed();
    }
    for (auto& folder : folders) folder->Cancel();
  }
};

ChangeWatch::ChangeWatch(const std::vector<std::string>& folders,
                         const std::vector<RegistryPlace>& keys, std::function<void()> changed,
                         bool drives, NameFilter matters, DrivesLook look)
    : state_(std::make_unique<State>()) {
  // WaitForMultipleObjects takes 64 handles at most, one of them the stop event.
  if (folders.size() + keys.size() >= MAXIMUM_WAIT_OBJECTS) return;
  for (const std::string& folder : folders) {
    auto wait = std::make_unique<FolderWait>();
    wait->folder = win::Wide(folder);
    for (wchar_t& c : wait->folder)
      if (c == L'/') c = L'\\';
    state_->folders.push_back(std::move(wait));
  }
  for (const RegistryPlace& place : keys) {
    auto wait = std::make_unique<KeyWait>();
    wait->place = place;
    state_->keys.push_back(std::move(wait));
  }
  state_->changed = std::move(changed);
  state_->matters = std::move(matters);
  state_->drives = drives;
  state_->look = look ? std::move(look) : DrivesLook(DrivesState);
  state_->stop = win::Handle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!state_->stop.Valid()) return;
  win::Handle armed(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!armed.Valid()) return;
  State* state = state_.get();
  HANDLE armedEvent = armed.Get();
  try {
    state_->thread = std::thread([state, armedEvent] { state->Run(armedEvent); });
  } catch (const std::system_error&) {
    return;  // no thread, no notices: Started() says so
  }
  WaitForSingleObject(armedEvent, INFINITE);
}

ChangeWatch::~ChangeWatch() {
  if (!state_->thread.joinable()) return;
  SetEvent(state_->stop.Get());
  state_->thread.join();
}

bool ChangeWatch::Started() const {
  return state_->thread.joinable();
}

}  // namespace kvtplatform
