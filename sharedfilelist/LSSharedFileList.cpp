#include "sharedfilelist/LSSharedFileList.h"

#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <string>

#include "diagnostics/LogMessageX.h"
#include "plugin/Holders.h"
#include "plugin/HostFunctions.h"
#include "plugin/PluginMain.h"
#include "registration/Registration.h"
#include "sharedfilelist/LSSharedFileListItem.h"
#include "sharedfilelist/SharedFileListService.h"
#include "text/StringConversion.h"

namespace {

LSSharedFileListData* DataOf(REALobjectStruct* object) {
  return InstanceDataOf<LSSharedFileListData>(object, LSSharedFileListClass);
}

// The handler the program attached to "Changed" on this object, or null.
REALEventHandler ChangedHandler(REALobjectStruct* object) {
  return REALGetEventInstance(object, EventIdentifier(LSSharedFileListClass.events[0]));
}

// The list-type key for a constructor argument; null for any value but 1 to 7.
CFStringRef ListTypeKey(int64_t type) {
  switch (type) {
    case 1:
      return service::FavoriteVolumes();
    case 2:
      return service::FavoriteItems();
    case 3:
      return service::RecentApplicationItems();
    case 4:
      return service::RecentDocumentItems();
    case 5:
      return service::RecentServerItems();
    case 6:
      return service::SessionLoginItems();
    case 7:
      return service::GlobalLoginItems();
    default:
      return nullptr;
  }
}

// Apple does not say that removing an observer cancels a change already queued for it. So the
// service is handed, as the observer's context, a token of the library's own rather than the host
// object: a number never handed out twice, which names the object only from the observer's
// addition to its removal. A change that comes later finds no object under its token, instead of
// a freed one; there is nothing behind the token to free once the last such change has come.
// The host may free an object on another thread than the main one, which the callback runs on.
class ObserverTokens {
 public:
  static uintptr_t Add(REALobjectStruct* object) {
    std::lock_guard<std::mutex> lock(Mutex());
    static uintptr_t last = 0;
    const uintptr_t token = ++last;
    Objects()[token] = object;
    return token;
  }

  static void Remove(uintptr_t token) {
    std::lock_guard<std::mutex> lock(Mutex());
    Objects().erase(token);
  }

  // The object the token names, or null once its observer was removed.
  static REALobjectStruct* ObjectOf(uintptr_t token) {
    std::lock_guard<std::mutex> lock(Mutex());
    auto found = Objects().find(token);
    return found == Objects().end() ? nullptr : found->second;
  }

 private:
  // Never destroyed, so that a change arriving while the process ends finds them still there.
  static std::mutex& Mutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
  }
  static std::map<uintptr_t, REALobjectStruct*>& Objects() {
    static auto* objects = new std::map<uintptr_t, REALobjectStruct*>;
    return *objects;
  }
};

void* ContextOf(uintptr_t token) {
  return reinterpret_cast<void*>(token);
}

void AddObserver(REALobjectStruct* object, LSSharedFileListRef list) {
  LSSharedFileListData* data = DataOf(object);
  data->observerToken = ObserverTokens::Add(object);
  service::LSSharedFileListAddObserver(list, CFRunLoopGetMain(), kCFRunLoopCommonModes,
                                       &MyLSSharedFileListChanged, ContextOf(data->observerToken));
  data->observedList = static_cast<LSSharedFileListRef>(const_cast<void*>(CFRetain(list)));
}

// Gives back what the object holds: the observer, its token and its list, then the list in Handle.
void ReleaseList(REALobjectStruct* object) {
  LSSharedFileListData* data = DataOf(object);
  if (data->observedList != nullptr) {
    service::LSSharedFileListRemoveObserver(data->observedList, CFRunLoopGetMain(),
                                            kCFRunLoopCommonModes, &MyLSSharedFileListChanged,
                                            ContextOf(data->observerToken));
    ObserverTokens::Remove(data->observerToken);
    data->observerToken = 0;
    CFRelease(data->observedList);
    data->observedList = nullptr;
  }
  if (data->Handle != nullptr) CFRelease(data->Handle);
  data->Handle = nullptr;
}

