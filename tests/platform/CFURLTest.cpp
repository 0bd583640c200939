// URLs: which texts make one, how a path becomes one, and how a reference resolves.
#include <gtest/gtest.h>

#include <CoreFoundation/CoreFoundation.h>
#include <KVTPlatformTesting.h>

#include <unistd.h>

#include <climits>
#include <string>

#include "tests/platform/Support.h"
#include "tests/support/CaseName.h"
#include "tests/support/LeakFree.h"

namespace {

using kvttest::CF;
using kvttest::LeakFreeTest;
using kvttest::Str;
using kvttest::Text;

// One text for CFURLCreateWithString and whether it should give a URL or null.
struct Validity {
  const char* text;
  bool makesURL;
};

// Googletest prints the parameter with this. Bytes outside printable ASCII come out as hex, so a
// tab shows as \x09 and the accented letter in the host as \xC3\xA9.
std::ostream& operator<<(std::ostream& out, const Validity& v) {
  out << '"';
  for (const char* c = v.text; *c != 0; ++c) {
    // Where plain char is signed, 0xC3 is negative: the range check would misjudge it and byte >>
    // 4 would index before the table.
    auto byte = static_cast<unsigned char>(*c);
    if (byte >= 0x20 && byte < 0x7F) {
      out << *c;
    } else {
      static const char hex[] = "0123456789ABCDEF";
      out << "\\x" << hex[byte >> 4] << hex[byte & 0xF];
    }
  }
  return out << '"';
}

class URLText : public LeakFreeTest, public ::testing::WithParamInterface<Validity> {};

TEST_P(URLText, MakesAURLOnlyOfWhatAURLReferenceCanHold) {
  CF<CFURLRef> url(CFURLCreateWithString(nullptr, Str(GetParam().text), nullptr));
  // This also compares the refusals; the check below runs just for texts that made a URL, which
  // must come back byte for byte, with nothing escaped or normalised.
  ASSERT_EQ(static_cast<bool>(url), GetParam().makesURL);
  if (url) {
    EXPECT_EQ(Text(url.get()), GetParam().text);
  }
}

// A percent sign needs two hex digits after it, so "a%20b" passes and "a%4" fails. Raw non-ASCII
// bytes, spaces and tabs are refused rather than escaped on the caller's behalf. The empty text is
// a valid reference.
INSTANTIATE_TEST_SUITE_P(
    Texts, URLText,
    ::testing::Values(
        Validity{"", true}, Validity{"://x", true}, Validity{"a:b", true},
        Validity{"http://example.com/a%20b?q=1#top", true}, Validity{"http://[::1]:8080/", true},
        Validity{"file:///tmp/x;y=z@w!$&'()*+,", true}, Validity{"http://example.com/a b", false},
        Validity{"%", false}, Validity{"%zz", false}, Validity{"a%4", false},
        Validity{"http://ex\xC3\xA9.com/", false}, Validity{"a\"b", false}, Validity{"a<b>", false},
        Validity{"a{b}", false}, Validity{"a|b", false}, Validity{"a\\b", false},
        Validity{"a^b", false}, Validity{"a`b", false}, Validity{"a\tb", false}));

// A POSIX path, the caller's word on whether it is a directory, and the URL text expected. The
// name becomes the test's suffix, so it must be unique and hold only letters, digits and
// underscores.
struct PathCase {
  const char* name;
  const char* path;
  bool isDirectory;
  const char* url;
};

using kvttest::operator<<;

class PathURL : public LeakFreeTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(PathURL, IsTheDecomposedPathPercentEncoded) {
  CF<CFURLRef> url(CFURLCreateWithFileSystemPath(nullptr, Str(GetParam().path),
                                                 kCFURLPOSIXPathStyle, GetParam().isDirectory));
  ASSERT_TRUE(url);
  EXPECT_EQ(Text(url.get()), GetParam().url);
  // Each path in the table starts with a slash, so the URL is complete and needs no working
  // directory as its base.
  EXPECT_EQ(CFURLGetBaseURL(url.get()), nullptr);
}

// Decomposition comes before encoding: U+00E9 splits into "e" and U+0301, whose UTF-8 bytes give
// e%CC%81, and the one Hangul syllable splits into three jamo of three bytes each. "?", "#" and
// "%" are escaped because left bare they would start a query, a fragment or an escape. A directory
// gets one closing slash, not a second if the path has it.
INSTANTIATE_TEST_SUITE_P(
    Paths, PathURL,
    ::testing::Values(
        PathCase{"plain", "/tmp/x.txt", false, "file:///tmp/x.txt"},
        PathCase{"composed_accent", "/tmp/\xC3\xA9", false, "file:///tmp/e%CC%81"},
        PathCase{"space", "/tmp/a b", false, "file:///tmp/a%20b"},
        PathCase{"delimiters", "/a?b#c%d", false, "file:///a%3Fb%23c%25d"},
        PathCase{"kept_marks", "/x;y=z@w:v", false, "file:///x;y=z@w:v"},
        PathCase{"directory", "/tmp/dir", true, "file:///tmp/dir/"},
        PathCase{"directory_with_slash", "/tmp/dir/", true, "file:///tmp/dir/"},
        PathCase{"hangul", "/\xED\x95\x9C", false, "file:///%E1%84%92%E1%85%A1%E1%86%AB"},
        // A below-mark (class 220) is put before an above-mark (class 230).
        PathCase{"marks_in_canonical_order", "/a\xCC\x81\xCC\x96", false, "file:///a%CC%96%CC%81"},
        // macOS leaves U+2000-U+2FFF and U+F900-U+FAFF alone in file names.
        PathCase{"ohm_sign_kept", "/\xE2\x84\xA6", false, "file:///%E2%84%A6"},
        PathCase{"compatibility_ideograph_kept", "/\xEF\xA4\x80", false, "file:///%EF%A4%80"}),
    [](const auto& info) { return std::string(info.param.name); });

using URLs = LeakFreeTest;

TEST_F(URLs, ARelativePathIsRelativeToTheWorkingDirectory) {
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  CF<CFURLRef> url(
      CFURLCreateWithFileSystemPath(nullptr, CFSTR("rel/x y"), kCFURLPOSIXPathStyle, false));
  ASSERT_TRUE(url);
  EXPECT_EQ(Text(url.get()), "rel/x%20y");
  // The URL's own text stays relative; the working directory is held apart as the base.
  ASSERT_NE(CFURLGetBaseURL(url.get()), nullptr);
  CF<CFURLRef> absolute(CFURLCopyAbsoluteURL(url.get()));
  // The expected URL goes through the same call, so a working directory with spaces or accents is
  // encoded alike on both sides.
  CF<CFURLRef> expected(CFURLCreateWithFileSystemPath(nullptr, Str(std::string(cwd) + "/rel/x y"),
                                                      kCFURLPOSIXPathStyle, false));
  EXPECT_EQ(Text(absolute.get()), Text(expected.get()));
}

TEST_F(URLs, AnEmptyPathMakesNoURL) {
  EXPECT_EQ(CFURLCreateWithFileSystemPath(nullptr, CFSTR(""), kCFURLPOSIXPathStyle, false),
            nullptr);
}

TEST_F(URLs, AnAbsoluteURLIsItsOwnAbsoluteURL) {
  CF<CFURLRef> url(CFURLCreateWithString(nullptr, CFSTR("http://example.com/a"), nullptr));
  CF<CFURLRef> absolute(CFURLCopyAbsoluteURL(url.get()));
  EXPECT_EQ(absolute.get(), url.get());
  // One reference is the creator's and one the copy's: the copy is the same object retained, so
  // each must be released.
  EXPECT_EQ(CFGetRetainCount(url.get()), 2);
}

TEST_F(URLs, AnAbsoluteTextDropsTheBase) {
  CF<CFURLRef> base(CFURLCreateWithString(nullptr, CFSTR("http://a/b/"), nullptr));
  CF<CFURLRef> url(CFURLCreateWithString(nullptr, CFSTR("ftp://c/d"), base.get()));
  EXPECT_EQ(CFURLGetBaseURL(url.get()), nullptr);
  // A text with its own scheme doesn't need the base, so the URL must not keep a reference to it.
  EXPECT_EQ(CFGetRetainCount(base.get()), 1);
}

TEST_F(URLs, AURLHoldsItsBaseUntilItGoes) {
  CF<CFURLRef> base(CFURLCreateWithString(nullptr, CFSTR("http://a/b/"), nullptr));
  CF<CFURLRef> url(CFURLCreateWithString(nullptr, CFSTR("c"), base.get()));
  EXPECT_EQ(CFURLGetBaseURL(url.get()), base.get());
  // The test's reference plus the one the URL took; resetting the URL must give the latter back.
  EXPECT_EQ(CFGetRetainCount(base.get()), 2);
  url.reset();
  EXPECT_EQ(CFGetRetainCount(base.get()), 1);
}

// The string CFURLGetString hands out is the URL's: the same on every call, with the URL's text,
// kept by a reference taken on it after the URL goes, and gone with the URL otherwise.
TEST_F(URLs, ItsStringIsTheSameOnEveryCallAndGoesWithTheURL) {
  const long before = kvtplatform::LiveObjects();
  // Held as a raw pointer because the test releases it by hand midway and counts live objects
  // straight after.
  CFURLRef url = CFURLCreateWithString(nullptr, CFSTR("file:///tmp/a%20b"), nullptr);
  ASSERT_NE(url, nullptr);
  CFStringRef string = CFURLGetString(url);
  EXPECT_EQ(CFURLGetString(url), string);
  EXPECT_EQ(Text(string), "file:///tmp/a%20b");
  // The count is the URL's own reference: the getter adds none, so the caller must not release the
  // string.
  EXPECT_EQ(CFGetRetainCount(string), 1);
  CFRelease(url);
  EXPECT_EQ(kvtplatform::LiveObjects(), before);
  url = CFURLCreateWithString(nullptr, CFSTR("http://example.com/"), nullptr);
  // With a reference of its own, the string must stay readable after the URL's release; the live
  // count returns to its start only once that reference goes too.
  CFStringRef kept = static_cast<CFStringRef>(CFRetain(CFURLGetString(url)));
  CFRelease(url);
  EXPECT_EQ(Text(kept), "http://example.com/");
  CFRelease(kept);
  EXPECT_EQ(kvtplatform::LiveObjects(), before);
}

// A reference and the absolute URL it must give against the base in the test below.
struct Reference {
  const char* reference;
  const char* resolved;
};

std::ostream& operator<<(std::ostream& out, const Reference& r) {
  return out << '"' << r.reference << '"';
}

class Resolution : public LeakFreeTest, public ::testing::WithParamInterface<Reference> {};

TEST_P(Resolution, ResolvesAgainstTheBaseAsRFC3986Does) {
  CF<CFURLRef> base(CFURLCreateWithString(nullptr, CFSTR("http://a/b/c/d;p?q"), nullptr));
  CF<CFURLRef> url(CFURLCreateWithString(nullptr, Str(GetParam().reference), base.get()));
  ASSERT_TRUE(url);
  CF<CFURLRef> absolute(CFURLCopyAbsoluteURL(url.get()));
  ASSERT_TRUE(absolute);
  EXPECT_EQ(Text(absolute.get()), GetParam().resolved);
  // The resolved URL stands alone and no longer points to the base it came from.
  EXPECT_EQ(CFURLGetBaseURL(absolute.get()), nullptr);
}

// The base's folder is /b/c/. For "../../../g" two steps up reach the root and the third has
// nowhere to go, giving /g. In "g;x=1/../y" the parameter belongs to its segment, so ".." removes
// "g;x=1" whole. "?y" keeps the path d;p and replaces the query, while "#s" and the empty
// reference keep the query q as well.
INSTANTIATE_TEST_SUITE_P(
    NormalExamples, Resolution,
    ::testing::Values(Reference{"g", "http://a/b/c/g"}, Reference{"./g", "http://a/b/c/g"},
                      Reference{"g/", "http://a/b/c/g/"}, Reference{"/g", "http://a/g"},
                      Reference{"//g", "http://g"}, Reference{"?y", "http://a/b/c/d;p?y"},
                      Reference{"g?y", "http://a/b/c/g?y"}, Reference{"#s", "http://a/b/c/d;p?q#s"},
                      Reference{"", "http://a/b/c/d;p?q"}, Reference{"..", "http://a/b/"},
                      Reference{"../g", "http://a/b/g"}, Reference{"../../../g", "http://a/g"},
                      Reference{"g;x=1/../y", "http://a/b/c/y"}));

}  // namespace
