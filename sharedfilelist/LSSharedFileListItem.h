// The host class LSSharedFileListItemKVT: one entry of a shared file list, or one of the two
// positions before the first and after the last entry.
#ifndef KVT_SHAREDFILELIST_LSSHAREDFILELISTITEM_H
#define KVT_SHAREDFILELIST_LSSHAREDFILELISTITEM_H

#include <CoreServices/CoreServices.h>

#include <cstddef>
#include <cstdint>

#include "registration/ClassRecords.h"

// The instance data the host keeps in every LSSharedFileListItemKVT object. Lasterror and Handle
// are the properties the host reads and writes itself, at the positions the property records give.
// Whoever makes an item object stores the item in Handle and retains it, unless it is one of the
// two sentinels, which are stored as they come and never retained or released.
struct LSSharedFileListItemData {
  int64_t Lasterror;               // outcome of the last member called on the object
  LSSharedFileListItemRef Handle;  // the entry, one reference owned by the object; 0 for none
  uint64_t reserved[2];            // never read or written by the library
};

static_assert(offsetof(LSSharedFileListItemData, Lasterror) == 0, "Lasterror is read at 0");
static_assert(offsetof(LSSharedFileListItemData, Handle) == 8, "Handle is read at 8");
static_assert(sizeof(LSSharedFileListItemData) == 32, "32 bytes of instance data");

extern REALclassDefinition LSSharedFileListItemClass;

// An IconKVT object, of the sibling part's class, carries its icon in the word 48 bytes from the
// start of the host object (the icon's one reference belongs to the object); the bytes at 56 and 72
// are set to 1 when the icon is stored.
constexpr const char* kIconKVTClass = "IconKVT";
constexpr size_t kIconKVTIconOffset = 48;
constexpr size_t kIconKVTFlagOffsets[] = {56, 72};

#endif
