// The stores' watch in its Windows form. A notice of ReadDirectoryChangesW reaches its thread
// some time after the change it tells of, with nothing that says a change another program
// finished before a call began has been heard of by the time the call looks: the watch vouches
// for no file, and every call asks the stores' signatures instead (a look at the folders, not a
// read of their links). The thread is what tells the observers of changes, as on Linux, and as
// there only of the files named: the library's own folder holds its locks beside the ledgers,
// and a lock taken, or a file being written before it takes its name, changes no list.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../StoreFiles.h"
#include "../StoreWatch.h"
#include "WinStores.h"
#include "WinText.h"

namespace kvtplatform {
namespace {

// A folder named, and the files in it whose changes matter.
struct Folder {
  std::wstring path;  // with backslashes, as the watcher has it
  bool everyName = false;
  std::vector<std::wstring> names;
};

struct Watch {
  std::mutex mutex;
  std::vector<Folder> folders;  // every folder named, each once
  std::vector<RegistryPlace> keys;
  bool drives = false;
  std::function<void()> changed;  // set once the thread is started
  bool stopped = false;
  // Destroyed by StopStoreWatch and PauseStoreWatch alone.
  std::vector<ChangeWatch*> watches;
  std::atomic<std::uint64_t> marks{0};
};

Watch& TheWatch() {
  static auto* watch = new Watch;
  return *watch;
}

Folder* Find(std::vector<Folder>& folders, const std::wstring& path) {
  for (Folder& each : folders)
    if (win::SameName(each.path, path)) return &each;
  return nullptr;
}

// Whether a change of the name in a folder watched may change a list; on a watcher's thread.
bool Matters(const std::wstring& folder, const std::wstring& name) {
  // A file this library writes before it takes the name it is written for, whose renaming is
  // what tells of it, and one made and gone at once to ask whether the folder may be written.
  const std::string utf8 = win::Utf8(name);
  if (IsOwnTemporary(utf8) || IsOwnProbe(utf8)) return false;
  Watch& w = TheWatch();
  std::lock_guard<std::mutex> lock(w.mutex);
  Folder* found = Find(w.folders, folder);
  if (found == nullptr || found->everyName) return true;
  for (const std::wstring& each : found->names)
    if (win::SameName(each, name)) return true;
  return false;
}

}  // namespace

void OpenStoreWatch(WatchLimits /*limits*/) {}

void WatchStoreKeys(const std::vector<RegistryPlace>& keys, bool drives) {
  Watch& w = TheWatch();
  std::lock_guard<std::mutex> lock(w.mutex);
  w.keys.insert(w.keys.end(), keys.begin(), keys.end());
  w.drives = w.drives || drives;
}

int WatchFile(const WatchedFile& file) {
  Watch& w = TheWatch();
  std::lock_guard<std::mutex> lock(w.mutex);
  std::wstring path = win::Wide(file.folder);
  for (wchar_t& c : path)
    if (c == L'/') c = L'\\';
  if (path.empty()) return 0;
  Folder* folder = Find(w.folders, path);
  const bool known = folder != nullptr;
  if (!known) {
    w.folders.push_back(Folder{path, false, {}});
    folder = &w.folders.back();
  }
  if (file.name.empty())
    folder->everyName = true;
  else
    folder->names.push_back(win::Wide(file.name));
  // A folder named once the thread runs gets a watcher of its own.
  if (!known && w.changed && !w.stopped)
    w.watches.push_back(new ChangeWatch({file.folder}, {}, w.changed, false, Matters));
  return 0;
}

std::uint64_t ReadStoreEvents() {
  return ++TheWatch().marks;
}

bool ChangedSince(int /*file*/, std::uint64_t /*mark*/) {
  return true;
}

bool NamesChangedSince(int /*file*/, std::uint64_t /*mark*/, std::vector<std::string>* /*names*/) {
  return false;
}

bool LeftoversMayBeIn(const std::string& /*folder*/) {
  return true;
}

void LeftoversLookedFor(const std::string& /*folder*/, std::uint64_t /*mark*/) {}

void StartStoreWatchThread(std::function<void()> changed) {
  Watch& w = TheWatch();
  std::lock_guard<std::mutex> lock(w.mutex);
  if (w.changed || w.stopped) return;
  w.changed = std::move(changed);
  std::vector<std::string> folders;
  for (const Folder& folder : w.folders) folders.push_back(win::Utf8(folder.path));
  w.watches.push_back(new ChangeWatch(folders, w.keys, w.changed, w.drives, Matters));
}

void LoseStoreEvents() {}

namespace {

void EndWatch(bool forGood) {
  Watch& w = TheWatch();
  std::vector<ChangeWatch*> watches;
  {
    std::lock_guard<std::mutex> lock(w.mutex);
    if (forGood) w.stopped = true;
    w.changed = nullptr;
    watches.swap(w.watches);
  }
  // Outside the lock: a notice being told may be naming a folder.
  for (ChangeWatch* watch : watches) delete watch;
}

}  // namespace

void StopStoreWatch() {
  EndWatch(true);
}

void PauseStoreWatch() {
  EndWatch(false);
}

}  // namespace kvtplatform
