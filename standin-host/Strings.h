// Host strings: bytes, their count and an encoding, reference counted and counted live like every
// host value. A null handle is the host's empty text, as a nil string is in Xojo.
#ifndef KVT_HOST_STRINGS_H
#define KVT_HOST_STRINGS_H

#include <CoreFoundation/CoreFoundation.h>

#include <cstdint>
#include <string>

#include "standin-host/Host.h"

struct REALstringStruct;

namespace kvthost {

// The encoding of a string that was never given one.
constexpr uint32_t kNoEncoding = 0xFFFF;

// A new string of these bytes with one reference for the caller.
KVT_HOST_API REALstringStruct* NewString(const std::string& bytes, uint32_t encoding = kNoEncoding);
// One more reference, and one given back; both stop the process for a handle that is not a live
// string, and a give-back past the last reference is such a handle.
KVT_HOST_API void RetainString(REALstringStruct* string, const char* entryName);
KVT_HOST_API void ReleaseString(REALstringStruct* string, const char* entryName);

// Whether the handle is a string the host made and has not freed.
KVT_HOST_API bool IsLiveString(const REALstringStruct* string);
// A live string's bytes, encoding and references; they stop the process for any other handle.
KVT_HOST_API std::string BytesOf(const REALstringStruct* string);
KVT_HOST_API uint32_t EncodingOf(const REALstringStruct* string);
KVT_HOST_API long ReferencesOf(const REALstringStruct* string);

// The string's text as a CF string owned by the caller, read in its encoding (UTF-16 and UTF-32 in
// the machine's byte order); null when the host cannot read it: no encoding, or bytes that are
// not text in it.
KVT_HOST_API CFStringRef CopyCFString(const REALstringStruct* string, const char* entryName);

// A reference held by a test, given back when it goes out of scope.
class StringRef : public HeldRef<REALstringStruct, &ReleaseString> {
 public:
  using HeldRef::HeldRef;
  StringRef(const std::string& bytes, uint32_t encoding) : HeldRef(NewString(bytes, encoding)) {}
  std::string bytes() const { return BytesOf(get()); }
  uint32_t encoding() const { return EncodingOf(get()); }
};

}  // namespace kvthost

#endif
