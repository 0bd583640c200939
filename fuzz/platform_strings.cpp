// The stand-in's CFStringCreateWithBytes and CFURLCreateWithString on the input's bytes: whatever
// they make reads back consistently, UTF-8 they accept is valid (it goes back to the same bytes),
// and everything made is freed.
#include <CoreFoundation/CoreFoundation.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"

namespace {

// Each input drives one of two checks: a flag drawn from it picks a string built from raw bytes in
// some encoding, or a URL built from UTF-8 text with an optional base. Both hand what they made to
// ReadBack, which gets the UTF-16 units through Units, and a broken expectation ends the process
// through Finding. A null result from a create call counts as a refusal, not a finding. The order
// of the draws decides how saved inputs are interpreted, so reordering them changes what an
// existing corpus exercises.
constexpr CFStringEncoding kEncodings[] = {
    kCFStringEncodingMacRoman, kCFStringEncodingWindowsLatin1, kCFStringEncodingISOLatin1,
    kCFStringEncodingASCII,    kCFStringEncodingUnicode,       kCFStringEncodingUTF8,
    kCFStringEncodingUTF16BE,  kCFStringEncodingUTF16LE,       kCFStringEncodingUTF32,
    kCFStringEncodingUTF32BE,  kCFStringEncodingUTF32LE,
};

// The length counts UTF-16 units, so a character outside the BMP fills two entries; empty text
// gives an empty vector.
std::vector<UniChar> Units(CFStringRef text) {
  std::vector<UniChar> units(static_cast<size_t>(CFStringGetLength(text)));
  CFStringGetCharacters(text, CFRange{0, static_cast<CFIndex>(units.size())}, units.data());
  return units;
}

// Reads the text back every way a caller can; a buffer of exactly the size offered, so that a
// write past it is caught.
void ReadBack(CFStringRef text, size_t offered) {
  if (CFGetTypeID(text) != CFStringGetTypeID()) kvtfuzz::Finding("not a string");
  const std::vector<UniChar> units = Units(text);
  CFStringRef copy = CFStringCreateWithCharacters(kCFAllocatorDefault, units.data(),
                                                  static_cast<CFIndex>(units.size()));
  // Null is tested first because CFEqual must not be given one; Finding does not return, so the
  // release below always has an object.
  if (copy == nullptr || !CFEqual(copy, text)) kvtfuzz::Finding("its units make another text");
  CFRelease(copy);
  std::vector<char> buffer(offered);
  // A false return is no finding, since the text may not fit: "abc" needs 4 bytes with its
  // terminator, so 3 offered bytes are too few.
  if (CFStringGetCString(text, buffer.data(), static_cast<CFIndex>(buffer.size()),
                         kCFStringEncodingUTF8)) {
    if (std::find(buffer.begin(), buffer.end(), '\0') == buffer.end()) {
      kvtfuzz::Finding("CFStringGetCString left its text unterminated");
    }
  }
}

void Bytes(FuzzedDataProvider& input) {
  const CFStringEncoding encoding =
      input.ConsumeBool() ? input.PickValueInArray(kEncodings) : input.ConsumeIntegral<uint32_t>();
  const bool external = input.ConsumeBool();
  // At least 1, so there is room for a terminator. It is drawn before the text, which takes all
  // the remaining input.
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
    // With no buffer this call only measures: U+00E9 alone sets size to 2. The second call then
    // fills exactly that many bytes.
    CFStringGetBytes(text, all, kCFStringEncodingUTF8, 0, false, nullptr, 0, &size);
    std::string back(static_cast<size_t>(size), '\0');
    CFStringGetBytes(text, all, kCFStringEncodingUTF8, 0, false,
                     reinterpret_cast<UInt8*>(back.data()), size, &size);
    const std::string bom = "\xEF\xBB\xBF";
    // compare clamps to the bytes present, so input shorter than three bytes is simply unequal. EF
    // BB BF 41 is expected back as 41; only one mark is dropped.
    const std::string expected = bytes.compare(0, 3, bom) == 0 ? bytes.substr(3) : bytes;
    if (back != expected) kvtfuzz::Finding("accepted UTF-8 that does not come back");
  }
  CFRelease(text);
}

void URL(FuzzedDataProvider& input) {
  const bool withBase = input.ConsumeBool();
  const std::string base = withBase ? input.ConsumeRandomLengthString(32) : std::string();
  const std::string bytes = input.ConsumeRemainingBytesAsString();
  CFStringRef text =
      CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(bytes.data()),
                              static_cast<CFIndex>(bytes.size()), kCFStringEncodingUTF8, false);
  if (text == nullptr) return;
  CFURLRef baseURL = nullptr;
  if (withBase) {
    CFStringRef baseText =
        CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(base.data()),
                                static_cast<CFIndex>(base.size()), kCFStringEncodingUTF8, false);
    // If the base text or base URL is refused, baseURL stays null and the URL is tried without a
    // base.
    if (baseText != nullptr) {
      baseURL = CFURLCreateWithString(kCFAllocatorDefault, baseText, nullptr);
      CFRelease(baseText);
    }
  }
  CFURLRef url = CFURLCreateWithString(kCFAllocatorDefault, text, baseURL);
  if (url != nullptr) {
    if (CFGetTypeID(url) != CFURLGetTypeID()) kvtfuzz::Finding("not a URL");
    // The URL keeps the text it was made of, and its base unless the text is absolute.
    if (!CFEqual(CFURLGetString(url), text)) kvtfuzz::Finding("the URL holds another text");
    // A borrowed reference, so it is not released. The comparison is by pointer: with no baseURL,
    // any base at all is a finding.
    CFURLRef kept = CFURLGetBaseURL(url);
    if (kept != nullptr && kept != baseURL) kvtfuzz::Finding("the URL has another base");
    ReadBack(CFURLGetString(url), 64);
    if (CFURLRef absolute = CFURLCopyAbsoluteURL(url)) {
      ReadBack(CFURLGetString(absolute), 64);
      FSRef ref;
      // The result is ignored and ref is never read; the call is only exercised.
      CFURLGetFSRef(absolute, &ref);
      CFRelease(absolute);
    }
    CFRelease(url);
  }
  // CFRelease must not be given null, hence the test.
  if (baseURL != nullptr) CFRelease(baseURL);
  CFRelease(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Declared first so that it is destroyed last, comparing the live counts after both checks have
  // released everything, early returns included.
  kvtfuzz::Balanced balanced;
  FuzzedDataProvider input(data, size);
  if (input.ConsumeBool()) {
    Bytes(input);
  } else {
    URL(input);
  }
  return 0;
}
