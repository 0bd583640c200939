// The stores' watch in its Windows form. A notice of ReadDirectoryChangesW reaches its thread
// some time after the change it tells of, with nothing that says a change another program
// finished before a call began has been heard of by the time the call looks: the watch vouches
// for no file, and every call asks the stores' signatures instead (a look at the folders, not a
// read of their links). The thread is what tells the observers of changes, as on Linux.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../StoreWatch.h"
#include "WinStores.h"
#include "WinText.h"

namespace kvtplatform {
namespace {

struct Watch {
  std::mutex mutex;
  std::vector<std::wstring> folders;  // every folder named, each once
  std::vector<RegistryPlace> keys;
  bool drives = false;
  std::function<void()> changed;  // set once the thread is started
  bool stopped = false;
  // Never destroyed but by StopStoreWatch: the threads live as long as the process.
  std::vector<ChangeWatch*> watches;
  std::atomic<std::uint64_t> marks{0};
};

Watch& TheWatch() {
  static auto* watch = new Watch;
  return *watch;
}

bool Named(const std::vector<std::wstring>& folders, const std::wstring& folder) {
  for (const std::wstring& each : folders)
    if (win::SameName(each, folder)) return true;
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
  const std::wstring folder = win::Wide(file.folder);
  if (folder.empty() || Named(w.folders, folder)) return 0;
  w.folders.push_back(folder);
  // A folder named once the thread runs gets a watcher of its own.
  if (w.changed && !w.stopped) w.watches.push_back(new ChangeWatch({file.folder}, {}, w.changed));
  return 0;
}

std::uint64_t ReadStoreEvents() {
  return ++TheWatch().marks;
}

bool ChangedSince(int /*file*/, std::uint64_t /*mark*/) {
  return true;
}

void StartStoreWatchThread(std::function<void()> changed) {
  Watch& w = TheWatch();
  std::lock_guard<std::mutex> lock(w.mutex);
  if (w.changed || w.stopped) return;
  w.changed = std::move(changed);
  std::vector<std::string> folders;
  for (const std::wstring& folder : w.folders) folders.push_back(win::Utf8(folder));
  w.watches.push_back(new ChangeWatch(folders, w.keys, w.changed, w.drives));
}

void LoseStoreEvents() {}

void StopStoreWatch() {
  Watch& w = TheWatch();
  std::vector<ChangeWatch*> watches;
  {
    std::lock_guard<std::mutex> lock(w.mutex);
    w.stopped = true;
    watches.swap(w.watches);
  }
  // Outside the lock: a notice being told may be naming a folder.
  for (ChangeWatch* watch : watches) delete watch;
}

}  // namespace kvtplatform
