// The shared file lists, kept in memory for the process. Every list reference opened on one list
// type sees the same entries, seed and properties. An entry holds a URL, and a file reference when
// the URL names a file that exists (or it was inserted by reference); its display name; its icon;
// an identifier that is never 0 and never reused; and its properties. Every successful insert,
// move, removal, emptying and property write is a change: the list type's seed grows by one and
// each of its observers is signalled on its run loop.
#include <CoreServices/LSSharedFileList.h>
#include <KVTPlatformTesting.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CFArrayInternal.h"
#include "CFRunLoopInternal.h"
#include "CFStringInternal.h"
#include "CFURLInternal.h"
#include "Failures.h"
#include "FilesInternal.h"
#include "IconsInternal.h"
#include "Object.h"

struct OpaqueLSSharedFileListRef : kvtplatform::Object {
  explicit OpaqueLSSharedFileListRef(int type_);

  const int type;                            // index into the service's stores
  AuthorizationRef authorization = nullptr;  // kept, never looked into
};

struct OpaqueLSSharedFileListItemRef : kvtplatform::Object {
  OpaqueLSSharedFileListItemRef(int listType_, UInt32 id_, bool immortal_ = false);
  void Finalize() override;

  const int listType;  // -1 for the two sentinels
  const UInt32 id;     // 0 for the sentinels

