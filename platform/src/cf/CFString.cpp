// CFString: UTF-16 units, made from and written to the encodings the plug-in and the host use.
// The conversions are the platform's (Charsets.h); where its tables differ from Apple's, Apple's
// answer is patched in, so that a byte means here what it means to a Mac.
#include <CoreFoundation/CFString.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "CFStringInternal.h"
#include "Charsets.h"

namespace kvtplatform {
namespace {

// The byte order is named outright because plain "UTF-16" and "UTF-32" leave it to a byte order
// mark. With a fixed order, converted bytes can be used directly as char16_t units.
constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
constexpr const char* kNativeUTF16 = kLittleEndian ? "UTF-16LE" : "UTF-16BE";
constexpr const char* kNativeUTF32 = kLittleEndian ? "UTF-32LE" : "UTF-32BE";
constexpr char16_t kByteOrderMark = 0xFEFF;
constexpr std::string_view kReplacementUTF8 = "\xEF\xBF\xBD";  // U+FFFD

// Bytes in a charset as native UTF-16 units: nullopt for bytes that are not text in it, unless
// lenient, where each such byte becomes U+FFFD.
std::optional<std::u16string> DecodeWith(const char* charset, const char* bytes, size_t count,
                                         bool lenient) {
  Conversion cd(kNativeUTF16, charset);
  std::u16string units;
  char16_t chunk[256];
  while (count > 0) {
    char* out = reinterpret_cast<char*>(chunk);
    size_t room = sizeof chunk;
    int error = cd.Step(&bytes, &count, &out, &room);
    // What was converted is kept before the error is looked at, so text ahead of a bad byte is not
    // lost.
    units.append(chunk, static_cast<size_t>(out - reinterpret_cast<char*>(chunk)) / 2);
    // E2BIG only means the chunk is full; the next round goes on with an empty one.
    if (error == 0 || error == E2BIG) continue;
    if (!lenient) return std::nullopt;
    units += u'\uFFFD';
    // One byte is skipped for each replacement, then decoding resumes at the next: a lone 0xFF
    // between two letters gives one U+FFFD between them.
    ++bytes;
    --count;
  }
  return units;
}

// Native UTF-16 units in a charset, whole characters only, at most maxBytes of them (no bound
// when negative). A character the charset lacks becomes the replacement, or ends the conversion
// when there is none. Answers the number of units converted.
size_t EncodeWith(const char* charset, const char16_t* units, size_t count,
                  std::string_view replacement, long maxBytes, std::string* out) {
  Conversion cd(charset, kNativeUTF16);
  const char* in = reinterpret_cast<const char*>(units);
  size_t inLeft = count * 2;
  char chunk[256];
  while (inLeft > 0) {
    size_t room = sizeof chunk;
    // The bound covers everything in out, including a mark the caller put there. With maxBytes 300
    // and an empty out, the first round has the whole 256-byte chunk; once those are used, 44
    // bytes remain and the round is bounded. The subtraction cannot wrap, because no step lets out
    // grow past maxBytes.
    bool bounded = maxBytes >= 0 && static_cast<size_t>(maxBytes) - out->size() <= room;
    if (bounded) room = static_cast<size_t>(maxBytes) - out->size();
    char* next = chunk;
    int error = cd.Step(&in, &inLeft, &next, &room);
    out->append(chunk, static_cast<size_t>(next - chunk));
    if (error == 0) break;
    if (error == E2BIG) {
      // A bounded round that runs out of room has reached the caller's limit, while an unbounded
      // one has merely filled the chunk.
      if (bounded) break;  // the next character does not fit
      continue;
    }
    // A character the charset lacks, or a surrogate without its partner.
    if (replacement.empty()) break;
    // The replacement goes in whole or not at all, so a three-byte U+FFFD is never cut by the
    // bound.
    if (maxBytes >= 0 && out->size() + replacement.size() > static_cast<size_t>(maxBytes)) break;
    out->append(replacement);
    in += 2;
    // Exactly one unit is passed over, so each lone surrogate gets its own replacement.
    inLeft -= 2;
  }
  // Units left after an early stop are not counted: 5 units with 4 bytes still unread answer 3.
  return count - inLeft / 2;
}

// A one-byte charset both ways. Read from the C library byte by byte, then corrected.
struct ByteCharset {
  // Wider than char16_t so that -1 cannot be mistaken for a unit.
  int32_t toUnit[256];  // -1 where the byte stands for nothing
  std::unordered_map<char16_t, unsigned char> toByte;
};

void ReadCharset(const char* charset, int32_t (&table)[256],
                 std::initializer_list<std::pair<int, char16_t>> corrections) {
  Conversion cd(kNativeUTF16, charset);
  for (int b = 0; b < 256; ++b) {
    char byte = static_cast<char>(b);
    const char* in = &byte;
    size_t inLeft = 1;
    char16_t unit = 0;
    char* out = reinterpret_cast<char*>(&unit);
    size_t room = sizeof unit;
    // A byte counts only if it converts without error and fills exactly one unit, which leaves
    // room at 0.
    table[b] = cd.Step(&in, &inLeft, &out, &room) == 0 && room == 0 ? unit : -1;
  }
  // Corrections come after the loop so that they override what the C library answered.
  for (const auto& correction : corrections) table[correction.first] = correction.second;
}

// The charset that reads bytes (decoding) may be wider than the one that writes them: Apple's
// ASCII reads a byte above 0x7F as Latin 1 but writes only 7-bit text.
ByteCharset MakeCharset(const char* reading, const char* writing,
                        std::initializer_list<std::pair<int, char16_t>> corrections) {
  ByteCharset charset;
  ReadCharset(reading, charset.toUnit, corrections);
  int32_t written[256];
  // The same corrections go into both tables, so a corrected byte is read and written as the same
  // character.
  ReadCharset(writing, written, corrections);
  // Counting down lets the lowest byte win when two bytes stand for one unit, since later
  // assignments overwrite earlier ones.
  for (int b = 255; b >= 0; --b) {
    if (written[b] >= 0)
      charset.toByte[static_cast<char16_t>(written[b])] = static_cast<unsigned char>(b);
  }
  return charset;
}

// Each table is built on first use and then shared, so the pointer stays good after the call. Null
// means the encoding is not one of these one-byte charsets, which callers treat as unsupported.
const ByteCharset* ByteCharsetFor(CFStringEncoding encoding) {
  switch (encoding) {
    case kCFStringEncodingMacRoman: {
      // The C library's "MACINTOSH" predates Apple's current table at two bytes.
      static const ByteCharset macRoman =
          MakeCharset("MACINTOSH", "MACINTOSH", {{0xC6, u'\u2206'}, {0xF0, u'\uF8FF'}});
      return &macRoman;
    }
    case kCFStringEncodingISOLatin1: {
      static const ByteCharset latin1 = MakeCharset("ISO-8859-1", "ISO-8859-1", {});
      return &latin1;
    }
    case kCFStringEncodingWindowsLatin1: {
      static const ByteCharset windowsLatin1 = MakeCharset("CP1252", "CP1252", {});
      return &windowsLatin1;
    }
    case kCFStringEncodingASCII: {
      // Byte 0xE9 reads as U+00E9, yet U+00E9 has no entry in toByte, so writing it needs a loss
      // byte or ends the conversion.
      static const ByteCharset ascii = MakeCharset("ISO-8859-1", "ASCII", {});
      return &ascii;
    }
    default:
      return nullptr;
  }
}

bool HasMark(const UInt8* bytes, CFIndex count, std::string_view mark) {
  // The length is tested first, so short or empty input is never read past its end and bytes may
  // be null when count is 0.
  return static_cast<size_t>(count) >= mark.size() &&
         std::memcmp(bytes, mark.data(), mark.size()) == 0;
}

// UTF-16 in a given order; an odd last byte is dropped, unpaired surrogates are kept.
std::u16string UnitsInOrder(const UInt8* bytes, CFIndex count, bool bigEndian) {
  // Halving drops the odd byte: five bytes give two units.
  std::u16string units(static_cast<size_t>(count / 2), u'\0');
  for (size_t i = 0; i < units.size(); ++i) {
    unsigned first = bytes[2 * i], second = bytes[2 * i + 1];
    // Bytes 0x00 0x41 make U+0041 in big-endian order and U+4100 in little-endian order.
    units[i] = static_cast<char16_t>(bigEndian ? (first << 8 | second) : (second << 8 | first));
  }
  return units;
}

std::optional<std::u16string> DecodeBytes(const UInt8* bytes, CFIndex count,
                                          CFStringEncoding encoding, bool external) {
  auto text = reinterpret_cast<const char*>(bytes);
  switch (encoding) {
    case kCFStringEncodingUTF8:
      // A leading mark is dropped, whatever the flag says.
      if (HasMark(bytes, count, "\xEF\xBB\xBF")) {
        text += 3;
        count -= 3;
      }
      // Decoding is strict here, so one malformed sequence makes the whole result nullopt.
      return DecodeWith("UTF-8", text, static_cast<size_t>(count), false);
    case kCFStringEncodingUnicode:
      // Internal text is in the machine's order and a leading mark stays in it as U+FEFF. External
      // text has its mark removed and obeyed, or counts as big-endian without one.
      if (!external) return UnitsInOrder(bytes, count, !kLittleEndian);
      if (HasMark(bytes, count, "\xFF\xFE")) return UnitsInOrder(bytes + 2, count - 2, false);
      if (HasMark(bytes, count, "\xFE\xFF")) return UnitsInOrder(bytes + 2, count - 2, true);
      return UnitsInOrder(bytes, count, true);
    case kCFStringEncodingUTF16BE:
      return UnitsInOrder(bytes, count, true);
    case kCFStringEncodingUTF16LE:
      return UnitsInOrder(bytes, count, false);
    case kCFStringEncodingUTF32: {
      // The flag is ignored: a mark is always honoured, and without one the text is big-endian.
      bool little = HasMark(bytes, count, std::string_view("\xFF\xFE\0\0", 4));
      // The marks hold zero bytes, so their length is given. Left to find its own end, the
      // big-endian mark would be an empty view, which matches everything.
      if (little || HasMark(bytes, count, std::string_view("\0\0\xFE\xFF", 4))) {
        text += 4;
        count -= 4;
      }
      // Only whole four-byte groups are converted: 10 bytes are read as 8. Without this a short
      // tail would fail the strict decoding.
      return DecodeWith(little ? "UTF-32LE" : "UTF-32BE", text, static_cast<size_t>(count / 4 * 4),
                        false);
    }
    case kCFStringEncodingUTF32BE:
      return DecodeWith("UTF-32BE", text, static_cast<size_t>(count / 4 * 4), false);
    case kCFStringEncodingUTF32LE:
      return DecodeWith("UTF-32LE", text, static_cast<size_t>(count / 4 * 4), false);
    default:
      break;
  }
  const ByteCharset* charset = ByteCharsetFor(encoding);
  if (charset == nullptr) return std::nullopt;
  std::u16string units(static_cast<size_t>(count), u'\0');
  for (CFIndex i = 0; i < count; ++i) {
    int32_t unit = charset->toUnit[bytes[i]];
    // A single byte that stands for nothing rejects the whole text; there is no lenient path for
    // these charsets.
    if (unit < 0) return std::nullopt;
    units[static_cast<size_t>(i)] = static_cast<char16_t>(unit);
  }
  return units;
}

void AppendUnits(const char16_t* units, size_t count, bool bigEndian, std::string* out) {
  for (size_t i = 0; i < count; ++i) {
    // Splitting by shifts gives the asked order whatever the machine's own order is.
    auto high = static_cast<char>(units[i] >> 8), low = static_cast<char>(units[i] & 0xFF);
    out->push_back(bigEndian ? high : low);
    out->push_back(bigEndian ? low : high);
  }
}

// Units in an encoding into out (at most maxBytes, no bound when negative): the number of units
// converted, or nullopt for an encoding the platform does not write.
std::optional<size_t> EncodeUnits(const char16_t* units, size_t count, CFStringEncoding encoding,
                                  UInt8 lossByte, bool external, long maxBytes, std::string* out) {
  std::string_view loss;
  // A loss byte of 0 leaves the view empty, which tells EncodeWith to stop at a character it
  // cannot write. The view points at this call's own parameter, so it must not outlive the call.
  if (lossByte != 0) loss = std::string_view(reinterpret_cast<const char*>(&lossByte), 1);
  // Encodings that name their byte order never get a mark, even for external text.
  bool mark =
      external && (encoding == kCFStringEncodingUnicode || encoding == kCFStringEncodingUTF32);
  switch (encoding) {
    case kCFStringEncodingUTF8:
      return EncodeWith("UTF-8", units, count, loss, maxBytes, out);
    case kCFStringEncodingUnicode:
    case kCFStringEncodingUTF16BE:
    case kCFStringEncodingUTF16LE: {
      bool bigEndian = encoding == kCFStringEncodingUTF16BE ||
                       (encoding == kCFStringEncodingUnicode && !kLittleEndian);
      if (mark) {
        // Without room for the two-byte mark nothing is written at all, and 0 units are reported.
        if (maxBytes >= 0 && maxBytes < 2) return 0;
        AppendUnits(&kByteOrderMark, 1, bigEndian, out);
      }
      // The mark already in out uses up part of the bound: with maxBytes 7 there is room for (7 -
      // 2) / 2 = 2 units, and the last byte stays unused. The loss byte plays no part, because
      // every unit can be written as it is.
      size_t fit =
          maxBytes < 0 ? count : std::min(count, (static_cast<size_t>(maxBytes) - out->size()) / 2);
      AppendUnits(units, fit, bigEndian, out);
      return fit;
    }
    case kCFStringEncodingUTF32:
    case kCFStringEncodingUTF32BE:
    case kCFStringEncodingUTF32LE: {
      const char* charset = encoding == kCFStringEncodingUTF32BE   ? "UTF-32BE"
                            : encoding == kCFStringEncodingUTF32LE ? "UTF-32LE"
                                                                   : kNativeUTF32;
      // The mark goes through the same bounded conversion, so fewer than four bytes of room
      // answers 0. The text that follows then measures its bound with the mark included.
      if (mark && EncodeWith(charset, &kByteOrderMark, 1, {}, maxBytes, out) == 0) return 0;
      return EncodeWith(charset, units, count, loss, maxBytes, out);
    }
    default:
      break;
  }
  const ByteCharset* charset = ByteCharsetFor(encoding);
  // nullopt says the encoding is not supported; 0 would say that nothing could be converted.
  if (charset == nullptr) return std::nullopt;
  size_t done = 0;
  for (; done < count; ++done) {
    // Each unit costs one byte, so the bound is tested before every unit.
    if (maxBytes >= 0 && out->size() >= static_cast<size_t>(maxBytes)) break;
    auto found = charset->toByte.find(units[done]);
    if (found != charset->toByte.end()) {
      out->push_back(static_cast<char>(found->second));
    } else if (lossByte != 0) {
      // Units are looked up one at a time, so a character kept as a surrogate pair becomes two
      // loss bytes.
      out->push_back(static_cast<char>(lossByte));
    } else {
      break;
    }
  }
  return done;
}

bool IsSevenBit(std::u16string_view units) {
  for (char16_t unit : units) {
    if (unit >= 0x80) return false;
  }
  return true;
}

bool IsAsciiSuperset(CFStringEncoding encoding) {
  // In these encodings a unit below 0x80 is a single byte of the same value, which
  // CFStringGetCString relies on to copy without converting. UTF-16 and UTF-32 take more bytes per
  // character.
  switch (encoding) {
    case kCFStringEncodingMacRoman:
    case kCFStringEncodingISOLatin1:
    case kCFStringEncodingWindowsLatin1:
    case kCFStringEncodingASCII:
    case kCFStringEncodingUTF8:
      return true;
    default:
      return false;
  }
}

}  // namespace

CFTypeID StringTypeID() {
  static const CFTypeID id = NewTypeID();
  return id;
}

CFStringRef MakeString(std::u16string_view units) {
  return __CFString::Make(units);
}

std::u16string_view StringUnits(CFStringRef string, const char* call) {
  // The view looks into the string's own storage, so it is valid only while the caller keeps the
  // string alive.
  return LiveAs<__CFString>(string, StringTypeID(), call)->Units();
}

std::string Utf8FromUnits(std::u16string_view units) {
  std::string out;
  // With no bound and a replacement at hand, a lone surrogate comes out as the bytes EF BF BD and
  // the rest of the text still follows.
  EncodeWith("UTF-8", units.data(), units.size(), kReplacementUTF8, -1, &out);
  return out;
}

std::u16string UnitsFromUtf8(const std::string& utf8) {
  // Taking the value without a test is sound because lenient decoding has no path that answers
  // nullopt.
  return *DecodeWith("UTF-8", utf8.data(), utf8.size(), true);
}

}  // namespace kvtplatform

