// The shared file list service on Windows while it has no stores of its own: every list type
// opens, answers an empty snapshot and takes observers on the caller's run loop, and refuses
// every change as read-only, as a list whose store cannot be written does. The Windows stores
// (shell links, the Run keys, the drives) take this file's place.
#include <CoreServices/LSSharedFileList.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cf/CFArrayInternal.h"
#include "cf/CFRunLoopInternal.h"
#include "cf/CFStringInternal.h"
#include "cf/Object.h"
#include "testing/Failures.h"

#if KVT_TEST_HOOKS
#include <KVTPlatformTesting.h>
#endif

// A program's handle on one list. Each LSSharedFileListCreate makes a new one, so two handles on
// the same list type keep separate authorizations, and an observer added through one is not found
// through the other.
struct OpaqueLSSharedFileListRef : kvtplatform::Object {
  explicit OpaqueLSSharedFileListRef(int type_);

  // The list's place in kListTypeNames, from 0 to 6.
  const int type;
  // Read and written under the service's mutex.
  AuthorizationRef authorization = nullptr;  // kept, never looked into
};

// An item with no content. The only two made here are the position markers of BeforeFirst and
// Last, which are told apart by address.
struct OpaqueLSSharedFileListItemRef : kvtplatform::Object {
  OpaqueLSSharedFileListItemRef();
};

namespace kvtplatform {
namespace {

// Sizes both kListTypeNames and the table in RestoreServiceConstants, which pair up by index.
constexpr int kListTypes = 7;
// wrPermErr: what a change to a list whose store cannot be written answers.
constexpr OSStatus kReadOnly = -61;

// A name's index is the list's type number, so the order must match the table of constants in
// RestoreServiceConstants.
const char* const kListTypeNames[kListTypes] = {
    "com.apple.LSSharedFileList.FavoriteVolumes",    "com.apple.LSSharedFileList.FavoriteItems",
    "com.apple.LSSharedFileList.RecentApplications", "com.apple.LSSharedFileList.RecentDocuments",
    "com.apple.LSSharedFileList.RecentServers",      "com.apple.LSSharedFileList.SessionLoginItems",
    "com.apple.LSSharedFileList.GlobalLoginItems",
};

// The identifier is made on the first call, not by a global's initializer, so it is there
// whichever initializer asks first. ItemTypeID relies on the same: RestoreServiceConstants reaches
// it while the platform loads.
CFTypeID ListTypeID() {
  static const CFTypeID id = NewTypeID();
  return id;
}

CFTypeID ItemTypeID() {
  static const CFTypeID id = NewTypeID();
  return id;
}

// One object for the whole process, so the constant keeps its address however often
// RestoreServiceConstants sets it.
LSSharedFileListItemRef BeforeFirst() {
  static auto* item = new OpaqueLSSharedFileListItemRef;
  return item;
}

LSSharedFileListItemRef Last() {
  static auto* item = new OpaqueLSSharedFileListItemRef;
  return item;
}

// Compares the text and not the pointer, so a string the program built itself works as well as the
// exported constant. "com.apple.LSSharedFileList.RecentServers" gives 4; an unknown name gives -1.
int ListTypeOf(CFStringRef name) {
  const std::string text = Utf8FromUnits(StringUnits(name, "LSSharedFileListCreate"));
  for (int type = 0; type < kListTypes; ++type)
    if (text == kListTypeNames[type]) return type;
  return -1;
}

OpaqueLSSharedFileListRef* LiveList(LSSharedFileListRef list, const char* call) {
  return LiveAs<OpaqueLSSharedFileListRef>(list, ListTypeID(), call);
}

// An observer is a source on its run loop; nothing here ever changes, so none is signalled.
class Observer : public RunLoopSource {
 public:
  Observer(LSSharedFileListRef list_, CFRunLoopRef loop_, std::u16string mode_,
           LSSharedFileListChangedProcPtr callback_, void* context_)
      : list(list_), loop(loop_), mode(std::move(mode_)), callback(callback_), context(context_) {
    // The callback is handed the list, so the observer keeps it alive for as long as it exists
    // itself.
    CFRetain(list);
  }
  ~Observer() override { CFRelease(list); }
  void Perform() override { callback(list, context); }