void Destructor(REALobjectStruct* object) {
  ReleaseList(object);
}

// --- Items, icons and files as the host passes them ------------------------------------------

// A new LSSharedFileListItemKVT object holding the item, with a reference of its own unless the
// item is a sentinel; nil when the host makes no object.
REALobjectStruct* NewItemObject(LSSharedFileListItemRef item) {
  REALobjectStruct* object = REALnewInstance("LSSharedFileListItemKVT");
  if (object == nullptr) return nullptr;
  InstanceDataOf<LSSharedFileListItemData>(object, LSSharedFileListItemClass)->Handle = item;
  if (!service::IsSentinel(item)) CFRetain(item);
  return object;
}

// What an insertion hands back: the new object holds its own reference, so the service's goes.
REALobjectStruct* AdoptInsertedItem(LSSharedFileListItemRef inserted) {
  if (inserted == nullptr) return nullptr;
  CFHolder<LSSharedFileListItemRef> held(inserted);
  return NewItemObject(inserted);
}

// The item an item object stands for; null for nil.
LSSharedFileListItemRef ItemOf(REALobjectStruct* itemObject) {
  if (itemObject == nullptr) return nullptr;
  return InstanceDataOf<LSSharedFileListItemData>(itemObject, LSSharedFileListItemClass)->Handle;
}

// The position an insertion or a move goes after. Launch Services takes an entry or one of the
// two sentinels there, never null: nil, or an item object without an entry, means the end.
LSSharedFileListItemRef PositionOf(REALobjectStruct* afterItem) {
  LSSharedFileListItemRef item = ItemOf(afterItem);
  return item != nullptr ? item : service::Last();
}

// IconKVT keeps its icon in a word of its host object. Any object may be passed as the icon, and
// another one may be smaller than that word or hold anything there: where the host can tell an
// object's class, an object that is not an IconKVT counts as no icon. A host that cannot tell
// leaves whatever object is passed to be read there.
IconRef IconOf(REALobjectStruct* iconObject) {
  if (iconObject == nullptr) return nullptr;
  if (REALCanTellClasses()) {
    REALclassRef iconClass = REALGetClassRef(kIconKVTClass);
    if (iconClass == nullptr || !REALObjectIsA(iconObject, iconClass)) return nullptr;
  }
  IconRef icon = nullptr;
  std::memcpy(&icon, reinterpret_cast<const unsigned char*>(iconObject) + kIconKVTIconOffset,
              sizeof icon);
  return icon;
}

// The URL a host text forms, or null for nil and for a text that forms no URL.
CFURLRef URLOf(REALstringStruct* text) {
  if (text == nullptr) return nullptr;
  CFHolder<CFStringRef> string(RBString2CFString(text));
  if (!string) return nullptr;
  return CFURLCreateWithString(kCFAllocatorDefault, string.get(), nullptr);
}

// Hosts from 2019.02 on give a folder item's path as its "NativePath"; older ones fill an FSRef
// themselves.
constexpr double kNativePathHost = 2019.02;

// A file name on Linux is bytes, which need not be UTF-8 (macOS names always are): a path the host
// hands over as UTF-8 that is no text is taken as the bytes it is, as the file system takes it.
bool FSRefFromPathBytes(REALstringStruct* path, FSRef* ref) {
  if (REALGetStringEncoding(path) != kCFStringEncodingUTF8) return false;
  HostString hold(REALLockString(path) ? path : nullptr);
  int64_t byteCount = 0;
  const char* bytes = REALGetStringContents(path, &byteCount);
  std::string text(bytes != nullptr ? bytes : "",
                   bytes != nullptr ? static_cast<size_t>(byteCount) : 0);
  if (hold) REALUnlockString(hold.release());
  if (text.empty() || text.find('\0') != std::string::npos) return false;
  return service::FSPathMakeRef(reinterpret_cast<const UInt8*>(text.c_str()), ref, nullptr) ==
         noErr;
}