  // Guarded by the service's mutex.
  bool inList = false;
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

// The type a property's value must have, or 0 for a property that takes any value.
CFTypeID ValueTypeOf(const std::u16string& key) {
  for (const char* name : {kVolumesComputerVisible, kVolumesIDiskVisible, kVolumesNetworkVisible,
                           kItemHidden, kLoginItemHidden})
    if (key == UnitsFromUtf8(name)) return CFBooleanGetTypeID();
  if (key == UnitsFromUtf8(kRecentItemsMaxAmount)) return CFNumberGetTypeID();
  return 0;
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

struct Store {
  std::vector<LSSharedFileListItemRef> entries;  // in order; each holds one reference
  UInt32 seed = 1;
  std::map<std::u16string, CFTypeRef> properties;  // each value holds one reference
};

struct Service {
  std::mutex mutex;
  Store stores[kListTypes];
  UInt32 nextID = 1;
  std::vector<std::shared_ptr<Observer>> observers;
  std::vector<CFIndex> nullsInNextSnapshot;
};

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

bool IsEntryOf(const Store& store, LSSharedFileListItemRef item) {
  return std::find(store.entries.begin(), store.entries.end(), item) != store.entries.end();
}

// Where an entry goes when put after `after`: an index into the entries, or -1 when `after` is no
// position in this list (null, an item of another list, or one no longer in it).
long PositionAfter(const Store& store, LSSharedFileListItemRef after) {
  if (after == BeforeFirst()) return 0;
  if (after == Last()) return static_cast<long>(store.entries.size());
  auto found = std::find(store.entries.begin(), store.entries.end(), after);
  if (found == store.entries.end()) return -1;
  return static_cast<long>(found - store.entries.begin()) + 1;
}

// With the service locked.
void Changed(Service& service, int type) {
  ++service.stores[type].seed;
  for (const auto& observer : service.observers)
    if (observer->type == type) SignalRunLoopSource(observer.get());
}

void Remove(Store& store, size_t index) {
  LSSharedFileListItemRef item = store.entries[index];
  store.entries.erase(store.entries.begin() + static_cast<std::ptrdiff_t>(index));
  item->inList = false;
  CFRelease(item);
}

void ReleaseValues(std::map<std::u16string, CFTypeRef>* properties) {
  std::map<std::u16string, CFTypeRef> held;
  held.swap(*properties);
  for (const auto& property : held) CFRelease(property.second);
}

// Stores a property value; noErr, or paramErr for a missing key or value or a value of the wrong
// type for its key.
OSStatus StoreValue(std::map<std::u16string, CFTypeRef>* properties, CFStringRef key,
                    CFTypeRef value, const char* call) {
  if (key == nullptr || value == nullptr) return paramErr;
  std::u16string units = StringUnits(key, call);
  CFTypeID expected = ValueTypeOf(units);
  if (expected != 0 && CFGetTypeID(value) != expected) return paramErr;
  CFRetain(value);
  CFTypeRef& slot = (*properties)[units];
  if (slot != nullptr) CFRelease(slot);
  slot = value;
  return noErr;
}

CFTypeRef CopyValue(const std::map<std::u16string, CFTypeRef>& properties, CFStringRef key,
                    const char* call) {
  if (key == nullptr) return nullptr;
  auto found = properties.find(StringUnits(key, call));
  return found == properties.end() ? nullptr : CFRetain(found->second);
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

// Inserts an entry for `url` (an absolute URL, whose reference passes to this function) and, when
// given, the file it names; or moves and updates the entry that already holds that file or URL.
// Answers the entry with one reference for the caller, or null.
LSSharedFileListItemRef Insert(OpaqueLSSharedFileListRef* list, LSSharedFileListItemRef after,
                               CFStringRef name, IconRef icon, CFURLRef url, const FSRef* file) {
  Service& service = TheService();
  std::lock_guard<std::mutex> lock(service.mutex);
  Store& store = service.stores[list->type];
  if (PositionAfter(store, after) < 0) {
    CFRelease(url);
    return nullptr;
  }
  auto same = std::find_if(store.entries.begin(), store.entries.end(), [&](auto entry) {
    if (file != nullptr && entry->hasFile) return SameObject(entry->file, *file);
    return CFEqual(entry->url, url) != 0;
  });
  LSSharedFileListItemRef item = nullptr;
  if (same != store.entries.end()) {
    // Inserting what the list holds moves that entry and takes the new name and icon.
    item = *same;
    CFRelease(url);
    if (after != item) {
      store.entries.erase(same);
      store.entries.insert(store.entries.begin() + PositionAfter(store, after), item);
    }
    if (name != nullptr) {
      CFRetain(name);
      CFRelease(item->name);
      item->name = name;
    }
    if (icon != nullptr) {
      AcquireIconRef(icon);
      ReleaseIconRef(item->icon);
      item->icon = icon;
    }
  } else {
    if (service.nextID == 0) Fatal("LSSharedFileListInsertItemURL", "identifiers exhausted");
    item = new OpaqueLSSharedFileListItemRef(list->type, service.nextID++);
    item->url = url;
    if (file != nullptr) {
      item->hasFile = true;
      item->file = *file;
    }
    std::string path;
    if (name != nullptr) {
      item->name = static_cast<CFStringRef>(CFRetain(name));
    } else if (file != nullptr && PathOfRef(file, &path) == noErr) {
      item->name = MakeString(UnitsFromUtf8(path.substr(path.rfind('/') + 1)));
    } else {
      item->name = MakeString(UnitsFromUtf8(DisplayNameOfURL(url)));
    }
    if (icon != nullptr) {
      AcquireIconRef(icon);
      item->icon = icon;
    } else {
      item->icon = MakeIcon();  // one of its own for every entry
    }
    item->inList = true;
    store.entries.insert(store.entries.begin() + PositionAfter(store, after), item);
  }
  Changed(service, list->type);
  return static_cast<LSSharedFileListItemRef>(const_cast<void*>(CFRetain(item)));
}

// The entry's status for calls that need an entry still in its list: noErr, paramErr for a
// sentinel, fnfErr for an item no longer in its list. With the service locked.
OSStatus EntryStatus(LSSharedFileListItemRef item) {
  if (IsSentinel(item)) return paramErr;
  return item->inList ? OSStatus{noErr} : OSStatus{fnfErr};
}

}  // namespace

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
  for (Store& store : service.stores) {
    while (!store.entries.empty()) Remove(store, store.entries.size() - 1);
    ReleaseValues(&store.properties);
  }
  service.nullsInNextSnapshot.clear();
}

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

void ResetService() {
  ResetLists();
  ResetFailures();
  RestoreServiceConstants();
}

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
  Service& service = TheService();
  std::lock_guard<std::mutex> lock(service.mutex);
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
  return TheService().stores[list->type].seed;
}

CFTypeRef LSSharedFileListCopyProperty(LSSharedFileListRef inList, CFStringRef inPropertyName) {
  OpaqueLSSharedFileListRef* list = LiveList(inList, "LSSharedFileListCopyProperty");
  if (ServiceCallFails("LSSharedFileListCopyProperty")) return nullptr;
  std::lock_guard<std::mutex> lock(TheService().mutex);
  return kvtplatform::CopyValue(TheService().stores[list->type].properties, inPropertyName,
                                "LSSharedFileListCopyProperty");
}

