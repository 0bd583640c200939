// The C interface of the shared file list service: Apple's names, each checking its arguments
// and asking the service's parts (ServiceInternal.h) for the rest.
#include <CoreServices/LSSharedFileList.h>

#include <algorithm>
#include <mutex>
#include <string>

#include "FilesInternal.h"
#include "IconsInternal.h"
#include "ServiceInternal.h"
#include "cf/CFArrayInternal.h"
#include "cf/CFStringInternal.h"
#include "cf/CFURLInternal.h"
#include "cf/Failures.h"
#include "stores/StoreFiles.h"
#include "stores/StoreWatch.h"

namespace kvtplatform {

// These are plain character arrays filled from literals, so they are ready before any code runs at
// load time. SetServiceConstants depends on that, since it is itself run by an initializer at the
// end of the file.
const char kRecentItemsMaxAmount[] = "com.apple.LSSharedFileList.RecentItemsMaxAmount";
const char kVolumesComputerVisible[] =
    "com.apple.LSSharedFileList.FavoriteVolumes.ComputerIsVisible";
const char kVolumesIDiskVisible[] = "com.apple.LSSharedFileList.FavoriteVolumes.IDiskIsVisible";
const char kVolumesNetworkVisible[] = "com.apple.LSSharedFileList.FavoriteVolumes.NetworkIsVisible";
const char kItemHidden[] = "com.apple.LSSharedFileList.ItemIsHidden";
const char kLoginItemHidden[] = "com.apple.loginitem.HideOnLaunch";

namespace {

// The list type a key names, or -1.
int ListTypeOf(CFStringRef key) {
  // The key is compared by its text, not its address, so a caller's own string with the same
  // characters as a constant finds the same type. The number answered is the index into
  // kListTypeNames, which also indexes the ledger names and the service's lists.
  const std::u16string_view units = StringUnits(key, "LSSharedFileListCreate");
  for (int type = 0; type < kListTypes; ++type)
    if (units == UnitsFromUtf8(kListTypeNames[type])) return type;
  return -1;
}

}  // namespace

void SetServiceConstants() {
  // The order here must be that of kListTypeNames, because the loop below pairs the two by index.
  // A constant out of place would open another list than the one it names, and an entry too few
  // would leave a null pointer for the loop to write through.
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
  // PositionAfter and the insertions recognize these two by address, so the public constants have
  // to be the very objects BeforeFirst and Last give, not items that resemble them.
  kLSSharedFileListItemBeforeFirst = BeforeFirst();
  kLSSharedFileListItemLast = Last();
  kLSSharedFileListItemHidden = __CFStringMakeConstantString(kItemHidden);
  kLSSharedFileListLoginItemHidden = __CFStringMakeConstantString(kLoginItemHidden);
}

}  // namespace kvtplatform

namespace {

// Launch Services' header declares every parameter non-null that it does not mark nullable. On a
// Mac a null there may crash the app inside the service; here it stops the process, naming the
// call and the parameter.
void NonNull(const void* value, const char* call, const char* parameter) {
  if (value == nullptr) kvtplatform::Fatal(call, (std::string("NULL ") + parameter).c_str());
}

}  // namespace

using kvtplatform::CallLock;
using kvtplatform::LiveItem;
using kvtplatform::LiveList;
using kvtplatform::ServiceCallFails;
using kvtplatform::TheService;

// The object holds a type number, not entries. Those are in the service's list for that type,
// which calls reach through Current, so two objects created for one type read the same entries.
OpaqueLSSharedFileListRef::OpaqueLSSharedFileListRef(int type_)
    : Object(kvtplatform::ListTypeID()), type(type_) {
  kvtplatform::Track(this);
}

OpaqueLSSharedFileListItemRef::OpaqueLSSharedFileListItemRef(int listType_, UInt32 id_,
                                                             bool immortal_)
    : Object(kvtplatform::ItemTypeID(), immortal_), listType(listType_), id(id_) {
  kvtplatform::Track(this);
}

