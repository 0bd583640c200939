// The shared file list service as the classes call it. The macOS SDK marks the Launch Services
// shared file lists, their keys and sentinels, and the File Manager calls deprecated; they are
// what this plug-in exists to wrap, so each one is reached through a forwarder here, inside the
// only region where the deprecation warning is silenced. The forwarders keep Apple's names.
#ifndef KVT_SHAREDFILELIST_SHAREDFILELISTSERVICE_H
#define KVT_SHAREDFILELIST_SHAREDFILELISTSERVICE_H

#include <CoreFoundation/CoreFoundation.h>
#include <CoreServices/CoreServices.h>

namespace service {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#define KVT_SERVICE_CALL(name)     \
  template <typename... Args>      \
  inline auto name(Args... args) { \
    return ::name(args...);        \
  }

KVT_SERVICE_CALL(LSSharedFileListCreate)
KVT_SERVICE_CALL(LSSharedFileListAddObserver)
KVT_SERVICE_CALL(LSSharedFileListRemoveObserver)

// The list operations.
KVT_SERVICE_CALL(LSSharedFileListInsertItemURL)
KVT_SERVICE_CALL(LSSharedFileListInsertItemFSRef)
KVT_SERVICE_CALL(LSSharedFileListCopySnapshot)
KVT_SERVICE_CALL(LSSharedFileListGetSeedValue)
KVT_SERVICE_CALL(LSSharedFileListCopyProperty)
KVT_SERVICE_CALL(LSSharedFileListSetProperty)
KVT_SERVICE_CALL(LSSharedFileListRemoveAllItems)
KVT_SERVICE_CALL(LSSharedFileListItemRemove)
KVT_SERVICE_CALL(LSSharedFileListItemMove)
KVT_SERVICE_CALL(LSSharedFileListSetAuthorization)
KVT_SERVICE_CALL(CFURLGetFSRef)
KVT_SERVICE_CALL(FSPathMakeRef)

// What an entry answers, and the File Manager calls that turn a resolved entry into a path.
KVT_SERVICE_CALL(LSSharedFileListItemResolve)
KVT_SERVICE_CALL(LSSharedFileListItemCopyIconRef)
KVT_SERVICE_CALL(LSSharedFileListItemCopyDisplayName)
KVT_SERVICE_CALL(LSSharedFileListItemGetID)
KVT_SERVICE_CALL(LSSharedFileListItemCopyProperty)
KVT_SERVICE_CALL(LSSharedFileListItemSetProperty)
KVT_SERVICE_CALL(FSGetCatalogInfo)
KVT_SERVICE_CALL(FSRefMakePath)
KVT_SERVICE_CALL(ReleaseIconRef)

#undef KVT_SERVICE_CALL

// Every name here is bound when the plug-in loads, none weakly: a symbol CoreServices lacked would
// stop the whole plug-in loading. Each one is in CoreServices from macOS 10.5 on (the login-item
// key from 10.6), deprecated but kept: the macOS 14.2 SDK's stubs still list them all. What may
// be missing is a key's or a sentinel's value: each is read afresh at each use, and for a null one
// the classes pass nothing on.

// The list-type keys.
inline CFStringRef FavoriteVolumes() {
  return kLSSharedFileListFavoriteVolumes;
}
inline CFStringRef FavoriteItems() {
  return kLSSharedFileListFavoriteItems;
}
inline CFStringRef RecentApplicationItems() {
  return kLSSharedFileListRecentApplicationItems;
}
inline CFStringRef RecentDocumentItems() {
  return kLSSharedFileListRecentDocumentItems;
}
inline CFStringRef RecentServerItems() {
  return kLSSharedFileListRecentServerItems;
}
inline CFStringRef SessionLoginItems() {
  return kLSSharedFileListSessionLoginItems;
}
inline CFStringRef GlobalLoginItems() {
  return kLSSharedFileListGlobalLoginItems;
}

// The list properties' keys.
inline CFStringRef VolumesNetworkVisible() {
  return kLSSharedFileListVolumesNetworkVisible;
}
inline CFStringRef VolumesIDiskVisible() {
  return kLSSharedFileListVolumesIDiskVisible;
}
inline CFStringRef VolumesComputerVisible() {
  return kLSSharedFileListVolumesComputerVisible;
}
inline CFStringRef RecentItemsMaxAmount() {
  return kLSSharedFileListRecentItemsMaxAmount;
}

// The entry keys.
inline CFStringRef ItemHidden() {
  return kLSSharedFileListItemHidden;
}
inline CFStringRef LoginItemHidden() {
  return kLSSharedFileListLoginItemHidden;
}

// The positions before the first and after the last entry. Read afresh at each use and compared by
// identity; never retained or released.
inline LSSharedFileListItemRef BeforeFirst() {
  return kLSSharedFileListItemBeforeFirst;
}
inline LSSharedFileListItemRef Last() {
  return kLSSharedFileListItemLast;
}
inline bool IsSentinel(LSSharedFileListItemRef item) {
  return item == BeforeFirst() || item == Last();
}

#pragma GCC diagnostic pop

}  // namespace service

#endif