// A Windows host's native path starts with a drive (C:\) or a server (\\server), which no
// absolute path of a Mac or a Linux host does: the path's own form tells its style, so the same
// code serves every host.
CFURLPathStyle PathStyleOf(CFStringRef path) {
  UniChar head[3] = {0, 0, 0};
  const CFIndex length = CFStringGetLength(path);
  const CFRange start = {0, length < 3 ? length : 3};
  CFStringGetCharacters(path, start, head);
  const bool drive = ((head[0] >= 'A' && head[0] <= 'Z') || (head[0] >= 'a' && head[0] <= 'z')) &&
                     head[1] == ':' && (head[2] == '\\' || head[2] == '/');
  const bool server = head[0] == '\\' && head[1] == '\\';
  return drive || server ? kCFURLWindowsPathStyle : kCFURLPOSIXPathStyle;
}

bool FSRefFromNativePath(REALfolderItemStruct* file, FSRef* ref) {
  REALstringStruct* path = nullptr;
  if (REALGetPropValueString(reinterpret_cast<REALobjectStruct*>(file), "NativePath", &path) == 0) {
    return false;
  }
  HostString heldPath(path);
  CFHolder<CFStringRef> text(RBString2CFString(path));
  if (!text) return FSRefFromPathBytes(path, ref);
  CFHolder<CFURLRef> url(CFURLCreateWithFileSystemPath(kCFAllocatorDefault, text.get(),
                                                       PathStyleOf(text.get()), false));
  if (!url) return false;
  return service::CFURLGetFSRef(url.get(), ref);
}

bool FSRefOf(REALfolderItemStruct* file, FSRef* ref) {
  if (rbversion < kNativePathHost) return REALFSRefFromFolderItem(file, ref, nullptr);
  return FSRefFromNativePath(file, ref);
}

// --- The snapshot --------------------------------------------------------------------------

// The service may hand out null entries: they are left out, so the array has no gaps. An object
// the host could not make still takes its position; an entry the host gave no insert procedure
// for takes none, since the next position would then lie past the array's end. The array keeps
// its own references.
void FillArray(REALobjectStruct* array, CFArrayRef entries) {
  const CFIndex count = CFArrayGetCount(entries);
  int64_t position = 0;
  for (CFIndex i = 0; i < count; ++i) {
    auto entry =
        static_cast<LSSharedFileListItemRef>(const_cast<void*>(CFArrayGetValueAtIndex(entries, i)));
    if (entry == nullptr) continue;
    HostObject item(NewItemObject(entry));
    if (REALArrayInsertProc insert = REALInsertArrayValueObject(array)) {
      insert(array, position, item.get());
      ++position;
    }
  }
}

// The element-type code and upper bound of an empty array of objects.
constexpr int32_t kObjectArray = 4;
constexpr int64_t kEmpty = -1;

// --- The list properties -------------------------------------------------------------------

bool GetBooleanProperty(REALobjectStruct* object, CFStringRef key) {
  LSSharedFileListData* data = DataOf(object);
  data->Lasterror = -1;
  if (data->Handle == nullptr || key == nullptr) return false;
  CFHolder<CFTypeRef> value(service::LSSharedFileListCopyProperty(data->Handle, key));
  // A value of another type would be read as garbage: it counts as none.
  if (!value || CFGetTypeID(value.get()) != CFBooleanGetTypeID()) return false;
  const bool result = CFBooleanGetValue(static_cast<CFBooleanRef>(value.get()));
  data->Lasterror = 0;
  return result;
}

// The host passes a boolean as a byte, and any value but 0 counts as true.
void SetBooleanProperty(REALobjectStruct* object, CFStringRef key, int8_t value) {
  LSSharedFileListData* data = DataOf(object);
  data->Lasterror = -1;
  if (data->Handle == nullptr || key == nullptr) return;
  const OSStatus status = service::LSSharedFileListSetProperty(
      data->Handle, key, value != 0 ? kCFBooleanTrue : kCFBooleanFalse);
  data->Lasterror = status;
}

