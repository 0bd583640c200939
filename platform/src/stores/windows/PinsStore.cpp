// The favourite items where Windows shows them to its user: the items pinned to Quick Access or
// Home, read and changed through a ShellPins (WinStores.h). The shell keeps their order and their
// names; this store keeps nothing of its own but the lock around a change.
#include <windows.h>

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "WinStores.h"
#include "WinText.h"

namespace kvtplatform {
namespace {

using win::Utf8;

// A pin's key: its path, as the shell gives it.
std::string KeyOf(const ShellPins::Pinned& pin) {
  return Utf8(pin.path);
}

StoredEntry EntryOf(const ShellPins::Pinned& pin) {
  StoredEntry entry;
  entry.key = KeyOf(pin);
  std::wstring path = pin.path;
  if (pin.folder && !path.empty() && path.back() != L'\\') path += L'\\';
  entry.url = win::FileURLOfPath(path);
  entry.name = Utf8(pin.name);
  entry.hasName = !pin.name.empty();
  return entry;
}

class PinsStore : public WindowsStore {
 public:
  PinsStore(std::unique_ptr<ShellPins> pins, std::string lockName)
      : pins_(std::move(pins)), lockName_(std::move(lockName)) {}

  std::string Path() const override { return pins_->Name(); }
  std::vector<std::string> WatchFolders() const override { return pins_->WatchFolders(); }
  std::string LockName() const override { return lockName_; }
  // The shell's order is the list's: the ledger keeps none.
  bool KeepsOrder() const override { return true; }

  StoreError Read(std::vector<StoredEntry>* entries) const override {
    entries->clear();
    std::vector<ShellPins::Pinned> pins;
    std::string why;
    if (!pins_->List(&pins, &why)) return Failed(why);
    for (const ShellPins::Pinned& pin : pins) {
      StoredEntry entry = EntryOf(pin);
      if (!entry.url.empty()) entries->push_back(std::move(entry));
    }
    return noErr;
  }

 protected:
  StoreError ApplyLocked(const Change& change) override {
    std::vector<StoredEntry> before;
    StoreError read = Read(&before);
    if (read.failed()) return read;
    std::vector<StoredEntry> entries = before;
    OSStatus status = change(&entries);
    if (status != noErr) return status;

    // What the change asks, checked whole before the shell is told anything: the entries kept in
    // the order they were, none renamed, each new one a file or folder there is.
    std::vector<std::wstring> added;
    std::set<std::string> kept;
    size_t next = 0;  // where in `before` the next kept entry must be, or after
    for (const StoredEntry& entry : entries) {
      if (entry.key.empty()) {
        std::wstring path;
        if (!win::PathOfFileURL(entry.url, &path) ||
            GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES)
          return {kStoreCannotHold, Path() + ": " + entry.url +
                                        " is not pinned: only a file or folder there is can be"};
        while (path.size() > 3 && path.back() == L'\\') path.pop_back();
        added.push_back(path);
        continue;
      }
      size_t at = next;
      while (at < before.size() && before[at].key != entry.key) ++at;
      if (at == before.size()) {
        for (const StoredEntry& earlier : before)
          if (earlier.key == entry.key)
            return {kStoreKeepsItsOwnOrder,
                    Path() + ": the shell keeps the pins in its own order; none is moved"};
        return kStoreReplacedMeanwhile;  // no longer pinned: made again from what is
      }
      if (entry.hasName && entry.name != before[at].name)
        return {kStoreCannotHold, Path() + ": the shell names its pins itself; " + before[at].name +
                                      " is not renamed"};
      kept.insert(entry.key);
      next = at + 1;
    }
    // The shell changes one pin at a time: what it may refuse first, so that a refused pin
    // leaves every pin there was.
    std::string why;
    for (const std::wstring& path : added) {
      const OSStatus pinned = pins_->Pin(path, &why);
      if (pinned != noErr) return {pinned, Path() + ": " + why};
    }
    for (const StoredEntry& entry : before) {
      if (kept.count(entry.key) != 0) continue;
      if (!pins_->Unpin(win::Wide(entry.key), &why)) return Failed(why);
    }
    return noErr;
  }

 private:
  StoreError Failed(const std::string& why) const { return {kStoreFailed, Path() + ": " + why}; }

  std::unique_ptr<ShellPins> pins_;
  std::string lockName_;
};

}  // namespace

std::unique_ptr<WindowsStore> MakePinsStore(std::unique_ptr<ShellPins> pins,
                                            const std::string& lockName) {
  return std::make_unique<PinsStore>(std::move(pins), lockName);
}

}  // namespace kvtplatform
