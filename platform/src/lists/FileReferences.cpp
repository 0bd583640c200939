// The File Manager's path calls, over the references each system's files make (posix/Files.cpp
// and windows/Files.cpp): a path to a reference and back, and the reference a file URL names.
#include <CoreServices/Files.h>

#include <cstring>
#include <string>

#include "FilesInternal.h"
#include "cf/CFURLInternal.h"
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

Boolean CFURLGetFSRef(CFURLRef url, struct FSRef* fsRef) {
  using namespace kvtplatform;
  LiveURL(url, "CFURLGetFSRef");
  if (fsRef == nullptr || Fails("CFURLGetFSRef")) return false;
  std::string path;
  if (!FilePathOfURL(url, &path)) return false;
  FSRef found;
  if (!RefForPath(path, &found, nullptr)) return false;
  *fsRef = found;
  return true;
}

}  // extern "C"
