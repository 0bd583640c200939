#include "sharedfilelist/LSSharedFileList.h"

#include "plugin/HostFunctions.h"
#include "registration/Registration.h"
#include "sharedfilelist/SharedFileListService.h"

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

// The object is handed to the service as a plain context, without a reference: the destructor's
// removal of the observer is what keeps notifications from reaching a freed object.
void AddObserver(REALobjectStruct* object, LSSharedFileListRef list) {
  service::LSSharedFileListAddObserver(list, CFRunLoopGetMain(), kCFRunLoopCommonModes,
                                       &MyLSSharedFileListChanged, object);
}

void RemoveObserver(REALobjectStruct* object, LSSharedFileListRef list) {
  service::LSSharedFileListRemoveObserver(list, CFRunLoopGetMain(), kCFRunLoopCommonModes,
                                          &MyLSSharedFileListChanged, object);
}

void Destructor(REALobjectStruct* object) {
  LSSharedFileListData* data = DataOf(object);
  if (data->observedList != nullptr) {
    RemoveObserver(object, data->observedList);
    CFRelease(data->observedList);
    data->observedList = nullptr;
  }
  if (data->Handle != nullptr) CFRelease(data->Handle);
  data->Handle = nullptr;
}

}  // namespace

void rbLSSharedFileListCreate(REALobjectStruct* object, int64_t type) {
  LSSharedFileListData* data = DataOf(object);
  data->Lasterror = -1;
  LSSharedFileListRef list = service::LSSharedFileListCreate(nullptr, ListTypeKey(type), nullptr);
  if (list == nullptr) return;
  data->Handle = list;
  if (ChangedHandler(object) == nullptr) return;
  AddObserver(object, list);
  data->observedList = static_cast<LSSharedFileListRef>(const_cast<void*>(CFRetain(list)));
}

void MyLSSharedFileListChanged(LSSharedFileListRef /*list*/, void* context) {
  if (context == nullptr) return;
  auto* object = static_cast<REALobjectStruct*>(context);
  if (REALEventHandler handler = ChangedHandler(object)) handler(object);
}

namespace {

constexpr uint32_t kPropertyFlags = 6;
constexpr uint32_t kMethodFlags = 4;
constexpr uint32_t kClassFlags = 4;

REALproperty LSSharedFileListProperties[] = {
    {nullptr, "Handle", "Integer", kPropertyFlags, 0, AsRecordFunction(kDirectAccess),
     AsRecordFunction(kDirectAccess), offsetof(LSSharedFileListData, Handle), nullptr, 0, nullptr,
     0, nullptr},
    {nullptr, "Lasterror", "Integer", kPropertyFlags, 0, AsRecordFunction(kDirectAccess),
     AsRecordFunction(kDirectAccess), offsetof(LSSharedFileListData, Lasterror), nullptr, 0,
     nullptr, 0, nullptr},
};

REALmethodDefinition LSSharedFileListMethods[] = {
    {AsRecordFunction(&rbLSSharedFileListCreate), nullptr, "Constructor(type as integer)",
     kMethodFlags, 0, 0, nullptr},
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

template <typename T, size_t N>
constexpr uint64_t CountOf(T (&)[N]) {
  return N;
}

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
    CountOf(LSSharedFileListProperties),
    LSSharedFileListMethods,
    CountOf(LSSharedFileListMethods),
    LSSharedFileListEvents,
    CountOf(LSSharedFileListEvents),
    nullptr,  // no event instances
    0,
    0,
    nullptr,  // no attributes
    0,
    LSSharedFileListConstants,
    CountOf(LSSharedFileListConstants),
    kClassFlags,
    0,
    nullptr,  // no shared properties
    0,
    nullptr,  // shared methods
    0,
    nullptr,  // no delegates
    0,
    nullptr,  // no enumerations
    0,
};
