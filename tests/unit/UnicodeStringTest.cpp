// Host strings built from bytes: which host entries make them on which host, the encoding they
// carry, the hand conversion of UTF-32 on older hosts, and the guard that turns any exception
// thrown under it into a host exception.
#include <CoreFoundation/CoreFoundation.h>
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "plugin/Holders.h"
#include "standin-host/Host.h"
#include "standin-host/Strings.h"
#include "tests/support/CFText.h"
#include "tests/support/CaseName.h"
#include "tests/support/HostTest.h"
#include "text/UnicodeString.h"

namespace {

using kvthost::StringRef;
using kvttest::CaseName;
using kvttest::HostTest;
using kvttest::operator<<;
using std::string_literals::operator""s;

// The same CoreFoundation values serve twice: as the encoding argument of a build and as the tag
// expected on the string that comes back.
constexpr uint32_t kUTF8 = kCFStringEncodingUTF8;
constexpr uint32_t kUTF16 = kCFStringEncodingUnicode;
constexpr uint32_t kUTF32 = kCFStringEncodingUTF32;

// The length is passed apart from the pointer because UTF-16 and UTF-32 text holds zero bytes: "a"
// in UTF-32 is one byte of 0x61 and three zeros. A null result gives an empty StringRef, which the
// tests read as false.
StringRef Build(const std::string& bytes, uint32_t encoding) {
  return StringRef(
      REALBuildUnicodeString(bytes.data(), static_cast<int64_t>(bytes.size()), encoding));
}

// Native-order UTF-32 text of these code units, with extra trailing bytes.
std::string Utf32(const std::vector<uint32_t>& codeUnits, const std::string& trailing = "") {
  // The units are copied as they lie in memory, so the byte order is the machine's own and no byte
  // order mark is added. Trailing bytes make a length that is no multiple of four: {0x61} with
  // "xyz" is 7 bytes.
  std::string bytes(reinterpret_cast<const char*>(codeUnits.data()), codeUnits.size() * 4);
  return bytes + trailing;
}

// Native-order UTF-16 without a byte order mark, two bytes for each unit: u"abc" gives 6 bytes,
// and a character above U+FFFF, being a surrogate pair, gives 4.
std::string Utf16(const std::u16string& units) {
  return std::string(reinterpret_cast<const char*>(units.data()), units.size() * 2);
}

// "REALBuildStringWithEncoding" as the host serves it, noting the length and encoding of every
// string it is asked for.
struct BuildCall {
  // Signed and 64 bits wide, as the tests hand over lengths such as -1 and 2147483648, which must
  // not be changed on the way to a comparison.
  int64_t byteCount;
  uint32_t encoding;
  bool operator==(const BuildCall& other) const {
    return byteCount == other.byteCount && encoding == other.encoding;
  }
};
// GoogleTest finds this by argument-dependent lookup when a comparison of builds fails, so it has
// to stay in the namespace of BuildCall.
std::ostream& operator<<(std::ostream& out, const BuildCall& b) {
  return out << "(" << b.byteCount << " bytes, " << std::hex << b.encoding << ")";
}
// A global because the host entry is a plain function, with no argument through which a fixture
// could reach it. It outlives each test, hence the clearing in Start.
std::vector<BuildCall> gBuilds;
// The length is noted before the bytes are looked at, so gBuilds shows 2147483647 in full even
// though the string returned for it is empty. Past 4096 bytes the content is lost: a test that
// compares bytes after RecordBuilds has to keep its text within that.
REALstringStruct* RecordingBuild(const char* bytes, int64_t byteCount, uint32_t encoding) {
  kvthost::Enter("REALBuildStringWithEncoding");
  gBuilds.push_back(BuildCall{byteCount, encoding});
  // The bytes are only read when they are few: the longest lengths are given with a short text.
  return kvthost::NewString(
      byteCount <= 4096 ? std::string(bytes, static_cast<size_t>(byteCount)) : std::string(),
      encoding);
}

// Each test calls Start first, since the host version decides which entries the build uses. Only
// then does it replace, omit or break an entry, and last of all it builds.
class BuildUnicodeString : public HostTest {
 protected:
  void Start(double hostVersion) {
    StartPlugin(hostVersion);
    gBuilds.clear();
  }
  // Takes the place of the host's own entry under the same name. Hosts before 2012 build through
  // REALBuildString instead, so gBuilds stays empty on them.
  void RecordBuilds() {
    kvthost::AddEntry("REALBuildStringWithEncoding", reinterpret_cast<void*>(&RecordingBuild));
  }
};

// --- Arguments ------------------------------------------------------------------------------

struct BoundCase {
  const char* name;
  bool nullBytes;
  int64_t byteCount;
  bool built;
};

class ByteCountBounds : public BuildUnicodeString,
                        public ::testing::WithParamInterface<BoundCase> {};

// An accepted length must reach the host once and unchanged. A refused one must not cause a host
// call of any kind, so the arguments are checked before an entry is used. UTF-8 is chosen because
// it needs no conversion, which would add calls.
TEST_P(ByteCountBounds, OutsideOneTo2Pow31Minus1NothingIsAsked) {
  Start(2020.02);
  RecordBuilds();
  const char text[] = "abc";
  StringRef made(
      REALBuildUnicodeString(GetParam().nullBytes ? nullptr : text, GetParam().byteCount, kUTF8));
  EXPECT_EQ(static_cast<bool>(made), GetParam().built);
  if (GetParam().built) {
    EXPECT_EQ(gBuilds, std::vector<BuildCall>{(BuildCall{GetParam().byteCount, kUTF8})});
  } else {
    EXPECT_EQ(kvthost::TotalCalls(), 0);
  }
}

// Both limits are tried from either side: 0 and 1, 2147483647 and 2147483648, the last being the
// first value that a signed 32-bit length can't hold. NullBytes has a valid length of 3, so only
// the pointer can be the reason for its refusal.
INSTANTIATE_TEST_SUITE_P(Arguments, ByteCountBounds,
                         ::testing::Values(BoundCase{"NullBytes", true, 3, false},
                                           BoundCase{"Zero", false, 0, false},
                                           BoundCase{"MinusOne", false, -1, false},
                                           BoundCase{"Pow31", false, 2147483648LL, false},
                                           BoundCase{"One", false, 1, true},
                                           BoundCase{"Pow31MinusOne", false, 2147483647LL, true}),
                         CaseName());

// --- Encodings ------------------------------------------------------------------------------

struct TagCase {
  const char* name;
  std::string bytes;
  uint32_t encoding;
  // The encoding the result must carry, which differs from the one asked for only where the text
  // was retagged as ASCII (0x0600).
  uint32_t tagged;
};

class Tagging : public BuildUnicodeString, public ::testing::WithParamInterface<TagCase> {};

TEST_P(Tagging, SevenBitTextInAOneByteEncodingIsTaggedAscii) {
  Start(2020.02);
  StringRef made = Build(GetParam().bytes, GetParam().encoding);
  ASSERT_TRUE(made);
  EXPECT_EQ(made.bytes(), GetParam().bytes);
  EXPECT_EQ(made.encoding(), GetParam().tagged);
}

// With 513, "abc" has no byte above 0x7F and is tagged 0x0600, while "caf\xE9" keeps 513 because
// of its last byte. The high byte comes first in one case and last in another, so a scan that
// missed either end would fail. UTF-8 and 0x0B01 keep their tags even for seven-bit text.
INSTANTIATE_TEST_SUITE_P(Encodings, Tagging,
                         ::testing::Values(TagCase{"MacRomanAscii", "abc", 0, 0x0600},
                                           TagCase{"Latin1Ascii", "abc", 513, 0x0600},
                                           TagCase{"WindowsLatin1Ascii", "abc", 1280, 0x0600},
                                           TagCase{"UnknownAscii", "abc", 65535, 0x0600},
                                           TagCase{"Latin1EAcute", "caf\xE9", 513, 513},
                                           TagCase{"MacRomanHighLastByte", "abc\x8E", 0, 0},
                                           TagCase{"WindowsLatin1HighFirstByte", "\x80x", 1280,
                                                   1280},
                                           TagCase{"UnknownHigh", "\xFF", 65535, 65535},
                                           TagCase{"Utf8AsciiStaysUtf8", "abc", kUTF8, kUTF8},
                                           TagCase{"AsciiStaysAscii", "abc", 0x0600, 0x0600},
                                           TagCase{"OtherValueUnchanged", "abc", 0x0B01, 0x0B01}),
                         CaseName());

struct HostCase {
  const char* name;
  double hostVersion;
  // The host entries expected, in call order. FailingBuilder uses only the first, as the name of
  // the entry to break.
  std::vector<std::string> calls;
};

class GeneralBuild : public BuildUnicodeString, public ::testing::WithParamInterface<HostCase> {};

TEST_P(GeneralBuild, OlderHostsBuildThenTag) {
  Start(GetParam().hostVersion);
  StringRef made = Build("caf\xC3\xA9", kUTF8);
  ASSERT_TRUE(made);
  EXPECT_EQ(made.bytes(), "caf\xC3\xA9");
  EXPECT_EQ(made.encoding(), kUTF8);
  // The whole list is compared, so an extra call or a changed order fails as well as a missing
  // one.
  EXPECT_EQ(CalledEntries(), GetParam().calls);
}

// 2011.99 and 2012.0 lie on the two sides of the switch: below 2012 the string is built without an
// encoding and tagged by a second call, from 2012 on one call does both.
INSTANTIATE_TEST_SUITE_P(
    Hosts, GeneralBuild,
    ::testing::Values(HostCase{"Before2012", 2011.99, {"REALBuildString", "REALSetStringEncoding"}},
                      HostCase{"From2012", 2012.0, {"REALBuildStringWithEncoding"}}),
    CaseName());

TEST_F(BuildUnicodeString, OldHostWithoutTaggingGivesTheUntaggedString) {
  Start(2011.0);
  kvthost::Omit("REALSetStringEncoding");
  StringRef made = Build("abc", kUTF8);
  ASSERT_TRUE(made);
  // Without the tagging entry the string already built is still returned, not dropped, and its
  // text can be used although its encoding is unknown.
  EXPECT_EQ(made.encoding(), kvthost::kNoEncoding);
}

TEST_F(BuildUnicodeString, NoBuilderNoString) {
  Start(2020.02);
  kvthost::Omit("REALBuildStringWithEncoding");
  EXPECT_FALSE(Build("abc", kUTF8));
}

// UTF-16 goes through an intermediate string, converted to UTF-8 and given back.
class Utf16Build : public BuildUnicodeString, public ::testing::WithParamInterface<HostCase> {};

TEST_P(Utf16Build, ConvertsAnIntermediateStringAndGivesItBack) {
  Start(GetParam().hostVersion);
  // Counted after Start, so that whatever the start itself keeps alive is part of the baseline.
  const long before = kvthost::LiveReferences();
  // Six units, the last two a surrogate pair, make 12 bytes of UTF-16. As UTF-8 they become 3 + 2
  // + 4 = 9 bytes.
  StringRef made = Build(Utf16(u"caf\u00E9\U0001F600"), kUTF16);
  ASSERT_TRUE(made);
  EXPECT_EQ(made.bytes(), "caf\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(made.encoding(), kUTF8);
  EXPECT_EQ(CalledEntries(), GetParam().calls);
  EXPECT_EQ(kvthost::LiveReferences(), before + 1) << "only the result is live";
}

// The versions differ only in how the intermediate string is made. The conversion and the
// REALUnlockString that gives the intermediate back are the same on both.
INSTANTIATE_TEST_SUITE_P(Hosts, Utf16Build,
                         ::testing::Values(HostCase{"Before2012",
                                                    2011.0,
                                                    {"REALBuildString", "REALSetStringEncoding",
                                                     "REALConvertString", "REALUnlockString"}},
                                           HostCase{"From2012",
                                                    2012.0,
                                                    {"REALBuildStringWithEncoding",
                                                     "REALConvertString", "REALUnlockString"}}),
                         CaseName());

TEST_F(BuildUnicodeString, Utf16WithoutConversionGivesNullAndTheIntermediateBack) {
  Start(2020.02);
  kvthost::Omit("REALConvertString");
  EXPECT_FALSE(Build(Utf16(u"abc"), kUTF16));
  // The intermediate string exists by the time the conversion turns out to be missing, so it has
  // to be given back on this path too.
  EXPECT_EQ(kvthost::Calls("REALUnlockString"), 1);
}

// --- UTF-32 -----------------------------------------------------------------------------------

TEST_F(BuildUnicodeString, Utf32From2013IsConvertedByTheHost) {
  Start(2013.0);
  RecordBuilds();
  std::string text = Utf32({0x61, 0x1F600});
  StringRef made = Build(text, kUTF32);
  ASSERT_TRUE(made);
  EXPECT_EQ(made.bytes(), "a\xF0\x9F\x98\x80");
  EXPECT_EQ(made.encoding(), kUTF8);
  // One build of all 8 bytes, still marked UTF-32, shows that the text went to the host as it was.
  // A conversion by hand would have shown up as a UTF-16 build.
  EXPECT_EQ(gBuilds, std::vector<BuildCall>{(BuildCall{8, kUTF32})});
  EXPECT_EQ(kvthost::Calls("REALUnlockString"), 1);
}

struct Utf32Case {
  const char* name;
  std::string bytes;
  std::u16string units;  // what the UTF-16 build is handed
};

class HandConversion : public BuildUnicodeString,
                       public ::testing::WithParamInterface<std::tuple<Utf32Case, double>> {};

// The expected UTF-8 is worked out by CoreFoundation from the units of the case, so it doesn't
// depend on the library's own conversion.
TEST_P(HandConversion, Before2013TheLibraryConvertsToUtf16) {
  const Utf32Case& c = std::get<0>(GetParam());
  Start(std::get<1>(GetParam()));
  RecordBuilds();
  StringRef made = Build(c.bytes, kUTF32);
  ASSERT_TRUE(made);
  std::string expected;
  {
    CFHolder<CFStringRef> text = kvttest::MakeCFString(c.units);
    // The largest case, 1000 characters of four bytes, takes 4000 bytes and a terminator. The same
    // case is 4000 bytes as UTF-16, just within the 4096 that RecordingBuild copies, so a longer
    // one needs both limits raised.
    char utf8[4096] = {};
    ASSERT_TRUE(CFStringGetCString(text.get(), utf8, sizeof utf8, kUTF8));
    expected = utf8;
  }
  EXPECT_EQ(made.bytes(), expected);
  EXPECT_EQ(made.encoding(), kUTF8);
  EXPECT_EQ(kvthost::Calls("REALConvertString"), 1) << "the UTF-16 build is reached";
  // Only hosts from 2012 on build through the recorded entry. Where no unit is left, as with
  // OnlySurrogates, a UTF-16 build of 0 bytes is still expected and gives an empty string,
  // although a caller's own length of 0 is refused.
  if (std::get<1>(GetParam()) >= 2012.0) {
    EXPECT_EQ(gBuilds, std::vector<BuildCall>{
                           (BuildCall{static_cast<int64_t>(2 * c.units.size()), kUTF16})});
  }
}

// Runs through 64 characters from U+1F600 on, each of which takes 4 bytes here and a surrogate
// pair in UTF-16. Neighbours differ, so a lost or shifted character shows.
std::string AboveBmp(size_t characters) {
  std::vector<uint32_t> codeUnits;
  for (size_t i = 0; i < characters; ++i) codeUnits.push_back(0x1F600 + i % 64);
  return Utf32(codeUnits);
}

std::u16string AboveBmpUnits(size_t characters) {
  std::u16string units;
  for (size_t i = 0; i < characters; ++i) {
    // For 0x1F600 the offset is 0xF600: its upper bits, 0x3D, give 0xD83D and its lower ten,
    // 0x200, give 0xDE00, the pair written out in AboveBmpBecomesAPair.
    uint32_t offset = 0x1F600 + i % 64 - 0x10000;
    units += static_cast<char16_t>(0xD800 + (offset >> 10));
    units += static_cast<char16_t>(0xDC00 + (offset & 0x3FF));
  }
  return units;
}

// Test names have to be unique within the suite. Versions are told apart only by the 2012 limit,
// so a second one on the same side of it would clash.
std::string NameHandCase(const ::testing::TestParamInfo<std::tuple<Utf32Case, double>>& info) {
  return std::string(std::get<0>(info.param).name) +
         (std::get<1>(info.param) >= 2012.0 ? "_Host2012" : "_Host2011");
}

// Lone surrogate values vanish, while values above 0x10FFFF each become U+FFFD. The buffer cases
// sit on both sides of a limit: 199 characters and 3 stray bytes are 199 * 4 + 3 = 799 bytes, 200
// characters are 800. Both versions are below 2013, where the host takes over the conversion.
INSTANTIATE_TEST_SUITE_P(
    Cases, HandConversion,
    ::testing::Combine(
        ::testing::Values(
            Utf32Case{"AboveBmpBecomesAPair", Utf32({0x1F600}), u"\xD83D\xDE00"},
            Utf32Case{"SurrogateValueDropped", Utf32({0x61, 0xD800, 0xDFFF, 0x62}), u"ab"},
            Utf32Case{"AboveUnicodeReplaced", Utf32({0x110000, 0xFFFFFFFF}), u"\uFFFD\uFFFD"},
            Utf32Case{"LastOfEachPlane", Utf32({0xFFFF, 0x10FFFF}), u"\uFFFF\xDBFF\xDFFF"},
            Utf32Case{"OneTrailingByteIgnored", Utf32({0x61}, "x"), u"a"},
            Utf32Case{"ThreeTrailingBytesIgnored", Utf32({0x61}, "xyz"), u"a"},
            Utf32Case{"OnlyThreeBytes", "xyz", u""},
            Utf32Case{"OnlySurrogates", Utf32({0xD800, 0xDC00}), u""},
            Utf32Case{"LocalBufferFull799Bytes", AboveBmp(199) + "xyz", AboveBmpUnits(199)},
            Utf32Case{"HeapBuffer800Bytes", AboveBmp(200), AboveBmpUnits(200)},
            Utf32Case{"HeapBufferLarge", AboveBmp(1000), AboveBmpUnits(1000)}),
        ::testing::Values(2011.0, 2012.99)),
    NameHandCase);

// --- The guard --------------------------------------------------------------------------------

// The entry throws once, then works again, so that the report's own message can be built.
void ThrowOnce(const std::string& entry, const std::function<void()>& thrower) {
  kvthost::ThrowFrom(entry, [entry, thrower] {
    // The hook is taken away before the throw, as nothing after thrower() would run. Both captures
    // are copies because the hook is called after ThrowOnce has returned.
    kvthost::ThrowFrom(entry, nullptr);
    thrower();
  });
}

// Has no std::exception base, so a handler for that type doesn't catch it and there is no
// description to read.
struct NotAStdException {};

// A description that is a null pointer reads as none.
struct NullDescription : std::exception {
  const char* what() const noexcept override { return nullptr; }
};

struct TranslationCase {
  const char* name;
  std::function<void()> thrower;
  const char* hostClass;
  const char* message;
};

class Translation : public BuildUnicodeString,
                    public ::testing::WithParamInterface<TranslationCase> {};

// The standard types overlap: range_error is a runtime_error and out_of_range a logic_error, yet
// both must come out as OutOfBoundsException. The guard therefore has to tell the special kinds
// apart before it treats an exception as a general one.
TEST_P(Translation, EachKindOfExceptionBecomesItsHostException) {
  Start(2020.02);
  // The report's message is UTF-8 and never converted, so the failing conversion is the first.
  ThrowOnce("REALConvertString", GetParam().thrower);
  EXPECT_FALSE(Build(Utf16(u"abc"), kUTF16));
  std::optional<kvthost::RaisedException> raised = TakeException();
  ASSERT_TRUE(raised);
  EXPECT_EQ(raised->className, GetParam().hostClass);
  EXPECT_EQ(raised->message, GetParam().message);
  EXPECT_EQ(raised->messageEncoding, kUTF8);
  EXPECT_EQ(raised->errorNumber, 0);
}

// A description follows after a colon, and an empty or null one leaves just a full stop:
// range_error("r") ends in "range error: r", out_of_range("") in "range error." The two bad_alloc
// cases expect the texts the standard library itself returns from what(), which differ from one
// library to another.
INSTANTIATE_TEST_SUITE_P(
    Table, Translation,
    ::testing::Values(
        TranslationCase{"BadAlloc", [] { throw std::bad_alloc(); }, "OutOfMemoryException",
                        "Failed to allocate memory: std::bad_alloc"},
        TranslationCase{"DerivedFromBadAlloc", [] { throw std::bad_array_new_length(); },
                        "OutOfMemoryException",
                        "Failed to allocate memory: std::bad_array_new_length"},
        TranslationCase{"RangeError", [] { throw std::range_error("r"); }, "OutOfBoundsException",
                        "C++ reports range error: r"},
        TranslationCase{"OutOfRangeWithoutDescription", [] { throw std::out_of_range(""); },
                        "OutOfBoundsException", "C++ reports range error."},
        TranslationCase{"OverflowError", [] { throw std::overflow_error("x"); },
                        "OutOfBoundsException", "C++ reports overflow error: x"},
        TranslationCase{"UnderflowError", [] { throw std::underflow_error("u v"); },
                        "OutOfBoundsException", "C++ reports underflow error: u v"},
        TranslationCase{"LogicError", [] { throw std::logic_error("x"); }, "RuntimeException",
                        "C++ Exception: x"},
        TranslationCase{"RuntimeErrorWithoutDescription", [] { throw std::runtime_error(""); },
                        "RuntimeException", "C++ Exception."},
        TranslationCase{"NullDescription", [] { throw NullDescription(); }, "RuntimeException",
                        "C++ Exception."},
        TranslationCase{"Integer", [] { throw 42; }, "RuntimeException",
                        "Sorry, but there was an unnamed C++ Exception."},
        TranslationCase{"OtherType", [] { throw NotAStdException(); }, "RuntimeException",
                        "Sorry, but there was an unnamed C++ Exception."}),
    CaseName());

struct ThrowingEntryCase {
  const char* name;
  double hostVersion;
  std::string bytes;
  uint32_t encoding;
  const char* entry;
};

class ThrowingEntry : public BuildUnicodeString,
                      public ::testing::WithParamInterface<ThrowingEntryCase> {};

TEST_P(ThrowingEntry, ReachesTheHostProgramAsAHostExceptionAndLeavesNothingBehind) {
  Start(GetParam().hostVersion);
  ThrowOnce(GetParam().entry, [] { throw std::out_of_range("index 7"); });
  // Declared outside the macro so that the result can still be looked at after the build.
  StringRef made;
  EXPECT_NO_THROW(made = Build(GetParam().bytes, GetParam().encoding));
  EXPECT_FALSE(made);
  std::optional<kvthost::RaisedException> raised = TakeException();
  ASSERT_TRUE(raised);
  EXPECT_EQ(raised->className, "OutOfBoundsException");
  EXPECT_EQ(raised->message, "C++ reports range error: index 7");
}

// The throws come at different stages: before there is a string, while an untagged one is held,
// and during a conversion with the intermediate alive. AboveBmp(300) is 1200 bytes, past the 800
// at which the hand conversion's heap buffer begins, so an exception also passes while that buffer
// is in use.
INSTANTIATE_TEST_SUITE_P(
    Entries, ThrowingEntry,
    ::testing::Values(
        ThrowingEntryCase{"BuildWithEncoding", 2020.02, "abc", kUTF8,
                          "REALBuildStringWithEncoding"},
        ThrowingEntryCase{"OldBuild", 2011.0, "abc", kUTF8, "REALBuildString"},
        ThrowingEntryCase{"OldTagging", 2011.0, "abc", kUTF8, "REALSetStringEncoding"},
        ThrowingEntryCase{"Utf16Conversion", 2020.02, Utf16(u"abc"), kUTF16, "REALConvertString"},
        ThrowingEntryCase{"OldUtf16Tagging", 2011.0, Utf16(u"abc"), kUTF16,
                          "REALSetStringEncoding"},
        ThrowingEntryCase{"Utf32Conversion", 2013.0, Utf32({0x61}), kUTF32, "REALConvertString"},
        ThrowingEntryCase{"Utf32HandConversionLocal", 2012.0, Utf32({0x61}), kUTF32,
                          "REALConvertString"},
        ThrowingEntryCase{"Utf32HandConversionHeap", 2012.0, AboveBmp(300), kUTF32,
                          "REALConvertString"}),
    CaseName());

// A host whose string builder always fails: the report of the failure cannot build its message
// either, and that second failure is not reported again.
class FailingBuilder : public BuildUnicodeString, public ::testing::WithParamInterface<HostCase> {};

TEST_P(FailingBuilder, TheReportGoesOnWithoutItsMessage) {
  Start(GetParam().hostVersion);
  const char* builder = GetParam().calls.front().c_str();
  // Set for good, unlike with ThrowOnce, so the build of the report's message fails as well.
  kvthost::ThrowFrom(builder, [] { throw std::bad_alloc(); });
  // The second round shows that a report which lost its message doesn't keep the next failure from
  // being reported.
  for (int call = 1; call <= 2; ++call) {
    EXPECT_FALSE(Build("abc", kUTF8));
    std::optional<kvthost::RaisedException> raised = TakeException();
    ASSERT_TRUE(raised) << "call " << call;
    EXPECT_EQ(raised->className, "OutOfMemoryException");
    EXPECT_EQ(raised->message, "");
    EXPECT_EQ(raised->errorNumber, 0);
    // Each round calls the builder twice, so the running count is 2 after the first and 4 after
    // the second.
    EXPECT_EQ(kvthost::Calls(builder), 2 * call) << "the call and its report's message";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, FailingBuilder,
    ::testing::Values(HostCase{"Before2012", 2011.0, {"REALBuildString"}},
                      HostCase{"From2012", 2020.02, {"REALBuildStringWithEncoding"}}),
    CaseName());

// A failure inside the report itself stays in the library too; what the report held goes back.
class FailingReport : public BuildUnicodeString,
                      public ::testing::WithParamInterface<const char*> {};

// The failed conversion starts a report, and the report then fails at the entry under test.
// Neither the first exception nor the second may reach the caller, and no host exception is
// raised: the build just gives null.
TEST_P(FailingReport, NothingEscapesAndNothingIsLeft) {
  Start(2020.02);
  ThrowOnce("REALConvertString", [] { throw std::logic_error("first"); });
  kvthost::ThrowFrom(GetParam(), [] { throw std::runtime_error("second"); });
  StringRef made;
  EXPECT_NO_THROW(made = Build(Utf16(u"abc"), kUTF16));
  EXPECT_FALSE(made);
  EXPECT_FALSE(TakeException());
}

INSTANTIATE_TEST_SUITE_P(Entries, FailingReport,
                         ::testing::Values("PluginNewInstance", "REALSetPropValueString",
                                           "REALSetPropValueInteger", "RuntimeRaiseException"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           // The entry names consist of letters only, so they can serve as test
                           // names unchanged.
                           return std::string(info.param);
                         });

}  // namespace
