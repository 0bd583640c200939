// Changes to the lists: each is made in the list's store (and the ledger, for what the store has
// no place for) under their locks, from what they hold at that moment, then the list is read
// again so that its items are what was written.
#include <algorithm>
#include <memory>
#include <string_view>
#include <unordered_set>

#include "FilesInternal.h"
#include "IconsInternal.h"
#include "ServiceInternal.h"
#include "SystemLists.h"
#include "cf/CFStringInternal.h"
#include "cf/CFURLInternal.h"
#include "stores/FileURIs.h"
#include "stores/StoreFiles.h"
#include "stores/StoreWatch.h"

namespace kvtplatform {
// Where an entry goes when put after `after`: an index into the entries, or -1 when `after` is no
// position in this list (null, an item of another list, or one no longer in it).
long PositionAfter(const List& list, LSSharedFileListItemRef after) {
  if (after == BeforeFirst()) return 0;
  if (after == Last()) return static_cast<long>(list.entries.size());
  auto found = std::find(list.entries.begin(), list.entries.end(), after);
  if (found == list.entries.end()) return -1;
  return static_cast<long>(found - list.entries.begin()) + 1;
}

long IndexOf(const std::vector<StoredEntry>& entries, const std::string& key) {
  for (size_t i = 0; i < entries.size(); ++i)
    if (!key.empty() && entries[i].key == key) return static_cast<long>(i);
  return -1;
}

std::vector<std::string> KeptOrder(const std::vector<std::string>& was,
                                   const std::vector<std::string>& keys,
                                   const std::unordered_set<std::string_view>& dropped) {
  std::unordered_set<std::string_view> held(keys.begin(), keys.end());
  std::vector<std::string> order = keys;
  std::string_view previous;  // the last key of `was` met that the order holds
  for (const std::string& key : was) {
    if (held.count(key) != 0) {
      previous = key;
      continue;
    }
    if (dropped.count(key) != 0) continue;
    auto at =
        previous.empty() ? order.begin() : std::find(order.begin(), order.end(), previous) + 1;
    order.insert(at, key);
    held.insert(key);
    previous = key;
  }
  return order;
}

namespace {

// What a change made, for the list to take it on without reading it back.
struct Outcome {
  // The order the change left, for a store that keeps none, when it added entries: their keys are
  // the store's to choose, and are read back once it has.
  std::vector<StoredEntry> order;
  // What the ledger records once the store is written: the keys of the entries the change took
  // away, and for a store that keeps no order, the order written before (`placed`) and after.
  std::vector<std::string> removed;
  bool ordered = false;
  std::vector<std::string> placed;
  std::vector<std::string> keys;
  // When the list can take on what the change wrote: the entries as written, and the ledger as
  // saved, with what its files were right after. A change that only took entries away or moved
  // them knows what it wrote; one that added or changed entries, whose form the store decides,
  // takes what the store says it wrote, when it can tell (`fromStore`).
  bool adoptable = false;
  bool fromStore = false;
  std::vector<StoredEntry> entries;
  std::unique_ptr<Ledger> ledger;
  FileState ledgerFiles[2];
  // The ledger's lock, held from the change until the ledger has recorded what was written.
  std::unique_ptr<FileLock> ledgerLock;
  // The change as it was named, when it was made so (see MakeEdit): then the list takes on the
  // edit alone.
  EntryEdit* edit = nullptr;
  // It emptied the list (see Forgotten).
  bool cleared = false;
};

// Whether every entry is one the list holds, unchanged, and not all of them are where the list
// has them: the change took some away or moved them, which the store writes.
bool OnlyTakenOrMoved(const List& list, const std::vector<StoredEntry>& now) {
  if (now.size() > list.entries.size()) return false;
  std::unordered_map<std::string_view, size_t> byKey;
  byKey.reserve(list.entries.size());
  for (size_t i = 0; i < list.entries.size(); ++i) byKey.emplace(list.entries[i]->stored.key, i);
  bool same = now.size() == list.entries.size();
  for (size_t i = 0; i < now.size(); ++i) {
    auto found = byKey.find(now[i].key);
    if (now[i].key.empty() || found == byKey.end() || list.entries[found->second]->stored != now[i])
      return false;
    if (found->second != i) same = false;
  }
  return !same;
}

// Keeps the ledger for the list to take on, with what its files are now.
void KeepOutcomeLedger(const char* name, std::unique_ptr<Ledger> ledger, Outcome* outcome) {
  std::string why;
  for (int i = 0; i < 2; ++i)
    StateOfFileAt(i == 0 ? Ledger::IdsPath(name) : Ledger::StatePath(name),
                  &outcome->ledgerFiles[i], &why);
  outcome->ledger = std::move(ledger);
}

// A change's start, with the store's lock held: what an earlier attempt held let go (its ledger
// lock with it), the ledger's lock taken and the ledger read afresh under it. False when either
// cannot be.
bool LockLedger(List& list, const char* name, Outcome* outcome, std::unique_ptr<Ledger>* ledger) {
  *outcome = Outcome();
  outcome->ledgerLock = std::make_unique<FileLock>(Ledger::LockName(name), Ledger::IdsPath(name));
  if (outcome->ledgerLock->TimedOut()) return false;
  std::string why;
  if (TakeLedger(list, name, ledger, &why)) return true;
  LogOnce(why);
  return false;
}

// The change itself, with the store's lock held: the ledger read afresh under its lock, the
// change made, the order kept, the identifiers of the entries it adds recorded, all before the
// store is written. What it took away is forgotten only once the store no longer holds it (see
// Forgotten): a change that fails or is stopped leaves every entry still there as it was.
OSStatus MakeChange(List& list, const char* name, const EntriesChange& change,
                    std::vector<StoredEntry>* entries, Outcome* outcome) {
  const Store& store = *list.store;
  std::string why;
  std::unique_ptr<Ledger> ledger;
  if (!LockLedger(list, name, outcome, &ledger)) return kStoreFailed;
  if (!store.KeepsOrder()) Order(entries, ledger->Order());
  std::vector<std::string> before;
  before.reserve(entries->size());
  for (const StoredEntry& entry : *entries) before.push_back(entry.key);
  OSStatus result = change(entries, ledger.get());
  if (result != noErr) return result;
  // The keys left are a set, so that a change of n entries takes n look-ups rather than n
  // searches.
  std::unordered_set<std::string_view> after;  // into `entries`, unchanged from here on
  after.reserve(entries->size());
  bool adds = false;
  for (const StoredEntry& entry : *entries) {
    if (entry.key.empty())
      adds = true;
    else
      after.insert(entry.key);
  }
  for (const std::string& key : before)
    if (after.count(key) == 0) outcome->removed.push_back(key);
  if (!store.KeepsOrder()) {
    if (adds) {
      outcome->order = *entries;
    } else {
      std::vector<std::string> keys;
      keys.reserve(entries->size());
      for (const StoredEntry& entry : *entries) keys.push_back(entry.key);
      // Until the store is written, what it takes away keeps its place; so do the entries the
      // store holds and does not list.
      outcome->ordered = true;
      outcome->placed = KeptOrder(ledger->Order(), keys, {});
      std::unordered_set<std::string_view> removed(outcome->removed.begin(),
                                                   outcome->removed.end());
      outcome->keys = KeptOrder(outcome->placed, keys, removed);
      ledger->SetOrder(outcome->placed);
    }
  }
  // The entries the change adds have their identifiers recorded before the store is written: a
  // new entry's as a promise, since its key is the store's to choose.
  size_t added = 0;
  for (const StoredEntry& entry : *entries) {
    if (entry.key.empty()) {
      ledger->Promise(FileKeyOf(entry.url));
      ++added;
    } else if (ledger->IdOf(entry.key) == 0) {
      ledger->Assign(entry.key, FileKeyOf(entry.url));
      ++added;
    }
  }
  if (ledger->Changed() && !ledger->Save(&why)) {
    LogOnce(why + "; the change is not made (status " + std::to_string(kStoreFailed) + ")");
    return kStoreFailed;
  }
  if (added == 0 && OnlyTakenOrMoved(list, *entries)) {
    outcome->adoptable = true;
    outcome->entries = *entries;
  } else {
    // Its keys are the store's to choose: a store that can say what it wrote is taken on as it
    // says, the others read back.
    outcome->adoptable = outcome->fromStore = true;
  }
  KeepOutcomeLedger(name, std::move(ledger), outcome);
  return OSStatus{noErr};
}

// The same for a change named by what it does, made on the list's own entries while the watch
// vouches for them: in `entries`, or, given none, by the store on what it kept. Only the entries
// the edit names are looked at.
OSStatus MakeEdit(List& list, const char* name, EntryEdit* edit, std::vector<StoredEntry>* entries,
                  Outcome* outcome) {
  std::string why;
  std::unique_ptr<Ledger> ledger;
  if (!LockLedger(list, name, outcome, &ledger)) return kStoreFailed;
  if (entries != nullptr) {
    const OSStatus result = ApplyEdit(edit, entries);
    if (result != noErr) return result;
  }
  if (edit->clear) {
    outcome->cleared = true;
  } else if (!edit->key.empty() && !edit->put) {
    outcome->removed.push_back(edit->key);
  }
  if (edit->put && edit->entry.key.empty())
    ledger->Promise(FileKeyOf(edit->entry.url));
  else if (edit->put && ledger->IdOf(edit->entry.key) == 0)
    ledger->Assign(edit->entry.key, FileKeyOf(edit->entry.url));
  if (ledger->Changed() && !ledger->Save(&why)) {
    LogOnce(why + "; the change is not made (status " + std::to_string(kStoreFailed) + ")");
    return kStoreFailed;
  }
  outcome->edit = edit;
  outcome->adoptable = true;
  // What its files are is looked at once the store is written (see Forgotten).
  outcome->ledger = std::move(ledger);
  return OSStatus{noErr};
}

// For a store that keeps no order, once it has said what it wrote: the ledger takes the order the
// change left, with the keys the store gave the entries it added, and the entries are put in it.
void PlaceWritten(Ledger* ledger, Outcome* outcome) {
  if (!outcome->ordered) {
    const std::unordered_set<std::string_view> removed(outcome->removed.begin(),
                                                       outcome->removed.end());
    ledger->SetOrder(
        KeptOrder(ledger->Order(), KeysInOrder(outcome->order, outcome->entries), removed));
  }
  Order(&outcome->entries, ledger->Order());
}

// An entry the store wrote as new takes the identifier promised to it, under the key the store
// gave it, and the ledger keeps what identifies its file; one the ledger knows is left as it is.
void TakeOnAdded(List& list, Ledger* ledger, const StoredEntry& entry) {
  if (ledger->IdOf(entry.key) != 0) return;
  ledger->Assign(entry.key, FileKeyOf(entry.url));
  const std::string record = FileRecordOf(entry);
  MarkLooked(&list.looked, entry.key);
  if (!record.empty()) ledger->SetFile(entry.key, record);
}

// Once the store is written, with its lock still held: the ledger forgets what the change took
// away and keeps the order it left, and entries the change added take the identifiers promised to
// them. Should this fail or be stopped, the next read of the list does the same from the store.
void Forgotten(List& list, const char* name, Outcome* outcome) {
  std::vector<StoredEntry> written;
  if (outcome->fromStore && !list.store->WrittenEntries(&written)) outcome->adoptable = false;
  EntryEdit* const edit = outcome->edit;
  if (edit != nullptr && edit->put && !edit->written)
    edit->written = list.store->WrittenEntryAt(edit->placedAt, &edit->writtenEntry);
  if (edit != nullptr && edit->put && !edit->written) outcome->adoptable = false;
  std::string why;
  // The ledger as the change saved it: its lock has been held since.
  std::unique_ptr<Ledger> ledger = std::move(outcome->ledger);
  if (!ledger || !outcome->ledgerLock || outcome->ledgerLock->TimedOut()) {
    outcome->adoptable = false;
    return;
  }
  if (edit != nullptr && edit->put && edit->written && edit->entry.key.empty()) {
    TakeOnAdded(list, ledger.get(), edit->writtenEntry);
    ledger->DropPromises();
  }
  if (outcome->adoptable && outcome->fromStore) {
    for (const StoredEntry& entry : written) TakeOnAdded(list, ledger.get(), entry);
    // A promise no entry took is one whose entry the store did not write as new.
    ledger->DropPromises();
    outcome->entries = std::move(written);
  }
  // Emptied, the list forgets every entry it held: all the ledger knows when it knows as many
  // (each entry of the list has its record), else each looked up.
  if (outcome->cleared && ledger->Count() == list.entries.size()) {
    ledger->ForgetAllBut({});
  } else if (outcome->cleared) {
    std::vector<std::string> keys;
    keys.reserve(list.entries.size());
    for (LSSharedFileListItemRef item : list.entries) keys.push_back(item->stored.key);
    ledger->Forget(keys);
  }
  ledger->Forget(outcome->removed);
  if (outcome->ordered && ledger->Order() == outcome->placed) ledger->SetOrder(outcome->keys);
  if (outcome->adoptable && outcome->fromStore && !list.store->KeepsOrder())
    PlaceWritten(ledger.get(), outcome);
  if (ledger->Changed() && !ledger->Save(&why)) {
    LogOnce(why);
    outcome->adoptable = false;
    return;
  }
  if (outcome->adoptable)
    KeepOutcomeLedger(name, std::move(ledger), outcome);
  else
    KeepLedger(list, name, std::move(ledger));  // for the read that follows
}

// Whether the only names with events in a store that is a folder since the watch's mark `since`
// (at which it vouched for the list) are those of the files the change wrote or removed, and of
// the temporary files it wrote them through, and whether those are still as it left them.
bool FolderStillAsWritten(const List& list, std::uint64_t since) {
  std::vector<std::string> paths;
  const std::vector<std::string> folders = list.store->WatchFolders();
  if (since == 0 || folders.size() != list.storeFiles.size() ||
      !list.store->ChangedFilesAsWritten(&paths))
    return false;
  const std::unordered_set<std::string> own(paths.begin(), paths.end());
  for (size_t i = 0; i < folders.size(); ++i) {
    std::vector<std::string> names;
    if (!NamesChangedSince(list.storeFiles[i], since, &names)) return false;
    for (const std::string& name : names) {
      const std::string target = TemporaryTarget(name);
      if (own.count(folders[i] + "/" + (target.empty() ? name : target)) == 0) return false;
    }
  }
  return true;
}

// Whether what the change wrote is still what the files hold: the store's file as written (a
// store of one file) or the files it wrote and removed (a folder of them), the ledger's as saved.
// Then the watch's events so far are the change's own.
bool StillAsWritten(const List& list, const char* name, const Outcome& outcome,
                    std::uint64_t since) {
  const Store& store = *list.store;
  if (store.WatchFolder().empty()) return false;
  if (store.WatchFolder() == store.Path() ? !FolderStillAsWritten(list, since)
                                          : store.ReplacedSinceWritten())
    return false;
  return LedgerFilesAre(name, outcome.ledgerFiles);
}

// Moves the records of entries the store renamed to their new keys, so that each keeps its
// identifier, properties and place.
void KeepRenamed(const char* name,
                 const std::vector<std::pair<std::string, std::string>>& renamed) {
  FileLock ledgerLock(Ledger::LockName(name), Ledger::IdsPath(name));
  Ledger ledger(name);
  std::string why;
  if (ledgerLock.TimedOut() || !ledger.Load(true, &why)) {
    if (!why.empty()) LogOnce(why);
    return;
  }
  std::vector<std::string> order = ledger.Order();
  for (const auto& rename : renamed) {
    if (ledger.IdOf(rename.second) != 0) continue;  // another process got to it first
    ledger.Rename(rename.first, rename.second);
    for (std::string& key : order)
      if (key == rename.first) key = rename.second;
  }
  if (order != ledger.Order()) ledger.SetOrder(order);
  if (ledger.Changed() && !ledger.Save(&why)) LogOnce(why);
}

}  // namespace

// Changes the list's store: the change is made once, under the store's lock and the ledger's.
// A change that only took entries away or moved them is taken on as written; the list is read
// again only after one that added entries or changed them, whose form the store decides.
OSStatus Change(Service& service, int type, const EntriesChange& change,
                std::vector<std::pair<std::string, std::string>>* renamedKeys, EntryEdit* edit) {
  List& list = service.lists[type];
  const char* name = kLedgerNames[type];
  Store& store = *list.store;
  Outcome outcome;
  // The watch vouches for the store as last read or written here: the change is made on what the
  // store kept of it, and, named, on the entries it names alone (the store's entries are then
  // the list's, in the list's order).
  const bool vouched = WatchStillVouches(list);
  const std::uint64_t vouchedSince = vouched ? list.readAt : 0;
  EntryEdit* const named = vouched && store.KeepsOrder() ? edit : nullptr;
  int made = 0;  // how many times the change was made: again, it is made from another's file
  OSStatus status = store.Apply(
      [&](std::vector<StoredEntry>* entries) {
        if (++made == 1 && named != nullptr) return MakeEdit(list, name, named, entries, &outcome);
        return MakeChange(list, name, change, entries, &outcome);
      },
      [&] { Forgotten(list, name, &outcome); }, vouched, named);
  outcome.ledgerLock.reset();
  // Also after a change that failed part way: the files it renamed are renamed.
  const auto renamed = TakeRenamedKeys(store);
  if (!renamed.empty()) {
    KeepRenamed(name, renamed);
    outcome.adoptable = false;  // its entries are under their old keys
  }
  if (renamedKeys != nullptr) *renamedKeys = renamed;
  if (status == noErr && outcome.adoptable) {
    // The events of what it wrote are queued by now: read with them, the list is what it wrote.
    const std::uint64_t mark = ReadStoreEvents();
    const std::uint64_t vouchedMark = StillAsWritten(list, name, outcome, vouchedSince) ? mark : 0;
    if (outcome.edit != nullptr)
      AdoptEdit(service, type, *outcome.edit, *outcome.ledger, vouchedMark);
    else
      Adopt(service, type, std::move(outcome.entries), *outcome.ledger, vouchedMark);
    list.keptLedger = std::move(outcome.ledger);
    list.keptLedgerKnown = true;
    for (int i = 0; i < 2; ++i) list.keptLedgerFiles[i] = outcome.ledgerFiles[i];
#if KVT_TEST_HOOKS
    CheckAgainstFreshRead(service, type);
#endif
    return status;
  }
  // The entries it added are read back with the keys the store gave them, and put in the order
  // the change left (for a store that keeps none) by the same read.
  Sync(service, type, status == noErr, status == noErr ? &outcome.order : nullptr);
#if KVT_TEST_HOOKS
  if (status == noErr) CheckAgainstFreshRead(service, type);
#endif
  return status;
}

OSStatus Change(Service& service, int type, EntryEdit* edit) {
  return Change(
      service, type,
      [edit](std::vector<StoredEntry>* entries, Ledger*) { return ApplyEdit(edit, entries); },
      nullptr, edit);
}

// The list of an insertion, once its arguments are what they must be: live objects where given,
// and no properties to set or clear, which the stand-in does not serve.
OpaqueLSSharedFileListRef* CheckInsertion(LSSharedFileListRef list, LSSharedFileListItemRef after,
                                          CFStringRef name, CFDictionaryRef toSet,
                                          CFArrayRef toClear, const char* call) {
  OpaqueLSSharedFileListRef* live = LiveList(list, call);
  if (toSet != nullptr || toClear != nullptr)
    Fatal(call, "properties set or cleared on insertion are not served");
  if (after != nullptr) LiveItem(after, call);
  if (name != nullptr) StringUnits(name, call);
  return live;
}

namespace {

// What an entry's URL names, as it was when first looked at: its FileKeyOf, and what identifies
// its file on its disk: none for a URL that names no file; `state` when a file was there at the
// path as spelled, else the path, for a look each time (a name found only through another
// normalization, or no file there).
struct HeldFile {
  std::string key;  // the URL's FileKeyOf
  bool isFile = false;
  FileState state;
  std::string path;
};

// The files the entries of each list name, by the entries' URLs: an insertion compares every
// entry with the file it is given, by what was kept of each rather than by a look at each one's
// file. What no entry of the list holds any longer goes now and then.
std::unordered_map<std::string, HeldFile>& HeldFiles(int type) {
  static auto* held = new std::unordered_map<std::string, HeldFile>[kListTypes];
  return held[type];
}

const HeldFile& HeldFileOf(int type, const std::string& url) {
  std::unordered_map<std::string, HeldFile>& known = HeldFiles(type);
  auto found = known.find(url);
  if (found != known.end()) return found->second;
  HeldFile file;
  file.key = FileKeyOf(url);
  CFURLRef held = MakeURLFromText(url);
  file.isFile = FilePathOfURL(held, &file.path);
  CFRelease(held);
  std::string why;
  if (file.isFile && (!StateOfFileAt(file.path, &file.state, &why) || !file.state.exists))
    file.state = FileState();
  if (file.state.exists) file.path.clear();  // not needed again
  return known.emplace(url, std::move(file)).first->second;
}

// Forgets the files of URLs no entry of the list holds, once there are more of them than entries.
void ForgetHeldFiles(const List& list, int type) {
  std::unordered_map<std::string, HeldFile>& known = HeldFiles(type);
  if (known.size() <= 2 * list.entries.size() + 16) return;
  std::unordered_set<std::string_view> urls;
  for (LSSharedFileListItemRef item : list.entries) urls.insert(item->stored.url);
  for (auto at = known.begin(); at != known.end();)
    at = urls.count(at->first) != 0 ? std::next(at) : known.erase(at);
}

// Whether an entry of the list stands for this URL (text as the store keeps it) or file: the same
// URL or file however spelled (see FileKeyOf), or the same file under another path. `key` is the
// URL's FileKeyOf; `file`, the file it names, when there is one, and `given`, what identifies it
// on its disk when that is known; `type`, the list's, whose entries' files are kept (HeldFiles).
bool Holds(const StoredEntry& entry, const std::string& url, const std::string& key,
           const FSRef* file, const FileState* given, int type) {
  if (entry.url == url) return true;
  // Given no file, the spelling alone tells; only a file's is worth keeping.
  if (file == nullptr) return FileKeyOf(entry.url) == key;
  const HeldFile& held = HeldFileOf(type, entry.url);
  if (held.key == key) return true;
  if (!held.isFile) return false;
  if (held.state.exists && given != nullptr && given->exists)
    return held.state.device == given->device && held.state.inode == given->inode;
  return IsObjectAt(held.path, *file);
}

// Whether a text holds a character no XML 1.0 document can hold (a control character other than
// tab, line feed and carriage return; U+FFFE, U+FFFF): GLib writes one into an XBEL file as a
// character reference, which strict parsers refuse, taking the whole file with it. Such a name is
// refused on every list, as the login items refuse such a path, so that a name is either kept as
// given or not at all.
bool ForbiddenInXml(const std::string& utf8) {
  for (size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return true;
    // U+FFFE and U+FFFF are EF BF BE and EF BF BF.
    if (c == 0xEF && i + 2 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) == 0xBF &&
        (static_cast<unsigned char>(utf8[i + 2]) & 0xFE) == 0xBE)
      return true;
  }
  return false;
}

// Why a change gave the status it gave, for the log line of a call that answers no status.
std::string WhyChangeFailed(OSStatus status) {
  switch (status) {
    case kStoreNeedsAuthorization:
      return "this process may not change the global login items";
    case kStoreReadOnly:
      return "the list cannot be changed";
    case kStoreCannotHold:
      return "the store cannot hold it";
    case fnfErr:
      return "the entry it was to follow is no longer in the list";
    default:
      return "the store could not be read or written";
  }
}

// The one line a failed insertion is worth: the call answers no status, so the log says why.
void LogInsertionFailed(const List& list, const std::string& url, const std::string& why,
                        OSStatus status) {
  Log(list.store->Path() + ": " + url + " was not inserted: " + why + " (status " +
      std::to_string(status) + "); the insertion gives no item");
}

// What the store keeps for an insertion: the URI GLib makes of the file's path, as GTK's programs
// write it; `path` is the file's, or empty for a URL that names no file there is, and `found` the
// file there.
std::string StoredText(CFURLRef url, const FSRef* file, std::string* path, FSRef* found) {
  bool isDirectory = false;
  if (file != nullptr && PathOfRef(file, path, &isDirectory) == noErr) {
    *found = *file;
    return GLibFileURI(*path);
  }
  path->clear();
  if (FilePathOfURL(url, path) && RefForPath(*path, found, &isDirectory) &&
      PathOfRef(found, path, &isDirectory) == noErr)
    return GLibFileURI(*path);  // the file's name as it is on disk
  // A file that is not there is spelled from its path as given: a folder's slash at the end is
  // all that says it is one, and GTK takes the URI for the same file without it.
  std::string text = FilePathOfURL(url, path) ? GLibFileURI(*path) : "";
  path->clear();
  return text.empty() ? AbsoluteText(url) : text;
}

// Gives the item what the insertion said of it that the store does not keep: its icon, its file.
LSSharedFileListItemRef Answer(LSSharedFileListItemRef item, IconRef icon, const FSRef* file) {
  if (icon != nullptr && icon != item->icon) {
    AcquireIconRef(icon);
    ReleaseIconRef(item->icon);
    item->icon = icon;
  }
  if (file != nullptr) item->file = std::make_unique<FSRef>(*file);
  return static_cast<LSSharedFileListItemRef>(const_cast<void*>(CFRetain(item)));
}

// What an insertion puts into the store.
struct Insertion {
  const std::string& text;  // the URL as the store keeps it
  std::string key;          // its FileKeyOf
  const FSRef* file;        // the file it names, when there is one
  LSSharedFileListItemRef after;
  bool named;
  const std::string& name;
  // Where the last Place put the entry among the store's entries.
  mutable size_t placedAt = 0;
  FileState given;  // what identifies the file it names on its disk, when known
  int type = 0;     // the list's
};

// The insertion named by what it does to `count` entries, the i-th of them `at(i)` (see
// EntryEdit): a new entry, or the entry that already holds its URL or file, moved and with the new
// name (other entries may hold the same URL, login items that run one program, and the one moved
// is the first), or, put after itself, left where it is. Hints none of the places.
template <typename At>
EntryEdit EditOf(const Insertion& insertion, size_t count, const At& at) {
  EntryEdit edit;
  edit.put = true;
  for (size_t i = 0; i < count; ++i) {
    const StoredEntry& held = at(i);
    if (!Holds(held, insertion.text, insertion.key, insertion.file, &insertion.given,
               insertion.type))
      continue;
    edit.key = held.key;
    edit.from = i;
    edit.entry = held;
    edit.entry.used = true;
    const LSSharedFileListItemRef after = insertion.after;
    edit.inPlace = after != BeforeFirst() && after != Last() && after->stored.key == held.key;
    break;
  }
  if (edit.key.empty()) edit.entry.url = insertion.text;
  if (insertion.named) {
    edit.entry.name = insertion.name;
    edit.entry.hasName = true;
  }
  if (insertion.after == BeforeFirst())
    edit.first = true;
  else if (insertion.after != Last() && !edit.inPlace)
    edit.afterKey = insertion.after->stored.key;
  return edit;
}

// Puts the insertion into the store's entries (`moved`: the key of the entry it moved, if any).
OSStatus Place(const Insertion& insertion, std::vector<StoredEntry>* entries, std::string* moved) {
  EntryEdit edit = EditOf(insertion, entries->size(),
                          [&](size_t i) -> const StoredEntry& { return (*entries)[i]; });
  *moved = edit.key;
  const OSStatus status = ApplyEdit(&edit, entries);
  insertion.placedAt = edit.placedAt;
  return status;
}

// The same insertion on the list's entries as the list has them, with where they are, for Change
// to make while the watch vouches for them.
EntryEdit EditFor(const List& list, const Insertion& insertion) {
  EntryEdit edit = EditOf(insertion, list.entries.size(),
                          [&](size_t i) -> const StoredEntry& { return list.entries[i]->stored; });
  if (!edit.afterKey.empty())
    edit.afterFrom = static_cast<size_t>(PositionAfter(list, insertion.after) - 1);
  return edit;
}

}  // namespace

