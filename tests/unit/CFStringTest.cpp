// The stand-in's strings answer as Apple's do where a caller can tell: which bytes make text in
// which encoding, how byte-order marks are read, and what CFStringGetCString leaves in the buffer.
#include <CoreFoundation/CoreFoundation.h>
#include <KVTPlatformTesting.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "plugin/Holders.h"
#include "tests/support/CFText.h"
#include "tests/support/CaseName.h"
#include "tests/support/LeakFree.h"

namespace {

using kvttest::LeakFreeTest;
using kvttest::MakeCFString;
using kvttest::UnitsOf;
using kvttest::operator<<;

// One row for CFStringCreateWithBytes. The name becomes part of the test's name through CaseName,
// so it may hold only letters, digits and underscores and must not repeat within the suite.
struct BytesCase {
  const char* name;
  std::string bytes;
  CFStringEncoding encoding;
  // Passed as isExternalRepresentation. In the UTF-16 rows it decides what a leading mark means:
  // FF FE 61 00 reads as U+FEFF and a when false, and as a alone when true.
  bool external;
  // An empty text is a different outcome from nullopt: the call must then return a string of
  // length 0, not null.
  std::optional<std::u16string> text;  // nullopt: no string
};

// Joins LeakFreeTest to WithParamInterface instead of using TestWithParam, which brings a
// ::testing::Test base of its own; each row thus goes through the leak check too.
class CreateWithBytes : public LeakFreeTest, public ::testing::WithParamInterface<BytesCase> {};

TEST_P(CreateWithBytes, MakesTheTextOrNothing) {
  const BytesCase& c = GetParam();
  // The Create call returns a reference the caller owns; the holder is a local of the test body,
  // so it is gone before TearDown compares the live counts.
  CFHolder<CFStringRef> string(
      CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(c.bytes.data()),
                              static_cast<CFIndex>(c.bytes.size()), c.encoding, c.external));
  if (!c.text) {
    EXPECT_EQ(string, nullptr);
    return;
  }
  // ASSERT ends the test here on null, which UnitsOf would otherwise hand to CFStringGetLength.
  ASSERT_NE(string, nullptr);
  EXPECT_EQ(UnitsOf(string.get()), *c.text);
}

using std::string_literals::operator""s;

// Rows with zero bytes need the s suffix: "a\0b\0"s is four bytes, while the plain literal would
// end at its first zero. A mark before an a is split into two literals because \xBFa would be read
// as a single escape. The wide rows turn on byte order: 61 00 62 00 is ab in little-endian host
// order, but U+6100 U+6200 as external text without a mark. UTF-32 without a mark is big-endian,
// so 61 00 00 00 means 0x61000000, past the last code point 0x10FFFF, and makes no string.
INSTANTIATE_TEST_SUITE_P(
    Encodings, CreateWithBytes,
    ::testing::Values(
        BytesCase{"MacRomanEAcute", "\x8E", kCFStringEncodingMacRoman, false, u"\u00E9"},
        BytesCase{"MacRomanEuro", "\xDB", kCFStringEncodingMacRoman, false, u"\u20AC"},
        BytesCase{"MacRomanAppleLogo", "\xF0", kCFStringEncodingMacRoman, true, u"\uF8FF"},
        BytesCase{"MacRomanIncrement", "\xC6", kCFStringEncodingMacRoman, true, u"\u2206"},
        BytesCase{"MacRomanOmega", "\xBD", kCFStringEncodingMacRoman, false, u"\u03A9"},
        BytesCase{"Latin1", "caf\xE9", kCFStringEncodingISOLatin1, false, u"caf\u00E9"},
        BytesCase{"AsciiReadsHighBytesAsLatin1", "\xE9", kCFStringEncodingASCII, false, u"\u00E9"},
        BytesCase{"WindowsLatin1Euro", "\x80", kCFStringEncodingWindowsLatin1, false, u"\u20AC"},
        BytesCase{"WindowsLatin1Undefined81", "a\x81", kCFStringEncodingWindowsLatin1, false,
                  std::nullopt},
        BytesCase{"WindowsLatin1Undefined8D", "\x8D", kCFStringEncodingWindowsLatin1, false,
                  std::nullopt},
        BytesCase{"Utf8", "caf\xC3\xA9", kCFStringEncodingUTF8, false, u"caf\u00E9"},
        BytesCase{"Utf8AboveBmp", "\xF0\x9F\x98\x80", kCFStringEncodingUTF8, false, u"\U0001F600"},
        BytesCase{"Utf8InvalidByteAnywhere", "abc\xFF", kCFStringEncodingUTF8, false, std::nullopt},
        BytesCase{"Utf8Truncated", "a\xE2\x82", kCFStringEncodingUTF8, false, std::nullopt},
        BytesCase{"Utf8Overlong", "\xC0\xAF", kCFStringEncodingUTF8, false, std::nullopt},
        BytesCase{"Utf8EncodedSurrogate", "\xED\xA0\x80", kCFStringEncodingUTF8, false,
                  std::nullopt},
        BytesCase{"Utf8MarkDropped",
                  "\xEF\xBB\xBF"
                  "a",
                  kCFStringEncodingUTF8, false, u"a"},
        BytesCase{"Utf8MarkDroppedExternal",
                  "\xEF\xBB\xBF"
                  "a",
                  kCFStringEncodingUTF8, true, u"a"},
        BytesCase{"Utf16HostOrder", "a\0b\0"s, kCFStringEncodingUnicode, false, u"ab"},
        BytesCase{"Utf16MarkKeptAsCharacter",
                  "\xFF\xFE"
                  "a\0"s,
                  kCFStringEncodingUnicode, false, u"\uFEFFa"},
        BytesCase{"Utf16ExternalWithoutMarkIsBigEndian", "a\0b\0"s, kCFStringEncodingUnicode, true,
                  u"\u6100\u6200"},
        BytesCase{"Utf16ExternalLittleMark",
                  "\xFF\xFE"
                  "a\0"s,
                  kCFStringEncodingUnicode, true, u"a"},
        BytesCase{"Utf16ExternalBigMark", "\xFE\xFF\0a"s, kCFStringEncodingUnicode, true, u"a"},
        BytesCase{"Utf16OddByteDropped", "a\0b"s, kCFStringEncodingUnicode, false, u"a"},
        BytesCase{"Utf16LoneSurrogateKept", "\x00\xD8"s, kCFStringEncodingUnicode, false,
                  u"\xD800"},
        BytesCase{"Utf32WithoutMarkIsBigEndian", "\0\0\0a\0\x01\xF6\0"s, kCFStringEncodingUTF32,
                  false, u"a\U0001F600"},
        BytesCase{"Utf32LittleMarkHonoured", "\xFF\xFE\0\0a\0\0\0"s, kCFStringEncodingUTF32, false,
                  u"a"},
        BytesCase{"Utf32BigMarkDropped", "\0\0\xFE\xFF\0\0\0a"s, kCFStringEncodingUTF32, true,
                  u"a"},
        BytesCase{"Utf32LittleWithoutMark", "a\0\0\0"s, kCFStringEncodingUTF32, true, std::nullopt},
        BytesCase{"Utf32AboveUnicode", "\0\x11\0\0"s, kCFStringEncodingUTF32, false, std::nullopt},
        BytesCase{"EmptyUtf8", "", kCFStringEncodingUTF8, false, u""},
        BytesCase{"EmptyUtf16", "", kCFStringEncodingUnicode, true, u""},
        BytesCase{"EmptyUtf32", "", kCFStringEncodingUTF32, false, u""},
        BytesCase{"EmptyMacRoman", "", kCFStringEncodingMacRoman, false, u""},
        BytesCase{"UnknownEncoding", "a", 0x0B01, false, std::nullopt}),
    kvttest::CaseName());

