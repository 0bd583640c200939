#include "sharedfilelist/LSSharedFileListItem.h"

#include <cstring>
#include <iterator>
#include <memory>
#include <type_traits>

#include "plugin/Holders.h"
#include "plugin/HostFunctions.h"
#include "plugin/PluginMain.h"
#include "registration/Registration.h"
#include "sharedfilelist/SharedFileListService.h"
#include "text/StringConversion.h"
#include "text/UnicodeString.h"

namespace {

LSSharedFileListItemData* DataOf(REALobjectStruct* object) {
  return InstanceDataOf<LSSharedFileListItemData>(object, LSSharedFileListItemClass);
}

// Every member starts here: Lasterror goes to -1, and the entry is null for an object without one
// and for a sentinel object, which stands only for a position in the list operations.
struct Member {
  LSSharedFileListItemData* data;
  LSSharedFileListItemRef entry;
};

Member Begin(REALobjectStruct* object) {
  LSSharedFileListItemData* data = DataOf(object);
  data->Lasterror = -1;
  LSSharedFileListItemRef entry = data->Handle;
  if (service::IsSentinel(entry)) entry = nullptr;
  return Member{data, entry};
}

// An icon from the service, given back on every way out unless it passed into an IconKVT object.
struct IconReleaser {
  void operator()(IconRef icon) const noexcept { service::ReleaseIconRef(icon); }
};
using IconHolder = std::unique_ptr<std::remove_pointer_t<IconRef>, IconReleaser>;

// The folder item for the entry's name inside its parent folder; null when the entry has no
// valid parent (a volume's root folder) or the host makes none.
REALfolderItemStruct* FolderItemFromParent(const FSRef& item) {
  FSCatalogInfo info{};
  FSRef parent{};
  if (service::FSGetCatalogInfo(&item, kFSCatInfoNodeID, &info, nullptr, nullptr, &parent) != noErr)
    return nullptr;
  // A volume's root folder has no parent that a reference can stand for; the cleared reference
  // fails the check below.
  if (info.nodeID == kHFSRootFolderID) std::memset(&parent, 0, sizeof parent);
  HFSUniStr255 name{};
  if (service::FSGetCatalogInfo(&item, kFSCatInfoNone, nullptr, &name, nullptr, nullptr) != noErr)
    return nullptr;
  if (service::FSGetCatalogInfo(&parent, kFSCatInfoNone, nullptr, nullptr, nullptr, nullptr) !=
      noErr)
    return nullptr;
  return REALFolderItemFromParentFSRef(&parent, &name);
}

// The folder item the host's GetTrueFolderItem makes of the entry's full path; null when there
// is no path, no path string or no such host method.
REALfolderItemStruct* FolderItemFromPath(const FSRef& item) {
  UInt8 path[4096] = {};
  if (service::FSRefMakePath(&item, path, sizeof path) != noErr) return nullptr;
  const auto* bytes = reinterpret_cast<const char*>(path);
  HostString text(REALBuildUnicodeString(bytes, static_cast<int64_t>(strnlen(bytes, sizeof path)),
                                         kCFStringEncodingUTF8));
  // Without a string the host would be asked for the empty path, which names no entry.
  if (!text) return nullptr;
  const int64_t pathMode = rbversion >= 2013.0 ? 3 : 1;
  REALGetTrueFolderItemProc getTrueFolderItem = FindGetTrueFolderItem();
  if (getTrueFolderItem == nullptr) return nullptr;
  return getTrueFolderItem(text.get(), pathMode);
}

// The keys are read afresh at each call: the login-item key's value may be null.
bool GetHidden(REALobjectStruct* object, CFStringRef (*keyOf)()) {
  Member m = Begin(object);
  const CFStringRef key = keyOf();
  if (m.entry == nullptr || key == nullptr) return false;
  CFHolder<CFTypeRef> value(service::LSSharedFileListItemCopyProperty(m.entry, key));
  // A value of another type would be read as garbage: it counts as none.
  if (!value || CFGetTypeID(value.get()) != CFBooleanGetTypeID()) return false;
  m.data->Lasterror = 0;
  return CFBooleanGetValue(static_cast<CFBooleanRef>(value.get())) != 0;
}

// Any non-zero value the host passes counts as true.
void SetHidden(REALobjectStruct* object, CFStringRef (*keyOf)(), int8_t hidden) {
  Member m = Begin(object);
  const CFStringRef key = keyOf();
  if (m.entry == nullptr || key == nullptr) return;
  m.data->Lasterror = service::LSSharedFileListItemSetProperty(
      m.entry, key, hidden != 0 ? kCFBooleanTrue : kCFBooleanFalse);
}

REALstringStruct* rbLSSharedFileListItemResolveURL(REALobjectStruct* object, uint32_t flags) {
  Member m = Begin(object);
  if (m.entry == nullptr) return nullptr;
  CFURLRef resolved = nullptr;
  const OSStatus status = service::LSSharedFileListItemResolve(m.entry, flags, &resolved, nullptr);
  // Whatever URL came back is ours, also with a failing status.
  CFHolder<CFURLRef> url(resolved);
  m.data->Lasterror = status;
  if (status != noErr || !url) return nullptr;
  CFHolder<CFURLRef> absolute(CFURLCopyAbsoluteURL(url.get()));
  if (!absolute) return nullptr;
  return CFString2RBString(CFURLGetString(absolute.get()));  // the URL's text is not ours
}

REALfolderItemStruct* rbLSSharedFileListItemResolve(REALobjectStruct* object, uint32_t flags) {
  Member m = Begin(object);
  if (m.entry == nullptr) return nullptr;
  FSRef item{};
  m.data->Lasterror = service::LSSharedFileListItemResolve(m.entry, flags, nullptr, &item);
  // Once the entry resolved, Lasterror stays 0 whichever route gives the folder item, if any.
  if (m.data->Lasterror != noErr) return nullptr;
  if (REALfolderItemStruct* folderItem = FolderItemFromParent(item)) return folderItem;
  return FolderItemFromPath(item);
}

REALobjectStruct* rbLSSharedFileListItemCopyIconRef(REALobjectStruct* object) {
  Member m = Begin(object);
  if (m.entry == nullptr) return nullptr;
  IconHolder icon(service::LSSharedFileListItemCopyIconRef(m.entry));
  if (!icon) return nullptr;
  m.data->Lasterror = 0;
  // Without the sibling part the host knows no IconKVT, and the icon goes back.
  REALobjectStruct* iconObject = REALnewInstance(kIconKVTClass);
  if (iconObject == nullptr) return nullptr;
  auto* fields = reinterpret_cast<unsigned char*>(iconObject);
  IconRef passed = icon.release();  // the object owns it from here
  std::memcpy(fields + kIconKVTIconOffset, &passed, sizeof passed);
  for (size_t offset : kIconKVTFlagOffsets) fields[offset] = 1;
  return iconObject;
}

bool GetItemHidden(REALobjectStruct* object) {
  return GetHidden(object, &service::ItemHidden);
}

void SetItemHidden(REALobjectStruct* object, int8_t hidden) {
  SetHidden(object, &service::ItemHidden, hidden);
}

bool GetLoginItemHidden(REALobjectStruct* object) {
  return GetHidden(object, &service::LoginItemHidden);
}

void SetLoginItemHidden(REALobjectStruct* object, int8_t hidden) {
  SetHidden(object, &service::LoginItemHidden, hidden);
}

REALstringStruct* rbLSSharedFileListItemCopyDisplayName(REALobjectStruct* object) {
  Member m = Begin(object);
  if (m.entry == nullptr) return nullptr;
  CFHolder<CFStringRef> name(service::LSSharedFileListItemCopyDisplayName(m.entry));
  if (!name) return nullptr;
  m.data->Lasterror = 0;
  return CFString2RBString(name.get());  // nil for an empty name
}

uint32_t rbLSSharedFileListItemGetID(REALobjectStruct* object) {
  Member m = Begin(object);
  if (m.entry == nullptr) return 0;
  const uint32_t id = service::LSSharedFileListItemGetID(m.entry);
  m.data->Lasterror = 0;
  return id;
}

// Sentinels were stored as they came and are not given back.
void Destructor(REALobjectStruct* object) {
  LSSharedFileListItemData* data = DataOf(object);
  if (data->Handle != nullptr && !service::IsSentinel(data->Handle)) CFRelease(data->Handle);
  data->Handle = nullptr;
}

constexpr uint32_t kPropertyFlags = 6;
constexpr uint32_t kMethodFlags = 4;
constexpr uint32_t kClassFlags = 4;

REALproperty LSSharedFileListItemProperties[] = {
    DirectAccessProperty("Handle", "Integer", kPropertyFlags,
                         offsetof(LSSharedFileListItemData, Handle)),
    DirectAccessProperty("Lasterror", "Integer", kPropertyFlags,
                         offsetof(LSSharedFileListItemData, Lasterror)),
};

// A declaration without a parameter list is a computed property: its getter, and its setter
// where there is one.
REALmethodDefinition LSSharedFileListItemMethods[] = {
    {AsRecordFunction(&rbLSSharedFileListItemResolveURL), nullptr,
     "ResolveURL(flags as UInt32) as string", kMethodFlags, 0, 0, nullptr},
    {AsRecordFunction(&rbLSSharedFileListItemResolve), nullptr,
     "Resolve(flags as UInt32) as folderitem", kMethodFlags, 0, 0, nullptr},
    {AsRecordFunction(&rbLSSharedFileListItemCopyIconRef), nullptr, "Icon as variant", kMethodFlags,
     0, 0, nullptr},
    {AsRecordFunction(&GetItemHidden), AsRecordFunction(&SetItemHidden), "ItemHidden as boolean",
     kMethodFlags, 0, 0, nullptr},
    {AsRecordFunction(&GetLoginItemHidden), AsRecordFunction(&SetLoginItemHidden),
     "LoginItemHidden as boolean", kMethodFlags, 0, 0, nullptr},
    {AsRecordFunction(&rbLSSharedFileListItemCopyDisplayName), nullptr, "DisplayName as string",
     kMethodFlags, 0, 0, nullptr},
    {AsRecordFunction(&rbLSSharedFileListItemGetID), nullptr, "ID as UInt32", kMethodFlags, 0, 0,
     nullptr},
};

// The two bits of the flags of ResolveURL and Resolve, which go to the service unchanged.
REALconstantDefinition LSSharedFileListItemConstants[] = {
    {"kNoUserInteraction = 1", nullptr, nullptr, 0, nullptr},
    {"kDoNotMountVolumes = 2", nullptr, nullptr, 0, nullptr},
};

}  // namespace

REALclassDefinition LSSharedFileListItemClass = {
    kCurrentREALControlVersion,  // stamped with the host's class-record version at registration
    0,
    "LSSharedFileListItemKVT",
    nullptr,  // no superclass
    sizeof(LSSharedFileListItemData),
    0,  // forSystemUse: the host writes where the instance data lies
    nullptr,
    &Destructor,
    LSSharedFileListItemProperties,
    std::size(LSSharedFileListItemProperties),
    LSSharedFileListItemMethods,
    std::size(LSSharedFileListItemMethods),
    nullptr,  // no events
    0,
    nullptr,  // no event instances
    0,
    0,
    nullptr,  // no attributes
    0,
    LSSharedFileListItemConstants,
    std::size(LSSharedFileListItemConstants),
    kClassFlags,
    0,
    nullptr,  // no shared properties
    0,
    nullptr,  // no shared methods
    0,
    nullptr,  // no delegates
    0,
    nullptr,  // no enumerations
    0,
};
