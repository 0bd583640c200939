// The process's view of each list: an item object per entry, made when the entry is first seen and
// kept while it stays in the list, so every list reference opened on one list type sees the same
// items. A call that asks for a list first reads the stores' watch: a list none of whose files had
// an event since it was read is used as it is. Otherwise (or where the watch cannot vouch for the
// files) the files' signatures tell whether reading them again could find anything new; only then
// are they read, and a change found grows the list's seed by one and signals its observers.
#include <algorithm>
#include <mutex>
#include <string_view>
#include <unordered_set>

#include "FilesInternal.h"
#include "IconsInternal.h"
#include "ServiceInternal.h"
#include "SystemLists.h"
#include "cf/CFStringInternal.h"
#include "cf/CFURLInternal.h"
#include "cf/Failures.h"
#include "cf/LogInternal.h"
#include "stores/FileURIs.h"
#include "stores/StoreFiles.h"
#include "stores/StoreWatch.h"

namespace kvtplatform {

const char* const kListTypeNames[kListTypes] = {
    "com.apple.LSSharedFileList.FavoriteVolumes",    "com.apple.LSSharedFileList.FavoriteItems",
    "com.apple.LSSharedFileList.RecentApplications", "com.apple.LSSharedFileList.RecentDocuments",
    "com.apple.LSSharedFileList.RecentServers",      "com.apple.LSSharedFileList.SessionLoginItems",
    "com.apple.LSSharedFileList.GlobalLoginItems",
};

const char* const kLedgerNames[kListTypes] = {
    "FavoriteVolumes", "FavoriteItems",     "RecentApplications", "RecentDocuments",
    "RecentServers",   "SessionLoginItems", "GlobalLoginItems",
};

namespace {

// The files a list's store is read from, as the watch is to know them: a store file's name in its
// folder, or every name in each folder of a store that is a folder. The mounts are no file the
// watch can vouch for: the volumes are read on every call.
std::vector<int> WatchedFilesOf(const Store& store) {
  const std::string folder = store.WatchFolder();
  if (folder.empty()) return {-1};
  if (folder != store.Path()) return {WatchFile({folder, NameOf(store.Path())})};
  std::vector<int> files;
  for (const std::string& each : store.WatchFolders()) files.push_back(WatchFile({each, ""}));
  return files;
}

std::vector<int> WatchedLedgerFiles(const std::string& name) {
  std::vector<int> files;
  for (const std::string& path : {Ledger::IdsPath(name), Ledger::StatePath(name)})
    files.push_back(WatchFile({FolderOf(path), NameOf(path)}));
  return files;
}

bool AnyChangedSince(const std::vector<int>& files, std::uint64_t mark) {
  for (int file : files)
    if (ChangedSince(file, mark)) return true;
  return false;
}

// Whether the watch can vouch for what the list's store holds: not when it is kept as a link (a
// dotfile manager's, whose target may be changed in another folder). The target's folder is
// watched all the same, so that the watch's thread hears of a change there.
bool WatchCanVouch(const Store& store) {
  const std::string path = store.Path();
  if (store.WatchFolder().empty()) return false;
  if (store.WatchFolder() == path) {
    // As the store last listed its folders, where it can tell: a link made since is an event.
    if (const std::optional<bool> links = store.HeldLinks()) return !*links;
    for (const std::string& folder : store.WatchFolders())
      if (FolderHoldsLink(folder)) return false;
    return true;
  }
  if (!IsSymbolicLink(path)) return true;
  const std::string target = WriteTargetOf(path);
  if (target != path) WatchFile({FolderOf(target), NameOf(target)});
  return false;
}

// Whether no file of the list had an event since it was last read.
bool StillAsRead(const List& list) {
  return list.loaded && list.readAt != 0 && !AnyChangedSince(list.storeFiles, list.readAt) &&
         !AnyChangedSince(list.ledgerFiles, list.readAt);
}

// Marks the list as what its files held after the watch's `mark`.
// (Not when the watch cannot tell of its files at all, as without inotify: then the files are
// not looked into to find out whether it could.)
void Vouch(List& list, std::uint64_t mark) {
  const bool told = mark != 0 && !AnyChangedSince(list.storeFiles, mark) &&
                    !AnyChangedSince(list.ledgerFiles, mark);
  list.readAt = told && WatchCanVouch(*list.store) ? mark : 0;
}

// The name an entry shows: its own, else its file's name, else what its URL names.
CFStringRef NameOf(const StoredEntry& entry, CFURLRef url) {
  if (entry.hasName) return MakeString(UnitsFromUtf8(entry.name));
  std::string path;
  if (FilePathOfURL(url, &path)) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return MakeString(UnitsFromUtf8(path == "/" ? path : path.substr(path.rfind('/') + 1)));
  }
  return MakeString(UnitsFromUtf8(DisplayNameOfURL(url)));
}

// The signatures of the list's files, taken before they are read: they stand for what the reads
// find, or for something older, which only makes the next call read again.
struct Signatures {
  std::string store;
  std::string ledger;
};

bool SameAsLastRead(const List& list, const Signatures& now) {
  return list.loaded && !list.storeSignature.empty() && !list.ledgerSignature.empty() &&
         now.store == list.storeSignature && now.ledger == list.ledgerSignature;
}

void KeepSignatures(List& list, Signatures&& now) {
  list.storeSignature = std::move(now.store);
  list.ledgerSignature = std::move(now.ledger);
}

// Whether what was read is what the list was read from last time. (A file written again with the
// same bytes, or one the signatures could not vouch for, ends here.)
// `stored` is in the list's order.
bool ReadAsHeld(const List& list, const std::vector<StoredEntry>& stored, const Ledger& ledger) {
  return list.loaded && !list.broken && !ledger.Changed() && list.ledgerBytes == ledger.Bytes() &&
         stored.size() == list.entries.size() &&
         std::equal(stored.begin(), stored.end(), list.entries.begin(),
                    [](const StoredEntry& entry, LSSharedFileListItemRef item) {
                      return item->stored == entry;
                    });
}

// A look without the locks: every write replaces a whole file at once or adds lines to the
// ledger (one cut short fails the look), and files found as they were when last read together
// are as consistent as they were then. True when they are.
bool LookFindsItAsHeld(List& list, const char* name) {
  if (!list.loaded || list.broken || !list.ledgerBytes) return false;
  std::vector<StoredEntry> stored;
  Ledger ledger(name);
  std::string why;
  CountStoreRead();
  if (list.store->Read(&stored).failed() || !ledger.Load(false, &why)) return false;
  if (!list.store->KeepsOrder()) Order(&stored, ledger.Order());
  return ReadAsHeld(list, stored, ledger);
}

// What a read under the locks found.
struct Reading {
  std::vector<StoredEntry> stored;
  std::vector<std::string> unlisted;  // the keys of what the store holds and does not list
  bool ledgerRead = false;
  bool ledgerSaved = true;  // false: what the read gave the ledger could not be written
  bool locked = true;       // without both locks, the files are read but the ledger is not written
};

std::string_view FileOfRecord(std::string_view record) {
  return record.substr(0, record.find('\n'));
}

// The record with the entry's label instead of the one it was kept with.
std::string Relabelled(const std::string& record, const StoredEntry& entry) {
  std::string file(FileOfRecord(record));
  return entry.hasName ? file + "\n" + entry.name : file;
}

// Whether an entry whose file a gone entry's record names is that entry under a new path: it has
// the label the gone one had, or none (a file manager that renames a bookmarked file rewrites its
// line, keeping a label given to it).
bool LabelFits(const std::string& record, const StoredEntry& entry) {
  const size_t label = record.find('\n');
  return !entry.hasName || (label != std::string::npos && record.substr(label + 1) == entry.name);
}

// Entries another program added get identifiers, those whose files were renamed keep theirs, and
// those gone from the store are forgotten; entries the store holds and does not list keep their
// records. `looked`: the keys whose files were looked at for a record (once a process each).
// True when the ledger changed.
bool Reconcile(const Reading& reading, Ledger* ledger, std::unordered_set<std::size_t>* looked) {
  const std::vector<StoredEntry>& stored = reading.stored;
  bool dirty = false;
  std::unordered_set<std::string_view> keys;  // into `reading`, which outlives it
  keys.reserve(stored.size() + reading.unlisted.size());
  for (const StoredEntry& entry : stored) keys.insert(entry.key);
  for (const std::string& key : reading.unlisted) keys.insert(key);
  // Records under a file's URI as it was spelled before entries were told apart by the file they
  // name, by the key they would have now: looked at only when an entry has no identifier.
  std::optional<std::unordered_map<std::string, std::string>> former;
  // Records of entries gone from the store, by the file they were kept for: likewise.
  std::optional<std::unordered_map<std::string, std::string>> gone;
  for (const StoredEntry& entry : stored) {
    if (ledger->IdOf(entry.key) != 0) {
      // Looked at once a process, so that a file put in the place of another is the one kept.
      const std::string record = ledger->FileOf(entry.key);
      std::string now = MarkLooked(looked, entry.key) ? FileRecordOf(entry) : "";
      if (now.empty() && !record.empty()) now = Relabelled(record, entry);
      if (!now.empty() && now != record) {
        ledger->SetFile(entry.key, now);
        dirty = true;
      }
      continue;
    }
    dirty = true;
    if (!former) {
      former.emplace();
      gone.emplace();
      for (const std::string& key : ledger->Keys()) {
        if (keys.count(key) != 0) continue;
        if (FileKeyOf(key) != key) former->emplace(FileKeyOf(key), key);
        const std::string record = ledger->FileOf(key);
        if (!record.empty()) gone->emplace(FileOfRecord(record), key);
      }
    }
    auto was = former->find(entry.key);
    if (was != former->end() && ledger->IdOf(was->second) != 0) {
      ledger->Rename(was->second, entry.key);
      former->erase(was);
      continue;
    }
    const std::string record = FileRecordOf(entry);
    MarkLooked(looked, entry.key);
    auto renamed = record.empty() ? gone->end() : gone->find(std::string(FileOfRecord(record)));
    if (renamed != gone->end() && ledger->IdOf(renamed->second) != 0 &&
        LabelFits(ledger->FileOf(renamed->second), entry)) {
      ledger->Rename(renamed->second, entry.key);
      gone->erase(renamed);
    } else {
      ledger->Assign(entry.key, FileKeyOf(entry.url));
    }
    if (!record.empty()) ledger->SetFile(entry.key, record);
  }
  for (const std::string& key : ledger->Keys()) {
    if (keys.count(key) != 0) continue;
    ledger->Forget(key);
    dirty = true;
  }
  std::vector<std::string> order = ledger->Order();
  order.erase(std::remove_if(order.begin(), order.end(),
                             [&](const std::string& key) { return keys.count(key) == 0; }),
              order.end());
  if (order.size() != ledger->Order().size()) {
    ledger->SetOrder(order);
    dirty = true;
  }
  // With both locks held no change is under way: a promise no entry took is one whose change
  // failed or was stopped.
  ledger->DropPromises();
  return dirty || ledger->Changed();
}

}  // namespace