// Gives back what the item owns, leaving each field null. The null checks matter because CFRelease
// does not accept null. The icon goes through ReleaseIconRef since it is not a CF object; that
// takes the icons' own lock, which elsewhere is taken inside the service's lock, so the service's
// must not be asked for while the icons' is held.
void OpaqueLSSharedFileListItemRef::Finalize() {
  if (url != nullptr) CFRelease(url);
  url = nullptr;
  if (name != nullptr) CFRelease(name);
  name = nullptr;
  if (icon != nullptr) ReleaseIconRef(icon);
  icon = nullptr;
}

extern "C" {

// Set when the platform is loaded, by RestoreServiceConstants, before any caller can read them.
CFStringRef kLSSharedFileListFavoriteVolumes = nullptr;
// Null is a constant initializer, applied before any code runs at load, so it cannot overwrite
// what SetServiceConstants stores later.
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

// The allocator and the last argument are ignored. A null type stops the process, while a string
// that names no type gives null. The caller owns the object answered.
LSSharedFileListRef LSSharedFileListCreate(CFAllocatorRef, CFStringRef inListType, CFTypeRef) {
  NonNull(inListType, "LSSharedFileListCreate", "inListType");
  if (ServiceCallFails("LSSharedFileListCreate")) return nullptr;
  int type = kvtplatform::ListTypeOf(inListType);
  if (type < 0) return nullptr;
  kvtplatform::OpenWatch();  // before the list is first read: no change after it is missed
  return new OpaqueLSSharedFileListRef(type);
}

OSStatus LSSharedFileListSetAuthorization(LSSharedFileListRef inList,
                                          AuthorizationRef inAuthorization) {
  OpaqueLSSharedFileListRef* list = LiveList(inList, "LSSharedFileListSetAuthorization");
  NonNull(inAuthorization, "LSSharedFileListSetAuthorization", "inAuthorization");
  // ServiceCallFails fills this in when it answers true, and the call then returns it before the
  // service is locked or changed. Calls that answer no status use the form without it and give
  // null, 0 or nothing.
  OSStatus status = noErr;
  if (ServiceCallFails("LSSharedFileListSetAuthorization", &status)) return status;
  CallLock lock(TheService().mutex);
  // Kept on this list object rather than on the service's list of the type, so another object
  // created for the same type does not receive it.
  list->authorization = inAuthorization;
  return noErr;
}

void LSSharedFileListAddObserver(LSSharedFileListRef inList, CFRunLoopRef inRunloop,
                                 CFStringRef inRunloopMode, LSSharedFileListChangedProcPtr callback,
                                 void* context) {
  using namespace kvtplatform;
  OpaqueLSSharedFileListRef* list = LiveList(inList, "LSSharedFileListAddObserver");
  NonNull(inRunloop, "LSSharedFileListAddObserver", "inRunloop");
  NonNull(inRunloopMode, "LSSharedFileListAddObserver", "inRunloopMode");
  // A function pointer does not convert to const void* by itself, hence the cast. The context is
  // left unchecked: it is the caller's own value, and null is allowed.
  NonNull(reinterpret_cast<const void*>(callback), "LSSharedFileListAddObserver", "callback");
  // StringUnits gives a view, so the units are copied into a string of their own, which can then
  // be moved into the observer's record without depending on that view.
  std::u16string mode(StringUnits(inRunloopMode, "LSSharedFileListAddObserver"));
  if (ServiceCallFails("LSSharedFileListAddObserver")) return;
  AddObserver(list->type, inList, inRunloop, inRunloopMode, std::move(mode), callback, context);
}

void LSSharedFileListRemoveObserver(LSSharedFileListRef inList, CFRunLoopRef inRunloop,
                                    CFStringRef inRunloopMode,
                                    LSSharedFileListChangedProcPtr callback, void* context) {
  using namespace kvtplatform;
  // Called for its check alone: the removal is given the list reference itself and needs no type.
  // The remaining arguments should be those the observer was added with, context included.
  LiveList(inList, "LSSharedFileListRemoveObserver");
  NonNull(inRunloop, "LSSharedFileListRemoveObserver", "inRunloop");
  NonNull(inRunloopMode, "LSSharedFileListRemoveObserver", "inRunloopMode");
  NonNull(reinterpret_cast<const void*>(callback), "LSSharedFileListRemoveObserver", "callback");
  std::u16string mode(StringUnits(inRunloopMode, "LSSharedFileListRemoveObserver"));
  if (ServiceCallFails("LSSharedFileListRemoveObserver")) return;
  RemoveObserver(inList, inRunloop, mode, callback, context);
}

UInt32 LSSharedFileListGetSeedValue(LSSharedFileListRef inList) {
  OpaqueLSSharedFileListRef* list = LiveList(inList, "LSSharedFileListGetSeedValue");
  if (ServiceCallFails("LSSharedFileListGetSeedValue")) return 0;
  CallLock lock(TheService().mutex);
  // The seed is read under the service's lock from the list as Current gives it. A failed call
  // answers 0.
  return kvtplatform::Current(TheService(), list->type).seed;
}

CFTypeRef LSSharedFileListCopyProperty(LSSharedFileListRef inList, CFStringRef inPropertyName) {
  OpaqueLSSharedFileListRef* list = LiveList(inList, "LSSharedFileListCopyProperty");
  NonNull(inPropertyName, "LSSharedFileListCopyProperty", "inPropertyName");
  if (ServiceCallFails("LSSharedFileListCopyProperty")) return nullptr;
  std::u16string key(kvtplatform::StringUnits(inPropertyName, "LSSharedFileListCopyProperty"));
  CallLock lock(TheService().mutex);
  const kvtplatform::List& current = kvtplatform::Current(TheService(), list->type);
  auto found = current.properties.find(key);
  // The value is retained while the lock is still held, so no other thread can replace the
  // property and release the value between the look-up and the retain. The caller owns the
  // reference; a property that is not set gives null.
  return found == current.properties.end() ? nullptr : CFRetain(found->second);
}

OSStatus LSSharedFileListSetProperty(LSSharedFileListRef inList, CFStringRef inPropertyName,
                                     CFTypeRef inPropertyData) {
  using namespace kvtplatform;
  OpaqueLSSharedFileListRef* list = LiveList(inList, "LSSharedFileListSetProperty");
  NonNull(inPropertyName, "LSSharedFileListSetProperty", "inPropertyName");
  OSStatus status = noErr;
  if (ServiceCallFails("LSSharedFileListSetProperty", &status)) return status;
  std::string name, text;
  // Name and value are turned into text before any lock is taken, so a value that cannot be kept
  // is refused without touching the ledger. Unlike the item's call, this one leaves a null value
  // to PropertyText.
  status =
      PropertyText(inPropertyName, inPropertyData, "LSSharedFileListSetProperty", &name, &text);
  if (status != noErr) return status;
  Service& service = TheService();
  CallLock lock(service.mutex);
  {
    // A list's properties are the ledger's alone; the store is not touched.
    const char* listName = kLedgerNames[list->type];
    // The service's lock is already held when the ledger's is taken; Change takes them in the same
    // order, and reversing it in one place could deadlock two threads.
    FileLock ledgerLock(Ledger::LockName(listName), Ledger::IdsPath(listName));
    if (ledgerLock.TimedOut()) return kStoreFailed;
    Ledger ledger(listName);
    std::string why;
    // The order of the conditions matters: when Load fails, neither SetProperty nor Save runs, so
    // a ledger that could not be read is not overwritten. The empty key stands for the list
    // itself; an entry's properties go under the entry's key, and IndexOf never matches an empty
    // one.
    if (!ledger.Load(true, &why) || (ledger.SetProperty("", name, text), !ledger.Save(&why))) {
      LogOnce(why);
      return kStoreFailed;
    }
  }
  // The block above has ended by now, so the ledger's lock is released before the list is read
  // again. Change also lets go of it before its own Sync.
  Sync(service, list->type, true);
  return noErr;
}

CFArrayRef LSSharedFileListCopySnapshot(LSSharedFileListRef inList, UInt32* outSnapshotSeed) {
  OpaqueLSSharedFileListRef* list = LiveList(inList, "LSSharedFileListCopySnapshot");
  if (ServiceCallFails("LSSharedFileListCopySnapshot")) return nullptr;
  kvtplatform::Service& service = TheService();
  CallLock lock(service.mutex);
  const kvtplatform::List& current = kvtplatform::Current(service, list->type);
  // Copies the pointers, not the items, so a snapshot holds the same item objects as the list, in
  // the list's order.
  std::vector<CFTypeRef> values(current.entries.begin(), current.entries.end());
#if KVT_TEST_HOOKS
  // Positions are clamped to the array as it grows. With entries A, B, C and positions -1 and 10,
  // the first becomes 0 and gives null, A, B, C; the second becomes 4, the new size, and adds a
  // null at the end.
  for (CFIndex position : service.nullsInNextSnapshot) {
    auto at = std::min(static_cast<size_t>(std::max<CFIndex>(position, 0)), values.size());
    values.insert(values.begin() + static_cast<std::ptrdiff_t>(at), nullptr);
  }
  service.nullsInNextSnapshot.clear();
#endif
  // Taken under the same lock as the entries, so the seed belongs to exactly the state the
  // snapshot shows.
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
  LiveList(inList, "LSSharedFileListInsertItemURL");
  // This check cannot be left to CheckInsertion, which lets a null position through. The display
  // name and the icon may be null: the insertion then sets no name, and the item keeps the icon it
  // has.
  NonNull(insertAfterThisItem, "LSSharedFileListInsertItemURL", "insertAfterThisItem");
  NonNull(inURL, "LSSharedFileListInsertItemURL", "inURL");
  OpaqueLSSharedFileListRef* list =
      CheckInsertion(inList, insertAfterThisItem, inDisplayName, inPropertiesToSet,
                     inPropertiesToClear, "LSSharedFileListInsertItemURL");
  if (ServiceCallFails("LSSharedFileListInsertItemURL")) return nullptr;
  // The reference obtained here passes to Insert, which releases it. An early return added between
  // this line and that call would have to release it first.
  CFURLRef url = AbsoluteURL(inURL);
  std::string path;
  FSRef file;
  // A URL counts as a file only when it gives a path and something is there. Otherwise `file` was
  // never filled, so null is passed on and the entry is inserted by its URL alone.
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
  LiveList(inList, "LSSharedFileListInsertItemFSRef");
  NonNull(insertAfterThisItem, "LSSharedFileListInsertItemFSRef", "insertAfterThisItem");
  NonNull(inFSRef, "LSSharedFileListInsertItemFSRef", "inFSRef");
  OpaqueLSSharedFileListRef* list =
      CheckInsertion(inList, insertAfterThisItem, inDisplayName, inPropertiesToSet,
                     inPropertiesToClear, "LSSharedFileListInsertItemFSRef");
  if (ServiceCallFails("LSSharedFileListInsertItemFSRef")) return nullptr;
  std::string path;
  bool isDirectory = false;
  // Here a reference whose object cannot be found ends the insertion with null, whereas a URL that
  // names no existing file can still be inserted.
  if (PathOfRef(inFSRef, &path, &isDirectory) != noErr) return nullptr;
  // On success the item keeps its own copy of the reference (see Answer), so the caller's need
  // last only for the call.
  return Insert(list, insertAfterThisItem, inDisplayName, inIcon, MakeFileURL(path, isDirectory),
                inFSRef);
}

OSStatus LSSharedFileListItemMove(LSSharedFileListRef inList, LSSharedFileListItemRef inItem,
                                  LSSharedFileListItemRef inMoveAfterItem) {
  using namespace kvtplatform;
  OpaqueLSSharedFileListRef* list = LiveList(inList, "LSSharedFileListItemMove");
  NonNull(inItem, "LSSharedFileListItemMove", "inItem");
  NonNull(inMoveAfterItem, "LSSharedFileListItemMove", "inMoveAfterItem");
  LiveItem(inItem, "LSSharedFileListItemMove");
  LiveItem(inMoveAfterItem, "LSSharedFileListItemMove");
  OSStatus status = noErr;
  if (ServiceCallFails("LSSharedFileListItemMove", &status)) return status;
  // The two sentinels are positions, not entries: either may be what an item is moved after, but
  // neither can be moved.
  if (IsSentinel(inItem)) return paramErr;
  Service& service = TheService();
  CallLock lock(service.mutex);
  List& current = Current(service, list->type);
  // Both items are looked up in the list as it is now. An item of another list, or one already
  // removed, gives fnfErr before the store is touched.
  if (std::find(current.entries.begin(), current.entries.end(), inItem) == current.entries.end() ||
      PositionAfter(current, inMoveAfterItem) < 0)
    return fnfErr;
  if (Refusal(current) != noErr) return Refusal(current);
  // Nothing is to be moved, but the entry is still looked for in the store's own entries under its
  // lock, since another process may have removed it after the list was last read.
  if (inMoveAfterItem == inItem) {  // after itself: it stays, if it is still there
    return Change(service, list->type, [&](auto* entries, Ledger*) {
      return IndexOf(*entries, inItem->stored.key) < 0 ? OSStatus{fnfErr} : OSStatus{noErr};
    });
  }
  EntryEdit edit;
  edit.key = inItem->stored.key;
  // PositionAfter answers the place behind an item, so one less is the item's own index. In A, B,
  // C, moving A after C gives `from` 1 - 1 = 0 and `afterFrom` 3 - 1 = 2. The keys go along with
  // the places, since the store may hold the entries elsewhere by the time the change is made.
  edit.from = static_cast<size_t>(PositionAfter(current, inItem) - 1);
  edit.put = true;
  edit.entry = inItem->stored;
  // Three cases share these fields: `first` set puts the entry at the front, `afterKey` puts it
  // behind that entry, and neither means the end, which is how Last is expressed.
  edit.first = inMoveAfterItem == BeforeFirst();
  if (!edit.first && inMoveAfterItem != Last()) {
    edit.afterKey = inMoveAfterItem->stored.key;
    edit.afterFrom = static_cast<size_t>(PositionAfter(current, inMoveAfterItem) - 1);
  }
  return Change(service, list->type, &edit);
}

OSStatus LSSharedFileListItemRemove(LSSharedFileListRef inList, LSSharedFileListItemRef inItem) {
  using namespace kvtplatform;
  OpaqueLSSharedFileListRef* list = LiveList(inList, "LSSharedFileListItemRemove");
  NonNull(inItem, "LSSharedFileListItemRemove", "inItem");
  LiveItem(inItem, "LSSharedFileListItemRemove");
  OSStatus status = noErr;
  if (ServiceCallFails("LSSharedFileListItemRemove", &status)) return status;
  if (IsSentinel(inItem)) return paramErr;
  Service& service = TheService();
  CallLock lock(service.mutex);
  List& current = Current(service, list->type);
  if (std::find(current.entries.begin(), current.entries.end(), inItem) == current.entries.end())
    return fnfErr;
  if (Refusal(current) != noErr) return Refusal(current);
  // A key without `put` means removal: MakeEdit lists such a key among those the ledger forgets
  // once the store is written.
  EntryEdit edit;
  edit.key = inItem->stored.key;
  edit.from = static_cast<size_t>(PositionAfter(current, inItem) - 1);
  return Change(service, list->type, &edit);
}

OSStatus LSSharedFileListRemoveAllItems(LSSharedFileListRef inList) {
  using namespace kvtplatform;
  OpaqueLSSharedFileListRef* list = LiveList(inList, "LSSharedFileListRemoveAllItems");
  OSStatus status = noErr;
  if (ServiceCallFails("LSSharedFileListRemoveAllItems", &status)) return status;
  Service& service = TheService();
  CallLock lock(service.mutex);
  List& current = Current(service, list->type);
  if (Refusal(current) != noErr) return Refusal(current);
  // The store is told that it is being emptied for the length of this one change. The flag is
  // taken back whatever the status, so no return may come between the two calls.
  current.store->SetClearing(true);
  EntryEdit edit;
  edit.clear = true;
  status = Change(service, list->type, &edit);
  current.store->SetClearing(false);
  return status;
}

UInt32 LSSharedFileListItemGetID(LSSharedFileListItemRef inItem) {
  // There is no lock and no EntryStatus check here, so sentinels and removed items answer their
  // identifier too.
  OpaqueLSSharedFileListItemRef* item = LiveItem(inItem, "LSSharedFileListItemGetID");
  if (ServiceCallFails("LSSharedFileListItemGetID")) return 0;
  return item->id;  // kept after removal: it still says which entry the item was
}

IconRef LSSharedFileListItemCopyIconRef(LSSharedFileListItemRef inItem) {
  OpaqueLSSharedFileListItemRef* item = LiveItem(inItem, "LSSharedFileListItemCopyIconRef");
  if (ServiceCallFails("LSSharedFileListItemCopyIconRef")) return nullptr;
  CallLock lock(TheService().mutex);
  if (kvtplatform::EntryStatus(item) != noErr) return nullptr;
  // The caller gets an owner of its own, to be given back with ReleaseIconRef. It is added under
  // the service's lock because an insertion may replace the item's icon and release the old one
  // (see Answer).
  AcquireIconRef(item->icon);
  return item->icon;
}

CFStringRef LSSharedFileListItemCopyDisplayName(LSSharedFileListItemRef inItem) {
  OpaqueLSSharedFileListItemRef* item = LiveItem(inItem, "LSSharedFileListItemCopyDisplayName");
  if (ServiceCallFails("LSSharedFileListItemCopyDisplayName")) return nullptr;
  CallLock lock(TheService().mutex);
  if (kvtplatform::EntryStatus(item) != noErr) return nullptr;
  // Retained under the lock for the caller, who releases it. A sentinel or an item no longer in
  // its list has already given null.
  return static_cast<CFStringRef>(CFRetain(kvtplatform::NameOfItem(item)));
}

OSStatus LSSharedFileListItemResolve(LSSharedFileListItemRef inItem, UInt32, CFURLRef* outURL,
                                     FSRef* outRef) {
  using namespace kvtplatform;
  OpaqueLSSharedFileListItemRef* item = LiveItem(inItem, "LSSharedFileListItemResolve");
  // Cleared before anything can fail, so an error never leaves an old URL in it. `outRef` is
  // written only once the file is known to exist.
  if (outURL != nullptr) *outURL = nullptr;
  OSStatus status = noErr;
  if (ServiceCallFails("LSSharedFileListItemResolve", &status)) return status;
  // The flags only keep the real service from asking the user or mounting volumes, which the
  // stand-in never does.
  CallLock lock(TheService().mutex);
  status = EntryStatus(item);
  if (status != noErr) return status;
  if (outRef != nullptr) {
    // A file entry gives its reference while the file exists; a URL that names no file gives none.
    std::string path;
    FSRef found;
    // An entry with a kept reference is resolved through it, and the path found serves only as
    // proof that the object exists. Any other entry is looked up afresh from its URL, which fills
    // `found`.
    bool exists = item->file
                      ? PathOfRef(item->file.get(), &path) == noErr
                      : FilePathOfURL(URLOf(item), &path) && RefForPath(path, &found, nullptr);
    // The file's existence matters only when a reference is asked for. For an entry whose file is
    // gone, asking for the URL alone succeeds, while asking for both gives fnfErr and a null URL.
    if (!exists) return fnfErr;
    *outRef = item->file ? *item->file : found;
  }
  if (outURL != nullptr) *outURL = static_cast<CFURLRef>(CFRetain(URLOf(item)));
  return noErr;
}

CFTypeRef LSSharedFileListItemCopyProperty(LSSharedFileListItemRef inItem,
                                           CFStringRef inPropertyName) {
  OpaqueLSSharedFileListItemRef* item = LiveItem(inItem, "LSSharedFileListItemCopyProperty");
  NonNull(inPropertyName, "LSSharedFileListItemCopyProperty", "inPropertyName");
  if (ServiceCallFails("LSSharedFileListItemCopyProperty")) return nullptr;
  CallLock lock(TheService().mutex);
  if (kvtplatform::EntryStatus(item) != noErr) return nullptr;
  return kvtplatform::CopyPropertyOf(
      item, kvtplatform::StringUnits(inPropertyName, "LSSharedFileListItemCopyProperty"));
}

OSStatus LSSharedFileListItemSetProperty(LSSharedFileListItemRef inItem, CFStringRef inPropertyName,
                                         CFTypeRef inPropertyData) {
  using namespace kvtplatform;
  OpaqueLSSharedFileListItemRef* item = LiveItem(inItem, "LSSharedFileListItemSetProperty");
  NonNull(inPropertyName, "LSSharedFileListItemSetProperty", "inPropertyName");
  NonNull(inPropertyData, "LSSharedFileListItemSetProperty", "inPropertyData");
  OSStatus status = noErr;
  if (ServiceCallFails("LSSharedFileListItemSetProperty", &status)) return status;
  Service& service = TheService();
  CallLock lock(service.mutex);
  status = EntryStatus(item);
  if (status != noErr) return status;
  std::string name, text;
  status =
      PropertyText(inPropertyName, inPropertyData, "LSSharedFileListItemSetProperty", &name, &text);
  if (status != noErr) return status;
  // The status above comes from the list as last read in this process. Whether the entry is still
  // in the store is settled inside the change below, under the store's lock.
  List& current = service.lists[item->listType];
  if (Refusal(current) != noErr) return Refusal(current);
  const bool native = current.store->KeepsFlag(name);
  // A copy, because the change may update the items' stored entries while the key is still needed.
  // The function below may also run more than once, when the store has to be read again, so it
  // must give the same result from fresh entries.
  const std::string key = item->stored.key;
  // A property the store's format carries goes there; any other, to the ledger. Either way the
  // entry must still be in its store.
  return Change(service, item->listType, [&](auto* entries, Ledger* ledger) {
    long at = IndexOf(*entries, key);
    // An error answered here ends MakeChange before it saves the ledger, so nothing is recorded
    // for an entry that is gone.
    if (at < 0) return OSStatus{fnfErr};
    // A flag has just two states: the exact text "b:true" sets it, and any other text clears it.
    // The ledger keeps the text as it is.
    if (native)
      (*entries)[static_cast<size_t>(at)].flags[name] = text == "b:true";
    else
      ledger->SetProperty(key, name, text);
    return OSStatus{noErr};
  });
}

}  // extern "C"

namespace {
// The value is of no use; initializing it is what runs SetServiceConstants at load. The comma
// drops that call's empty result and leaves true for the variable.
[[maybe_unused]] const bool kConstantsSet = (kvtplatform::SetServiceConstants(), true);
}  // namespace
