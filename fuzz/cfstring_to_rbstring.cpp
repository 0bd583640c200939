// CFString2RBString on a CF string made from the input's UTF-16 units (unpaired surrogates and
// U+0000 included) or UTF-8 bytes, on hosts of every version: the local and the heap buffer, and
// the host string it builds.
#include <string>

#include "fuzz/FuzzSupport.h"
#include "standin-host/Strings.h"
#include "text/StringConversion.h"

namespace {

// The text's UTF-8 up to its first U+0000, or false when it has none.
bool UTF8Before0(CFStringRef text, std::string* utf8) {
  const CFIndex length = CFStringGetLength(text);
  CFIndex size = 0;
  if (CFStringGetBytes(text, CFRange{0, length}, kCFStringEncodingUTF8, 0, false, nullptr, 0,
                       &size) != length) {
    return false;
  }
  std::string bytes(static_cast<size_t>(size), '\0');
  CFStringGetBytes(text, CFRange{0, length}, kCFStringEncodingUTF8, 0, false,
                   reinterpret_cast<UInt8*>(bytes.data()), size, &size);
  *utf8 = bytes.substr(0, bytes.find('\0'));
  return true;
}

void ToHostString(FuzzedDataProvider& input) {
  const bool units = input.ConsumeBool();
  const std::string bytes = input.ConsumeRemainingBytesAsString();
  CFStringRef text =
      units ? CFStringCreateWithCharacters(kCFAllocatorDefault,
                                           reinterpret_cast<const UniChar*>(bytes.data()),
                                           static_cast<CFIndex>(bytes.size() / 2))
            : CFStringCreateWithBytes(
                  kCFAllocatorDefault, reinterpret_cast<const UInt8*>(bytes.data()),
                  static_cast<CFIndex>(bytes.size()), kCFStringEncodingUTF8, false);
  if (text == nullptr) return;
  std::string utf8;
  const bool writable = UTF8Before0(text, &utf8);
  kvthost::StringRef made(CFString2RBString(text));
  CFRelease(text);
  if (!writable || utf8.empty()) {
    if (made) kvtfuzz::Finding("a host string for text with no UTF-8 before its end");
    return;
  }
  if (!made) kvtfuzz::Finding("no host string for text that has UTF-8");
  if (made.bytes() != utf8) kvtfuzz::Finding("the host string holds other bytes");
  if (made.encoding() != kCFStringEncodingUTF8) kvtfuzz::Finding("the host string is not UTF-8");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kvtfuzz::StartPlugin();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvtfuzz::Balanced balanced;
  FuzzedDataProvider input(data, size);
  rbversion = kvtfuzz::HostVersion(input);
  ToHostString(input);
  return 0;
}
