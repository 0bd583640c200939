#include "standin-host/FolderItems.h"

#include <CoreServices/CoreServices.h>

#include <map>
#include <mutex>

#include "standin-host/Objects.h"
#include "standin-host/Properties.h"
#include "standin-host/Strings.h"

namespace kvthost {
namespace {

struct FolderItemInfo {
  std::string path;
  FolderItemOrigin origin;
};

struct FolderItemState {
  std::mutex mutex;
  std::map<const REALobjectStruct*, FolderItemInfo> items;
};

FolderItemState& F() {
  static auto* state = new FolderItemState;
  return *state;
}

REALobjectStruct* AsObject(const REALfolderItemStruct* folderItem) {
  return reinterpret_cast<REALobjectStruct*>(const_cast<REALfolderItemStruct*>(folderItem));
}

FolderItemInfo InfoOf(const REALfolderItemStruct* folderItem, const char* entryName) {
  if (ClassOf(AsObject(folderItem), entryName).name != kFolderItemClass)
    Fatal(entryName, "object is no folder item");
  std::lock_guard<std::mutex> lock(F().mutex);
  auto found = F().items.find(AsObject(folderItem));
  // One made by "PluginNewInstance" names nothing yet.
  return found == F().items.end() ? FolderItemInfo{} : found->second;
}

void Forget(REALobjectStruct* object) {
  std::lock_guard<std::mutex> lock(F().mutex);
  F().items.erase(object);
}

bool AddFolderItemClass() {
  AddClass(HostClass{kFolderItemClass, 0, 0, nullptr, nullptr});
  DeclareProperty(kFolderItemClass, "NativePath", PropertyType::kString);
  OnObjectFreed(&Forget);
  return true;
}
const bool kFolderItemClassAdded = AddFolderItemClass();

REALfolderItemStruct* MakeFolderItem(const std::string& path, FolderItemOrigin origin) {
  REALobjectStruct* object = NewObject(kFolderItemClass);
  {
    std::lock_guard<std::mutex> lock(F().mutex);
    F().items[object] = FolderItemInfo{path, origin};
  }
  StringRef nativePath(path, kCFStringEncodingUTF8);
  SetStringProperty(object, "NativePath", nativePath.get());
  return reinterpret_cast<REALfolderItemStruct*>(object);
}

std::string Utf8Of(const HFSUniStr255& name) {
  CFStringRef text = CFStringCreateWithCharacters(nullptr, name.unicode, name.length);
  if (text == nullptr) Fatal("REALFolderItemFromParentFSRef", "name is no text");
  const CFIndex size = 3 * CFIndex{name.length} + 1;  // three bytes at most for every unit
  std::string bytes(static_cast<size_t>(size), '\0');
  const bool written = CFStringGetCString(text, bytes.data(), size, kCFStringEncodingUTF8);
  CFRelease(text);
  if (!written) Fatal("REALFolderItemFromParentFSRef", "name is no text");
  bytes.resize(bytes.find('\0'));
  return bytes;
}

// A folder item for the named entry of the parent folder, whether or not the entry exists, as a
// Xojo folder item may name a file yet to be made; nil when the parent reference names nothing.
REALfolderItemStruct* FolderItemFromParentFSRef(const FSRef* parent, const HFSUniStr255* name) {
  Enter("REALFolderItemFromParentFSRef");
  if (parent == nullptr || name == nullptr) Fatal("REALFolderItemFromParentFSRef", "null argument");
  UInt8 path[4096];
  if (FSRefMakePath(parent, path, sizeof path) != noErr) return nullptr;
  return MakeFolderItem(ChildPath(reinterpret_cast<const char*>(path), Utf8Of(*name)),
                        FolderItemOrigin{FolderItemRoute::kParent, 0});
}
KVT_HOST_ENTRY(REALFolderItemFromParentFSRef, FolderItemFromParentFSRef);

// True, with the reference filled, when the folder item's path names an existing object.
uint8_t FSRefFromFolderItem(REALfolderItemStruct* folderItem, FSRef* ref, void* /*reserved*/) {
  Enter("REALFSRefFromFolderItem");
  if (ref == nullptr) Fatal("REALFSRefFromFolderItem", "null FSRef");
  const std::string path = InfoOf(folderItem, "REALFSRefFromFolderItem").path;
  return HostBoolean(FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), ref, nullptr) ==
                     noErr);
}
KVT_HOST_ENTRY(REALFSRefFromFolderItem, FSRefFromFolderItem);

// The caller keeps its reference to the path; the empty text gives nil.
REALfolderItemStruct* GetTrueFolderItem(REALstringStruct* path, int64_t pathMode) {
  Enter("GetTrueFolderItem");
  if (path == nullptr) return nullptr;
  return MakeFolderItem(BytesOf(path), FolderItemOrigin{FolderItemRoute::kPath, pathMode});
}
KVT_HOST_GLOBAL_METHOD(GetTrueFolderItem, GetTrueFolderItem);

}  // namespace

// Told by the folder's own form, as the plug-in tells a native path's style: a drive (C:\ or C:/)
// or a server (\\server) is a Windows path, whose parts a Windows host joins with a backslash;
// anything else is POSIX, where a backslash is a character of a name like any other.
std::string ChildPath(const std::string& folder, const std::string& name) {
  const bool drive =
      folder.size() >= 3 &&
      ((folder[0] >= 'A' && folder[0] <= 'Z') || (folder[0] >= 'a' && folder[0] <= 'z')) &&
      folder[1] == ':' && (folder[2] == '\\' || folder[2] == '/');
  const bool server = folder.size() >= 2 && folder[0] == '\\' && folder[1] == '\\';
  const bool windows = drive || server;
  const bool ended =
      !folder.empty() && (folder.back() == '/' || (windows && folder.back() == '\\'));
  if (ended) return folder + name;
  return folder + (windows ? '\\' : '/') + name;
}

REALfolderItemStruct* NewFolderItem(const std::string& path) {
  return MakeFolderItem(path, FolderItemOrigin{});
}

void ReleaseFolderItem(REALfolderItemStruct* folderItem, const char* entryName) {
  ReleaseObject(AsObject(folderItem), entryName);
}

bool IsFolderItem(const REALfolderItemStruct* folderItem) {
  return IsLiveObject(AsObject(folderItem)) &&
         ClassOf(AsObject(folderItem), "IsFolderItem").name == kFolderItemClass;
}

std::string PathOf(const REALfolderItemStruct* folderItem) {
  return InfoOf(folderItem, "PathOf").path;
}

FolderItemOrigin OriginOf(const REALfolderItemStruct* folderItem) {
  return InfoOf(folderItem, "OriginOf").origin;
}

}  // namespace kvthost
