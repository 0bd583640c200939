// The File Manager's path calls, over the references each system's files make (Files.cpp and
// windows/Files.cpp): a path to a reference and back.
#include <CoreServices/Files.h>

#include <cstring>
#include <string>

#include "FilesInternal.h"
#include "cf/Failures.h"

extern "C" {

OSStatus FSPathMakeRef(const UInt8* path, FSRef* ref, Boolean* isDirectory) {
  using namespace kvtplatform;
  if (path == nullptr || ref == nullptr) return paramErr;
  OSStatus failure = paramErr;
  if (Fails("FSPathMakeRef", &failure)) return failure;
  bool directory = false;
  if (!RefForPath(reinterpret_cast<const char*>(path), ref, &directory)) return fnfErr;
  if (isDirectory != nullptr) *isDirectory = directory;
  return noErr;
}

OSStatus FSRefMakePath(const FSRef* ref, UInt8* path, UInt32 pathBufferSize) {
  using namespace kvtplatform;
  if (ref == nullptr || path == nullptr || pathBufferSize == 0) return paramErr;
  OSStatus failure = paramErr;
  if (Fails("FSRefMakePath", &failure)) return failure;
  std::string found;
  OSStatus status = PathOfRef(ref, &found);
  if (status != noErr) return status;
  if (found.size() + 1 > pathBufferSize) return paramErr;
  std::memcpy(path, found.c_str(), found.size() + 1);
  return noErr;
}

}  // extern "C"
