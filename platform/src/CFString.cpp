/*
 * Holds strings as UTF-16 units and implements part of the CFString calls on them. Text arrives as
 * units or as UTF-8, which UnitsFromUtf8 converts, and Utf8FromUnits converts it back. Callers'
 * references pass through StringUnits, which checks them before the units are read. Constant
 * strings are kept in a table shared by all threads under a mutex.
 */
#include <CoreFoundation/CFString.h>

#include <map>
#include <mutex>

#include "CFStringInternal.h"

namespace kvtplatform {

CFTypeID StringTypeID() {
  static const CFTypeID id = NewTypeID();
  return id;
}

CFStringRef MakeString(std::u16string units) {
  return new __CFString(std::move(units));
}

// The result refers into the string object, so it must not be used after the string's last
// release.
const std::u16string& StringUnits(CFStringRef string, const char* call) {
  return LiveAs<__CFString>(string, StringTypeID(), call)->chars;
}

std::string Utf8FromUnits(const std::u16string& units) {
  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      // A surrogate pair joins into one character: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
      // 0x1F600, written below as F0 9F 98 80.
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // A surrogate without its partner has no UTF-8 form, so U+FFFD takes its place.
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string UnitsFromUtf8(const std::string& utf8) {
  std::u16string out;
  for (size_t i = 0; i < utf8.size();) {
    auto b = static_cast<unsigned char>(utf8[i]);
    int extra = b < 0x80 ? 0 : b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
    char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
    // A stray continuation byte, or a lead byte whose sequence runs past the end, becomes one
    // U+FFFD, and reading resumes at the next byte.
    if (extra < 0 || (extra > 0 && i + extra >= utf8.size())) {
      out += u'\uFFFD';
      ++i;
      continue;
    }
    // Each following byte adds six bits: E2 82 AC goes from 2 to 0x82 to 0x20AC.
    for (int k = 1; k <= extra; ++k)
      c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += extra + 1;
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

}  // namespace kvtplatform

__CFString::__CFString(std::u16string text, bool immortal_)
    : Object(kvtplatform::StringTypeID(), immortal_), chars(std::move(text)) {
  kvtplatform::Track(this);
}

// The cast requires other to be a string too; the comparison is unit by unit, without Unicode
// normalization.
bool __CFString::Equals(const Object& other) const {
  return chars == static_cast<const __CFString&>(other).chars;
}

using kvtplatform::StringUnits;

extern "C" {

CFStringRef __CFStringMakeConstantString(const char* cStr) {
  // One object per distinct text, for the life of the process, as the compiler's constants are.
  static std::mutex mutex;
  static auto* constants = new std::map<std::string, CFStringRef>;
  std::lock_guard<std::mutex> lock(mutex);
  // A text not seen before gets a null slot here, filled on the next line while the lock is held.
  CFStringRef& slot = (*constants)[cStr];
  if (slot == nullptr) slot = new __CFString(kvtplatform::UnitsFromUtf8(cStr), /*immortal=*/true);
  return slot;
}

CFTypeID CFStringGetTypeID(void) {
  return kvtplatform::StringTypeID();
}

CFIndex CFStringGetLength(CFStringRef theString) {
  return static_cast<CFIndex>(StringUnits(theString, "CFStringGetLength").size());
}

void CFStringGetCharacters(CFStringRef theString, CFRange range, UniChar* buffer) {
  const std::u16string& units = StringUnits(theString, "CFStringGetCharacters");
  // Negative values are refused first, since the cast to size_t would turn them into huge ones.
  if (range.location < 0 || range.length < 0 ||
      static_cast<size_t>(range.location + range.length) > units.size())
    kvtplatform::Fatal("CFStringGetCharacters", "range outside the string");
  for (CFIndex i = 0; i < range.length; ++i) buffer[i] = units[range.location + i];
}

}  // extern "C"
