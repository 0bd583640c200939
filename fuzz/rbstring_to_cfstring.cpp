// RBString2CFString on a host string of the input's bytes and encoding, with the host's own
// conversion left out so that the bytes path decides: the hold, the length method, the bytes read
// where they lie, and what the stand-in makes of them.
#include <string>

#include "fuzz/FuzzSupport.h"
#include "standin-host/Strings.h"
#include "text/StringConversion.h"

namespace {

constexpr uint32_t kEncodings[] = {
    kCFStringEncodingMacRoman,      kCFStringEncodingUnicode, kCFStringEncodingISOLatin1,
    kCFStringEncodingWindowsLatin1, kCFStringEncodingASCII,   0xFFFF,
    kCFStringEncodingUTF8,          kCFStringEncodingUTF32,   kCFStringEncodingUTF16BE,
    kCFStringEncodingUTF16LE,       kCFStringEncodingUTF32BE, kCFStringEncodingUTF32LE,
};

// What the bytes path makes of the bytes, made directly.
CFStringRef Expected(const std::string& bytes, uint32_t encoding) {
  if (encoding == kCFStringEncodingUnicode) {
    return CFStringCreateWithCharacters(kCFAllocatorDefault,
                                        reinterpret_cast<const UniChar*>(bytes.data()),
                                        static_cast<CFIndex>(bytes.size() / 2));
  }
  return CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(bytes.data()),
                                 static_cast<CFIndex>(bytes.size()),
                                 encoding == 0xFFFF ? kCFStringEncodingMacRoman : encoding, true);
}

void ToCFString(FuzzedDataProvider& input) {
  const uint32_t encoding =
      input.ConsumeBool() ? input.PickValueInArray(kEncodings) : input.ConsumeIntegral<uint32_t>();
  const std::string bytes = input.ConsumeRemainingBytesAsString();
  kvthost::StringRef string(bytes, encoding);
  CFStringRef made = RBString2CFString(string.get());
  CFStringRef expected = Expected(bytes, encoding);
  if ((made == nullptr) != (expected == nullptr)) kvtfuzz::Finding("made where none was due");
  if (made != nullptr && !CFEqual(made, expected)) kvtfuzz::Finding("another text was made");
  if (kvthost::ReferencesOf(string.get()) != 1) kvtfuzz::Finding("the hold was not given back");
  if (made != nullptr) CFRelease(made);
  if (expected != nullptr) CFRelease(expected);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kvtfuzz::StartPlugin();
  kvthost::Omit("REALGetStringCFString");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvtfuzz::Balanced balanced;
  FuzzedDataProvider input(data, size);
  rbversion = kvtfuzz::HostVersion(input);
  ToCFString(input);
  return 0;
}
