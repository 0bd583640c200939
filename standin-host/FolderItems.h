// Folder items: host objects of the host's own class "FolderItem" (a folder item handle and an
// object handle are the same pointer), reference counted and counted live like every object. Each
// holds a native path (a POSIX one, or C:\... on Windows), readable as its string property
// "NativePath", and remembers how it was made. The host makes them for
// "REALFolderItemFromParentFSRef" (a parent folder's FSRef and a name) and for its global method
// "GetTrueFolderItem(path As String, pathMode As Integer) As FolderItem", offered from the start;
// "REALFSRefFromFolderItem" gives the FSRef of what a folder item's path names.
#ifndef KVT_HOST_FOLDERITEMS_H
#define KVT_HOST_FOLDERITEMS_H

#include <cstdint>
#include <string>

#include "standin-host/Host.h"

struct REALfolderItemStruct;

namespace kvthost {

constexpr const char* kFolderItemClass = "FolderItem";
constexpr const char* kGetTrueFolderItem = hostentry::GetTrueFolderItem::kDeclaration;

// How a folder item came to be.
enum class FolderItemRoute {
  kMadeByTest,  // NewFolderItem
  kParent,      // "REALFolderItemFromParentFSRef"
  kPath,        // the global method GetTrueFolderItem
};

struct FolderItemOrigin {
  FolderItemRoute route = FolderItemRoute::kMadeByTest;
  int64_t pathMode = 0;  // the path mode GetTrueFolderItem was given; 0 on the other routes
};

// A new folder item for the path, with one reference for the caller.
KVT_HOST_API REALfolderItemStruct* NewFolderItem(const std::string& path);
KVT_HOST_API void ReleaseFolderItem(REALfolderItemStruct* folderItem, const char* entryName);

// Whether the handle is a live folder item; its path and origin (both stop the process for any
// other handle).
KVT_HOST_API bool IsFolderItem(const REALfolderItemStruct* folderItem);
KVT_HOST_API std::string PathOf(const REALfolderItemStruct* folderItem);
KVT_HOST_API FolderItemOrigin OriginOf(const REALfolderItemStruct* folderItem);

// The path of the entry named so in the folder, joined as the host of the folder's path style
// joins them (C:\dir\name, /dir/name).
KVT_HOST_API std::string ChildPath(const std::string& folder, const std::string& name);

// A reference held by a test, given back when it goes out of scope.
using FolderItemRef = HeldRef<REALfolderItemStruct, &ReleaseFolderItem>;

}  // namespace kvthost

#endif
