// The stand-in's URL object, and what the file and service parts of the platform need of URLs.
#ifndef KVT_PLATFORM_CFURL_INTERNAL_H
#define KVT_PLATFORM_CFURL_INTERNAL_H

#include <CoreFoundation/CFURL.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "Object.h"

// The text follows the object in the same allocation, as a string's units do.
struct __CFURL : kvtplatform::Object, kvtplatform::TrailingStorage {
  // A new URL of this text (ASCII once the URL is made), one reference for the caller; `base`
  // gets one reference of its own when given.
  static __CFURL* Make(std::string_view text, CFURLRef base);
  void Finalize() override;
  bool Equals(const Object& other) const override;
  // The text as a string, as CFURLGetString hands it out: made the first time it is asked for
  // (most URLs a list holds never are), then the URL's for as long as it lives.
  CFStringRef String() const;

  std::string_view Text() const { return {reinterpret_cast<const char*>(this + 1), length_}; }
  CFURLRef Base() const { return base_; }

 private:
  __CFURL(std::string_view text, CFURLRef base);

  std::uint32_t length_;                              // first, to take the room the header leaves
  CFURLRef base_;                                     // holds one reference, or null
  mutable std::atomic<CFStringRef> string_{nullptr};  // holds one reference once made
};

namespace kvtplatform {

CFTypeID URLTypeID();
const __CFURL* LiveURL(CFURLRef url, const char* call);

// A new file URL (one reference for the caller) of an absolute UTF-8 path, encoded as
// CFURLCreateWithFileSystemPath encodes it.
CFURLRef MakeFileURL(const std::string& path, bool isDirectory);

// The URL resolved against its base; one new reference for the caller, never null.
CFURLRef AbsoluteURL(CFURLRef url);

// The UTF-8 path of the file a file URL names on this system (FilePaths.h: no host or "localhost"
// and a POSIX path; on Windows a drive's path, or a server's for a URL with a host), resolved
// against its base and with its escapes decoded; false for any other URL.
bool FilePathOfURL(CFURLRef url, std::string* path);

// What a person would call the URL: its last path component with escapes decoded, else its host,
// else its whole text.
std::string DisplayNameOfURL(CFURLRef url);

// A new URL (one reference for the caller) of a URL's text as a store holds it; whatever a URL may
// not hold as it stands (a space, a bare "%", bytes beyond ASCII) is escaped as %XX.
CFURLRef MakeURLFromText(const std::string& text);

// The text of a URL, resolved against its base.
std::string AbsoluteText(CFURLRef url);

// The text of a file URL for the path as it is on disk, every byte kept as it is (escaped where it
// must be), "/" appended for a folder: the form a program is given, as macOS gives it. The stores
// get GLib's spelling instead (stores/FileURIs.h).
std::string FileURLText(const std::string& path, bool isDirectory);

}  // namespace kvtplatform

#endif
