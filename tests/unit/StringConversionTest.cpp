// Host strings to CFStrings (the host's own conversion first, the string's bytes otherwise) and
// CFStrings to UTF-8 host strings.
#include <CoreFoundation/CoreFoundation.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin/Holders.h"
#include "standin-host/Host.h"
#include "standin-host/Strings.h"
#include "tests/support/CFText.h"
#include "tests/support/CaseName.h"
#include "tests/support/HostTest.h"
#include "text/StringConversion.h"

namespace {

using kvthost::StringRef;
using kvttest::CaseName;
using kvttest::HostTest;
using kvttest::MakeCFString;
using kvttest::UnitsOf;
using kvttest::operator<<;
using std::string_literals::operator""s;

constexpr uint32_t kUTF8 = kCFStringEncodingUTF8;

// A host whose own conversion never gives a string.
CFStringRef NoCFString(REALstringStruct*, int32_t) {
  // Entering under the real entry's name keeps these requests counted, so a test can tell a host
  // that was asked and gave null from one that was never asked.
  kvthost::Enter("REALGetStringCFString");
  return nullptr;
}

class ToCFString : public kvttest::StartedHostTest {
 protected:
  // Replaces the host's conversion with one that gives null, which pushes RBString2CFString on to
  // the string's bytes.
  static void HostConvertsNothing() {
    kvthost::AddEntry("REALGetStringCFString", reinterpret_cast<void*>(&NoCFString));
  }
  // The CFString made of the host string, as units; nullopt when none was made.
  static std::optional<std::u16string> Convert(const StringRef& string) {
    // The holder owns the new CFString, so its units are copied out before it is released on
    // return.
    CFHolder<CFStringRef> made(RBString2CFString(string.get()));
    if (!made) return std::nullopt;
    return UnitsOf(made.get());
  }
};

// Null is answered before the first host call, which the total of zero shows.
TEST_F(ToCFString, NullGivesNullAndAsksNothing) {
  EXPECT_EQ(RBString2CFString(nullptr), nullptr);
  EXPECT_EQ(kvthost::TotalCalls(), 0);
}

// In MacRoman 0x8E is U+00E9 and 0xF0 is U+F8FF, so the expected text can't come from reading
// these bytes as UTF-8, where they are malformed.
TEST_F(ToCFString, WithoutEncodingTheBytesAreMacRomanAndTheHostIsNotAsked) {
  StringRef string("\x8E\xF0", kvthost::kNoEncoding);
  EXPECT_EQ(Convert(string), u"\u00E9\uF8FF");
  // The list is exact and ordered: the encoding is read first, then length and bytes are fetched
  // between lock and unlock. REALGetStringCFString is absent because a string without an encoding
  // goes straight to its bytes.
  EXPECT_EQ(CalledEntries(), (std::vector<std::string>{"REALGetStringEncoding", "REALLockString",
                                                       "REALLoadGlobalMethod", "LenB",
                                                       "StringGetCString", "REALUnlockString"}));
}

struct HostConversionCase {
  const char* name;
  // 2012.0 and 2011.99 sit on either side of the version where the number of requests changes.
  double hostVersion;
  bool hostConverts;
  int asked;  // requests of "REALGetStringCFString"
  bool bytesRead;
};

class HostConversion : public ToCFString,
                       public ::testing::WithParamInterface<HostConversionCase> {};

TEST_P(HostConversion, NewerHostsAreAskedThroughBothWrappers) {
  StartPlugin(GetParam().hostVersion);
  if (!GetParam().hostConverts) HostConvertsNothing();
  StringRef string("caf\xC3\xA9", kUTF8);
  EXPECT_EQ(Convert(string), u"caf\u00E9");
  EXPECT_EQ(kvthost::Calls("REALGetStringCFString"), GetParam().asked);
  EXPECT_EQ(kvthost::Calls("StringGetCString"), GetParam().bytesRead ? 1 : 0);
}

// From 2012.0 on, a null answer leads to a second request before the bytes are read, hence 2.
// Below that the host is asked once and the bytes follow directly. A first answer that isn't null
// ends the search on both, with no bytes read.
INSTANTIATE_TEST_SUITE_P(
    Hosts, HostConversion,
    ::testing::Values(HostConversionCase{"New", 2012.0, true, 1, false},
                      HostConversionCase{"NewGivesNull", 2012.0, false, 2, true},
                      HostConversionCase{"Old", 2011.99, true, 1, false},
                      HostConversionCase{"OldGivesNull", 2011.99, false, 1, true}),
    CaseName());

struct BytesCase {
  const char* name;
  std::string bytes;
  uint32_t encoding;
  // nullopt means that no CFString is made, which differs from an empty one.
  std::optional<std::u16string> text;
};

class BytesPath : public ToCFString, public ::testing::WithParamInterface<BytesCase> {};

// One lock and one unlock are expected in each case, so the string must be unlocked even when its
// bytes don't decode.
TEST_P(BytesPath, ReadsTheBytesInTheStringsEncoding) {
  HostConvertsNothing();
  StringRef string(GetParam().bytes, GetParam().encoding);
  EXPECT_EQ(Convert(string), GetParam().text);
  EXPECT_EQ(kvthost::Calls("REALLockString"), 1);
  EXPECT_EQ(kvthost::Calls("REALUnlockString"), 1);
}

// The s suffix keeps the zeros inside the UTF-16 literal: its 7 bytes make three little-endian
// units, and the leftover x is dropped. 0xFF can't occur in UTF-8, so that case gives no string at
// all, not "ab". Empty text still gives a CFString, of length 0.
INSTANTIATE_TEST_SUITE_P(Encodings, BytesPath,
                         ::testing::Values(BytesCase{"Utf16OddByteDropped", "a\0b\0c\0x"s,
                                                     kCFStringEncodingUnicode, u"abc"},
                                           BytesCase{"Utf8", "caf\xC3\xA9", kUTF8, u"caf\u00E9"},
                                           BytesCase{"Utf8Invalid", "ab\xFF", kUTF8, std::nullopt},
                                           BytesCase{"Latin1", "caf\xE9",
                                                     kCFStringEncodingISOLatin1, u"caf\u00E9"},
                                           BytesCase{"EmptyText", "", kUTF8, u""}),
                         CaseName());

// The string is tagged UTF-8, but the tag can't be read without the entry. 0xC3 and 0xA9 then
// become two MacRoman characters, U+221A and U+00A9, instead of one U+00E9.
TEST_F(ToCFString, WithoutEncodingEntryTheBytesAreMacRoman) {
  kvthost::Omit("REALGetStringEncoding");
  HostConvertsNothing();
  StringRef string("\xC3\xA9", kUTF8);
  EXPECT_EQ(Convert(string), u"\u221A\u00A9");
}

// Unlocking is paired with a lock that was really taken: without the lock entry the bytes are
// still read, no unlock follows, and the reference count stays at 1.
TEST_F(ToCFString, WithoutLockNothingIsGivenBack) {
  kvthost::Omit("REALLockString");
  HostConvertsNothing();
  StringRef string("abc", kUTF8);
  EXPECT_EQ(Convert(string), u"abc");
  EXPECT_EQ(kvthost::Calls("REALUnlockString"), 0);
  EXPECT_EQ(kvthost::ReferencesOf(string.get()), 1);
}

struct MissingCase {
  const char* name;
  const char* entry;
  // True when the entry is a global method, looked up by its full declaration; it is then
  // registered as null rather than omitted.
  bool globalMethod;
};

class MissingContents : public ToCFString, public ::testing::WithParamInterface<MissingCase> {};

// Lacking either the bytes or the length gives an empty CFString, not null, even though the host
// string holds "abc".
TEST_P(MissingContents, TheStringIsEmpty) {
  if (GetParam().globalMethod) {
    kvthost::AddGlobalMethod(GetParam().entry, nullptr);
  } else {
    kvthost::Omit(GetParam().entry);
  }
  HostConvertsNothing();
  StringRef string("abc", kUTF8);
  EXPECT_EQ(Convert(string), u"");
}

INSTANTIATE_TEST_SUITE_P(Entries, MissingContents,
                         ::testing::Values(MissingCase{"NoBytes", "StringGetCString", false},
                                           MissingCase{"NoLength", "LenB( s as string ) as integer",
                                                       true}),
                         CaseName());

// --- Back to host strings -----------------------------------------------------------------------

using ToHostString = kvttest::StartedHostTest;

// An empty CFString becomes a null host string, so empty and null can't be told apart after this
// conversion.
TEST_F(ToHostString, NullAndEmptyGiveNullAndAskNothing) {
  EXPECT_EQ(CFString2RBString(nullptr), nullptr);
  CFHolder<CFStringRef> empty = MakeCFString(u"");
  EXPECT_EQ(CFString2RBString(empty.get()), nullptr);
  EXPECT_EQ(kvthost::TotalCalls(), 0);
}

std::u16string Repeated(const std::u16string& piece, size_t times) {
  std::u16string text;
  for (size_t i = 0; i < times; ++i) text += piece;
  return text;
}

std::string Repeated(const std::string& piece, size_t times) {
  std::string text;
  for (size_t i = 0; i < times; ++i) text += piece;
  return text;
}

struct TextCase {
  const char* name;
  std::u16string text;
  std::optional<std::string> utf8;  // nullopt: no host string
};

class Text : public ToHostString, public ::testing::WithParamInterface<TextCase> {};

TEST_P(Text, ArrivesAsUtf8UpToItsFirstZero) {
  CFHolder<CFStringRef> text = MakeCFString(GetParam().text);
  StringRef made(CFString2RBString(text.get()));
  // Stops the test on a mismatch, so that the optional below is read only when it holds a value.
  ASSERT_EQ(static_cast<bool>(made), static_cast<bool>(GetParam().utf8));
  if (!made) return;
  EXPECT_EQ(made.bytes(), *GetParam().utf8);
  EXPECT_EQ(made.encoding(), kUTF8);
}

// 99 and 100 units test both sides of the buffer switch given in the case names. U+20AC takes
// three UTF-8 bytes, so 99 units grow to 297 bytes; 500 surrogate pairs are 1000 units and 2000
// bytes. A leading zero leaves no text and gives null. A lone surrogate has no UTF-8 form and
// makes the whole result null, not "a".
INSTANTIATE_TEST_SUITE_P(
    Lengths, Text,
    ::testing::Values(
        TextCase{"Ascii", u"abc", "abc"},
        TextCase{"LocalBuffer99Units", Repeated(u"\u20AC", 99), Repeated("\xE2\x82\xAC", 99)},
        TextCase{"HeapBuffer100Units", Repeated(u"\u20AC", 100), Repeated("\xE2\x82\xAC", 100)},
        TextCase{"HeapBufferPairs", Repeated(u"\U0001F600", 500),
                 Repeated("\xF0\x9F\x98\x80", 500)},
        TextCase{"LocalBuffer99AsciiUnits", Repeated(u"a", 99), Repeated("a", 99)},
        TextCase{"HeapBuffer100AsciiUnits", Repeated(u"a", 100), Repeated("a", 100)},
        TextCase{"ZeroInTheMiddle", u"ab\0cd"s, "ab"},
        TextCase{"ZeroFirst", u"\0ab"s, std::nullopt},
        TextCase{"LoneSurrogate", u"a\xD800", std::nullopt}),
    CaseName());

// On this host version two calls do the work: the string is built from the bytes first, and only
// then can its encoding be set.
TEST_F(ToHostString, OnOldHostsBuiltThenTaggedUtf8) {
  StartPlugin(2011.0);
  CFHolder<CFStringRef> text = MakeCFString(u"caf\u00E9");
  StringRef made(CFString2RBString(text.get()));
  ASSERT_TRUE(made);
  EXPECT_EQ(made.bytes(), "caf\xC3\xA9");
  EXPECT_EQ(made.encoding(), kUTF8);
  EXPECT_EQ(CalledEntries(),
            (std::vector<std::string>{"REALBuildString", "REALSetStringEncoding"}));
}

}  // namespace
