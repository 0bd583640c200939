// What the files of the shared file list service share: the list and item objects, the process's
// view of each list, and the service's phases, each in the file that names it:
//   ListState.cpp       the view of each list and how it is read from its store and the ledger
//   ListChanges.cpp     changes: insertion, moves, removals, properties written
//   ListObservers.cpp   observers and the signal a change sends them
//   PropertyValues.cpp  property values as the ledger keeps them
//   LSSharedFileList.cpp  the C interface
// Everything here that names the service's state is used with the service's mutex held.
#ifndef KVT_PLATFORM_LISTS_SERVICE_INTERNAL_H
#define KVT_PLATFORM_LISTS_SERVICE_INTERNAL_H

#include <CoreServices/LSSharedFileList.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "cf/CFRunLoopInternal.h"
#include "cf/Object.h"
#include "stores/Ledger.h"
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
  kvtplatform::StoredEntry stored;                      // the entry as its store last had it
  std::map<std::string, std::string> ledgerProperties;  // as the ledger last had them
  // Made when first asked for (see URLOf, NameOfItem), and made again after the entry changed.
  CFURLRef url = nullptr;
  CFStringRef name = nullptr;
  std::unique_ptr<FSRef> file;  // the file an insertion named, while the URL is the same
  IconRef icon = nullptr;
};

namespace kvtplatform {

constexpr int kListTypes = 7;

extern const char* const kListTypeNames[kListTypes];
extern const char* const kLedgerNames[kListTypes];  // the lists' names in the ledger

extern const char kRecentItemsMaxAmount[];
extern const char kVolumesComputerVisible[];
extern const char kVolumesIDiskVisible[];
extern const char kVolumesNetworkVisible[];
extern const char kItemHidden[];
extern const char kLoginItemHidden[];

CFTypeID ListTypeID();
CFTypeID ItemTypeID();

// The sentinels are the service's own: tests may set the exported variables to null, and callers
// compare by identity, so the service never reads those variables back.
LSSharedFileListItemRef BeforeFirst();
LSSharedFileListItemRef Last();
inline bool IsSentinel(LSSharedFileListItemRef item) {
  return item == BeforeFirst() || item == Last();
}

// The value of one of the item's properties, with a reference for the caller: a flag its store's
// format carries, else what the ledger keeps; null for none (or one the ledger cannot read).
CFTypeRef CopyPropertyOf(const OpaqueLSSharedFileListItemRef* item, std::u16string_view key);

// The item's URL and the name it shows, made from its entry the first time they are asked for.
CFURLRef URLOf(OpaqueLSSharedFileListItemRef* item);
CFStringRef NameOfItem(OpaqueLSSharedFileListItemRef* item);

OpaqueLSSharedFileListRef* LiveList(LSSharedFileListRef list, const char* call);
OpaqueLSSharedFileListItemRef* LiveItem(LSSharedFileListItemRef item, const char* call);

// ---- Property values (PropertyValues.cpp)

using Properties = std::map<std::u16string, CFTypeRef>;  // each value holds one reference

// The value of a ledger text, one reference for the caller; null for a text it does not read.
CFTypeRef ValueOf(const std::string& text);
// The values of the ledger's texts, those it cannot read left out.
Properties ValuesOf(const std::map<std::string, std::string>& texts);
void ReleaseValues(Properties* properties);
// The ledger's text of a property write: paramErr for a missing key or value, a value of the
// wrong type for its key, or one of a type the ledger cannot keep.
OSStatus PropertyText(CFStringRef key, CFTypeRef value, const char* call, std::string* name,
                      std::string* text);

// ---- Observers (ListObservers.cpp)

class Observer : public RunLoopSource {
 public:
  Observer(int type_, LSSharedFileListRef list_, CFRunLoopRef loop_, std::u16string mode_,
           LSSharedFileListChangedProcPtr callback_, void* context_);
  // The observer keeps its list alive until it is removed, so a list given back with observers
  // still on it stays live and shows in the live count.
  ~Observer() override;
  void Perform() override { callback(list, context); }

