// CFStrings of UTF-16 units and back, the way tests write and read texts.
#ifndef KVT_TESTS_CFTEXT_H
#define KVT_TESTS_CFTEXT_H

#include <CoreFoundation/CoreFoundation.h>

#include <string>

#include "plugin/Holders.h"

namespace kvttest {

inline CFHolder<CFStringRef> MakeCFString(const std::u16string& units) {
  return CFHolder<CFStringRef>(CFStringCreateWithCharacters(
      kCFAllocatorDefault, reinterpret_cast<const UniChar*>(units.data()),
      static_cast<CFIndex>(units.size())));
}

inline std::u16string UnitsOf(CFStringRef string) {
  std::u16string units(static_cast<size_t>(CFStringGetLength(string)), u'\0');
  CFStringGetCharacters(string, CFRange{0, CFStringGetLength(string)},
                        reinterpret_cast<UniChar*>(units.data()));
  return units;
}

}  // namespace kvttest

#endif
