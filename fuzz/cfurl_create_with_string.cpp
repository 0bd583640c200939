// The stand-in's CFURLCreateWithString on the input's text, with or without a base URL made from
// the input too: a URL keeps its text and its base, its absolute form reads back, and everything
// made is freed.
#include <CoreFoundation/CoreFoundation.h>

#include <string>

#include "fuzz/FuzzSupport.h"
#include "fuzz/ReadBack.h"

namespace {

using kvtfuzz::ReadBack;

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
    CFURLRef kept = CFURLGetBaseURL(url);
    if (kept != nullptr && kept != baseURL) kvtfuzz::Finding("the URL has another base");
    ReadBack(CFURLGetString(url), 64);
    if (CFURLRef absolute = CFURLCopyAbsoluteURL(url)) {
      ReadBack(CFURLGetString(absolute), 64);
      FSRef ref;
      CFURLGetFSRef(absolute, &ref);
      CFRelease(absolute);
    }
    CFRelease(url);
  }
  if (baseURL != nullptr) CFRelease(baseURL);
  CFRelease(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvtfuzz::Balanced balanced;
  FuzzedDataProvider input(data, size);
  URL(input);
  return 0;
}