  const int type;
  const LSSharedFileListRef list;
  const CFRunLoopRef loop;
  const std::u16string mode;
  const LSSharedFileListChangedProcPtr callback;
  void* const context;
};

// Adds an observer of the list type, once for the same five values; the first starts the watch's
// thread, so that changes other programs make reach it.
void AddObserver(int type, LSSharedFileListRef list, CFRunLoopRef loop, CFStringRef modeName,
                 std::u16string mode, LSSharedFileListChangedProcPtr callback, void* context);
// Removes it, and takes it off its run loop at once: a call already pending for it never comes.
void RemoveObserver(LSSharedFileListRef list, CFRunLoopRef loop, const std::u16string& mode,
                    LSSharedFileListChangedProcPtr callback, void* context);

// ---- The lists (ListState.cpp)

struct List {
  std::unique_ptr<Store> store;
  bool loaded = false;  // read at least once since the process (or the last reset) began
  bool broken = false;  // the store exists and cannot be read
  std::vector<LSSharedFileListItemRef> entries;  // in order; each holds one reference
  Properties properties;
  std::map<std::string, std::string> propertyTexts;  // the same as the ledger keeps them
  UInt32 seed = 1;
  // Identifiers of entries the ledger has none on record for (it cannot be read or written), by
  // their keys, and those given so.
  std::unordered_map<std::string, UInt32> standInIds;
  std::unordered_set<UInt32> standInsGiven;
  // The keys of entries whose files were looked at for the ledger's record of them.
  // (Kept by their hashes, a few bytes an entry: a key whose hash another's shares counts as
  // looked at, and its file is looked at by the next process.)
  std::unordered_set<std::size_t> looked;
  // The files the list is read from, as the watch knows them (the store's, the ledger's), and
  // the watch's mark before the list was last read in full from them; 0 while the watch does not
  // vouch for what was read (a store kept as a link, one that could not be read).
  std::vector<int> storeFiles;
  std::vector<int> ledgerFiles;
  std::uint64_t readAt = 0;
  // The store's and the ledger's signatures when the list was last read from both; empty when
  // either cannot tell, could not be read, or the ledger was not written as read, so that the
  // next call reads the list again in full. Used where the watch cannot vouch.
  std::string storeSignature;
  std::string ledgerSignature;
  // The ledger's bytes when the list was last read in full from a ledger that could be read.
  std::optional<std::string> ledgerBytes;
  // The ledger as this process last read or saved it with its lock held, and what its two files
  // were right after: taken for the next read or change while they are still so, in place of a
  // read.
  std::unique_ptr<Ledger> keptLedger;
  FileState keptLedgerFiles[2];
  bool keptLedgerKnown = false;  // false: its files could not be looked at, it is read again
};

struct Service {
  Service();

  std::mutex mutex;
  List lists[kListTypes];
  std::vector<std::shared_ptr<Observer>> observers;
#if KVT_TEST_HOOKS
  std::vector<CFIndex> nullsInNextSnapshot;
#endif
};

Service& TheService();

// The service held for one call, whose waits for the stores' and the ledger's locks are bounded
// together (see LockWaitBound), so that the call returns within the bound.
class CallLock {
 public:
  explicit CallLock(std::mutex& mutex) : held_(mutex) {}