// Inserts an entry for `url` (an absolute URL, whose reference passes to this function) and, when
// given, the file it names; or moves and updates the entry that already holds that file or URL.
// Answers the entry with one reference for the caller, or null.
LSSharedFileListItemRef Insert(OpaqueLSSharedFileListRef* list, LSSharedFileListItemRef after,
                               CFStringRef name, IconRef icon, CFURLRef url, const FSRef* file) {
  Service& service = TheService();
  CallLock lock(service.mutex);
  List& current = Current(service, list->type);
  std::string path;
  FSRef named;
  const std::string text = StoredText(url, file, &path, &named);
  CFRelease(url);
  if (PositionAfter(current, after) < 0) {
    LogInsertionFailed(current, text, WhyChangeFailed(fnfErr), fnfErr);
    return nullptr;
  }
  if (Refusal(current) != noErr) {
    LogInsertionFailed(current, text, "the store cannot be read", Refusal(current));
    return nullptr;
  }
  std::string given = name != nullptr ? Utf8FromUnits(StringUnits(name, "Insert")) : "";
  if (ForbiddenInXml(given)) {
    LogInsertionFailed(current, text, "its name holds a control character", kStoreCannotHold);
    return nullptr;
  }
  Insertion insertion{text, FileKeyOf(text), nullptr, after, name != nullptr, given, 0,
                      {},   list->type};
  if (!path.empty()) {
    insertion.file = &named;
    std::string why;
    if (!StateOfFileAt(path, &insertion.given, &why)) insertion.given = FileState();
  }
  ForgetHeldFiles(current, list->type);
  std::string moved;
  const auto insert = [&](std::vector<StoredEntry>* entries, Ledger*) {
    return Place(insertion, entries, &moved);
  };
  EntryEdit edit = EditFor(current, insertion);
  // Another program that read the store before the change was written and writes after it takes
  // the entry out again, which no check before the write can see; the list read afterwards shows
  // it, and the insertion is made again.
  for (int attempt = 1;; ++attempt) {
    std::vector<std::pair<std::string, std::string>> renamed;
    moved = edit.key;  // unless the change is made by Place
    insertion.placedAt = static_cast<size_t>(-1);
    const OSStatus status =
        Change(service, list->type, insert, &renamed, attempt == 1 ? &edit : nullptr);
    if (status != noErr) {
      LogInsertionFailed(current, text, WhyChangeFailed(status), status);
      break;
    }
    // The entry moved may have been renamed with its new name (a link's key is its file name).
    for (const auto& rename : renamed)
      if (rename.first == moved) moved = rename.second;
    const auto answers = [&](LSSharedFileListItemRef item) {
      return moved.empty() ? Holds(item->stored, text, insertion.key, insertion.file,
                                   &insertion.given, insertion.type)
                           : item->stored.key == moved;
    };
    // Where it was put, unless the store wrote it elsewhere.
    const size_t placedAt =
        insertion.placedAt == static_cast<size_t>(-1) ? edit.placedAt : insertion.placedAt;
    if (placedAt < current.entries.size() && answers(current.entries[placedAt]))
      return Answer(current.entries[placedAt], icon, file);
    for (LSSharedFileListItemRef item : current.entries)
      if (answers(item)) return Answer(item, icon, file);
    if (!current.store->ReplacedSinceWritten()) {
      LogInsertionFailed(current, text, "the store, written, does not list it", noErr);
      break;
    }
    if (attempt == kStoreAttempts) {
      // The call answers no status: the log says why it gives no item.
      Log(current.store->Path() + ": the entry for " + text + " was written " +
          std::to_string(kStoreAttempts) +
          " times, and each time another program replaced the file with a version without " +
          "it; the insertion gives no item (status " + std::to_string(kStoreFailed) + ")");
      break;
    }
  }
  return nullptr;
}

// The entry's status for calls that need an entry still in its list: noErr, paramErr for a
// sentinel, fnfErr for an item no longer in its list. With the service locked.
OSStatus EntryStatus(LSSharedFileListItemRef item) {
  if (IsSentinel(item)) return paramErr;
  return item->inList ? OSStatus{noErr} : OSStatus{fnfErr};
}

}  // namespace kvtplatform