// The keys of the order a change left, once the store has given the entries it added theirs
// (`now`, read back): an added entry takes the key of the entry read back with its URL that the
// order does not hold already.
std::vector<std::string> KeysInOrder(const std::vector<StoredEntry>& order,
                                     const std::vector<StoredEntry>& now) {
  // The keys the order had before the store chose any, and those placed so far, as sets.
  std::unordered_set<std::string_view> known;
  for (const StoredEntry& entry : order)
    if (!entry.key.empty()) known.insert(entry.key);
  std::unordered_set<std::string_view> placed;
  std::vector<std::string> keys;
  for (const StoredEntry& entry : order) {
    std::string_view key = entry.key;
    if (key.empty()) {
      for (const StoredEntry& made : now)
        if (made.url == entry.url && placed.count(made.key) == 0 && known.count(made.key) == 0)
          key = made.key;
    }
    if (!key.empty()) {
      keys.emplace_back(key);
      placed.insert(key);
    }
  }
  return keys;
}

namespace {

// Reads the store and the ledger under their locks, giving new entries identifiers. The ledger
// written so is this read's own: while its lock is held no other process writes it, and when the
// store had no event meanwhile, `mark` moves past the ledger's write.
Reading ReadLocked(List& list, const char* name, std::unique_ptr<Ledger>* kept,
                   Signatures* signatures, std::uint64_t* mark,
                   const std::vector<StoredEntry>* placing) {
  Reading reading;
  FileLock storeLock(list.store->LockName(), list.store->Path());
  std::string why;
  CountStoreRead();
  const StoreError read = list.store->ReadAll(&reading.stored, &reading.unlisted);
  list.broken = read.failed();
  if (list.broken) {
    LogOnce(read.why);
    reading.stored.clear();
  }
  FileLock ledgerLock(Ledger::LockName(name), Ledger::IdsPath(name));
  reading.locked = !storeLock.TimedOut() && !ledgerLock.TimedOut();
  if (reading.locked) {
    reading.ledgerRead = TakeLedger(list, name, kept, &why);
  } else {
    *kept = std::make_unique<Ledger>(name);
    reading.ledgerRead = (*kept)->Load(true, &why);
  }
  if (!reading.ledgerRead) LogOnce(why);
  Ledger* ledger = kept->get();
  if (reading.ledgerRead && !list.broken && reading.locked && placing != nullptr &&
      !placing->empty())
    ledger->SetOrder(KeptOrder(ledger->Order(), KeysInOrder(*placing, reading.stored), {}));
  if (reading.ledgerRead && !list.broken && reading.locked &&
      (Reconcile(reading, ledger, &list.looked) || ledger->Changed())) {
    // What this read assigned is the ledger's only once it is saved: unsaved, the entries it
    // gave identifiers have none another process would give them, and get stand-ins (see
    // Rebuild); those the ledger knew keep theirs.
    if (ledger->Save(&why)) {
      signatures->ledger = Ledger::Signature(name);
      const std::uint64_t written = ReadStoreEvents();
      if (!AnyChangedSince(list.storeFiles, *mark)) *mark = written;
    } else {
      LogOnce(why);
      signatures->ledger.clear();
      reading.ledgerSaved = false;
    }
  }
  // Kept, with what its files are while the lock is still held, for the next read or change.
  if (reading.ledgerRead && reading.locked && !ledger->Changed()) {
    KeepLedger(list, name, std::move(*kept));
    *kept = nullptr;
  }
  return reading;
}

// A new item for an entry of the list, in it.
LSSharedFileListItemRef NewItem(int type, UInt32 id) {
  auto* item = new OpaqueLSSharedFileListItemRef(type, id);
  item->icon = MakeIcon();  // one of its own for every entry
  item->inList = true;
  return item;
}

// Brings an item up to what its entry is now; false when it was so already.
bool Refresh(LSSharedFileListItemRef item, const StoredEntry& entry,
             std::map<std::string, std::string>&& ledgerProperties) {
  if (item->stored == entry && item->ledgerProperties == ledgerProperties &&
      !item->stored.url.empty())
    return false;  // as it was: nothing of it is made again
  // What is made of the entry is made again, when next asked for, from what changed.
  if (item->stored.url != entry.url) {
    if (item->url != nullptr) CFRelease(item->url);
    item->url = nullptr;
    item->file.reset();
  }
  if (item->name != nullptr &&
      (item->stored.name != entry.name || item->stored.hasName != entry.hasName ||
       item->stored.url != entry.url)) {
    CFRelease(item->name);
    item->name = nullptr;
  }
  item->stored = entry;
  item->ledgerProperties = std::move(ledgerProperties);
  return true;
}

// The item for an entry: the list's own when it has one of that key and identifier (taken out of
// `held`; `at` is where it was), a new one otherwise; brought up to what the entry is now.
// `changed`: the item is new, or was not what the entry is.
LSSharedFileListItemRef ItemFor(
    List& list, int type, const StoredEntry& entry, UInt32 id,
    std::map<std::string, std::string>&& ledgerProperties,
    const std::unordered_map<std::string_view, std::vector<size_t>>& held, size_t* at,
    bool* changed) {
  LSSharedFileListItemRef item = nullptr;
  *at = static_cast<size_t>(-1);
  auto sameKey = held.find(entry.key);
  if (sameKey != held.end()) {
    for (size_t i : sameKey->second) {
      LSSharedFileListItemRef candidate = list.entries[i];
      if (candidate != nullptr && candidate->id == id) {
        item = candidate;
        list.entries[i] = nullptr;
        *at = i;
        break;
      }
    }
  }
  if (item == nullptr) item = NewItem(type, id);
  *changed = Refresh(item, entry, std::move(ledgerProperties));
  return item;
}

// The identifier of an entry the ledger has none on record for (it cannot be read or written):
// made from the list and the entry's key alone, so that every process gives the entry the same
// one, and at or above 2^31, where the ledger gives none, so that no process gives it to an entry
// the ledger knows. The same in this process for as long as it runs; another entry whose key
// gives the same number here gets the next one free.
UInt32 StandInId(List& list, int type, const std::string& key) {
  auto known = list.standInIds.find(key);
  if (known != list.standInIds.end()) return known->second;
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  const std::string text = std::string(kLedgerNames[type]) + '\0' + key;
  for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
  UInt32 id = static_cast<UInt32>((hash ^ (hash >> 31)) & 0x7FFFFFFFu) | 0x80000000u;
  while (!list.standInsGiven.insert(id).second) id = ((id + 1) & 0x7FFFFFFFu) | 0x80000000u;
  list.standInIds.emplace(key, id);
  return id;
}

// Makes the list's items what was read: entries still there keep theirs, new ones get theirs,
// items of entries gone leave the list. True when the items are not what they were: one new,
// gone, changed or elsewhere.
bool Rebuild(List& list, int type, const Reading& reading, const Ledger& ledger) {
  // The items the list has, by their entry's key, so that reading n entries takes n look-ups
  // rather than n searches of the list.
  // (None to look up when the list is emptied.)
  std::unordered_map<std::string_view, std::vector<size_t>> held;
  if (!reading.stored.empty()) {
    held.reserve(list.entries.size());
    for (size_t i = 0; i < list.entries.size(); ++i) held[list.entries[i]->stored.key].push_back(i);
  }
  std::vector<LSSharedFileListItemRef> next;
  next.reserve(reading.stored.size());
  bool changed = reading.stored.size() != list.entries.size();
  for (const StoredEntry& entry : reading.stored) {
    UInt32 id = reading.ledgerRead ? ledger.RecordedIdOf(entry.key) : 0;
    if (id == 0) id = StandInId(list, type, entry.key);
    size_t at = 0;
    bool itemChanged = false;
    next.push_back(
        ItemFor(list, type, entry, id, ledger.Properties(entry.key), held, &at, &itemChanged));
    if (itemChanged || at != next.size() - 1) changed = true;
  }
  held.clear();  // its keys are those of the items about to go
  for (LSSharedFileListItemRef gone : list.entries) {
    if (gone == nullptr) continue;
    Drop(gone);
    changed = true;
  }
  list.entries = std::move(next);
  return changed;
}

// The list's properties, its signatures and the watch's mark, once its items are what was read
// (`itemsChanged`: they changed); a change found, or `changedHere`, signals the observers.
void Settle(Service& service, int type, const Reading& reading, const Ledger& ledger,
            Signatures&& signatures, std::uint64_t mark, bool itemsChanged, bool changedHere) {
  List& list = service.lists[type];
  std::map<std::string, std::string> listProperties = ledger.Properties("");
  bool changed =
      changedHere || (list.loaded && (itemsChanged || listProperties != list.propertyTexts));
  if (listProperties != list.propertyTexts) {
    ReleaseValues(&list.properties);
    list.properties = ValuesOf(listProperties);
    list.propertyTexts = std::move(listProperties);
  }
  list.loaded = true;
  list.ledgerBytes.reset();
  if (reading.ledgerRead && !ledger.Changed()) list.ledgerBytes = ledger.Bytes();
  if (reading.ledgerRead && reading.ledgerSaved && !list.broken && reading.locked) {
    KeepSignatures(list, std::move(signatures));
    Vouch(list, mark);
  }
  if (changed) Signal(service, type);
}

}  // namespace

