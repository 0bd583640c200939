// The stand-in's string object, shared by the files of the platform that read or make strings.
#ifndef KVT_PLATFORM_CFSTRING_INTERNAL_H
#define KVT_PLATFORM_CFSTRING_INTERNAL_H

#include <CoreFoundation/CFString.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "Object.h"

// The units follow the object in the same allocation: a string costs one block, its header and
// its text, as a list holds two or three per entry.
struct __CFString : kvtplatform::Object, kvtplatform::TrailingStorage {
  // A new string of these units, one reference for the caller.
  static __CFString* Make(std::u16string_view units, bool immortal = false);
  bool Equals(const Object& other) const override;

  std::u16string_view Units() const { return {Text(), length_}; }

 private:
  __CFString(std::u16string_view units, bool immortal);
  const char16_t* Text() const { return reinterpret_cast<const char16_t*>(this + 1); }
  char16_t* Text() { return reinterpret_cast<char16_t*>(this + 1); }

  std::uint32_t length_;  // in UTF-16 units, as CFString counts them
};

namespace kvtplatform {

CFTypeID StringTypeID();

// A new string (one reference for the caller) of these UTF-16 units.
CFStringRef MakeString(std::u16string_view units);

// The string's units, for as long as the string lives; stops the process for anything but a live
// string.
std::u16string_view StringUnits(CFStringRef string, const char* call);

// UTF-8 of UTF-16 units, a lone surrogate written as U+FFFD; and the way back, lenient.
std::string Utf8FromUnits(std::u16string_view units);
std::u16string UnitsFromUtf8(const std::string& utf8);

}  // namespace kvtplatform

#endif
