// REALBuildUnicodeString from UTF-8, UTF-16 and UTF-32 text, on a host from before 2013.0 and on a
// current one, against the host's own entries called directly for the same UTF-8 host string: a
// build in the text's encoding and, where the text is not UTF-8, the host's conversion to UTF-8.
// A host before 2013.0 cannot build from UTF-32, so there the floor turns it into UTF-16 first.
#include <CoreServices/CoreServices.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/Benches.h"
#include "bench/Fixture.h"
#include "bench/Pairs.h"
#include "plugin/PluginMain.h"
#include "text/UnicodeString.h"

namespace kvtbench {
namespace {

// Twenty characters, one of them above U+FFFF.
const std::u32string kText = U"Grüße aus Köln 😀 26!";

std::string UTF8Of(const std::u32string& text) {
  std::string bytes;
  for (char32_t c : text) {
    if (c < 0x80) {
      bytes += static_cast<char>(c);
    } else if (c < 0x800) {
      bytes += static_cast<char>(0xC0 | (c >> 6));
      bytes += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      bytes += static_cast<char>(0xE0 | (c >> 12));
      bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      bytes += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      bytes += static_cast<char>(0xF0 | (c >> 18));
      bytes += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      bytes += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return bytes;
}

std::u16string UTF16Of(const std::u32string& text) {
  std::u16string units;
  for (char32_t c : text) {
    if (c < 0x10000) {
      units += static_cast<char16_t>(c);
    } else {
      units += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      units += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  return units;
}

// The host's UTF-8 string of a text it builds in another encoding.
REALstringStruct* ConvertedByHost(const char* bytes, int64_t byteCount, uint32_t encoding) {
  const HostEntries& host = Host();
  REALstringStruct* intermediate = host.buildString(bytes, byteCount, encoding);
  REALstringStruct* converted = host.convertString(intermediate, kUTF8);
  host.unlockString(intermediate);
  return converted;
}

// UTF-32 as UTF-16 in a buffer of the call's own, then as the host converts UTF-16.
REALstringStruct* ConvertedThroughUTF16(const char* bytes, int64_t byteCount) {
  char16_t units[64];
  size_t written = 0;
  for (int64_t i = 0; i + 4 <= byteCount; i += 4) {
    char32_t c;
    std::memcpy(&c, bytes + i, sizeof c);
    if (c < 0x10000) {
      units[written++] = static_cast<char16_t>(c);
    } else {
      units[written++] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      units[written++] = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  return ConvertedByHost(reinterpret_cast<const char*>(units), static_cast<int64_t>(2 * written),
                         kUTF16);
}

struct Input {
  const char* name;
  uint32_t encoding;
  std::string bytes;
};

}  // namespace

void AddTextPairs() {
  static const std::u16string utf16 = UTF16Of(kText);
  static const std::vector<Input> inputs = {
      {"UTF-8", kUTF8, UTF8Of(kText)},
      {"UTF-16", kUTF16,
       std::string(reinterpret_cast<const char*>(utf16.data()), 2 * utf16.size())},
      {"UTF-32", kUTF32,
       std::string(reinterpret_cast<const char*>(kText.data()), 4 * kText.size())},
  };
  for (double version : {2012.5, kCurrentHost}) {
    PairOptions options;
    options.section = kTexts;
    options.before = [version] { rbversion = version; };
    options.after = [] { rbversion = kCurrentHost; };
    char host[16];
    std::snprintf(host, sizeof host, "%.2f", version);
    for (const Input& input : inputs) {
      const char* bytes = input.bytes.data();
      const auto byteCount = static_cast<int64_t>(input.bytes.size());
      const uint32_t encoding = input.encoding;
      const bool byHand = encoding == kUTF32 && version < 2013.0;
      AddPair(
          std::string("REALBuildUnicodeString, ") + input.name + ", host " + host,
          [=] { return REALBuildUnicodeString(bytes, byteCount, encoding); },
          [=]() -> REALstringStruct* {
            if (encoding == kUTF8) return Host().buildString(bytes, byteCount, kUTF8);
            if (byHand) return ConvertedThroughUTF16(bytes, byteCount);
            return ConvertedByHost(bytes, byteCount, encoding);
          },
          options);
    }
  }
}

}  // namespace kvtbench