CFTypeRef CopyPropertyOf(const OpaqueLSSharedFileListItemRef* item, std::u16string_view key) {
  for (const auto& flag : item->stored.flags)
    if (UnitsFromUtf8(flag.first) == key)
      return CFRetain(flag.second ? kCFBooleanTrue : kCFBooleanFalse);
  for (const auto& property : item->ledgerProperties)
    if (UnitsFromUtf8(property.first) == key) return ValueOf(property.second);
  return nullptr;
}

CFURLRef URLOf(OpaqueLSSharedFileListItemRef* item) {
  if (item->url == nullptr) item->url = ProgramURL(item->stored.url);
  return item->url;
}

CFStringRef NameOfItem(OpaqueLSSharedFileListItemRef* item) {
  if (item->name == nullptr) item->name = NameOf(item->stored, URLOf(item));
  return item->name;
}

CFTypeID ListTypeID() {
  static const CFTypeID id = NewTypeID();
  return id;
}

CFTypeID ItemTypeID() {
  static const CFTypeID id = NewTypeID();
  return id;
}

LSSharedFileListItemRef BeforeFirst() {
  static auto* item = new OpaqueLSSharedFileListItemRef(-1, 0, /*immortal=*/true);
  return item;
}

LSSharedFileListItemRef Last() {
  static auto* item = new OpaqueLSSharedFileListItemRef(-1, 0, /*immortal=*/true);
  return item;
}

