// Stand-in for the File Manager: references to file system objects over POSIX paths, and the
// catalog information callers read from them.
#ifndef KVT_STANDIN_FILES_H
#define KVT_STANDIN_FILES_H

#include <CoreFoundation/CFBase.h>
#include <CoreServices/MacErrors.h>

CF_EXTERN_C_BEGIN

// An opaque reference to a file system object, 80 bytes as on macOS.
typedef struct FSRef {
  UInt8 hidden[80];
} FSRef;
typedef FSRef* FSRefPtr;

// A file name as the file system keeps it: UTF-16 units and their count.
typedef struct HFSUniStr255 {
  UInt16 length;
  UniChar unicode[255];
} HFSUniStr255;

// The classic FSSpec record; no call of the stand-in fills one.
typedef struct FSSpec FSSpec;
typedef FSSpec* FSSpecPtr;

typedef UInt32 FSCatalogInfoBitmap;
enum {
  kFSCatInfoNone = 0x00000000,
  kFSCatInfoParentDirID = 0x00000008,
  kFSCatInfoNodeID = 0x00000010
};

// The node identifiers that mean the same on every volume.
enum { kHFSRootParentID = 1, kHFSRootFolderID = 2 };

// The catalog information the stand-in fills, each field only when its bit is asked for.
typedef struct FSCatalogInfo {
  UInt32 parentDirID;
  UInt32 nodeID;
} FSCatalogInfo;

CF_EXPORT OSErr FSGetCatalogInfo(const FSRef* ref, FSCatalogInfoBitmap whichInfo,
                                 FSCatalogInfo* catalogInfo, HFSUniStr255* outName,
                                 FSSpecPtr fsSpec, FSRef* parentRef);
CF_EXPORT OSStatus FSPathMakeRef(const UInt8* path, FSRef* ref, Boolean* isDirectory);
CF_EXPORT OSStatus FSRefMakePath(const FSRef* ref, UInt8* path, UInt32 pathBufferSize);

CF_EXTERN_C_END

#endif
