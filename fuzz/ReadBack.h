// Reads a CF string back every way a caller can, as the fuzz targets of the stand-in's strings
// and URLs do with whatever they made.
#ifndef KVT_FUZZ_READBACK_H
#define KVT_FUZZ_READBACK_H

#include <CoreFoundation/CoreFoundation.h>

#include <algorithm>
#include <vector>

#include "fuzz/FuzzSupport.h"

namespace kvtfuzz {

inline std::vector<UniChar> Units(CFStringRef text) {
  std::vector<UniChar> units(static_cast<size_t>(CFStringGetLength(text)));
  CFStringGetCharacters(text, CFRange{0, static_cast<CFIndex>(units.size())}, units.data());
  return units;
}

// Its units make the same text again, and CFStringGetCString into a buffer of exactly the size
// offered (so that a write past it is caught) terminates what it writes.
inline void ReadBack(CFStringRef text, size_t offered) {
  if (CFGetTypeID(text) != CFStringGetTypeID()) kvtfuzz::Finding("not a string");
  const std::vector<UniChar> units = Units(text);
  CFStringRef copy = CFStringCreateWithCharacters(kCFAllocatorDefault, units.data(),
                                                  static_cast<CFIndex>(units.size()));
  if (copy == nullptr || !CFEqual(copy, text)) kvtfuzz::Finding("its units make another text");
  CFRelease(copy);
  std::vector<char> buffer(offered);
  if (CFStringGetCString(text, buffer.data(), static_cast<CFIndex>(buffer.size()),
                         kCFStringEncodingUTF8)) {
    if (std::find(buffer.begin(), buffer.end(), '\0') == buffer.end()) {
      kvtfuzz::Finding("CFStringGetCString left its text unterminated");
    }
  }
}

}  // namespace kvtfuzz

#endif