OpaqueLSSharedFileListRef* LiveList(LSSharedFileListRef list, const char* call) {
  return LiveAs<OpaqueLSSharedFileListRef>(list, ListTypeID(), call);
}

OpaqueLSSharedFileListItemRef* LiveItem(LSSharedFileListItemRef item, const char* call) {
  return LiveAs<OpaqueLSSharedFileListItemRef>(item, ItemTypeID(), call);
}

Service::Service() {
  SetStoreLog(LogLine);  // a store's complaint is a line of the platform's log
  MakeListStores(lists);
  for (int type = 0; type < kListTypes; ++type) {
    lists[type].storeFiles = WatchedFilesOf(*lists[type].store);
    lists[type].ledgerFiles = WatchedLedgerFiles(kLedgerNames[type]);
  }
}

Service& TheService() {
  static auto* service = new Service;
  return *service;
}

void OpenWatch() {
  static std::once_flag opened;
  std::call_once(opened, [] {
    OpenStoreWatch(WatchLimits{Fails("inotify_init1"), Fails("inotify_add_watch")});
  });
}

void Order(std::vector<StoredEntry>* entries, const std::vector<std::string>& order) {
  // Most often they are in that order already (a change keeps it): then nothing is looked up.
  size_t next = 0;
  bool ordered = true;
  for (const StoredEntry& entry : *entries) {
    while (next < order.size() && order[next] != entry.key) ++next;
    if (next++ == order.size()) {
      ordered = false;
      break;
    }
  }
  if (ordered) return;
  // Each key's first place in the order, looked up rather than searched for at every comparison;
  // the entries sorted by their places and, in a place, by where they were, then moved once.
  std::unordered_map<std::string_view, size_t> places;
  places.reserve(order.size());
  for (size_t i = 0; i < order.size(); ++i) places.emplace(order[i], i);
  std::vector<std::pair<size_t, size_t>> at;
  at.reserve(entries->size());
  for (size_t i = 0; i < entries->size(); ++i) {
    auto found = places.find((*entries)[i].key);
    at.emplace_back(found == places.end() ? order.size() : found->second, i);
  }
  std::sort(at.begin(), at.end());
  std::vector<StoredEntry> sorted;
  sorted.reserve(entries->size());
  for (const auto& place : at) sorted.push_back(std::move((*entries)[place.second]));
  *entries = std::move(sorted);
}