__CFString* __CFString::Make(std::u16string_view units, bool immortal) {
  // The length is kept in 32 bits, so a longer text would be silently cut to the wrong length.
  if (units.size() > UINT32_MAX) kvtplatform::Fatal("CFString", "more units than a string holds");
  // The units share one allocation with the object: a text of 5 units asks for 10 extra bytes,
  // with no terminator.
  return new (kvtplatform::Trailing{units.size() * sizeof(char16_t)}) __CFString(units, immortal);
}

__CFString::__CFString(std::u16string_view units, bool immortal_)
    : Object(kvtplatform::StringTypeID(), immortal_),
      length_(static_cast<std::uint32_t>(units.size())) {
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (!units.empty()) std::memcpy(Text(), units.data(), units.size() * sizeof(char16_t));
  kvtplatform::Track(this);
}

bool __CFString::Equals(const Object& other) const {
  // Units are compared as they are, without normalising: U+00E9 differs from "e" followed by
  // U+0301. The cast relies on CFEqual having matched the types.
  return Units() == static_cast<const __CFString&>(other).Units();
}

using kvtplatform::Fatal;
using kvtplatform::StringUnits;

extern "C" {

CFStringRef __CFStringMakeConstantString(const char* cStr) {
  // One object per distinct text, for the life of the process, as the compiler's constants are.
  static std::mutex mutex;
  static auto* constants = new std::map<std::string, CFStringRef>;
  std::lock_guard<std::mutex> lock(mutex);
  // Looking up a new text inserts a null slot, which the next line fills. The lock covers both
  // steps, so two threads asking for the same text get the same object.
  CFStringRef& slot = (*constants)[cStr];
  // Decoding is lenient, so malformed text still yields a string. It is immortal because callers
  // get a pointer without a reference of their own.
  if (slot == nullptr) slot = __CFString::Make(kvtplatform::UnitsFromUtf8(cStr), /*immortal=*/true);
  return slot;
}

CFTypeID CFStringGetTypeID(void) {
  return kvtplatform::StringTypeID();
}

CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const UInt8* bytes, CFIndex numBytes,
                                    CFStringEncoding encoding, Boolean isExternalRepresentation) {
  if (numBytes < 0) Fatal("CFStringCreateWithBytes", "negative byte count");
  // NULL is accepted with a count of 0, which makes an empty string.
  if (bytes == nullptr && numBytes > 0) Fatal("CFStringCreateWithBytes", "NULL bytes");
  std::optional<std::u16string> units =
      kvtplatform::DecodeBytes(bytes, numBytes, encoding, isExternalRepresentation != 0);
  // NULL means the bytes are not valid in the encoding or the encoding is not supported.
  return units ? kvtplatform::MakeString(std::move(*units)) : nullptr;
}

