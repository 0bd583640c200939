// The stand-in's CFStringCreateWithBytes on the input's bytes, in every encoding it tells apart
// and in any other, with the external-representation flag either way: whatever it makes reads
// back consistently, UTF-8 it accepts is valid (it goes back to the same bytes), and everything
// made is freed.
#include <CoreFoundation/CoreFoundation.h>

#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "fuzz/ReadBack.h"

namespace {

using kvtfuzz::ReadBack;
using kvtfuzz::Units;

constexpr CFStringEncoding kEncodings[] = {
    kCFStringEncodingMacRoman, kCFStringEncodingWindowsLatin1, kCFStringEncodingISOLatin1,
    kCFStringEncodingASCII,    kCFStringEncodingUnicode,       kCFStringEncodingUTF8,
    kCFStringEncodingUTF16BE,  kCFStringEncodingUTF16LE,       kCFStringEncodingUTF32,
    kCFStringEncodingUTF32BE,  kCFStringEncodingUTF32LE,
};

void Bytes(FuzzedDataProvider& input) {
  const CFStringEncoding encoding =
      input.ConsumeBool() ? input.PickValueInArray(kEncodings) : input.ConsumeIntegral<uint32_t>();
  const bool external = input.ConsumeBool();
  const size_t offered = input.ConsumeIntegralInRange<size_t>(1, 64);
  const std::string bytes = input.ConsumeRemainingBytesAsString();
  CFStringRef text =
      CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(bytes.data()),
                              static_cast<CFIndex>(bytes.size()), encoding, external);
  if (text == nullptr) return;
  ReadBack(text, offered);
  if (encoding == kCFStringEncodingUTF8) {
    // Accepted UTF-8 is valid: it comes back as the same bytes, less a leading byte-order mark.
    const std::vector<UniChar> units = Units(text);
    CFIndex size = 0;
    const CFRange all{0, static_cast<CFIndex>(units.size())};
    CFStringGetBytes(text, all, kCFStringEncodingUTF8, 0, false, nullptr, 0, &size);
    std::string back(static_cast<size_t>(size), '\0');
    CFStringGetBytes(text, all, kCFStringEncodingUTF8, 0, false,
                     reinterpret_cast<UInt8*>(back.data()), size, &size);
    const std::string bom = "\xEF\xBB\xBF";
    const std::string expected = bytes.compare(0, 3, bom) == 0 ? bytes.substr(3) : bytes;
    if (back != expected) kvtfuzz::Finding("accepted UTF-8 that does not come back");
  }
  CFRelease(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvtfuzz::Balanced balanced;
  FuzzedDataProvider input(data, size);
  Bytes(input);
  return 0;
}