void Drop(LSSharedFileListItemRef item) {
  item->inList = false;
  CFRelease(item);
}

void Sync(Service& service, int type, bool changedHere, const std::vector<StoredEntry>* placing) {
  List& list = service.lists[type];
  // The events first: what the files are read as below is at least as new as the mark.
  std::uint64_t mark = ReadStoreEvents();
  if (!changedHere && StillAsRead(list)) return;
  const char* name = kLedgerNames[type];
  Signatures signatures{list.store->Signature(), Ledger::Signature(name)};
  if (!changedHere && SameAsLastRead(list, signatures)) {
    Vouch(list, mark);
    return;
  }
  list.storeSignature.clear();
  list.ledgerSignature.clear();
  list.readAt = 0;
  if (!changedHere && LookFindsItAsHeld(list, name)) {
    KeepSignatures(list, std::move(signatures));
    Vouch(list, mark);
    return;
  }
  std::unique_ptr<Ledger> read;
  Reading reading = ReadLocked(list, name, &read, &signatures, &mark, placing);
  // The ledger read, kept for the next read or change unless it could not be saved.
  const Ledger& ledger = read ? *read : *list.keptLedger;
  if (!list.store->KeepsOrder()) Order(&reading.stored, ledger.Order());
  if (reading.ledgerRead && !changedHere && ReadAsHeld(list, reading.stored, ledger)) {
    KeepSignatures(list, std::move(signatures));
    Vouch(list, mark);
    return;
  }
  const bool itemsChanged = Rebuild(list, type, reading, ledger);
  Settle(service, type, reading, ledger, std::move(signatures), mark, itemsChanged, changedHere);
}