  // These five fields together identify a registration: adding and removing compare all of them.
  // They are const, so a registration cannot change while it is in the service's vector.
  const LSSharedFileListRef list;
  const CFRunLoopRef loop;
  const std::u16string mode;
  const LSSharedFileListChangedProcPtr callback;
  void* const context;
};

// What all lists of the process share. The mutex guards the observers and also the authorization
// of every list.
struct Service {
  std::mutex mutex;
  std::vector<std::shared_ptr<Observer>> observers;
};

// Not destroyed at exit, so the observers in it do not release their lists during static
// destruction.
Service& TheService() {
  static auto* service = new Service;
  return *service;
}

}  // namespace

#if KVT_TEST_HOOKS
AuthorizationRef AuthorizationOf(LSSharedFileListRef list) {
  OpaqueLSSharedFileListRef* l = LiveList(list, "kvtplatform::AuthorizationOf");
  std::lock_guard<std::mutex> lock(TheService().mutex);
  return l->authorization;
}

// Counts the registrations of all lists together, not those of one.
long Observers() {
  std::lock_guard<std::mutex> lock(TheService().mutex);
  return static_cast<long>(TheService().observers.size());
}

// Snapshots here are always empty, so there is no entry to put a null beside.
void AddNullToNextSnapshot(long) {}

// The lists hold no entries, so there is nothing to put back.
void ResetLists() {}

// The constants are ordinary variables a test can assign, so they are set again along with the
// failures.
void ResetService() {
  ResetLists();
  ResetFailures();
  RestoreServiceConstants();
}
#endif

// Runs while the platform loads and again from ResetService, so it must be repeatable: it only
// assigns.
void RestoreServiceConstants() {
  // Each address must stand at the index of its name in kListTypeNames; a swapped pair would make
  // a constant open another list. The names differ in places: RecentApplicationItems, at index 2,
  // holds the text ending in "RecentApplications".
  CFStringRef* const listTypes[kListTypes] = {
      &kLSSharedFileListFavoriteVolumes,        &kLSSharedFileListFavoriteItems,
      &kLSSharedFileListRecentApplicationItems, &kLSSharedFileListRecentDocumentItems,
      &kLSSharedFileListRecentServerItems,      &kLSSharedFileListSessionLoginItems,
      &kLSSharedFileListGlobalLoginItems,
  };
  for (int type = 0; type < kListTypes; ++type)
    *listTypes[type] = __CFStringMakeConstantString(kListTypeNames[type]);
  kLSSharedFileListRecentItemsMaxAmount =
      __CFStringMakeConstantString("com.apple.LSSharedFileList.RecentItemsMaxAmount");
  kLSSharedFileListVolumesComputerVisible =
      __CFStringMakeConstantString("com.apple.LSSharedFileList.FavoriteVolumes.ComputerIsVisible");
  kLSSharedFileListVolumesIDiskVisible =
      __CFStringMakeConstantString("com.apple.LSSharedFileList.FavoriteVolumes.IDiskIsVisible");
  kLSSharedFileListVolumesNetworkVisible =
      __CFStringMakeConstantString("com.apple.LSSharedFileList.FavoriteVolumes.NetworkIsVisible");
  kLSSharedFileListItemBeforeFirst = BeforeFirst();
  kLSSharedFileListItemLast = Last();
  kLSSharedFileListItemHidden =
      __CFStringMakeConstantString("com.apple.LSSharedFileList.ItemIsHidden");
  kLSSharedFileListLoginItemHidden =
      __CFStringMakeConstantString("com.apple.loginitem.HideOnLaunch");
}

namespace {
// The constants are set when the platform is loaded, before any caller can read them.
const bool kConstantsSet = (RestoreServiceConstants(), true);
}  // namespace

}  // namespace kvtplatform

OpaqueLSSharedFileListRef::OpaqueLSSharedFileListRef(int type_)
    : Object(kvtplatform::ListTypeID()), type(type_) {
  kvtplatform::Track(this);
}

// The markers are shared by every caller, so one caller's release must not destroy them.
OpaqueLSSharedFileListItemRef::OpaqueLSSharedFileListItemRef()
    : Object(kvtplatform::ItemTypeID(), /*immortal=*/true) {
  kvtplatform::Track(this);
}

using kvtplatform::LiveList;
using kvtplatform::ServiceCallFails;