// --- Functions, in the order of the method table --------------------------------------------

REALobjectStruct* rbLSSharedFileListInsertItemURL(REALobjectStruct* object,
                                                  REALobjectStruct* afterItem,
                                                  REALstringStruct* displayName,
                                                  REALobjectStruct* icon, REALstringStruct* url) {
  LSSharedFileListData* data = DataOf(object);
  data->Lasterror = -1;
  if (data->Handle == nullptr) return nullptr;
  // Launch Services takes no insertion without a URL: nil, or a text that forms none, goes no
  // further.
  const LSSharedFileListItemRef after = PositionOf(afterItem);
  CFHolder<CFURLRef> location(URLOf(url));
  if (!location || after == nullptr) return nullptr;
  CFHolder<CFStringRef> name(RBString2CFString(displayName));
  LSSharedFileListItemRef inserted = service::LSSharedFileListInsertItemURL(
      data->Handle, after, name.get(), IconOf(icon), location.get(), nullptr, nullptr);
  data->Lasterror = 0;
  return AdoptInsertedItem(inserted);
}

REALobjectStruct* rbLSSharedFileListInsertItemFSRef(REALobjectStruct* object,
                                                    REALobjectStruct* afterItem,
                                                    REALstringStruct* displayName,
                                                    REALobjectStruct* icon,
                                                    REALfolderItemStruct* file) {
  LSSharedFileListData* data = DataOf(object);
  data->Lasterror = -1;
  const LSSharedFileListItemRef after = PositionOf(afterItem);
  if (data->Handle == nullptr || file == nullptr || after == nullptr) return nullptr;
  FSRef ref{};
  if (!FSRefOf(file, &ref)) return nullptr;
  CFHolder<CFStringRef> name(RBString2CFString(displayName));
  LSSharedFileListItemRef inserted = service::LSSharedFileListInsertItemFSRef(
      data->Handle, after, name.get(), IconOf(icon), &ref, nullptr, nullptr);
  data->Lasterror = 0;
  return AdoptInsertedItem(inserted);
}

// The array is made before the list is looked at, so that every way out hands the host an array,
// empty when there is no list or no snapshot. Lasterror stays -1 in every case; it is set first,
// so that an exception the host throws while it makes the array leaves no earlier outcome there.
REALobjectStruct* rbLSSharedFileListCopySnapshot(REALobjectStruct* object, uint32_t* seed) {
  *seed = 0;
  LSSharedFileListData* data = DataOf(object);
  data->Lasterror = -1;
  HostObject array(REALCreateArray(kObjectArray, kEmpty));
  if (data->Handle == nullptr) return array.release();
  CFHolder<CFArrayRef> entries(service::LSSharedFileListCopySnapshot(data->Handle, seed));
  // Without an array there is nowhere to put the entries: the host is never handed a nil array.
  if (entries && array) FillArray(array.get(), entries.get());
  return array.release();
}

REALobjectStruct* rbLSSharedFileListCopySnapshot2(REALobjectStruct* object) {
  uint32_t seed = 0;
  return rbLSSharedFileListCopySnapshot(object, &seed);
}

bool GetVolumesNetworkVisible(REALobjectStruct* object) {
  return GetBooleanProperty(object, service::VolumesNetworkVisible());
}

void SetVolumesNetworkVisible(REALobjectStruct* object, int8_t value) {
  SetBooleanProperty(object, service::VolumesNetworkVisible(), value);
}

bool GetVolumesIDiskVisible(REALobjectStruct* object) {
  return GetBooleanProperty(object, service::VolumesIDiskVisible());
}

void SetVolumesIDiskVisible(REALobjectStruct* object, int8_t value) {
  SetBooleanProperty(object, service::VolumesIDiskVisible(), value);
}

bool GetVolumesComputerVisible(REALobjectStruct* object) {
  return GetBooleanProperty(object, service::VolumesComputerVisible());
}

void SetVolumesComputerVisible(REALobjectStruct* object, int8_t value) {
  SetBooleanProperty(object, service::VolumesComputerVisible(), value);
}