CFStringRef CFStringCreateWithCharacters(CFAllocatorRef, const UniChar* chars, CFIndex numChars) {
  if (numChars < 0) Fatal("CFStringCreateWithCharacters", "negative character count");
  if (chars == nullptr && numChars > 0) Fatal("CFStringCreateWithCharacters", "NULL characters");
  std::u16string units(static_cast<size_t>(numChars), u'\0');
  // Units are taken as given, unpaired surrogates included. The copy is skipped for 0 because
  // chars may then be NULL.
  if (numChars > 0) std::memcpy(units.data(), chars, units.size() * sizeof(UniChar));
  return kvtplatform::MakeString(units);
}

CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char* cStr,
                                      CFStringEncoding encoding) {
  if (cStr == nullptr) Fatal("CFStringCreateWithCString", "NULL text");
  // The text ends at its first zero byte, and it is read as internal, so for
  // kCFStringEncodingUnicode it is in the machine's order.
  return CFStringCreateWithBytes(alloc, reinterpret_cast<const UInt8*>(cStr),
                                 static_cast<CFIndex>(std::strlen(cStr)), encoding, false);
}

CFIndex CFStringGetLength(CFStringRef theString) {
  // The count is of UTF-16 units, so a character outside the basic plane counts as 2.
  return static_cast<CFIndex>(StringUnits(theString, "CFStringGetLength").size());
}

