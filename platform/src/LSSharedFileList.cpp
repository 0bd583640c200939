// The shared file lists, each kept in the store that the desktop's own programs read and write
// (see Stores.h), with what those stores have no place for kept in the ledger (Ledger.h). The
// service holds the process's view of each list: an item object per entry, made when the entry is
// first seen and kept while it stays in the list, so every list reference opened on one list type
// sees the same items. The view is read again from the store on every call that asks for the list
// and whenever the store's folder changes; a change found there, or made here, grows the list's
// seed by one and signals each of its observers on its run loop.
#include <CoreServices/LSSharedFileList.h>
#include <KVTPlatformTesting.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "CFArrayInternal.h"
#include "CFNumberInternal.h"
#include "CFRunLoopInternal.h"
#include "CFStringInternal.h"
#include "CFURLInternal.h"
#include "Failures.h"
#include "FilesInternal.h"
#include "IconsInternal.h"
#include "Ledger.h"
#include "LogInternal.h"
#include "Object.h"
#include "stores/FileURIs.h"
#include "stores/StoreFiles.h"
#include "stores/StoreWatch.h"
#include "stores/Stores.h"

struct OpaqueLSSharedFileListRef : kvtplatform::Object {
  explicit OpaqueLSSharedFileListRef(int type_);

  const int type;                            // index into the service's lists
  AuthorizationRef authorization = nullptr;  // kept, never looked into
};

struct OpaqueLSSharedFileListItemRef : kvtplatform::Object {
  OpaqueLSSharedFileListItemRef(int listType_, UInt32 id_, bool immortal_ = false);
  void Finalize() override;

  const int listType;  // -1 for the two sentinels
  const UInt32 id;     // 0 for the sentinels

  // Guarded by the service's mutex.
  bool inList = false;
  kvtplatform::StoredEntry stored;  // the entry as its store last had it
  CFURLRef url = nullptr;
  bool hasFile = false;
  FSRef file{};
  CFStringRef name = nullptr;
  IconRef icon = nullptr;
  std::map<std::u16string, CFTypeRef> properties;  // each value holds one reference
};

namespace kvtplatform {
namespace {

constexpr int kListTypes = 7;

const char* const kListTypeNames[kListTypes] = {
    "com.apple.LSSharedFileList.FavoriteVolumes",    "com.apple.LSSharedFileList.FavoriteItems",
    "com.apple.LSSharedFileList.RecentApplications", "com.apple.LSSharedFileList.RecentDocuments",
    "com.apple.LSSharedFileList.RecentServers",      "com.apple.LSSharedFileList.SessionLoginItems",
    "com.apple.LSSharedFileList.GlobalLoginItems",
};

// The lists' names in the ledger.
const char* const kLedgerNames[kListTypes] = {
    "FavoriteVolumes", "FavoriteItems",     "RecentApplications", "RecentDocuments",
    "RecentServers",   "SessionLoginItems", "GlobalLoginItems",
};

const char kRecentItemsMaxAmount[] = "com.apple.LSSharedFileList.RecentItemsMaxAmount";
const char kVolumesComputerVisible[] =
    "com.apple.LSSharedFileList.FavoriteVolumes.ComputerIsVisible";
const char kVolumesIDiskVisible[] = "com.apple.LSSharedFileList.FavoriteVolumes.IDiskIsVisible";
const char kVolumesNetworkVisible[] = "com.apple.LSSharedFileList.FavoriteVolumes.NetworkIsVisible";
const char kItemHidden[] = "com.apple.LSSharedFileList.ItemIsHidden";
const char kLoginItemHidden[] = "com.apple.loginitem.HideOnLaunch";

CFTypeID ListTypeID() {
  static const CFTypeID id = NewTypeID();
  return id;
}

CFTypeID ItemTypeID() {
  static const CFTypeID id = NewTypeID();
  return id;
}

// The sentinels are the service's own: tests may set the exported variables to null, and callers
// compare by identity, so the service never reads those variables back.
LSSharedFileListItemRef BeforeFirst() {
  static auto* item = new OpaqueLSSharedFileListItemRef(-1, 0, /*immortal=*/true);
  return item;
}

LSSharedFileListItemRef Last() {
  static auto* item = new OpaqueLSSharedFileListItemRef(-1, 0, /*immortal=*/true);
  return item;
}

bool IsSentinel(LSSharedFileListItemRef item) {
  return item == BeforeFirst() || item == Last();
}

// The list type a key names, or -1.
int ListTypeOf(CFStringRef key) {
  const std::u16string& units = StringUnits(key, "LSSharedFileListCreate");
  for (int type = 0; type < kListTypes; ++type)
    if (units == UnitsFromUtf8(kListTypeNames[type])) return type;
  return -1;
}

// The type a property's value must have, or 0 for a property that takes any value it can keep.
CFTypeID ValueTypeOf(const std::u16string& key) {
  for (const char* name : {kVolumesComputerVisible, kVolumesIDiskVisible, kVolumesNetworkVisible,
                           kItemHidden, kLoginItemHidden})
    if (key == UnitsFromUtf8(name)) return CFBooleanGetTypeID();
  if (key == UnitsFromUtf8(kRecentItemsMaxAmount)) return CFNumberGetTypeID();
  return 0;
}

// A property value as the ledger keeps it: "b:true", "i:25", "f:0.5", "s:text"; empty for a
// value of a type it cannot keep.
std::string ValueText(CFTypeRef value) {
  CFTypeID type = CFGetTypeID(value);
  if (type == CFBooleanGetTypeID())
    return CFBooleanGetValue(static_cast<CFBooleanRef>(value)) ? "b:true" : "b:false";
  if (type == CFNumberGetTypeID()) {
    int64_t integer = 0;
    double real = 0;
    if (!NumberIsFloat(static_cast<CFNumberRef>(value), &integer, &real))
      return "i:" + std::to_string(integer);
    char text[64];
    std::snprintf(text, sizeof text, "f:%.17g", real);
    return text;
  }
  if (type == StringTypeID())
    return "s:" + Utf8FromUnits(StringUnits(static_cast<CFStringRef>(value), "ValueText"));
  return "";
}

// The value of a ledger text, one reference for the caller; null for a text it does not read.
CFTypeRef ValueOf(const std::string& text) {
  if (text.size() < 2 || text[1] != ':') return nullptr;
  std::string rest = text.substr(2);
  switch (text[0]) {
    case 'b':
      return rest == "true" ? kCFBooleanTrue : kCFBooleanFalse;
    case 'i':
      return MakeNumber(static_cast<int64_t>(std::strtoll(rest.c_str(), nullptr, 10)));
    case 'f':
      return MakeNumber(std::strtod(rest.c_str(), nullptr));
    case 's':
      return MakeString(UnitsFromUtf8(rest));
    default:
      return nullptr;
  }
}

class Observer : public RunLoopSource {
 public:
  Observer(int type_, LSSharedFileListRef list_, CFRunLoopRef loop_, std::u16string mode_,
           LSSharedFileListChangedProcPtr callback_, void* context_)
      : type(type_),
        list(static_cast<LSSharedFileListRef>(const_cast<void*>(CFRetain(list_)))),
        loop(loop_),
        mode(std::move(mode_)),
        callback(callback_),
        context(context_) {}
  // The observer keeps its list alive until it is removed, so a list given back with observers
  // still on it stays live and shows in the live count.
  ~Observer() override { CFRelease(list); }
  void Perform() override { callback(list, context); }

