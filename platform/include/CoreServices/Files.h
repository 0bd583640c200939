// Stand-in for the File Manager's records.
#ifndef KVT_STANDIN_FILES_H
#define KVT_STANDIN_FILES_H

#include <CoreFoundation/CFBase.h>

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

CF_EXTERN_C_END

#endif