void Adopt(Service& service, int type, std::vector<StoredEntry>&& entries, const Ledger& ledger,
           std::uint64_t mark) {
  List& list = service.lists[type];
  // No signatures: taken now, they could stand for another program's write after the change's.
  Signatures signatures;
  Reading reading;
  reading.stored = std::move(entries);
  reading.ledgerRead = true;
  list.broken = false;  // the change read it
  Rebuild(list, type, reading, ledger);
  Settle(service, type, reading, ledger, std::move(signatures), mark, true, true);
}

void AdoptEdit(Service& service, int type, const EntryEdit& edit, const Ledger& ledger,
               std::uint64_t mark) {
  List& list = service.lists[type];
  list.broken = false;  // the change read it
  if (edit.clear) {
    std::vector<LSSharedFileListItemRef> gone = std::move(list.entries);
    list.entries.clear();
    for (LSSharedFileListItemRef item : gone) Drop(item);
  } else {
    LSSharedFileListItemRef item = nullptr;
    if (!edit.key.empty()) {
      size_t at = edit.from;
      if (at >= list.entries.size() || list.entries[at]->stored.key != edit.key)
        at = static_cast<size_t>(std::find_if(list.entries.begin(), list.entries.end(),
                                              [&](LSSharedFileListItemRef each) {
                                                return each->stored.key == edit.key;
                                              }) -
                                 list.entries.begin());
      if (at < list.entries.size()) {
        item = list.entries[at];
        list.entries.erase(list.entries.begin() + static_cast<std::ptrdiff_t>(at));
      }
    }
    if (edit.put) {
      const StoredEntry& entry = edit.writtenEntry;
      UInt32 id = ledger.RecordedIdOf(entry.key);
      if (id == 0) id = StandInId(list, type, entry.key);
      if (item != nullptr && (item->stored.key != entry.key || item->id != id)) {
        Drop(item);
        item = nullptr;
      }
      if (item == nullptr) item = NewItem(type, id);
      Refresh(item, entry, ledger.Properties(entry.key));
      const size_t at = std::min(edit.placedAt, list.entries.size());
      list.entries.insert(list.entries.begin() + static_cast<std::ptrdiff_t>(at), item);
    } else if (item != nullptr) {
      Drop(item);
    }
  }
  // What the ledger's files hold is what the change saved: the next look reads them again.
  list.ledgerBytes.reset();
  list.storeSignature.clear();
  list.ledgerSignature.clear();
  Vouch(list, mark);
  Signal(service, type);
}