  const int type;
  const LSSharedFileListRef list;
  const CFRunLoopRef loop;
  const std::u16string mode;
  const LSSharedFileListChangedProcPtr callback;
  void* const context;
};

using Properties = std::map<std::u16string, CFTypeRef>;  // each value holds one reference

struct List {
  std::unique_ptr<Store> store;
  bool loaded = false;  // read at least once since the process (or the last reset) began
  bool broken = false;  // the store exists and cannot be read
  std::vector<LSSharedFileListItemRef> entries;  // in order; each holds one reference
  Properties properties;
  std::string seen;  // what the list held when last read, to tell a change
  UInt32 seed = 1;
  // Identifiers while the ledger cannot be read, so that entries still have one.
  std::map<std::string, UInt32> fallbackIDs;
  // The store's and the ledger's signatures when the list was last read from both; empty when
  // either cannot tell, could not be read, or the ledger was not written as read, so that the
  // next call reads the list again in full.
  std::string storeSignature;
  std::string ledgerSignature;
  // The ledger's bytes when the list was last read in full from a ledger that could be read.
  std::optional<std::string> ledgerBytes;
};

struct Service {
  Service();

  std::mutex mutex;
  List lists[kListTypes];
  std::vector<std::shared_ptr<Observer>> observers;
#if KVT_TEST_HOOKS
  std::vector<CFIndex> nullsInNextSnapshot;
#endif
  UInt32 nextFallbackID = 0x80000000u;
};

Service::Service() {
  SetStoreLog(LogLine);  // a store's complaint is a line of the platform's log
  lists[0].store = MakeVolumesStore("/proc/self/mountinfo");
  lists[1].store = MakeBookmarksStore(ConfigHome() + "/gtk-3.0/bookmarks");
  lists[2].store = MakeXbelStore(OwnStateDir() + "/recent-applications.xbel", "recent-applications",
                                 "application/x-executable");
  lists[3].store = MakeXbelStore(DataHome() + "/recently-used.xbel", "recently-used",
                                 "application/octet-stream");
  lists[4].store = MakeXbelStore(ConfigHome() + "/gtk-3.0/servers", "servers", "inode/directory");
  // The session reads the user's autostart folder first, then every system one, and starts the
  // first file of each name: the session's items are the user's files, the global ones the
  // system's the user's do not override. A global item is inserted into the first system folder.
  const std::vector<std::string> user{ConfigHome() + "/autostart"};
  std::vector<std::string> system;
  for (const std::string& dir : ConfigDirs()) system.push_back(dir + "/autostart");
  lists[5].store = MakeAutostartStore({{}, user, system}, "autostart", false);
  lists[6].store = MakeAutostartStore({user, system, {}}, "global-autostart", true);
}

Service& TheService() {
  static auto* service = new Service;
  return *service;
}

OpaqueLSSharedFileListRef* LiveList(LSSharedFileListRef list, const char* call) {
  return LiveAs<OpaqueLSSharedFileListRef>(list, ListTypeID(), call);
}

OpaqueLSSharedFileListItemRef* LiveItem(LSSharedFileListItemRef item, const char* call) {
  return LiveAs<OpaqueLSSharedFileListItemRef>(item, ItemTypeID(), call);
}

void ReleaseValues(Properties* properties) {
  Properties held;
  held.swap(*properties);
  for (const auto& property : held) CFRelease(property.second);
}

Properties ValuesOf(const std::map<std::string, std::string>& texts) {
  Properties values;
  for (const auto& text : texts) {
    CFTypeRef value = ValueOf(text.second);
    if (value != nullptr) values[UnitsFromUtf8(text.first)] = value;
  }
  return values;
}

// The text of what the list holds, to tell whether it changed.
std::string Seen(const List& list, const std::map<std::string, std::string>& listProperties,
                 const std::vector<std::pair<UInt32, std::map<std::string, std::string>>>& more) {
  std::string text;
  for (const auto& property : listProperties) text += property.first + "=" + property.second + "\n";
  for (size_t i = 0; i < list.entries.size(); ++i) {
    const StoredEntry& e = list.entries[i]->stored;
    text += std::to_string(list.entries[i]->id) + "\t" + e.key + "\t" + e.url + "\t" +
            (e.hasName ? "+" : "-") + e.name + "\n";
    for (const auto& flag : e.flags) text += "\t" + flag.first + (flag.second ? "=1\n" : "=0\n");
    for (const auto& property : more[i].second)
      text += "\t" + property.first + "=" + property.second + "\n";
  }
  return text;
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

// The URL a program is given for an entry's URL text: a local file's as macOS gives it, a
// folder's ending in "/" (and a missing file's as the store spelled it), whichever way the store
// spells it; any other as it stands. One reference for the caller.
CFURLRef ProgramURL(const std::string& stored) {
  std::string path;
  if (!PathOfFileURI(stored, &path)) return MakeURLFromText(stored);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  struct stat st;
  const bool isDirectory =
      stat(path.c_str(), &st) == 0 ? S_ISDIR(st.st_mode) : stored.back() == '/';
  return MakeURLFromText(FileURLText(path, isDirectory));
}

void Signal(Service& service, int type) {
  ++service.lists[type].seed;
  for (const auto& observer : service.observers)
    if (observer->type == type) SignalRunLoopSource(observer.get());
}

// Puts the entries of a store that keeps no order in the order the ledger keeps for it; entries
// it does not know follow in the store's order.
void Order(std::vector<StoredEntry>* entries, const std::vector<std::string>& order) {
  // Each key's first place in the order, looked up rather than searched for at every comparison.
  std::unordered_map<std::string, size_t> places;
  for (size_t i = 0; i < order.size(); ++i) places.emplace(order[i], i);
  auto at = [&](const StoredEntry& e) {
    auto found = places.find(e.key);
    return found == places.end() ? order.size() : found->second;
  };
  std::stable_sort(entries->begin(), entries->end(),
                   [&](const auto& a, const auto& b) { return at(a) < at(b); });
}

void Drop(LSSharedFileListItemRef item) {
  item->inList = false;
  CFRelease(item);
}

// Reads the list again from its store and the ledger, with the service locked: the items of
// entries still there are kept (and updated), new entries get items, items of entries gone leave
// the list. A change found, or `changedHere`, grows the seed and signals the observers. When
// neither the store nor the ledger has been written since they were last read, reading them
// again would find what the list holds: it is kept as it is.
void Sync(Service& service, int type, bool changedHere) {
  List& list = service.lists[type];
  // Taken before the files are read, the signatures stand for what the reads find, or for
  // something older, which only makes the next call read again.
  std::string storeSignature = list.store->Signature();
  const char* name = kLedgerNames[type];
  std::string ledgerSignature = Ledger::Signature(name);
  if (!changedHere && list.loaded && !list.storeSignature.empty() &&
      !list.ledgerSignature.empty() && storeSignature == list.storeSignature &&
      ledgerSignature == list.ledgerSignature)
    return;
  list.storeSignature.clear();
  list.ledgerSignature.clear();
  // What is read is what the list was read from last time: it is kept as it is. (A file written
  // again with the same bytes, or one the signatures could not vouch for, ends here.)
  auto unchanged = [&](std::vector<StoredEntry>& stored, const Ledger& ledger) {
    if (!list.store->KeepsOrder()) Order(&stored, ledger.Order());
    return !changedHere && list.loaded && !list.broken && !ledger.Changed() &&
           list.ledgerBytes == ledger.Bytes() && stored.size() == list.entries.size() &&
           std::equal(stored.begin(), stored.end(), list.entries.begin(),
                      [](const StoredEntry& entry, LSSharedFileListItemRef item) {
                        return item->stored == entry;
                      });
  };
  if (!changedHere && list.loaded && !list.broken && list.ledgerBytes) {
    // A look without the locks: every write replaces a whole file at once or adds lines to the
    // ledger (one cut short fails the look), and files found as they were when last read
    // together are as consistent as they were then.
    std::vector<StoredEntry> stored;
    Ledger ledger(name);
    std::string why;
    if (!list.store->Read(&stored).failed() && ledger.Load(false, &why) &&
        unchanged(stored, ledger)) {
      list.storeSignature = std::move(storeSignature);
      list.ledgerSignature = std::move(ledgerSignature);
      return;
    }
  }
  std::vector<StoredEntry> stored;
  Ledger ledger(name);
  bool ledgerRead = false;
  bool locked = true;  // without both locks, the files are read but the ledger is not written
  {
    FileLock storeLock(list.store->LockName(), list.store->Path());
    std::string why;
    const StoreError read = list.store->Read(&stored);
    list.broken = read.failed();
    if (list.broken) {
      LogOnce(read.why);
      stored.clear();
    }
    FileLock ledgerLock(Ledger::LockName(name), Ledger::IdsPath(name));
    locked = !storeLock.TimedOut() && !ledgerLock.TimedOut();
    ledgerRead = ledger.Load(true, &why);
    if (!ledgerRead) LogOnce(why);
    if (ledgerRead && !list.broken && locked) {
      // Entries another program added get identifiers; those it removed are forgotten.
      bool dirty = false;
      std::unordered_set<std::string_view> keys;  // into `stored`, which outlives it
      keys.reserve(stored.size());
      for (const StoredEntry& entry : stored) keys.insert(entry.key);
      // Records under a file's URI as it was spelled before entries were told apart by the
      // file they name, by the key they would have now: looked at only when an entry has no
      // identifier.
      std::optional<std::unordered_map<std::string, std::string>> former;
      for (const StoredEntry& entry : stored) {
        if (ledger.IdOf(entry.key) != 0) continue;
        if (!former) {
          former.emplace();
          for (const std::string& key : ledger.Keys())
            if (keys.count(key) == 0 && FileKeyOf(key) != key) former->emplace(FileKeyOf(key), key);
        }
        auto was = former->find(entry.key);
        if (was != former->end() && ledger.IdOf(was->second) != 0) {
          ledger.Rename(was->second, entry.key);
          former->erase(was);
        } else {
          ledger.Assign(entry.key);
        }
        dirty = true;
      }
      for (const std::string& key : ledger.Keys()) {
        if (keys.count(key) != 0) continue;
        ledger.Forget(key);
        dirty = true;
      }
      if (dirty) {
        // What this read assigned is the ledger's only once it is saved: unsaved, the entries
        // have identifiers of this process's own.
        if (ledger.Save(&why)) {
          ledgerSignature = Ledger::Signature(name);
        } else {
          LogOnce(why);
          ledgerSignature.clear();
          ledgerRead = false;
        }
      }
    }
  }
  if (ledgerRead && unchanged(stored, ledger)) {
    list.storeSignature = std::move(storeSignature);
    list.ledgerSignature = std::move(ledgerSignature);
    return;
  }
  if (!ledgerRead && !list.store->KeepsOrder()) Order(&stored, ledger.Order());

  // The items the list has, by their entry's key, so that reading n entries takes n look-ups
  // rather than n searches of the list.
  std::unordered_map<std::string, std::vector<size_t>> itemsByKey;
  itemsByKey.reserve(list.entries.size());
  for (size_t i = 0; i < list.entries.size(); ++i)
    itemsByKey[list.entries[i]->stored.key].push_back(i);
  std::vector<LSSharedFileListItemRef> next;
  std::vector<std::pair<UInt32, std::map<std::string, std::string>>> more;
  for (const StoredEntry& entry : stored) {
    UInt32 id = ledgerRead ? ledger.IdOf(entry.key) : 0;
    if (id == 0) {
      UInt32& fallback = list.fallbackIDs[entry.key];
      if (fallback == 0) fallback = service.nextFallbackID++;
      id = fallback;
    }
    std::map<std::string, std::string> properties = ledger.Properties(entry.key);
    LSSharedFileListItemRef* found = nullptr;
    auto sameKey = itemsByKey.find(entry.key);
    if (sameKey != itemsByKey.end()) {
      for (size_t i : sameKey->second) {
        LSSharedFileListItemRef candidate = list.entries[i];
        if (candidate != nullptr && candidate->id == id) {
          found = &list.entries[i];
          break;
        }
      }
    }
    LSSharedFileListItemRef item = nullptr;
    if (found != nullptr) {
      item = *found;
      *found = nullptr;
    } else {
      item = new OpaqueLSSharedFileListItemRef(type, id);
      item->icon = MakeIcon();  // one of its own for every entry
      item->inList = true;
    }
    if (item->url == nullptr || item->stored.url != entry.url) {
      if (item->url != nullptr) CFRelease(item->url);
      item->url = ProgramURL(entry.url);
      item->hasFile = false;
    }
    if (item->name == nullptr || item->stored.name != entry.name ||
        item->stored.hasName != entry.hasName || item->stored.url != entry.url) {
      if (item->name != nullptr) CFRelease(item->name);
      item->name = NameOf(entry, item->url);
    }
    item->stored = entry;
    Properties values = ValuesOf(properties);
    for (const auto& flag : entry.flags) {
      CFTypeRef& slot = values[UnitsFromUtf8(flag.first)];
      if (slot != nullptr) CFRelease(slot);
      slot = flag.second ? kCFBooleanTrue : kCFBooleanFalse;
    }
    ReleaseValues(&item->properties);
    item->properties = std::move(values);
    next.push_back(item);
    more.emplace_back(id, std::move(properties));
  }
  for (LSSharedFileListItemRef gone : list.entries)
    if (gone != nullptr) Drop(gone);
  list.entries = std::move(next);

  std::map<std::string, std::string> listProperties = ledger.Properties("");
  ReleaseValues(&list.properties);
  list.properties = ValuesOf(listProperties);

  std::string seen = Seen(list, listProperties, more);
  bool changed = changedHere || (list.loaded && seen != list.seen);
  list.seen = std::move(seen);
  list.loaded = true;
  list.ledgerBytes.reset();
  if (ledgerRead && !ledger.Changed()) list.ledgerBytes = ledger.Bytes();
  if (ledgerRead && !list.broken && locked) {
    list.storeSignature = std::move(storeSignature);
    list.ledgerSignature = std::move(ledgerSignature);
  }
  if (changed) Signal(service, type);
}

// Brings the list up to date before a call reads it, with the service locked.
List& Current(Service& service, int type) {
  Sync(service, type, false);
  return service.lists[type];
}

// Where an entry goes when put after `after`: an index into the entries, or -1 when `after` is no
// position in this list (null, an item of another list, or one no longer in it).
long PositionAfter(const List& list, LSSharedFileListItemRef after) {
  if (after == BeforeFirst()) return 0;
  if (after == Last()) return static_cast<long>(list.entries.size());
  auto found = std::find(list.entries.begin(), list.entries.end(), after);
  if (found == list.entries.end()) return -1;
  return static_cast<long>(found - list.entries.begin()) + 1;
}

// The same position among a store's entries: -1 when the entry it follows is gone from there.
long PositionAfter(const std::vector<StoredEntry>& entries, LSSharedFileListItemRef after) {
  if (after == BeforeFirst()) return 0;
  if (after == Last()) return static_cast<long>(entries.size());
  auto found = std::find_if(entries.begin(), entries.end(),
                            [&](const StoredEntry& e) { return e.key == after->stored.key; });
  if (found == entries.end()) return -1;
  return static_cast<long>(found - entries.begin()) + 1;
}

long IndexOf(const std::vector<StoredEntry>& entries, const std::string& key) {
  for (size_t i = 0; i < entries.size(); ++i)
    if (!key.empty() && entries[i].key == key) return static_cast<long>(i);
  return -1;
}

// Changes the list's store, with the service locked: `change` edits the store's entries (in the
// list's order) and the ledger, both read afresh under their locks. For a store that keeps no
// order, the order the change left is kept in the ledger. The list is read again afterwards and
// counts as changed when the change succeeded.
OSStatus Change(Service& service, int type,
                const std::function<OSStatus(std::vector<StoredEntry>*, Ledger*)>& change) {
  List& list = service.lists[type];
  const char* name = kLedgerNames[type];
  Store& store = *list.store;
  std::vector<StoredEntry> order;
  std::string why;
  OSStatus status = store.Apply([&](std::vector<StoredEntry>* entries) {
    FileLock ledgerLock(Ledger::LockName(name), Ledger::IdsPath(name));
    if (ledgerLock.TimedOut()) return kStoreFailed;
    Ledger ledger(name);
    if (!ledger.Load(true, &why)) {
      LogOnce(why);
      return kStoreFailed;
    }
    if (!store.KeepsOrder()) Order(entries, ledger.Order());
    std::vector<std::string> before;
    for (const StoredEntry& entry : *entries) before.push_back(entry.key);
    OSStatus result = change(entries, &ledger);
    if (result != noErr) return result;
    // What the change took away, the ledger forgets: the keys left are a set, so that a change
    // of n entries takes n look-ups rather than n searches.
    std::unordered_set<std::string> after;
    for (const StoredEntry& entry : *entries)
      if (!entry.key.empty()) after.insert(entry.key);
    for (const std::string& key : before)
      if (after.count(key) == 0) ledger.Forget(key);
    if (!store.KeepsOrder()) order = *entries;  // what the ledger keeps of the order
    // The entries the change adds get their identifiers once the store has given them their
    // keys; that they can be kept is made sure of before the store is written.
    size_t added = 0;
    for (const StoredEntry& entry : *entries)
      if (entry.key.empty() || ledger.IdOf(entry.key) == 0) ++added;
    if ((ledger.Changed() && !ledger.Save(&why)) || !ledger.Prepare(added, &why)) {
      LogOnce(why);
      return kStoreFailed;
    }
    return OSStatus{noErr};
  });
  if (status == noErr && !store.KeepsOrder()) {
    // Entries the change added have the keys the store gave them now.
    FileLock storeLock(store.LockName(), store.Path());
    std::vector<StoredEntry> now;
    if (!storeLock.TimedOut() && !store.Read(&now).failed()) {
      // The keys the order had before the store chose any, and those placed so far, as sets.
      std::unordered_set<std::string> known;
      for (const StoredEntry& entry : order)
        if (!entry.key.empty()) known.insert(entry.key);
      std::unordered_set<std::string> placed;
      std::vector<std::string> keys;
      for (const StoredEntry& entry : order) {
        std::string key = entry.key;
        if (key.empty()) {
          for (const StoredEntry& made : now)
            if (made.url == entry.url && placed.count(made.key) == 0 && known.count(made.key) == 0)
              key = made.key;
        }
        if (!key.empty()) {
          keys.push_back(key);
          placed.insert(key);
        }
      }
      FileLock ledgerLock(Ledger::LockName(name), Ledger::IdsPath(name));
      Ledger ledger(name);
      if (!ledgerLock.TimedOut() && ledger.Load(true, &why)) {
        ledger.SetOrder(keys);
        if (ledger.Changed() && !ledger.Save(&why)) LogOnce(why);
      }
    }
  }
  Sync(service, type, status == noErr);
  return status;
}

// The status of a change to a list whose store cannot be read.
OSStatus Refusal(const List& list) {
  return list.broken ? kStoreFailed : OSStatus{noErr};
}

// Whether an entry of the list stands for this URL (text as the store keeps it) or file: the same
// URL or file however spelled (see FileKeyOf), or the same file under another path.
// `key` is the URL's FileKeyOf.
bool Holds(const StoredEntry& entry, const std::string& url, const std::string& key,
           const std::string& path) {
  if (entry.url == url || FileKeyOf(entry.url) == key) return true;
  if (path.empty()) return false;
  CFURLRef held = MakeURLFromText(entry.url);
  std::string heldPath;
  bool isFile = FilePathOfURL(held, &heldPath);
  CFRelease(held);
  FSRef a, b;
  return isFile && RefForPath(heldPath, &a, nullptr) && RefForPath(path, &b, nullptr) &&
         SameObject(a, b);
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

// Inserts an entry for `url` (an absolute URL, whose reference passes to this function) and, when
// given, the file it names; or moves and updates the entry that already holds that file or URL.
// Answers the entry with one reference for the caller, or null.
LSSharedFileListItemRef Insert(OpaqueLSSharedFileListRef* list, LSSharedFileListItemRef after,
                               CFStringRef name, IconRef icon, CFURLRef url, const FSRef* file) {
  Service& service = TheService();
  std::lock_guard<std::mutex> lock(service.mutex);
  List& current = Current(service, list->type);
  std::string path;
  bool isDirectory = false;
  // What the store keeps is the URI GLib makes of the file's path, as GTK's programs write it.
  std::string text;
  if (file != nullptr && PathOfRef(file, &path, &isDirectory) == noErr) {
    text = GLibFileURI(path);
  } else {
    path.clear();
    FSRef found;
    if (FilePathOfURL(url, &path) && RefForPath(path, &found, &isDirectory) &&
        PathOfRef(&found, &path, &isDirectory) == noErr) {
      text = GLibFileURI(path);  // the file's name as it is on disk
    } else {
      // A file that is not there is spelled from its path as given: a folder's slash at the end
      // is all that says it is one, and GTK takes the URI for the same file without it.
      text = FilePathOfURL(url, &path) ? GLibFileURI(path) : "";
      path.clear();
      if (text.empty()) text = AbsoluteText(url);
    }
  }
  const std::string key = FileKeyOf(text);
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
  const auto insert = [&](auto* entries, Ledger*) {
    StoredEntry entry;
    for (size_t i = 0; i < entries->size(); ++i) {
      if (!Holds((*entries)[i], text, key, path)) continue;
      // Inserting what the list holds moves that entry and takes the new name.
      entry = (*entries)[i];
      entry.used = true;
      if (after != BeforeFirst() && after != Last() && after->stored.key == entry.key) {
        // After itself: it stays where it is.
        if (name != nullptr) {
          (*entries)[i].name = given;
          (*entries)[i].hasName = true;
        }
        (*entries)[i].used = true;
        return OSStatus{noErr};
      }
      entries->erase(entries->begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
    if (entry.url.empty()) entry.url = text;
    if (name != nullptr) {
      entry.name = given;
      entry.hasName = true;
    }
    long at = PositionAfter(*entries, after);
    if (at < 0) return OSStatus{fnfErr};
    entries->insert(entries->begin() + at, entry);
    return OSStatus{noErr};
  };
  // Another program that read the store before the change was written and writes after it takes
  // the entry out again, which no check before the write can see; the list read afterwards shows
  // it, and the insertion is made again.
  for (int attempt = 1;; ++attempt) {
    const OSStatus status = Change(service, list->type, insert);
    if (status != noErr) {
      LogInsertionFailed(current, text, WhyChangeFailed(status), status);
      break;
    }
    for (LSSharedFileListItemRef item : current.entries) {
      if (!Holds(item->stored, text, key, path)) continue;
      if (icon != nullptr && icon != item->icon) {
        AcquireIconRef(icon);
        ReleaseIconRef(item->icon);
        item->icon = icon;
      }
      if (file != nullptr) {
        item->hasFile = true;
        item->file = *file;
      }
      return static_cast<LSSharedFileListItemRef>(const_cast<void*>(CFRetain(item)));
    }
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

#if KVT_TEST_HOOKS
// Empties a list's view, giving back its items; with the service locked.
void Forget(List& list) {
  for (LSSharedFileListItemRef item : list.entries) Drop(item);
  list.entries.clear();
  ReleaseValues(&list.properties);
  list.loaded = false;
  list.seen.clear();
  list.storeSignature.clear();
  list.ledgerSignature.clear();
  list.ledgerBytes.reset();
}
#endif

std::vector<std::string> WatchedFolders() {
  Service& service = TheService();
  std::lock_guard<std::mutex> lock(service.mutex);
  std::vector<std::string> folders{Ledger::Folder()};
  for (const List& list : service.lists) {
    for (const std::string& folder : list.store->WatchFolders()) folders.push_back(folder);
    // A store file kept as a link changes where the link ends, which may be another folder (a
    // dotfile manager's repository, updated there).
    const std::string path = list.store->Path();
    const std::string target = WriteTargetOf(path);
    if (target != path && list.store->WatchFolder() == FolderOf(path))
      folders.push_back(FolderOf(target));
  }
  return folders;
}

// What another program changed reaches the lists this process has read.
void StoresChanged() {
  Service& service = TheService();
  std::lock_guard<std::mutex> lock(service.mutex);
  for (int type = 0; type < kListTypes; ++type)
    if (service.lists[type].loaded) Sync(service, type, false);
}

}  // namespace

#if KVT_TEST_HOOKS
AuthorizationRef AuthorizationOf(LSSharedFileListRef list) {
  OpaqueLSSharedFileListRef* l = LiveList(list, "kvtplatform::AuthorizationOf");
  std::lock_guard<std::mutex> lock(TheService().mutex);
  return l->authorization;
}

long Observers() {
  Service& service = TheService();
  std::lock_guard<std::mutex> lock(service.mutex);
  return static_cast<long>(service.observers.size());
}

void AddNullToNextSnapshot(long position) {
  Service& service = TheService();
  std::lock_guard<std::mutex> lock(service.mutex);
  service.nullsInNextSnapshot.push_back(position);
}

void ResetLists() {
  Service& service = TheService();
  std::lock_guard<std::mutex> lock(service.mutex);
  for (int type = 0; type < kListTypes; ++type) {
    List& list = service.lists[type];
    // The stores are emptied as by RemoveAllItems, and the ledger forgets the list's properties.
    if (list.store->MayChange() == noErr) {
      list.store->Apply([](std::vector<StoredEntry>* entries) {
        entries->clear();
        return OSStatus{noErr};
      });
    }
    const char* name = kLedgerNames[type];
    FileLock ledgerLock(Ledger::LockName(name), Ledger::IdsPath(name));
    Ledger ledger(name);
    std::string why;
    if (ledger.Load(true, &why) && (std::filesystem::exists(Ledger::IdsPath(name)) ||
                                    std::filesystem::exists(Ledger::StatePath(name)))) {
      for (const std::string& key : ledger.Keys()) ledger.Forget(key);
      ledger.ClearProperties("");
      ledger.SetOrder({});
      ledger.Save(&why);
    }
    Forget(list);
  }
  service.nullsInNextSnapshot.clear();
}
#endif

void RestoreServiceConstants() {
  CFStringRef* const listTypes[kListTypes] = {
      &kLSSharedFileListFavoriteVolumes,        &kLSSharedFileListFavoriteItems,
      &kLSSharedFileListRecentApplicationItems, &kLSSharedFileListRecentDocumentItems,
      &kLSSharedFileListRecentServerItems,      &kLSSharedFileListSessionLoginItems,
      &kLSSharedFileListGlobalLoginItems,
  };
  for (int type = 0; type < kListTypes; ++type)
    *listTypes[type] = __CFStringMakeConstantString(kListTypeNames[type]);
  kLSSharedFileListRecentItemsMaxAmount = __CFStringMakeConstantString(kRecentItemsMaxAmount);
  kLSSharedFileListVolumesComputerVisible = __CFStringMakeConstantString(kVolumesComputerVisible);
  kLSSharedFileListVolumesIDiskVisible = __CFStringMakeConstantString(kVolumesIDiskVisible);
  kLSSharedFileListVolumesNetworkVisible = __CFStringMakeConstantString(kVolumesNetworkVisible);
  kLSSharedFileListItemBeforeFirst = BeforeFirst();
  kLSSharedFileListItemLast = Last();
  kLSSharedFileListItemHidden = __CFStringMakeConstantString(kItemHidden);
  kLSSharedFileListLoginItemHidden = __CFStringMakeConstantString(kLoginItemHidden);
}

#if KVT_TEST_HOOKS
void ResetService() {
  ResetLists();
  ResetFailures();
  RestoreServiceConstants();
}
#endif

}  // namespace kvtplatform

using kvtplatform::LiveItem;
using kvtplatform::LiveList;
using kvtplatform::ServiceCallFails;
using kvtplatform::TheService;

OpaqueLSSharedFileListRef::OpaqueLSSharedFileListRef(int type_)
    : Object(kvtplatform::ListTypeID()), type(type_) {
  kvtplatform::Track(this);
}

OpaqueLSSharedFileListItemRef::OpaqueLSSharedFileListItemRef(int listType_, UInt32 id_,
                                                             bool immortal_)
    : Object(kvtplatform::ItemTypeID(), immortal_), listType(listType_), id(id_) {
  kvtplatform::Track(this);
}

void OpaqueLSSharedFileListItemRef::Finalize() {
  if (url != nullptr) CFRelease(url);
  url = nullptr;
  if (name != nullptr) CFRelease(name);
  name = nullptr;
  if (icon != nullptr) ReleaseIconRef(icon);
  icon = nullptr;
  kvtplatform::ReleaseValues(&properties);
}

extern "C" {

// Set when the platform is loaded, by RestoreServiceConstants, before any caller can read them.
CFStringRef kLSSharedFileListFavoriteVolumes = nullptr;
CFStringRef kLSSharedFileListFavoriteItems = nullptr;
CFStringRef kLSSharedFileListRecentApplicationItems = nullptr;
CFStringRef kLSSharedFileListRecentDocumentItems = nullptr;
CFStringRef kLSSharedFileListRecentServerItems = nullptr;
CFStringRef kLSSharedFileListSessionLoginItems = nullptr;
CFStringRef kLSSharedFileListGlobalLoginItems = nullptr;
CFStringRef kLSSharedFileListRecentItemsMaxAmount = nullptr;
CFStringRef kLSSharedFileListVolumesComputerVisible = nullptr;
CFStringRef kLSSharedFileListVolumesIDiskVisible = nullptr;
CFStringRef kLSSharedFileListVolumesNetworkVisible = nullptr;
LSSharedFileListItemRef kLSSharedFileListItemBeforeFirst = nullptr;
LSSharedFileListItemRef kLSSharedFileListItemLast = nullptr;
CFStringRef kLSSharedFileListItemHidden = nullptr;
CFStringRef kLSSharedFileListLoginItemHidden = nullptr;

CFTypeID LSSharedFileListGetTypeID(void) {
  return kvtplatform::ListTypeID();
}

CFTypeID LSSharedFileListItemGetTypeID(void) {
  return kvtplatform::ItemTypeID();
}

LSSharedFileListRef LSSharedFileListCreate(CFAllocatorRef, CFStringRef inListType, CFTypeRef) {
  if (ServiceCallFails("LSSharedFileListCreate") || inListType == nullptr) return nullptr;
  int type = kvtplatform::ListTypeOf(inListType);
  return type < 0 ? nullptr : new OpaqueLSSharedFileListRef(type);
}

OSStatus LSSharedFileListSetAuthorization(LSSharedFileListRef inList,
                                          AuthorizationRef inAuthorization) {
  OpaqueLSSharedFileListRef* list = LiveList(inList, "LSSharedFileListSetAuthorization");
  OSStatus status = noErr;
  if (ServiceCallFails("LSSharedFileListSetAuthorization", &status)) return status;
  std::lock_guard<std::mutex> lock(TheService().mutex);
  list->authorization = inAuthorization;
  return noErr;
}

void LSSharedFileListAddObserver(LSSharedFileListRef inList, CFRunLoopRef inRunloop,
                                 CFStringRef inRunloopMode, LSSharedFileListChangedProcPtr callback,
                                 void* context) {
  using namespace kvtplatform;
  OpaqueLSSharedFileListRef* list = LiveList(inList, "LSSharedFileListAddObserver");
  if (inRunloop == nullptr || inRunloopMode == nullptr || callback == nullptr)
    Fatal("LSSharedFileListAddObserver", "NULL run loop, mode or callback");
  std::u16string mode = StringUnits(inRunloopMode, "LSSharedFileListAddObserver");
  if (ServiceCallFails("LSSharedFileListAddObserver")) return;
  // Changes other programs make reach observers from the first one on.
  WatchStores(WatchedFolders, StoresChanged,
              WatchLimits{Fails("inotify_init1"), Fails("inotify_add_watch")});
  Service& service = TheService();
  std::lock_guard<std::mutex> lock(service.mutex);
  // The list is read now, so that a change from elsewhere is told from what it held before.
  if (!service.lists[list->type].loaded) Sync(service, list->type, false);
  // The same five values make the same observer; adding it again changes nothing.
  for (const auto& o : service.observers)
    if (o->list == inList && o->loop == inRunloop && o->mode == mode && o->callback == callback &&
        o->context == context)
      return;
  auto observer =
      std::make_shared<Observer>(list->type, inList, inRunloop, mode, callback, context);
  service.observers.push_back(observer);
  AddRunLoopSource(inRunloop, inRunloopMode, observer);
}

void LSSharedFileListRemoveObserver(LSSharedFileListRef inList, CFRunLoopRef inRunloop,
                                    CFStringRef inRunloopMode,
                                    LSSharedFileListChangedProcPtr callback, void* context) {
  using namespace kvtplatform;
  LiveList(inList, "LSSharedFileListRemoveObserver");
  if (inRunloopMode == nullptr) return;
  std::u16string mode = StringUnits(inRunloopMode, "LSSharedFileListRemoveObserver");
  if (ServiceCallFails("LSSharedFileListRemoveObserver")) return;
  std::shared_ptr<Observer> removed;  // its list is given back once the service is unlocked
  Service& service = TheService();
  std::lock_guard<std::mutex> lock(service.mutex);
  auto found = std::find_if(service.observers.begin(), service.observers.end(), [&](auto& o) {
    return o->list == inList && o->loop == inRunloop && o->mode == mode &&
           o->callback == callback && o->context == context;
  });
  if (found == service.observers.end()) return;
  removed = *found;
  service.observers.erase(found);
  // Taken off its run loop at once, so a call already pending for it never comes.
  RemoveRunLoopSource(removed.get());
}

UInt32 LSSharedFileListGetSeedValue(LSSharedFileListRef inList) {
  OpaqueLSSharedFileListRef* list = LiveList(inList, "LSSharedFileListGetSeedValue");
  if (ServiceCallFails("LSSharedFileListGetSeedValue")) return 0;
  std::lock_guard<std::mutex> lock(TheService().mutex);
  return kvtplatform::Current(TheService(), list->type).seed;
}

CFTypeRef LSSharedFileListCopyProperty(LSSharedFileListRef inList, CFStringRef inPropertyName) {
  OpaqueLSSharedFileListRef* list = LiveList(inList, "LSSharedFileListCopyProperty");
  if (ServiceCallFails("LSSharedFileListCopyProperty")) return nullptr;
  if (inPropertyName == nullptr) return nullptr;
  std::u16string key = kvtplatform::StringUnits(inPropertyName, "LSSharedFileListCopyProperty");
  std::lock_guard<std::mutex> lock(TheService().mutex);
  const kvtplatform::List& current = kvtplatform::Current(TheService(), list->type);
  auto found = current.properties.find(key);
  return found == current.properties.end() ? nullptr : CFRetain(found->second);
}

namespace kvtplatform {
namespace {

// The ledger's text of a property write: paramErr for a missing key or value, a value of the
// wrong type for its key, or one of a type the ledger cannot keep.
OSStatus PropertyText(CFStringRef key, CFTypeRef value, const char* call, std::string* name,
                      std::string* text) {
  if (key == nullptr || value == nullptr) return paramErr;
  std::u16string units = StringUnits(key, call);
  CFTypeID expected = ValueTypeOf(units);
  if (expected != 0 && CFGetTypeID(value) != expected) return paramErr;
  *text = ValueText(value);
  if (text->empty()) return paramErr;
  *name = Utf8FromUnits(units);
  return noErr;
}

}  // namespace
}  // namespace kvtplatform

OSStatus LSSharedFileListSetProperty(LSSharedFileListRef inList, CFStringRef inPropertyName,
                                     CFTypeRef inPropertyData) {
  using namespace kvtplatform;
  OpaqueLSSharedFileListRef* list = LiveList(inList, "LSSharedFileListSetProperty");
  OSStatus status = noErr;
  if (ServiceCallFails("LSSharedFileListSetProperty", &status)) return status;
  std::string name, text;
  status =
      PropertyText(inPropertyName, inPropertyData, "LSSharedFileListSetProperty", &name, &text);
  if (status != noErr) return status;
  Service& service = TheService();
  std::lock_guard<std::mutex> lock(service.mutex);
  {
    // A list's properties are the ledger's alone; the store is not touched.
    const char* listName = kLedgerNames[list->type];
    FileLock ledgerLock(Ledger::LockName(listName), Ledger::IdsPath(listName));
    if (ledgerLock.TimedOut()) return kStoreFailed;
    Ledger ledger(listName);
    std::string why;
    if (!ledger.Load(true, &why) || (ledger.SetProperty("", name, text), !ledger.Save(&why))) {
      LogOnce(why);
      return kStoreFailed;
    }
  }
  Sync(service, list->type, true);
  return noErr;
}

CFArrayRef LSSharedFileListCopySnapshot(LSSharedFileListRef inList, UInt32* outSnapshotSeed) {
  OpaqueLSSharedFileListRef* list = LiveList(inList, "LSSharedFileListCopySnapshot");
  if (ServiceCallFails("LSSharedFileListCopySnapshot")) return nullptr;
  kvtplatform::Service& service = TheService();
  std::lock_guard<std::mutex> lock(service.mutex);
  const kvtplatform::List& current = kvtplatform::Current(service, list->type);
  std::vector<CFTypeRef> values(current.entries.begin(), current.entries.end());
#if KVT_TEST_HOOKS
  for (CFIndex position : service.nullsInNextSnapshot) {
    auto at = std::min(static_cast<size_t>(std::max<CFIndex>(position, 0)), values.size());
    values.insert(values.begin() + static_cast<std::ptrdiff_t>(at), nullptr);
  }
  service.nullsInNextSnapshot.clear();
#endif
  if (outSnapshotSeed != nullptr) *outSnapshotSeed = current.seed;
  return kvtplatform::MakeArray(std::move(values));
}

LSSharedFileListItemRef LSSharedFileListInsertItemURL(LSSharedFileListRef inList,
                                                      LSSharedFileListItemRef insertAfterThisItem,
                                                      CFStringRef inDisplayName, IconRef inIcon,
                                                      CFURLRef inURL,
                                                      CFDictionaryRef inPropertiesToSet,
                                                      CFArrayRef inPropertiesToClear) {
  using namespace kvtplatform;
  OpaqueLSSharedFileListRef* list =
      CheckInsertion(inList, insertAfterThisItem, inDisplayName, inPropertiesToSet,
                     inPropertiesToClear, "LSSharedFileListInsertItemURL");
  if (ServiceCallFails("LSSharedFileListInsertItemURL") || inURL == nullptr) return nullptr;
  CFURLRef url = AbsoluteURL(inURL);
  std::string path;
  FSRef file;
  bool isFile = FilePathOfURL(url, &path) && RefForPath(path, &file, nullptr);
  return Insert(list, insertAfterThisItem, inDisplayName, inIcon, url, isFile ? &file : nullptr);
}

LSSharedFileListItemRef LSSharedFileListInsertItemFSRef(LSSharedFileListRef inList,
                                                        LSSharedFileListItemRef insertAfterThisItem,
                                                        CFStringRef inDisplayName, IconRef inIcon,
                                                        const FSRef* inFSRef,
                                                        CFDictionaryRef inPropertiesToSet,
                                                        CFArrayRef inPropertiesToClear) {
  using namespace kvtplatform;
  OpaqueLSSharedFileListRef* list =
      CheckInsertion(inList, insertAfterThisItem, inDisplayName, inPropertiesToSet,
                     inPropertiesToClear, "LSSharedFileListInsertItemFSRef");
  if (ServiceCallFails("LSSharedFileListInsertItemFSRef") || inFSRef == nullptr) return nullptr;
  std::string path;
  bool isDirectory = false;
  if (PathOfRef(inFSRef, &path, &isDirectory) != noErr) return nullptr;
  return Insert(list, insertAfterThisItem, inDisplayName, inIcon, MakeFileURL(path, isDirectory),
                inFSRef);
}

OSStatus LSSharedFileListItemMove(LSSharedFileListRef inList, LSSharedFileListItemRef inItem,
                                  LSSharedFileListItemRef inMoveAfterItem) {
  using namespace kvtplatform;
  OpaqueLSSharedFileListRef* list = LiveList(inList, "LSSharedFileListItemMove");
  if (inItem != nullptr) LiveItem(inItem, "LSSharedFileListItemMove");
  if (inMoveAfterItem != nullptr) LiveItem(inMoveAfterItem, "LSSharedFileListItemMove");
  OSStatus status = noErr;
  if (ServiceCallFails("LSSharedFileListItemMove", &status)) return status;
  if (inItem == nullptr || inMoveAfterItem == nullptr || IsSentinel(inItem)) return paramErr;
  Service& service = TheService();
  std::lock_guard<std::mutex> lock(service.mutex);
  List& current = Current(service, list->type);
  if (std::find(current.entries.begin(), current.entries.end(), inItem) == current.entries.end() ||
      PositionAfter(current, inMoveAfterItem) < 0)
    return fnfErr;
  if (Refusal(current) != noErr) return Refusal(current);
  return Change(service, list->type, [&](auto* entries, Ledger*) {
    long from = IndexOf(*entries, inItem->stored.key);
    if (from < 0) return OSStatus{fnfErr};
    if (inMoveAfterItem == inItem) return OSStatus{noErr};
    StoredEntry moved = (*entries)[static_cast<size_t>(from)];
    entries->erase(entries->begin() + from);
    long to = PositionAfter(*entries, inMoveAfterItem);
    if (to < 0) return OSStatus{fnfErr};
    entries->insert(entries->begin() + to, moved);
    return OSStatus{noErr};
  });
}

OSStatus LSSharedFileListItemRemove(LSSharedFileListRef inList, LSSharedFileListItemRef inItem) {
  using namespace kvtplatform;
  OpaqueLSSharedFileListRef* list = LiveList(inList, "LSSharedFileListItemRemove");
  if (inItem != nullptr) LiveItem(inItem, "LSSharedFileListItemRemove");
  OSStatus status = noErr;
  if (ServiceCallFails("LSSharedFileListItemRemove", &status)) return status;
  if (inItem == nullptr || IsSentinel(inItem)) return paramErr;
  Service& service = TheService();
  std::lock_guard<std::mutex> lock(service.mutex);
  List& current = Current(service, list->type);
  if (std::find(current.entries.begin(), current.entries.end(), inItem) == current.entries.end())
    return fnfErr;
  if (Refusal(current) != noErr) return Refusal(current);
  return Change(service, list->type, [&](auto* entries, Ledger*) {
    long at = IndexOf(*entries, inItem->stored.key);
    if (at < 0) return OSStatus{fnfErr};
    entries->erase(entries->begin() + at);
    return OSStatus{noErr};
  });
}

OSStatus LSSharedFileListRemoveAllItems(LSSharedFileListRef inList) {
  using namespace kvtplatform;
  OpaqueLSSharedFileListRef* list = LiveList(inList, "LSSharedFileListRemoveAllItems");
  OSStatus status = noErr;
  if (ServiceCallFails("LSSharedFileListRemoveAllItems", &status)) return status;
  Service& service = TheService();
  std::lock_guard<std::mutex> lock(service.mutex);
  List& current = Current(service, list->type);
  if (Refusal(current) != noErr) return Refusal(current);
  return Change(service, list->type, [&](auto* entries, Ledger*) {
    entries->clear();
    return OSStatus{noErr};
  });
}

UInt32 LSSharedFileListItemGetID(LSSharedFileListItemRef inItem) {
  OpaqueLSSharedFileListItemRef* item = LiveItem(inItem, "LSSharedFileListItemGetID");
  if (ServiceCallFails("LSSharedFileListItemGetID")) return 0;
  return item->id;  // kept after removal: it still says which entry the item was
}

IconRef LSSharedFileListItemCopyIconRef(LSSharedFileListItemRef inItem) {
  OpaqueLSSharedFileListItemRef* item = LiveItem(inItem, "LSSharedFileListItemCopyIconRef");
  if (ServiceCallFails("LSSharedFileListItemCopyIconRef")) return nullptr;
  std::lock_guard<std::mutex> lock(TheService().mutex);
  if (kvtplatform::EntryStatus(item) != noErr) return nullptr;
  AcquireIconRef(item->icon);
  return item->icon;
}

CFStringRef LSSharedFileListItemCopyDisplayName(LSSharedFileListItemRef inItem) {
  OpaqueLSSharedFileListItemRef* item = LiveItem(inItem, "LSSharedFileListItemCopyDisplayName");
  if (ServiceCallFails("LSSharedFileListItemCopyDisplayName")) return nullptr;
  std::lock_guard<std::mutex> lock(TheService().mutex);
  if (kvtplatform::EntryStatus(item) != noErr) return nullptr;
  return static_cast<CFStringRef>(CFRetain(item->name));
}

OSStatus LSSharedFileListItemResolve(LSSharedFileListItemRef inItem, UInt32, CFURLRef* outURL,
                                     FSRef* outRef) {
  using namespace kvtplatform;
  OpaqueLSSharedFileListItemRef* item = LiveItem(inItem, "LSSharedFileListItemResolve");
  if (outURL != nullptr) *outURL = nullptr;
  OSStatus status = noErr;
  if (ServiceCallFails("LSSharedFileListItemResolve", &status)) return status;
  // The flags only keep the real service from asking the user or mounting volumes, which the
  // stand-in never does.
  std::lock_guard<std::mutex> lock(TheService().mutex);
  status = EntryStatus(item);
  if (status != noErr) return status;
  if (outRef != nullptr) {
    // A file entry gives its reference while the file exists; a URL that names no file gives none.
    std::string path;
    FSRef found;
    bool exists = item->hasFile
                      ? PathOfRef(&item->file, &path) == noErr
                      : FilePathOfURL(item->url, &path) && RefForPath(path, &found, nullptr);
    if (!exists) return fnfErr;
    *outRef = item->hasFile ? item->file : found;
  }
  if (outURL != nullptr) *outURL = static_cast<CFURLRef>(CFRetain(item->url));
  return noErr;
}

CFTypeRef LSSharedFileListItemCopyProperty(LSSharedFileListItemRef inItem,
                                           CFStringRef inPropertyName) {
  OpaqueLSSharedFileListItemRef* item = LiveItem(inItem, "LSSharedFileListItemCopyProperty");
  if (ServiceCallFails("LSSharedFileListItemCopyProperty")) return nullptr;
  std::lock_guard<std::mutex> lock(TheService().mutex);
  if (kvtplatform::EntryStatus(item) != noErr || inPropertyName == nullptr) return nullptr;
  auto found = item->properties.find(
      kvtplatform::StringUnits(inPropertyName, "LSSharedFileListItemCopyProperty"));
  return found == item->properties.end() ? nullptr : CFRetain(found->second);
}

OSStatus LSSharedFileListItemSetProperty(LSSharedFileListItemRef inItem, CFStringRef inPropertyName,
                                         CFTypeRef inPropertyData) {
  using namespace kvtplatform;
  OpaqueLSSharedFileListItemRef* item = LiveItem(inItem, "LSSharedFileListItemSetProperty");
  OSStatus status = noErr;
  if (ServiceCallFails("LSSharedFileListItemSetProperty", &status)) return status;
  Service& service = TheService();
  std::lock_guard<std::mutex> lock(service.mutex);
  status = EntryStatus(item);
  if (status != noErr) return status;
  std::string name, text;
  status =
      PropertyText(inPropertyName, inPropertyData, "LSSharedFileListItemSetProperty", &name, &text);
  if (status != noErr) return status;
  List& current = service.lists[item->listType];
  if (Refusal(current) != noErr) return Refusal(current);
  const bool native = current.store->KeepsFlag(name);
  const std::string key = item->stored.key;
  // A property the store's format carries goes there; any other, to the ledger. Either way the
  // entry must still be in its store.
  return Change(service, item->listType, [&](auto* entries, Ledger* ledger) {
    long at = IndexOf(*entries, key);
    if (at < 0) return OSStatus{fnfErr};
    if (native)
      (*entries)[static_cast<size_t>(at)].flags[name] = text == "b:true";
    else
      ledger->SetProperty(key, name, text);
    return OSStatus{noErr};
  });
}

}  // extern "C"

namespace {
[[maybe_unused]] const bool kConstantsSet = (kvtplatform::RestoreServiceConstants(), true);
}  // namespace