void CFStringGetCharacters(CFStringRef theString, CFRange range, UniChar* buffer) {
  const std::u16string_view units = StringUnits(theString, "CFStringGetCharacters");
  // An empty range at the very end is allowed: location 5 and length 0 in a string of five units.
  if (range.location < 0 || range.length < 0 ||
      static_cast<size_t>(range.location + range.length) > units.size())
    Fatal("CFStringGetCharacters", "range outside the string");
  // No terminator is added; the buffer needs room for range.length units.
  for (CFIndex i = 0; i < range.length; ++i) buffer[i] = units[range.location + i];
}

Boolean CFStringGetCString(CFStringRef theString, char* buffer, CFIndex bufferSize,
                           CFStringEncoding encoding) {
  const std::u16string_view units = StringUnits(theString, "CFStringGetCString");
  // This comes before the NULL check, so a NULL buffer with no size is a plain failure and does
  // not abort.
  if (bufferSize < 1) return false;
  if (buffer == nullptr) Fatal("CFStringGetCString", "NULL buffer");
  // 7-bit text is copied as it is kept, or not at all; other text is converted as far as it fits,
  // and a failure then empties the buffer.
  if (kvtplatform::IsSevenBit(units) && kvtplatform::IsAsciiSuperset(encoding)) {
    // The terminator needs a place too: five units fit in a buffer of 6, while a buffer of 5 is
    // left untouched.
    if (static_cast<CFIndex>(units.size()) >= bufferSize) return false;
    for (size_t i = 0; i < units.size(); ++i) buffer[i] = static_cast<char>(units[i]);
    buffer[units.size()] = '\0';
    return true;
  }
  std::string out;
  // One byte is held back for the terminator. With no loss byte, a character the encoding lacks
  // ends the conversion early, which the comparison of done with the full length detects.
  std::optional<size_t> done = kvtplatform::EncodeUnits(units.data(), units.size(), encoding, 0,
                                                        false, bufferSize - 1, &out);
  // The copy happens before success is known, so after a failure converted bytes may remain behind
  // the zero written at the start.
  std::memcpy(buffer, out.data(), out.size());
  if (done && *done == units.size()) {
    buffer[out.size()] = '\0';
    return true;
  }
  buffer[0] = '\0';
  return false;
}