extern "C" {

// These null values are constant initialization, which comes before any initializer that runs
// code. That is why they do not wipe out what kConstantsSet stored, although they stand after it
// in the source. An initializer that had to run code here would come later and overwrite the
// constant.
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

// The caller owns the new list. Null answers a failed call, a null name and a name that is not in
// kListTypeNames; the allocator and the last argument are not used.
LSSharedFileListRef LSSharedFileListCreate(CFAllocatorRef, CFStringRef inListType, CFTypeRef) {
  if (ServiceCallFails("LSSharedFileListCreate") || inListType == nullptr) return nullptr;
  int type = kvtplatform::ListTypeOf(inListType);
  return type < 0 ? nullptr : new OpaqueLSSharedFileListRef(type);
}

// The handle is checked before the failure test, as in the other calls that take a list. The
// pointer is stored as given and replaces the one before it, so null clears it.
OSStatus LSSharedFileListSetAuthorization(LSSharedFileListRef inList,
                                          AuthorizationRef inAuthorization) {
  OpaqueLSSharedFileListRef* list = LiveList(inList, "LSSharedFileListSetAuthorization");
  OSStatus status = noErr;
  if (ServiceCallFails("LSSharedFileListSetAuthorization", &status)) return status;
  std::lock_guard<std::mutex> lock(kvtplatform::TheService().mutex);
  list->authorization = inAuthorization;
  return noErr;
}

void LSSharedFileListAddObserver(LSSharedFileListRef inList, CFRunLoopRef inRunloop,
                                 CFStringRef inRunloopMode, LSSharedFileListChangedProcPtr callback,
                                 void* context) {
  using namespace kvtplatform;
  LiveList(inList, "LSSharedFileListAddObserver");
  if (inRunloop == nullptr || inRunloopMode == nullptr || callback == nullptr)
    Fatal("LSSharedFileListAddObserver", "NULL run loop, mode or callback");
  // The mode is kept as text, so a later call may pass a different string object with the same
  // characters.
  std::u16string mode = StringUnits(inRunloopMode, "LSSharedFileListAddObserver");
  if (ServiceCallFails("LSSharedFileListAddObserver")) return;
  std::shared_ptr<Observer> observer;
  {
    Service& service = TheService();
    std::lock_guard<std::mutex> lock(service.mutex);
    // A registration equal in all five parts is added once only, so a single removal undoes any
    // number of equal additions.
    for (const auto& o : service.observers)
      if (o->list == inList && o->loop == inRunloop && o->mode == mode && o->callback == callback &&
          o->context == context)
        return;
    observer = std::make_shared<Observer>(inList, inRunloop, mode, callback, context);
    service.observers.push_back(observer);
  }
  // Done after the service is unlocked, so its mutex is not held during the run loop's work.
  AddRunLoopSource(inRunloop, inRunloopMode, observer);
}

void LSSharedFileListRemoveObserver(LSSharedFileListRef inList, CFRunLoopRef inRunloop,
                                    CFStringRef inRunloopMode,
                                    LSSharedFileListChangedProcPtr callback, void* context) {
  using namespace kvtplatform;
  LiveList(inList, "LSSharedFileListRemoveObserver");
  // Unlike adding, which is fatal without a mode, removing with none does nothing.
  if (inRunloopMode == nullptr) return;
  std::u16string mode = StringUnits(inRunloopMode, "LSSharedFileListRemoveObserver");
  if (ServiceCallFails("LSSharedFileListRemoveObserver")) return;
  std::shared_ptr<Observer> removed;  // its list is given back once the service is unlocked
  {
    Service& service = TheService();
    std::lock_guard<std::mutex> lock(service.mutex);
    // The same five parts as in adding; if one differs, nothing matches and the call returns
    // without a change.
    auto found = std::find_if(service.observers.begin(), service.observers.end(), [&](auto& o) {
      return o->list == inList && o->loop == inRunloop && o->mode == mode &&
             o->callback == callback && o->context == context;
    });
    if (found == service.observers.end()) return;
    // This copy must be taken before the erase: it keeps the observer alive for
    // RemoveRunLoopSource, which gets only a bare pointer.
    removed = *found;
    service.observers.erase(found);
  }
  RemoveRunLoopSource(removed.get());
}

// The seed stays at 1, the value LSSharedFileListCopySnapshot gives with its array, so a program
// that compares the two sees no change. Zero is the answer of a failed call.
UInt32 LSSharedFileListGetSeedValue(LSSharedFileListRef inList) {
  LiveList(inList, "LSSharedFileListGetSeedValue");
  if (ServiceCallFails("LSSharedFileListGetSeedValue")) return 0;
  return 1;
}

CFTypeRef LSSharedFileListCopyProperty(LSSharedFileListRef inList, CFStringRef) {
  LiveList(inList, "LSSharedFileListCopyProperty");
  // The answer is null either way, so the result is dropped; the call still passes through the
  // failure test like the others.
  ServiceCallFails("LSSharedFileListCopyProperty");
  return nullptr;
}

OSStatus LSSharedFileListSetProperty(LSSharedFileListRef inList, CFStringRef, CFTypeRef) {
  LiveList(inList, "LSSharedFileListSetProperty");
  OSStatus status = noErr;
  if (ServiceCallFails("LSSharedFileListSetProperty", &status)) return status;
  return kvtplatform::kReadOnly;
}

// The caller owns the array. An empty one means a list without entries, while null means the call
// failed, and then the seed is left unwritten.
CFArrayRef LSSharedFileListCopySnapshot(LSSharedFileListRef inList, UInt32* outSnapshotSeed) {
  LiveList(inList, "LSSharedFileListCopySnapshot");
  if (ServiceCallFails("LSSharedFileListCopySnapshot")) return nullptr;
  if (outSnapshotSeed != nullptr) *outSnapshotSeed = 1;
  return kvtplatform::MakeArray({});
}

// With no status to return, null is how this call and LSSharedFileListInsertItemFSRef refuse a
// change. The position, the URL and the properties are not looked at.
LSSharedFileListItemRef LSSharedFileListInsertItemURL(LSSharedFileListRef inList,
                                                      LSSharedFileListItemRef, CFStringRef, IconRef,
                                                      CFURLRef, CFDictionaryRef, CFArrayRef) {
  LiveList(inList, "LSSharedFileListInsertItemURL");
  ServiceCallFails("LSSharedFileListInsertItemURL");
  return nullptr;
}

// The reference is not resolved, so the answer is the same whether or not its file exists.
LSSharedFileListItemRef LSSharedFileListInsertItemFSRef(LSSharedFileListRef inList,
                                                        LSSharedFileListItemRef, CFStringRef,
                                                        IconRef, const FSRef*, CFDictionaryRef,
                                                        CFArrayRef) {
  LiveList(inList, "LSSharedFileListInsertItemFSRef");
  ServiceCallFails("LSSharedFileListInsertItemFSRef");
  return nullptr;
}

// Neither item is looked at: a marker or null gets the same refusal as any other.
OSStatus LSSharedFileListItemMove(LSSharedFileListRef inList, LSSharedFileListItemRef,
                                  LSSharedFileListItemRef) {
  LiveList(inList, "LSSharedFileListItemMove");
  OSStatus status = noErr;
  if (ServiceCallFails("LSSharedFileListItemMove", &status)) return status;
  return kvtplatform::kReadOnly;
}

OSStatus LSSharedFileListItemRemove(LSSharedFileListRef inList, LSSharedFileListItemRef) {
  LiveList(inList, "LSSharedFileListItemRemove");
  OSStatus status = noErr;
  if (ServiceCallFails("LSSharedFileListItemRemove", &status)) return status;
  return kvtplatform::kReadOnly;
}

// Refused although the list is already empty, so the answer agrees with those of the other
// changes.
OSStatus LSSharedFileListRemoveAllItems(LSSharedFileListRef inList) {
  LiveList(inList, "LSSharedFileListRemoveAllItems");
  OSStatus status = noErr;
  if (ServiceCallFails("LSSharedFileListRemoveAllItems", &status)) return status;
  return kvtplatform::kReadOnly;
}

// The item calls from here on take no list, so they skip both the check of the handle and the
// failure test. Each gives a fixed answer for any item, the markers and null included.
UInt32 LSSharedFileListItemGetID(LSSharedFileListItemRef) {
  return 0;
}

IconRef LSSharedFileListItemCopyIconRef(LSSharedFileListItemRef) {
  return nullptr;
}

CFStringRef LSSharedFileListItemCopyDisplayName(LSSharedFileListItemRef) {
  return nullptr;
}

// The URL and the reference are left unwritten, so a caller must look at the status before using
// them.
OSStatus LSSharedFileListItemResolve(LSSharedFileListItemRef, UInt32, CFURLRef*, FSRef*) {
  return -43;  // fnfErr: no item here stands for anything
}

CFTypeRef LSSharedFileListItemCopyProperty(LSSharedFileListItemRef, CFStringRef) {
  return nullptr;
}

// Gives the same refusal as a change to a list, whatever the item or the property.
OSStatus LSSharedFileListItemSetProperty(LSSharedFileListItemRef, CFStringRef, CFTypeRef) {
  return kvtplatform::kReadOnly;
}

}  // extern "C"