struct CStringCase {
  const char* name;
  std::u16string text;
  // Both the real size of the buffer and the size the call is told, counted in bytes with the
  // closing zero: abc needs 4.
  CFIndex bufferSize;
  CFStringEncoding encoding;
  bool fits;
  // Compared at full length, so a row also pins the bytes after the closing zero and those left
  // behind by a failed call.
  std::string buffer;  // the whole buffer afterwards; it starts filled with 'x'
};

class GetCString : public LeakFreeTest, public ::testing::WithParamInterface<CStringCase> {};

TEST_P(GetCString, WritesTheTextAndItsZeroOrReportsFailure) {
  const CStringCase& c = GetParam();
  CFHolder<CFStringRef> string = MakeCFString(c.text);
  std::string buffer(static_cast<size_t>(c.bufferSize), 'x');
  // The call returns a Boolean, an integer type; != 0 makes it a bool that compares with fits.
  EXPECT_EQ(CFStringGetCString(string.get(), buffer.data(), c.bufferSize, c.encoding) != 0, c.fits);
  EXPECT_EQ(buffer, c.buffer);
}

// One byte is kept back for the zero, so a buffer of 3 holds two bytes of text. U+00E9 then a: C3
// A9 is written, a finds no room, and the failure clears the first byte, leaving 00 A9 x. a then
// U+00E9: only one byte is left for a two-byte character, so none of it is written and 00 x x
// remains. Plain abc in 3 bytes differs: it fails with the buffer untouched.
INSTANTIATE_TEST_SUITE_P(
    Buffers, GetCString,
    ::testing::Values(
        CStringCase{"AsciiFits", u"abc", 4, kCFStringEncodingUTF8, true, "abc\0"s},
        CStringCase{"AsciiWithoutRoomForZeroLeavesBufferAlone", u"abc", 3, kCFStringEncodingUTF8,
                    false, "xxx"},
        CStringCase{"Utf8Fits", u"\u00E9", 3, kCFStringEncodingUTF8, true, "\xC3\xA9\0"s},
        CStringCase{"Utf8TooSmallWritesWhatFitsAndClearsFirstByte", u"\u00E9a", 3,
                    kCFStringEncodingUTF8, false, "\0\xA9x"s},
        CStringCase{"Utf8CharacterNotSplit", u"a\u00E9", 3, kCFStringEncodingUTF8, false, "\0xx"s},
        CStringCase{"ZeroInsideCopiedThrough", u"a\0b"s, 4, kCFStringEncodingUTF8, true, "a\0b\0"s},
        CStringCase{"LoneSurrogateIsNoUtf8", u"a\xD800\u00E9", 8, kCFStringEncodingUTF8, false,
                    "\0xxxxxxx"s},
        CStringCase{"MacRoman", u"\u00E9\uF8FF\u20AC", 4, kCFStringEncodingMacRoman, true,
                    "\x8E\xF0\xDB\0"s},
        CStringCase{"AsciiCannotWriteEAcute", u"\u00E9", 4, kCFStringEncodingASCII, false,
                    "\0xxx"s},
        CStringCase{"NoRoomAtAll", u"a", 0, kCFStringEncodingUTF8, false, ""}),
    kvttest::CaseName());

