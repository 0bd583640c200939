#include "text/UnicodeString.h"

#include <CoreServices/CoreServices.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>

#include "diagnostics/RaiseException.h"
#include "plugin/Holders.h"
#include "plugin/HostFunctions.h"
#include "plugin/PluginMain.h"

namespace {

constexpr int64_t kMaxByteCount = 2147483647;

// UTF-32 text of up to this many bytes is turned into UTF-16 without the heap. Every buffer has
// room for two units per input code unit (a character above U+FFFF) and the terminating unit.
constexpr int64_t kLocalUTF32Bytes = 799;
constexpr size_t kLocalUTF16Units = 2 * (kLocalUTF32Bytes / 4) + 1;

// What the guard's handler raises for each kind of exception: the first row that matches.
struct Translation {
  bool (*matches)(const std::exception& exception);
  const char* text;
  const char* hostClass;
};

template <typename Kind>
bool Is(const std::exception& exception) {
  return dynamic_cast<const Kind*>(&exception) != nullptr;
}

bool Any(const std::exception&) {
  return true;
}

const Translation kTranslations[] = {
    {Is<std::bad_alloc>, "Failed to allocate memory", "OutOfMemoryException"},
    {Is<std::range_error>, "C++ reports range error", "OutOfBoundsException"},
    {Is<std::out_of_range>, "C++ reports range error", "OutOfBoundsException"},
    {Is<std::overflow_error>, "C++ reports overflow error", "OutOfBoundsException"},
    {Is<std::underflow_error>, "C++ reports underflow error", "OutOfBoundsException"},
    {Any, "C++ Exception", "RuntimeException"},
};

bool IsSevenBit(const char* bytes, int64_t byteCount) {
  for (int64_t i = 0; i < byteCount; ++i) {
    if (static_cast<unsigned char>(bytes[i]) >= 0x80) return false;
  }
  return true;
}

// Hosts from 2012.0 on tag a string as they build it; older ones build it, then tag it.
REALstringStruct* BuildTagged(const char* bytes, int64_t byteCount, uint32_t encoding) {
  if (rbversion >= 2012.0) return REALBuildStringWithEncoding(bytes, byteCount, encoding);
  HostString string(originalREALBuildString(bytes, static_cast<int32_t>(byteCount)));
  if (string) REALSetStringEncoding(string.get(), encoding);
  return string.release();
}

// The host's UTF-8 conversion of an intermediate string, which goes either way.
REALstringStruct* ConvertedToUTF8(HostString intermediate) {
  if (!intermediate) return nullptr;
  HostString converted(REALConvertString(intermediate.get(), kCFStringEncodingUTF8));
  REALUnlockString(intermediate.release());
  return converted.release();
}

// Native-order UTF-32 as UTF-16, by hand for hosts before 2013.0: surrogate values are dropped,
// values above U+10FFFF become U+FFFD, and one to three trailing bytes are ignored.
REALstringStruct* BuildUTF32(const char* bytes, int64_t byteCount) {
  if (rbversion >= 2013.0) {
    return ConvertedToUTF8(
        HostString(REALBuildStringWithEncoding(bytes, byteCount, kCFStringEncodingUTF32)));
  }
  const size_t codeUnits = static_cast<size_t>(byteCount / 4);
  UniChar local[kLocalUTF16Units];
  HeapBuffer<UniChar> heap;
  UniChar* units = local;
  if (byteCount > kLocalUTF32Bytes) {
    heap.reset(static_cast<UniChar*>(std::calloc(2 * codeUnits + 1, sizeof(UniChar))));
    if (!heap) return nullptr;
    units = heap.get();
  }
  size_t written = 0;
  for (size_t i = 0; i < codeUnits; ++i) {
    uint32_t value;
    std::memcpy(&value, bytes + 4 * i, sizeof value);  // the text need not be aligned
    if (value <= 0xFFFF) {
      if (value < 0xD800 || value > 0xDFFF) units[written++] = static_cast<UniChar>(value);
    } else if (value <= 0x10FFFF) {
      uint32_t offset = value - 0x10000;
      units[written++] = static_cast<UniChar>(0xD800 + (offset >> 10));
      units[written++] = static_cast<UniChar>(0xDC00 + (offset & 0x3FF));
    } else {
      units[written++] = 0xFFFD;
    }
  }
  units[written] = 0;
  // Also with nothing written: the host is asked for a string of no bytes.
  return REALBuildUnicodeStringUTF16(units, static_cast<int64_t>(2 * written));
}

// Raises the row's class with its text and the exception's description. Should even the message
// not be made, the row's text alone goes.
void Report(const Translation& row, const char* description) noexcept {
  std::string message;
  try {
    message = row.text;
    if (description != nullptr && *description != '\0') {
      message += ": ";
      message += description;
    } else {
      message += '.';
    }
  } catch (...) {
    RaiseException(row.hostClass, row.text);
    return;
  }
  RaiseException(row.hostClass, message.c_str());
}

}  // namespace

REALstringStruct* REALBuildUnicodeString(const char* bytes, int64_t byteCount, uint32_t encoding) {
  if (bytes == nullptr || byteCount < 1 || byteCount > kMaxByteCount) return nullptr;
  try {
    switch (encoding) {
      case kCFStringEncodingUnicode:
        return REALBuildUnicodeStringUTF16(reinterpret_cast<const UniChar*>(bytes), byteCount);
      case kCFStringEncodingUTF32:
        return BuildUTF32(bytes, byteCount);
      case kCFStringEncodingMacRoman:
      case kCFStringEncodingISOLatin1:
      case kCFStringEncodingWindowsLatin1:
      case kTextEncodingUnknown:
        if (IsSevenBit(bytes, byteCount)) encoding = kCFStringEncodingASCII;
        break;
      default:
        break;
    }
    return BuildTagged(bytes, byteCount, encoding);
  } catch (...) {
    TranslateException();
    return nullptr;
  }
}

REALstringStruct* REALBuildUnicodeStringUTF16(const UniChar* units, int64_t byteCount) {
  return ConvertedToUTF8(HostString(
      BuildTagged(reinterpret_cast<const char*>(units), byteCount, kCFStringEncodingUnicode)));
}

void TranslateException() noexcept {
  // The report's own message is built here too; a failure while it is made is not reported.
  if (ReportInProgress()) return;
  try {
    throw;
  } catch (const std::exception& exception) {
    for (const Translation& row : kTranslations) {
      if (row.matches(exception)) {
        Report(row, exception.what());
        break;
      }
    }
  } catch (...) {
    RaiseException("RuntimeException", "Sorry, but there was an unnamed C++ Exception.");
  }
}