int64_t GetRecentItemsMaxAmount(REALobjectStruct* object) {
  LSSharedFileListData* data = DataOf(object);
  data->Lasterror = -1;
  const CFStringRef key = service::RecentItemsMaxAmount();
  if (data->Handle == nullptr || key == nullptr) return 0;
  CFHolder<CFTypeRef> value(service::LSSharedFileListCopyProperty(data->Handle, key));
  // A value of another type would be read as garbage, or stop CoreFoundation: it counts as none.
  if (!value || CFGetTypeID(value.get()) != CFNumberGetTypeID()) return 0;
  int64_t amount = 0;
  CFNumberGetValue(static_cast<CFNumberRef>(value.get()), kCFNumberLongType, &amount);
  data->Lasterror = 0;
  return amount;
}

// Without a number the service is not asked: a null value would remove the property.
void SetRecentItemsMaxAmount(REALobjectStruct* object, int64_t value) {
  LSSharedFileListData* data = DataOf(object);
  data->Lasterror = -1;
  const CFStringRef key = service::RecentItemsMaxAmount();
  if (data->Handle == nullptr || key == nullptr) return;
  CFHolder<CFNumberRef> amount(CFNumberCreate(nullptr, kCFNumberLongType, &value));
  if (!amount) return;
  const OSStatus status = service::LSSharedFileListSetProperty(data->Handle, key, amount.get());
  data->Lasterror = status;
}

}  // namespace

// A program may call the constructor again on a live object (a subclass may chain to it twice):
// what an earlier call opened and observed goes first, as the destructor would give it back, so
// that neither the list leaks nor a change of it reaches the object after it is freed.
void rbLSSharedFileListCreate(REALobjectStruct* object, int64_t type) {
  LSSharedFileListData* data = DataOf(object);
  data->Lasterror = -1;
  ReleaseList(object);
  // A type outside 1 to 7 (or a key the system does not have) opens nothing: Launch Services
  // takes no list without its type.
  const CFStringRef key = ListTypeKey(type);
  if (key == nullptr) return;
  LSSharedFileListRef list = service::LSSharedFileListCreate(nullptr, key, nullptr);
  if (list == nullptr) return;
  data->Handle = list;
  if (ChangedHandler(object) == nullptr) return;
  AddObserver(object, list);
}

namespace {

uint32_t rbLSSharedFileListGetSeedValue(REALobjectStruct* object) {
  LSSharedFileListData* data = DataOf(object);
  data->Lasterror = -1;
  if (data->Handle == nullptr) return 0;
  const uint32_t seed = service::LSSharedFileListGetSeedValue(data->Handle);
  data->Lasterror = 0;
  return seed;
}

void rbLSSharedFileListRemoveAllItems(REALobjectStruct* object) {
  LSSharedFileListData* data = DataOf(object);
  data->Lasterror = -1;
  if (data->Handle == nullptr) return;
  const OSStatus status = service::LSSharedFileListRemoveAllItems(data->Handle);
  data->Lasterror = status;
}

void rbLSSharedFileListItemRemove(REALobjectStruct* object, REALobjectStruct* item) {
  LSSharedFileListData* data = DataOf(object);
  data->Lasterror = -1;
  if (item == nullptr || data->Handle == nullptr || ItemOf(item) == nullptr) return;
  const OSStatus status = service::LSSharedFileListItemRemove(data->Handle, ItemOf(item));
  data->Lasterror = status;
}

void rbLSSharedFileListItemMove(REALobjectStruct* object, REALobjectStruct* item,
                                REALobjectStruct* moveAfterItem) {
  LSSharedFileListData* data = DataOf(object);
  data->Lasterror = -1;
  // Launch Services takes no move without an entry to move; nil as the position is the end.
  const LSSharedFileListItemRef moved = ItemOf(item);
  const LSSharedFileListItemRef after = PositionOf(moveAfterItem);
  if (data->Handle == nullptr || moved == nullptr || after == nullptr) return;
  const OSStatus status = service::LSSharedFileListItemMove(data->Handle, moved, after);
  data->Lasterror = status;
}

// The host hands the authorization over as an integer; the service keeps it without looking.
// Launch Services takes no null authorization, so 0 goes no further.
void rbLSSharedFileListSetAuthorization(REALobjectStruct* object, int64_t handle) {
  LSSharedFileListData* data = DataOf(object);
  data->Lasterror = -1;
  if (data->Handle == nullptr || handle == 0) return;
  const OSStatus status = service::LSSharedFileListSetAuthorization(
      data->Handle, reinterpret_cast<AuthorizationRef>(static_cast<intptr_t>(handle)));
  data->Lasterror = status;
}

// The shared methods: every call makes a new object, which holds the sentinel without a reference.
REALobjectStruct* getkLSSharedFileListItemBeforeFirst() {
  LSSharedFileListItemRef sentinel = service::BeforeFirst();
  if (sentinel == nullptr) return nullptr;
  return NewItemObject(sentinel);
}

REALobjectStruct* getkLSSharedFileListItemLast() {
  LSSharedFileListItemRef sentinel = service::Last();
  if (sentinel == nullptr) return nullptr;
  return NewItemObject(sentinel);
}

}  // namespace

