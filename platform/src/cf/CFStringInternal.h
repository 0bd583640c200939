// The stand-in's string object, shared by the files of the platform that read or make strings.
#ifndef KVT_PLATFORM_CFSTRING_INTERNAL_H
#define KVT_PLATFORM_CFSTRING_INTERNAL_H

#include <CoreFoundation/CFString.h>

#include <string>

#include "Object.h"

struct __CFString : kvtplatform::Object {
  explicit __CFString(std::u16string text, bool immortal = false);
  bool Equals(const Object& other) const override;
  void Finalize() override { std::u16string().swap(chars); }

  std::u16string chars;  // UTF-16 units, as CFString keeps them
};

namespace kvtplatform {

CFTypeID StringTypeID();

// A new string (one reference for the caller) of these UTF-16 units.
CFStringRef MakeString(std::u16string units);

// The string's units; stops the process for anything but a live string.
const std::u16string& StringUnits(CFStringRef string, const char* call);

// UTF-8 of UTF-16 units, a lone surrogate written as U+FFFD; and the way back, lenient.
std::string Utf8FromUnits(const std::u16string& units);
std::u16string UnitsFromUtf8(const std::string& utf8);

}  // namespace kvtplatform

#endif