 private:
  std::lock_guard<std::mutex> held_;
  LockWaitBound bound_;
};

// Opens the stores' watch, once per process, before the first list is read.
void OpenWatch();

// Reads the list again from its store and the ledger where anything may have changed since it
// was last read: the items of entries still there are kept (and updated), new entries get items,
// items of entries gone leave the list. A change found, or `changedHere`, grows the seed and
// signals the observers. `placing`: the order a change that added entries left, for a store that
// keeps none, kept in the ledger by the same read once the store has given them their keys.
void Sync(Service& service, int type, bool changedHere,
          const std::vector<StoredEntry>* placing = nullptr);
// Makes the list what a change this process made wrote: the store's entries and the ledger as
// saved, with no read of either. `mark`: the watch's mark after the change, 0 when the change's
// files may have been written by another program since.
void Adopt(Service& service, int type, std::vector<StoredEntry>&& entries, const Ledger& ledger,
           std::uint64_t mark);
// The same for a change named by what it does (see EntryEdit): only the items it names are
// touched, the entry it put in made from what the store says it wrote.
void AdoptEdit(Service& service, int type, const EntryEdit& edit, const Ledger& ledger,
               std::uint64_t mark);
// Brings the list up to date before a call reads it.
List& Current(Service& service, int type);
// Whether the watch vouches that no file of the list changed since the list was last read or
// written here.
bool WatchStillVouches(const List& list);
// Whether the ledger's two files are still these (the identifier file's, the state file's).
bool LedgerFilesAre(const char* name, const FileState (&files)[2]);
// The list's ledger, with its lock held: the one kept (see List::keptLedger) while its files are
// as it left them, else read. False with the reason when it cannot be read.
bool TakeLedger(List& list, const char* name, std::unique_ptr<Ledger>* ledger, std::string* why);
// Keeps the ledger, saved, with what its files are now (its lock still held), for the list's next
// read or change.
void KeepLedger(List& list, const char* name, std::unique_ptr<Ledger> ledger);
// Marks the entry's file as looked at for the ledger's record of it (see List::looked); false when
// it was already.
inline bool MarkLooked(std::unordered_set<std::size_t>* looked, const std::string& key) {
  return looked->insert(std::hash<std::string>{}(key)).second;
}
// What identifies the file a file entry's key names on its disk, for the ledger's record of it
// (see Ledger::FileOf); empty for an entry that is no file's, or whose file is not there.
std::string FileRecordOf(const StoredEntry& entry);
// What another program changed reaches the lists this process has read (the watch's thread).
void StoresChanged();
// Puts the entries of a store that keeps no order in the order the ledger keeps for it; entries
// it does not know follow in the store's order.
void Order(std::vector<StoredEntry>* entries, const std::vector<std::string>& order);
// The order of `keys`, with the keys of `was` that it does not hold and `dropped` does not name
// (entries a store holds and does not list, or has not yet taken away) kept where they were:
// each right after the key it followed there.
std::vector<std::string> KeptOrder(const std::vector<std::string>& was,
                                   const std::vector<std::string>& keys,
                                   const std::unordered_set<std::string_view>& dropped);
// The keys of the order a change left, once the store has given the entries it added theirs
// (`now`): an added entry takes the key of the entry of `now` with its URL that the order does
// not hold already.
std::vector<std::string> KeysInOrder(const std::vector<StoredEntry>& order,
                                     const std::vector<StoredEntry>& now);
// Takes an item out of its list, giving back the list's reference.
void Drop(LSSharedFileListItemRef item);

// Grows the list's seed and signals its observers.
void Signal(Service& service, int type);

// ---- Changes (ListChanges.cpp)

// The status of a change to a list whose store cannot be read.
inline OSStatus Refusal(const List& list) {
  return list.broken ? kStoreFailed : OSStatus{noErr};
}

// The entry's status for calls that need an entry still in its list: noErr, paramErr for a
// sentinel, fnfErr for an item no longer in its list.
OSStatus EntryStatus(LSSharedFileListItemRef item);

// Where an entry goes when put after `after`: an index into the entries, or -1 when `after` is no
// position in this list (null, an item of another list, or one no longer in it).
long PositionAfter(const List& list, LSSharedFileListItemRef after);
long IndexOf(const std::vector<StoredEntry>& entries, const std::string& key);

using EntriesChange = std::function<OSStatus(std::vector<StoredEntry>*, Ledger*)>;
// Changes the list's store: `change` edits the store's entries (in the list's order) and the
// ledger, both read afresh under their locks. The list is read again afterwards and counts as
// changed when the change succeeded. `renamed`, when given, gets the keys the store renamed, from
// the old to the new (a Windows link renamed for a new name).
// `edit`, when given, is the same change named by what it does to the list's entries as the list
// has them: while the watch vouches that they are the store's, it is made so, touching only the
// entries it names, and the list takes on the edit alone; otherwise `change` is made.
OSStatus Change(Service& service, int type, const EntriesChange& change,
                std::vector<std::pair<std::string, std::string>>* renamed = nullptr,
                EntryEdit* edit = nullptr);
// The same for a change named alone: on whatever entries the store holds, it is the edit made on
// them (an entry it names that is gone answers fnfErr).
OSStatus Change(Service& service, int type, EntryEdit* edit);

// The list of an insertion, once its arguments are what they must be: live objects where given,
// and no properties to set or clear, which the stand-in does not serve.
OpaqueLSSharedFileListRef* CheckInsertion(LSSharedFileListRef list, LSSharedFileListItemRef after,
                                          CFStringRef name, CFDictionaryRef toSet,
                                          CFArrayRef toClear, const char* call);
// Inserts an entry for `url` (an absolute URL, whose reference passes to this function) and, when
// given, the file it names; or moves and updates the entry that already holds that file or URL.
// Answers the entry with one reference for the caller, or null.
LSSharedFileListItemRef Insert(OpaqueLSSharedFileListRef* list, LSSharedFileListItemRef after,
                               CFStringRef name, IconRef icon, CFURLRef url, const FSRef* file);

// Sets the exported constants: the list types, the keys, the sentinels.
void SetServiceConstants();

#if KVT_TEST_HOOKS
// After a change: what a fresh reader reads of the list's files (a store and a ledger of its own)
// is what the list holds, entry for entry, identifiers and properties included; stops the process
// saying what differs. Not looked at where another program may have written the files since.
void CheckAgainstFreshRead(Service& service, int type);
// Empties a list's view, giving back its items.
void Forget(List& list);
#endif

}  // namespace kvtplatform

#endif