CFIndex CFStringGetBytes(CFStringRef theString, CFRange range, CFStringEncoding encoding,
                         UInt8 lossByte, Boolean isExternalRepresentation, UInt8* buffer,
                         CFIndex maxBufLen, CFIndex* usedBufLen) {
  const std::u16string_view units = StringUnits(theString, "CFStringGetBytes");
  if (range.location < 0 || range.length < 0 ||
      static_cast<size_t>(range.location + range.length) > units.size())
    Fatal("CFStringGetBytes", "range outside the string");
  if (buffer != nullptr && maxBufLen < 0) Fatal("CFStringGetBytes", "negative buffer length");
  std::string out;
  // A NULL buffer lifts the bound, so the call measures the full size, which usedBufLen then
  // reports.
  std::optional<size_t> done = kvtplatform::EncodeUnits(
      units.data() + range.location, static_cast<size_t>(range.length), encoding, lossByte,
      isExternalRepresentation != 0, buffer == nullptr ? -1 : maxBufLen, &out);
  if (buffer != nullptr) std::copy(out.begin(), out.end(), buffer);
  if (usedBufLen != nullptr) *usedBufLen = done ? static_cast<CFIndex>(out.size()) : 0;
  // A result below range.length says the conversion stopped early, and location plus the result is
  // the first unit not converted. An unsupported encoding answers 0 here and in usedBufLen.
  return done ? static_cast<CFIndex>(*done) : 0;
}

}  // extern "C"