// The return value counts UTF-16 units converted, while used counts bytes: the four units of the
// text take five bytes, since U+00E9 needs two. A null buffer asks for the counts alone.
TEST_F(LeakFreeTest, GetBytesCountsWithoutBufferAndStopsWhereItIsFull) {
  CFHolder<CFStringRef> string(
      CFStringCreateWithCString(kCFAllocatorDefault, "caf\xC3\xA9", kCFStringEncodingUTF8));
  ASSERT_NE(string, nullptr);
  CFIndex used = -1;
  EXPECT_EQ(CFStringGetBytes(string.get(), CFRange{0, 4}, kCFStringEncodingUTF8, 0, false, nullptr,
                             0, &used),
            4);
  EXPECT_EQ(used, 5);

  // One byte short of the five needed: c, a and f go in, and the one byte left cannot take U+00E9,
  // so both counts stop at 3.
  UInt8 buffer[4] = {};
  EXPECT_EQ(CFStringGetBytes(string.get(), CFRange{0, 4}, kCFStringEncodingUTF8, 0, false, buffer,
                             4, &used),
            3);
  EXPECT_EQ(used, 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 3), "caf");
}

// The middle character, E2 82 AC in UTF-8, is U+20AC, which Latin-1 lacks. With '?' as the loss
// byte it counts as converted, so all three units are reported.
TEST_F(LeakFreeTest, GetBytesPutsTheLossByteForWhatTheEncodingLacks) {
  CFHolder<CFStringRef> string(CFStringCreateWithCString(kCFAllocatorDefault,
                                                         "a\xE2\x82\xAC"
                                                         "b",
                                                         kCFStringEncodingUTF8));
  UInt8 buffer[8] = {};
  CFIndex used = 0;
  EXPECT_EQ(CFStringGetBytes(string.get(), CFRange{0, 3}, kCFStringEncodingISOLatin1, '?', false,
                             buffer, 8, &used),
            3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), static_cast<size_t>(used)), "a?b");
  // A loss byte of 0 means no substitution: conversion stops before U+20AC with only a converted.
  EXPECT_EQ(CFStringGetBytes(string.get(), CFRange{0, 3}, kCFStringEncodingISOLatin1, 0, false,
                             buffer, 8, &used),
            1);
}

TEST_F(LeakFreeTest, GetBytesExternalUtf16AndUtf32StartWithAMark) {
  CFHolder<CFStringRef> string(
      CFStringCreateWithCString(kCFAllocatorDefault, "a", kCFStringEncodingUTF8));
  // Exactly what the longer result needs: a four-byte UTF-32 mark and one four-byte character. The
  // UTF-16 result takes 2 + 2 bytes.
  UInt8 buffer[8] = {};
  CFIndex used = 0;
  CFStringGetBytes(string.get(), CFRange{0, 1}, kCFStringEncodingUnicode, 0, true, buffer, 8,
                   &used);
  // The expected bytes are little-endian, FF FE and then 61 00, so this holds on a little-endian
  // host.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), static_cast<size_t>(used)),
            "\xFF\xFE"
            "a\0"s);
  CFStringGetBytes(string.get(), CFRange{0, 1}, kCFStringEncodingUTF32, 0, true, buffer, 8, &used);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), static_cast<size_t>(used)),
            "\xFF\xFE\0\0a\0\0\0"s);
}

// Uses a bare reference instead of a holder, because the count has to be read both before and
// after the release. A null pointer goes with length 0, so there are no units to read.
TEST_F(LeakFreeTest, EveryMadeStringIsCountedUntilReleased) {
  long before = kvtplatform::LiveObjects();
  CFStringRef string = CFStringCreateWithCharacters(kCFAllocatorDefault, nullptr, 0);
  ASSERT_NE(string, nullptr);
  EXPECT_EQ(CFStringGetLength(string), 0);
  // Even an empty string must be a new counted object; a shared constant would leave the count at
  // before.
  EXPECT_EQ(kvtplatform::LiveObjects(), before + 1);
  CFRelease(string);
  EXPECT_EQ(kvtplatform::LiveObjects(), before);
}

}  // namespace