OSStatus LSSharedFileListSetProperty(LSSharedFileListRef inList, CFStringRef inPropertyName,
                                     CFTypeRef inPropertyData) {
  OpaqueLSSharedFileListRef* list = LiveList(inList, "LSSharedFileListSetProperty");
  OSStatus status = noErr;
  if (ServiceCallFails("LSSharedFileListSetProperty", &status)) return status;
  kvtplatform::Service& service = TheService();
  std::lock_guard<std::mutex> lock(service.mutex);
  status = kvtplatform::StoreValue(&service.stores[list->type].properties, inPropertyName,
                                   inPropertyData, "LSSharedFileListSetProperty");
  if (status == noErr) kvtplatform::Changed(service, list->type);
  return status;
}

CFArrayRef LSSharedFileListCopySnapshot(LSSharedFileListRef inList, UInt32* outSnapshotSeed) {
  OpaqueLSSharedFileListRef* list = LiveList(inList, "LSSharedFileListCopySnapshot");
  if (ServiceCallFails("LSSharedFileListCopySnapshot")) return nullptr;
  kvtplatform::Service& service = TheService();
  std::lock_guard<std::mutex> lock(service.mutex);
  const kvtplatform::Store& store = service.stores[list->type];
  std::vector<CFTypeRef> values(store.entries.begin(), store.entries.end());
  for (CFIndex position : service.nullsInNextSnapshot) {
    auto at = std::min(static_cast<size_t>(std::max<CFIndex>(position, 0)), values.size());
    values.insert(values.begin() + static_cast<std::ptrdiff_t>(at), nullptr);
  }
  service.nullsInNextSnapshot.clear();
  if (outSnapshotSeed != nullptr) *outSnapshotSeed = store.seed;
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
  Store& store = service.stores[list->type];
  if (!IsEntryOf(store, inItem) || PositionAfter(store, inMoveAfterItem) < 0) return fnfErr;
  if (inMoveAfterItem != inItem) {
    store.entries.erase(std::find(store.entries.begin(), store.entries.end(), inItem));
    store.entries.insert(store.entries.begin() + PositionAfter(store, inMoveAfterItem), inItem);
  }
  Changed(service, list->type);
  return noErr;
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
  Store& store = service.stores[list->type];
  auto found = std::find(store.entries.begin(), store.entries.end(), inItem);
  if (found == store.entries.end()) return fnfErr;
  Remove(store, static_cast<size_t>(found - store.entries.begin()));
  Changed(service, list->type);
  return noErr;
}

OSStatus LSSharedFileListRemoveAllItems(LSSharedFileListRef inList) {
  using namespace kvtplatform;
  OpaqueLSSharedFileListRef* list = LiveList(inList, "LSSharedFileListRemoveAllItems");
  OSStatus status = noErr;
  if (ServiceCallFails("LSSharedFileListRemoveAllItems", &status)) return status;
  Service& service = TheService();
  std::lock_guard<std::mutex> lock(service.mutex);
  Store& store = service.stores[list->type];
  while (!store.entries.empty()) Remove(store, store.entries.size() - 1);
  Changed(service, list->type);
  return noErr;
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
  if (kvtplatform::EntryStatus(item) != noErr) return nullptr;
  return kvtplatform::CopyValue(item->properties, inPropertyName,
                                "LSSharedFileListItemCopyProperty");
}

OSStatus LSSharedFileListItemSetProperty(LSSharedFileListItemRef inItem, CFStringRef inPropertyName,
                                         CFTypeRef inPropertyData) {
  OpaqueLSSharedFileListItemRef* item = LiveItem(inItem, "LSSharedFileListItemSetProperty");
  OSStatus status = noErr;
  if (ServiceCallFails("LSSharedFileListItemSetProperty", &status)) return status;
  kvtplatform::Service& service = TheService();
  std::lock_guard<std::mutex> lock(service.mutex);
  status = kvtplatform::EntryStatus(item);
  if (status == noErr)
    status = kvtplatform::StoreValue(&item->properties, inPropertyName, inPropertyData,
                                     "LSSharedFileListItemSetProperty");
  if (status == noErr) kvtplatform::Changed(service, item->listType);
  return status;
}

}  // extern "C"

namespace {
[[maybe_unused]] const bool kConstantsSet = (kvtplatform::RestoreServiceConstants(), true);
}  // namespace