// The service calls this from the main run loop, which is C code: nothing may unwind into it. An
// exception the host throws while the event is found or handled drops that one change, with a
// line in the debug log.
void MyLSSharedFileListChanged(LSSharedFileListRef /*list*/, void* context) {
  if (context == nullptr) return;
  REALobjectStruct* object = ObserverTokens::ObjectOf(reinterpret_cast<uintptr_t>(context));
  if (object == nullptr) return;
  try {
    if (REALEventHandler handler = ChangedHandler(object)) handler(object);
  } catch (...) {
    try {
      LogMessageX("KVT Debug: Warning: the host threw an exception; dropped a change of %s.Changed",
                  LSSharedFileListClass.name);
    } catch (...) {
    }
  }
}

namespace {

constexpr uint32_t kPropertyFlags = 6;
constexpr uint32_t kMethodFlags = 4;
constexpr uint32_t kClassFlags = 4;

REALproperty LSSharedFileListProperties[] = {
    DirectAccessProperty("Handle", "Integer", kPropertyFlags,
                         offsetof(LSSharedFileListData, Handle)),
    DirectAccessProperty("Lasterror", "Integer", kPropertyFlags,
                         offsetof(LSSharedFileListData, Lasterror)),
};

REALmethodDefinition LSSharedFileListMethods[] = {
    {AsRecordFunction(&rbLSSharedFileListInsertItemURL), nullptr,
     "InsertURL(AfterItem as LSSharedFileListItemKVT, DisplayName as string, Icon as object, URL "
     "as string) as LSSharedFileListItemKVT",
     kMethodFlags, 0, 0, nullptr},
    {AsRecordFunction(&rbLSSharedFileListInsertItemFSRef), nullptr,
     "InsertFile(AfterItem as LSSharedFileListItemKVT, DisplayName as string, Icon as object, file "
     "as folderitem) as LSSharedFileListItemKVT",
     kMethodFlags, 0, 0, nullptr},
    {AsRecordFunction(&rbLSSharedFileListCopySnapshot2), nullptr,
     "Snapshot as LSSharedFileListItemKVT()", kMethodFlags, 0, 0, nullptr},
    {AsRecordFunction(&rbLSSharedFileListCopySnapshot), nullptr,
     "Snapshot(byref seed as UInt32) as LSSharedFileListItemKVT()", kMethodFlags, 0, 0, nullptr},
    {AsRecordFunction(&GetVolumesNetworkVisible), AsRecordFunction(&SetVolumesNetworkVisible),
     "VolumesNetworkVisible as boolean", kMethodFlags, 0, 0, nullptr},
    {AsRecordFunction(&GetVolumesIDiskVisible), AsRecordFunction(&SetVolumesIDiskVisible),
     "VolumesIDiskVisible as boolean", kMethodFlags, 0, 0, nullptr},
    {AsRecordFunction(&GetVolumesComputerVisible), AsRecordFunction(&SetVolumesComputerVisible),
     "VolumesComputerVisible as boolean", kMethodFlags, 0, 0, nullptr},
    {AsRecordFunction(&GetRecentItemsMaxAmount), AsRecordFunction(&SetRecentItemsMaxAmount),
     "RecentItemsMaxAmount as integer", kMethodFlags, 0, 0, nullptr},
    {AsRecordFunction(&rbLSSharedFileListCreate), nullptr, "Constructor(type as integer)",
     kMethodFlags, 0, 0, nullptr},
    {AsRecordFunction(&rbLSSharedFileListGetSeedValue), nullptr, "GetSeedValue as UInt32",
     kMethodFlags, 0, 0, nullptr},
    {AsRecordFunction(&rbLSSharedFileListRemoveAllItems), nullptr, "RemoveAllItems", kMethodFlags,
     0, 0, nullptr},
    {AsRecordFunction(&rbLSSharedFileListItemRemove), nullptr,
     "Remove(item as LSSharedFileListItemKVT)", kMethodFlags, 0, 0, nullptr},
    {AsRecordFunction(&rbLSSharedFileListItemMove), nullptr,
     "Move(item as LSSharedFileListItemKVT, MoveAfterItem as LSSharedFileListItemKVT)",
     kMethodFlags, 0, 0, nullptr},
    {AsRecordFunction(&rbLSSharedFileListSetAuthorization), nullptr,
     "SetAuthorization(handle as integer)", kMethodFlags, 0, 0, nullptr},
};

// The host fills hostData at registration.
REALeventDefinition LSSharedFileListEvents[] = {
    {"Changed", 0, 0, nullptr},
};

REALconstantDefinition LSSharedFileListConstants[] = {
    {"kFavoriteVolumes = 1", nullptr, nullptr, 0, nullptr},
    {"kFavoriteItems = 2", nullptr, nullptr, 0, nullptr},
    {"kRecentApplicationItems = 3", nullptr, nullptr, 0, nullptr},
    {"kRecentDocumentItems = 4", nullptr, nullptr, 0, nullptr},
    {"kRecentServerItems = 5", nullptr, nullptr, 0, nullptr},
    {"kSessionLoginItems = 6", nullptr, nullptr, 0, nullptr},
    {"kGlobalLoginItems = 7", nullptr, nullptr, 0, nullptr},
};

REALmethodDefinition LSSharedFileListSharedMethods[] = {
    {AsRecordFunction(&getkLSSharedFileListItemBeforeFirst), nullptr,
     "kLSSharedFileListItemBeforeFirst as LSSharedFileListItemKVT", kMethodFlags, 0, 0, nullptr},
    {AsRecordFunction(&getkLSSharedFileListItemLast), nullptr,
     "kLSSharedFileListItemLast as LSSharedFileListItemKVT", kMethodFlags, 0, 0, nullptr},
};

}  // namespace

REALclassDefinition LSSharedFileListClass = {
    kCurrentREALControlVersion,  // stamped with the host's class-record version at registration
    0,
    "LSSharedFileListKVT",
    nullptr,  // no superclass
    sizeof(LSSharedFileListData),
    0,  // forSystemUse: the host writes where the instance data lies
    nullptr,
    &Destructor,
    LSSharedFileListProperties,
    std::size(LSSharedFileListProperties),
    LSSharedFileListMethods,
    std::size(LSSharedFileListMethods),
    LSSharedFileListEvents,
    std::size(LSSharedFileListEvents),
    nullptr,  // no event instances
    0,
    0,
    nullptr,  // no attributes
    0,
    LSSharedFileListConstants,
    std::size(LSSharedFileListConstants),
    kClassFlags,
    0,
    nullptr,  // no shared properties
    0,
    LSSharedFileListSharedMethods,
    std::size(LSSharedFileListSharedMethods),
    nullptr,  // no delegates
    0,
    nullptr,  // no enumerations
    0,
};