bool WatchStillVouches(const List& list) {
  ReadStoreEvents();
  return StillAsRead(list);
}

bool LedgerFilesAre(const char* name, const FileState (&files)[2]) {
  std::string why;
  for (int i = 0; i < 2; ++i) {
    FileState now;
    if (!StateOfFileAt(i == 0 ? Ledger::IdsPath(name) : Ledger::StatePath(name), &now, &why) ||
        !SameFile(now, files[i]))
      return false;
  }
  return true;
}

bool TakeLedger(List& list, const char* name, std::unique_ptr<Ledger>* ledger, std::string* why) {
  std::unique_ptr<Ledger> kept = std::move(list.keptLedger);
  if (!list.keptLedgerKnown || !LedgerFilesAre(name, list.keptLedgerFiles)) kept.reset();
  if (kept && !kept->Changed()) {
    *ledger = std::move(kept);
    return true;
  }
  *ledger = std::make_unique<Ledger>(name);
  return (*ledger)->Load(true, why);
}

void KeepLedger(List& list, const char* name, std::unique_ptr<Ledger> ledger) {
  list.keptLedger = std::move(ledger);
  list.keptLedgerKnown = true;
  std::string why;
  for (int i = 0; i < 2; ++i)
    if (!StateOfFileAt(i == 0 ? Ledger::IdsPath(name) : Ledger::StatePath(name),
                       &list.keptLedgerFiles[i], &why))
      list.keptLedgerKnown = false;
}

std::string FileRecordOf(const StoredEntry& entry) {
  std::string path, why;
  FileState state;
  if (!PathOfFileURI(entry.key, &path) || !StateOfFileAt(path, &state, &why) || !state.exists)
    return "";
  std::string record = std::to_string(state.device) + ":" + std::to_string(state.inode);
  return entry.hasName ? record + "\n" + entry.name : record;
}

List& Current(Service& service, int type) {
  Sync(service, type, false);
  return service.lists[type];
}

void StoresChanged() {
  Service& service = TheService();
  CallLock lock(service.mutex);
  for (int type = 0; type < kListTypes; ++type)
    if (service.lists[type].loaded) Sync(service, type, false);
}

}  // namespace kvtplatform
