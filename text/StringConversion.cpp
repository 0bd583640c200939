#include "text/StringConversion.h"

#include <CoreServices/CoreServices.h>

#include <cstdlib>
#include <cstring>

#include "plugin/Holders.h"
#include "plugin/HostFunctions.h"
#include "plugin/PluginMain.h"
#include "text/UnicodeString.h"

namespace {

// Strings of up to this many UTF-16 units are written as UTF-8 without the heap; no unit takes
// more than three bytes, so the local buffer always suffices.
constexpr CFIndex kLocalUnits = 99;
constexpr CFIndex kLocalOffered = 600;
constexpr CFIndex kHeapBytesPerUnit = 6;

// The host string's bytes, read where they lie while the string is held.
CFStringRef FromBytes(REALstringStruct* string, CFStringEncoding encoding) {
  HostString hold(REALLockString(string) ? string : nullptr);
  int64_t byteCount = 0;
  const char* bytes = REALGetStringContents(string, &byteCount);
  if (bytes == nullptr) byteCount = 0;
  CFHolder<CFStringRef> made(
      encoding == kCFStringEncodingUnicode
          ? CFStringCreateWithCharacters(kCFAllocatorDefault,
                                         reinterpret_cast<const UniChar*>(bytes), byteCount / 2)
          : CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(bytes),
                                    byteCount, encoding, true));
  if (hold) REALUnlockString(hold.release());
  return made.release();
}

}  // namespace

CFStringRef RBString2CFString(REALstringStruct* string) {
  if (string == nullptr) return nullptr;
  // A host without the entry answers 0, Mac Roman.
  const uint32_t encoding = REALGetStringEncoding(string);
  if (encoding == kTextEncodingUnknown) return FromBytes(string, kCFStringEncodingMacRoman);
  if (rbversion >= 2012.0) {
    if (CFStringRef copy = REALCopyStringCFString(string, 0)) return copy;
  }
  if (CFStringRef copy = REALGetStringCFString(string, 0)) return copy;
  return FromBytes(string, encoding);
}

REALstringStruct* CFString2RBString(CFStringRef string) {
  if (string == nullptr) return nullptr;
  const CFIndex length = CFStringGetLength(string);
  if (length < 1) return nullptr;
  char local[kLocalOffered + 1] = {};
  HeapBuffer<char> heap;
  char* buffer = local;
  CFIndex size = kLocalOffered;
  if (length > kLocalUnits) {
    size = kHeapBytesPerUnit * length;
    heap.reset(static_cast<char*>(std::calloc(static_cast<size_t>(size), 1)));
    if (!heap) return nullptr;
    buffer = heap.get();
  }
  if (!CFStringGetCString(string, buffer, size, kCFStringEncodingUTF8)) return nullptr;
  return REALBuildUnicodeString(buffer, static_cast<int64_t>(std::strlen(buffer)),
                                kCFStringEncodingUTF8);
}
