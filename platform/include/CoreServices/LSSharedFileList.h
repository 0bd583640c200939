// Stand-in for CoreServices' LSSharedFileList.h: the Launch Services shared file lists.
#ifndef KVT_STANDIN_LSSHAREDFILELIST_H
#define KVT_STANDIN_LSSHAREDFILELIST_H

#include <CoreFoundation/CoreFoundation.h>
#include <CoreServices/Files.h>
#include <CoreServices/IconsCore.h>
#include <Security/Authorization.h>

CF_EXTERN_C_BEGIN

typedef struct OpaqueLSSharedFileListRef* LSSharedFileListRef;
// An item stands for one entry and is shared by every list reference opened on the same list type,
// so items can be compared by pointer.
typedef struct OpaqueLSSharedFileListItemRef* LSSharedFileListItemRef;

// The list types.
CF_EXPORT CFStringRef kLSSharedFileListFavoriteVolumes;
CF_EXPORT CFStringRef kLSSharedFileListFavoriteItems;
CF_EXPORT CFStringRef kLSSharedFileListRecentApplicationItems;
CF_EXPORT CFStringRef kLSSharedFileListRecentDocumentItems;
CF_EXPORT CFStringRef kLSSharedFileListRecentServerItems;
CF_EXPORT CFStringRef kLSSharedFileListSessionLoginItems;
CF_EXPORT CFStringRef kLSSharedFileListGlobalLoginItems;

// List properties.
CF_EXPORT CFStringRef kLSSharedFileListRecentItemsMaxAmount;
CF_EXPORT CFStringRef kLSSharedFileListVolumesComputerVisible;
CF_EXPORT CFStringRef kLSSharedFileListVolumesIDiskVisible;
CF_EXPORT CFStringRef kLSSharedFileListVolumesNetworkVisible;

// The positions before the first and after the last entry, for inserting and moving.
CF_EXPORT LSSharedFileListItemRef kLSSharedFileListItemBeforeFirst;
// Both positions are marker objects rather than entries: calls that need an entry refuse them with
// paramErr or a null result.
CF_EXPORT LSSharedFileListItemRef kLSSharedFileListItemLast;

// Item properties.
CF_EXPORT CFStringRef kLSSharedFileListItemHidden;
CF_EXPORT CFStringRef kLSSharedFileListLoginItemHidden;

// Resolution flags.
enum { kLSSharedFileListNoUserInteraction = 1 << 0, kLSSharedFileListDoNotMountVolumes = 1 << 1 };

typedef void (*LSSharedFileListChangedProcPtr)(LSSharedFileListRef inList, void* context);

CF_EXPORT CFTypeID LSSharedFileListGetTypeID(void);
CF_EXPORT CFTypeID LSSharedFileListItemGetTypeID(void);

// Null for a null or unknown list type. The allocator and the options are ignored.
CF_EXPORT LSSharedFileListRef LSSharedFileListCreate(CFAllocatorRef inAllocator,
                                                     CFStringRef inListType, CFTypeRef listOptions);
CF_EXPORT OSStatus LSSharedFileListSetAuthorization(LSSharedFileListRef inList,
                                                    AuthorizationRef inAuthorization);
// The callback runs on the given run loop. Adding the same five values twice keeps one observer,
// which holds a reference to the list until it is removed. A null run loop, mode or callback stops
// the process.
CF_EXPORT void LSSharedFileListAddObserver(LSSharedFileListRef inList, CFRunLoopRef inRunloop,
                                           CFStringRef inRunloopMode,
                                           LSSharedFileListChangedProcPtr callback, void* context);
// All five values must match those given when adding; a call still pending for the observer is
// dropped.
CF_EXPORT void LSSharedFileListRemoveObserver(LSSharedFileListRef inList, CFRunLoopRef inRunloop,
                                              CFStringRef inRunloopMode,
                                              LSSharedFileListChangedProcPtr callback,
                                              void* context);
// Starts at 1 and grows by one with each change found or made; the store is checked first, so
// asking can itself reveal a change.
CF_EXPORT UInt32 LSSharedFileListGetSeedValue(LSSharedFileListRef inList);
CF_EXPORT CFTypeRef LSSharedFileListCopyProperty(LSSharedFileListRef inList,
                                                 CFStringRef inPropertyName);
// paramErr for a null key or value, or a value of the wrong type, such as a number for a
// visibility flag.
CF_EXPORT OSStatus LSSharedFileListSetProperty(LSSharedFileListRef inList,
                                               CFStringRef inPropertyName,
                                               CFTypeRef inPropertyData);
// The entries in list order, with the seed they belong to; outSnapshotSeed may be null.
CF_EXPORT CFArrayRef LSSharedFileListCopySnapshot(LSSharedFileListRef inList,
                                                  UInt32* outSnapshotSeed);
// Inserting a URL or file the list already holds moves that entry and, when a name is given,
// renames it. The caller owns the returned item. Null means failure, as when insertAfterThisItem
// is null or no longer in the list; non-null property arguments stop the process.
CF_EXPORT LSSharedFileListItemRef LSSharedFileListInsertItemURL(
    LSSharedFileListRef inList, LSSharedFileListItemRef insertAfterThisItem,
    CFStringRef inDisplayName, IconRef inIcon, CFURLRef inURL, CFDictionaryRef inPropertiesToSet,
    CFArrayRef inPropertiesToClear);
CF_EXPORT LSSharedFileListItemRef LSSharedFileListInsertItemFSRef(
    LSSharedFileListRef inList, LSSharedFileListItemRef insertAfterThisItem,
    CFStringRef inDisplayName, IconRef inIcon, const FSRef* inFSRef,
    CFDictionaryRef inPropertiesToSet, CFArrayRef inPropertiesToClear);
// paramErr when inItem is null or a marker, or inMoveAfterItem is null; fnfErr when either is not
// in this list.
CF_EXPORT OSStatus LSSharedFileListItemMove(LSSharedFileListRef inList,
                                            LSSharedFileListItemRef inItem,
                                            LSSharedFileListItemRef inMoveAfterItem);
CF_EXPORT OSStatus LSSharedFileListItemRemove(LSSharedFileListRef inList,
                                              LSSharedFileListItemRef inItem);
CF_EXPORT OSStatus LSSharedFileListRemoveAllItems(LSSharedFileListRef inList);

// Still answers after the item has left its list, unlike the copying calls below, which then give
// null.
CF_EXPORT UInt32 LSSharedFileListItemGetID(LSSharedFileListItemRef inItem);
CF_EXPORT IconRef LSSharedFileListItemCopyIconRef(LSSharedFileListItemRef inItem);
CF_EXPORT CFStringRef LSSharedFileListItemCopyDisplayName(LSSharedFileListItemRef inItem);
// Ignores inFlags. Either output may be null; when outRef is given, an entry whose file does not
// exist gives fnfErr and leaves outURL null.
CF_EXPORT OSStatus LSSharedFileListItemResolve(LSSharedFileListItemRef inItem, UInt32 inFlags,
                                               CFURLRef* outURL, FSRef* outRef);
CF_EXPORT CFTypeRef LSSharedFileListItemCopyProperty(LSSharedFileListItemRef inItem,
                                                     CFStringRef inPropertyName);
CF_EXPORT OSStatus LSSharedFileListItemSetProperty(LSSharedFileListItemRef inItem,
                                                   CFStringRef inPropertyName,
                                                   CFTypeRef inPropertyData);

CF_EXTERN_C_END

#endif
