// The stand-in host's strings, property values and pending exception, as the plug-in reaches them
// through its host functions: conversions between encodings, who holds which reference, and the
// stop on a string given back twice or never made.
#include <CoreFoundation/CoreFoundation.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "plugin/Holders.h"
#include "plugin/HostFunctions.h"
#include "standin-host/Exceptions.h"
#include "standin-host/Host.h"
#include "standin-host/Objects.h"
#include "standin-host/Properties.h"
#include "standin-host/Strings.h"
#include "tests/support/CaseName.h"
#include "tests/support/HostTest.h"

namespace {

using kvthost::ObjectRef;
using kvthost::StringRef;
using kvttest::CaseName;
using kvttest::HostTest;
using kvttest::operator<<;
using std::string_literals::operator""s;

using HostStrings = kvttest::StartedHostTest;

// One conversion: `bytes` tagged as `from` goes in, and `converted` is what must come out tagged
// as `to`. A nullopt means that the conversion gives a null handle. The bytes are a std::string so
// that the UTF-16 and UTF-32 rows can carry zero bytes.
struct ConvertCase {
  const char* name;
  std::string bytes;
  uint32_t from;
  uint32_t to;
  std::optional<std::string> converted;
};

class Convert : public HostStrings, public ::testing::WithParamInterface<ConvertCase> {};

TEST_P(Convert, MakesANewStringInTheTargetEncoding) {
  const ConvertCase& c = GetParam();
  StringRef source(c.bytes, c.from);
  StringRef converted(REALConvertString(source.get(), c.to));
  // Presence is compared before content, so a null result in a row that expects text fails here
  // rather than at the reads below. The rows with nullopt then end at the next line.
  ASSERT_EQ(static_cast<bool>(converted), static_cast<bool>(c.converted));
  if (!converted) return;
  EXPECT_NE(converted.get(), source.get());
  EXPECT_EQ(converted.bytes(), *c.converted);
  EXPECT_EQ(converted.encoding(), c.to);
  // The source keeps its own bytes: the conversion may not rewrite the string it was given.
  EXPECT_EQ(source.bytes(), c.bytes);
}

// In the first row U+00E9 (C3 A9) and the euro sign (E2 82 AC) become the single bytes 8E and DB.
// The native rows are spelled low byte first: 00 F6 01 00 is 0x0001F600, which UTF-8 writes as F0
// 9F 98 80. Rows with zero bytes need the `s` suffix, since a plain literal would end at the first
// zero. Three rows have no result: a character the target lacks, malformed source bytes, and a
// source without an encoding.
INSTANTIATE_TEST_SUITE_P(
    Encodings, Convert,
    ::testing::Values(ConvertCase{"Utf8ToMacRoman", "\xC3\xA9\xE2\x82\xAC", kCFStringEncodingUTF8,
                                  kCFStringEncodingMacRoman, "\x8E\xDB"},
                      ConvertCase{"MacRomanAppleLogoToUtf8", "\xF0", kCFStringEncodingMacRoman,
                                  kCFStringEncodingUTF8, "\xEF\xA3\xBF"},
                      ConvertCase{"WindowsLatin1ToUtf8", "\x80", kCFStringEncodingWindowsLatin1,
                                  kCFStringEncodingUTF8, "\xE2\x82\xAC"},
                      ConvertCase{"NativeUtf16ToUtf8", "\xE9\0"s, kCFStringEncodingUnicode,
                                  kCFStringEncodingUTF8, "\xC3\xA9"},
                      ConvertCase{"NativeUtf32ToUtf8", "\x00\xF6\x01\x00"s, kCFStringEncodingUTF32,
                                  kCFStringEncodingUTF8, "\xF0\x9F\x98\x80"},
                      ConvertCase{"Utf8ToNativeUtf16", "a", kCFStringEncodingUTF8,
                                  kCFStringEncodingUnicode, "a\0"s},
                      ConvertCase{"AsciiToLatin1", "abc", kCFStringEncodingASCII,
                                  kCFStringEncodingISOLatin1, "abc"},
                      ConvertCase{"EuroHasNoLatin1", "\xE2\x82\xAC", kCFStringEncodingUTF8,
                                  kCFStringEncodingISOLatin1, std::nullopt},
                      ConvertCase{"InvalidSource", "\xFF", kCFStringEncodingUTF8,
                                  kCFStringEncodingMacRoman, std::nullopt},
                      ConvertCase{"SourceWithoutEncoding", "abc", kvthost::kNoEncoding,
                                  kCFStringEncodingUTF8, std::nullopt}),
    CaseName());

TEST_F(HostStrings, CFStringBelongsToTheCaller) {
  StringRef string("caf\xC3\xA9", kCFStringEncodingUTF8);
  CFHolder<CFStringRef> text(REALGetStringCFString(string.get(), 0));
  ASSERT_NE(text, nullptr);
  // A count of 1 means that the caller's reference is the sole one, and CFHolder gives it back.
  // The length is 4 although the string has 5 bytes, because CFString counts UTF-16 units and C3
  // A9 is one character.
  EXPECT_EQ(CFGetRetainCount(text.get()), 1);
  EXPECT_EQ(CFStringGetLength(text.get()), 4);

  // Without an encoding the bytes cannot be read as characters, so the answer is null and there is
  // nothing to release.
  StringRef untagged("abc", kvthost::kNoEncoding);
  EXPECT_EQ(REALGetStringCFString(untagged.get(), 0), nullptr);
}

TEST_F(HostStrings, LenBIsOfferedAndCountsEveryByte) {
  // LenB is found by its full declaration, not by a bare name, and comes back untyped; the cast
  // has to match the real signature.
  auto lenB = reinterpret_cast<REALLenBProc>(
      REALLoadFrameworkMethod(nullptr, "LenB( s as string ) as integer"));
  ASSERT_NE(lenB, nullptr);
  // The zero in the middle tells a byte count from a C string length: LenB must say 3 where strlen
  // would say 1. A null handle, checked below, is the empty string and counts 0.
  StringRef string("a\0b"s, kCFStringEncodingUTF8);
  EXPECT_EQ(lenB(string.get()), 3);
  EXPECT_EQ(lenB(nullptr), 0);
}

TEST_F(HostStrings, LockKeepsTheStringAndItsBytes) {
  StringRef string("abc", kCFStringEncodingUTF8);
  ASSERT_TRUE(REALLockString(string.get()));
  // From here the test holds two references by hand: the one from StringRef, which release() lets
  // go without giving it back, and the one from REALLockString. The two unlocks below return them,
  // and the string dies with the second.
  REALstringStruct* handle = string.release();
  int64_t length = 0;
  EXPECT_STREQ(REALGetStringContents(handle, &length), "abc");
  EXPECT_EQ(kvthost::ReferencesOf(handle), 2);
  REALUnlockString(handle);
  REALUnlockString(handle);
  EXPECT_FALSE(kvthost::IsLiveString(handle));
}

using HostStringsDeathTest = HostStrings;

// EXPECT_DEATH runs its block in a child process and matches the message against what that process
// writes to stderr. The string is made inside the block, so the parent has none to give back.
TEST_F(HostStringsDeathTest, StringGivenBackTwiceStopsTheProcess) {
  EXPECT_DEATH(
      {
        REALstringStruct* string = kvthost::NewString("abc");
        REALUnlockString(string);
        REALUnlockString(string);
      },
      "REALUnlockString: string already freed");
}

TEST_F(HostStringsDeathTest, HandleTheHostNeverMadeStopsTheProcess) {
  // Ordinary readable memory, so that the stop comes from the host's own check and not from a bad
  // address; the expected message confirms which of the two it was.
  char notAString[16] = {};
  EXPECT_DEATH(REALGetStringEncoding(reinterpret_cast<REALstringStruct*>(notAString)),
               "REALGetStringEncoding: not a string the host made");
}

// --- Property values ----------------------------------------------------------------------------

TEST_F(HostStrings, StoredStringIsHeldByTheHostUntilReplacedOrTheObjectGoes) {
  ObjectRef exception(kvthost::NewObject("RuntimeException"));
  ASSERT_TRUE(exception);
  // A raw handle instead of a StringRef, because the test gives its own reference back early and
  // then watches the one the property holds.
  REALstringStruct* first = kvthost::NewString("first", kCFStringEncodingUTF8);
  REALSetPropValueString(exception.get(), "Message", first);
  REALUnlockString(first);
  EXPECT_TRUE(kvthost::IsLiveString(first)) << "the host keeps a reference of its own";

  StringRef second("second", kCFStringEncodingUTF8);
  // Storing a replacement drops the host's reference to the old string, which was its last, and
  // takes one on the new: `second` stands at 2, the test's and the property's.
  REALSetPropValueString(exception.get(), "message", second.get());
  EXPECT_FALSE(kvthost::IsLiveString(first)) << "names are compared without regard to case";
  EXPECT_EQ(kvthost::ReferencesOf(second.get()), 2);

  REALstringStruct* read = nullptr;
  EXPECT_NE(REALGetPropValueString(exception.get(), "Message", &read), 0);
  EXPECT_EQ(read, second.get());
  EXPECT_EQ(kvthost::ReferencesOf(second.get()), 3) << "the reader owns what it read";
  REALUnlockString(read);

  // The read was already given back, so the count goes from 2 to 1 as the object takes its
  // property's reference with it.
  exception.reset();
  EXPECT_EQ(kvthost::ReferencesOf(second.get()), 1);
}

TEST_F(HostStrings, PropertyTheClassLacksIsNeitherSetNorRead) {
  ObjectRef exception(kvthost::NewObject("OutOfBoundsException"));
  StringRef text("x", kCFStringEncodingUTF8);
  REALSetPropValueString(exception.get(), "Reason", text.get());
  // Here the property exists but holds a string. An integer written to it is ignored, just as
  // ErrorNumber is refused below when read as a string.
  REALSetPropValueInteger(exception.get(), "Message", 5);
  EXPECT_EQ(kvthost::ReferencesOf(text.get()), 1);
  // Starting from a known handle shows that a failed read leaves the output argument as it was.
  REALstringStruct* read = text.get();
  EXPECT_EQ(REALGetPropValueString(exception.get(), "Reason", &read), 0);
  EXPECT_EQ(read, text.get());
  EXPECT_EQ(REALGetPropValueString(exception.get(), "ErrorNumber", &read), 0);
}

TEST_F(HostStrings, PropertyNeverSetReadsAsTheEmptyText) {
  ObjectRef exception(kvthost::NewObject("OutOfMemoryException"));
  // The output starts as a real string so that the null found afterwards must have been written by
  // the call. `placeholder` owns that string, so overwriting `read` loses no reference. A non-zero
  // return with a null handle means the property exists and its text is empty.
  REALstringStruct* read = kvthost::NewString("placeholder");
  StringRef placeholder(read);
  EXPECT_NE(REALGetPropValueString(exception.get(), "Message", &read), 0);
  EXPECT_EQ(read, nullptr);
  EXPECT_EQ(kvthost::IntegerProperty(exception.get(), "ErrorNumber"), 0);
}

// --- The pending exception ----------------------------------------------------------------------

TEST_F(HostStrings, LaterRaiseReplacesThePendingException) {
  ObjectRef first(kvthost::NewObject("RuntimeException"));
  ObjectRef second(kvthost::NewObject("OutOfBoundsException"));
  REALRaiseException(first.get());
  // Two references: the test's and the one the pending slot took. Raising `second` must return the
  // slot's reference, or `first` would outlive its ObjectRef.
  EXPECT_EQ(kvthost::ReferencesOf(first.get()), 2);
  REALRaiseException(second.get());
  EXPECT_EQ(kvthost::ReferencesOf(first.get()), 1);
  EXPECT_EQ(kvthost::PendingExceptionObject(), second.get());
  // Taking the exception empties the pending slot, so `second` is back to the test's single
  // reference at the end.
  std::optional<kvthost::RaisedException> raised = TakeException();
  ASSERT_TRUE(raised);
  EXPECT_EQ(raised->className, "OutOfBoundsException");
  EXPECT_EQ(kvthost::ReferencesOf(second.get()), 1);
}

TEST_F(HostStringsDeathTest, RaisingWhatIsNoExceptionStopsTheProcess) {
  // The class is registered before the death statement, and the object is made inside it. The
  // expected message names RuntimeRaiseException although the call below is REALRaiseException, so
  // the pattern cannot be derived from the call.
  kvthost::AddClass(kvthost::HostClass{"Widget", 0, 8, nullptr, nullptr});
  EXPECT_DEATH(
      {
        REALobjectStruct* widget = kvthost::NewObject("Widget");
        REALRaiseException(widget);
      },
      "RuntimeRaiseException: object is no exception");
}

}  // namespace
