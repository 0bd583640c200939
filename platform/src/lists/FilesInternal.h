// File system references over POSIX paths, for the URL and service parts of the platform.
#ifndef KVT_PLATFORM_FILES_INTERNAL_H
#define KVT_PLATFORM_FILES_INTERNAL_H

#include <CoreServices/Files.h>

#include <string>

namespace kvtplatform {

// Fills a reference to what is at the path (followed through links, and found whatever the
// normalization of its names, as on a Mac disk). False when nothing is there.
bool RefForPath(const std::string& path, FSRef* ref, bool* isDirectory);

// The current path of the object a reference stands for: noErr, nsvErr for a reference the stand-in
// never made, fnfErr when the object is no longer at the path it was found at.
OSStatus PathOfRef(const FSRef* ref, std::string* path, bool* isDirectory = nullptr);

// Whether two references stand for the same file system object.
bool SameObject(const FSRef& a, const FSRef& b);

// Whether the object at the path (found as RefForPath finds it) is the one the reference stands
// for.
bool IsObjectAt(const std::string& path, const FSRef& ref);

}  // namespace kvtplatform

#endif
