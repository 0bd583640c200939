// A Windows host gives a folder item's path as C:\... or \\server\share\...: the URLs made from
// such paths in the Windows path style are Apple's, on every platform the plug-in is built for.
#include <CoreFoundation/CoreFoundation.h>
#include <gtest/gtest.h>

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

struct PathCase {
  const char* name;
  std::u16string path;
  bool isDirectory;
  std::u16string url;  // the URL's text; relative ones have the working folder as their base
  bool relative;
};

class WindowsPathStyle : public LeakFreeTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(WindowsPathStyle, MakesApplesFileURL) {
  const PathCase& c = GetParam();
  CFHolder<CFStringRef> path = MakeCFString(c.path);
  CFHolder<CFURLRef> url(CFURLCreateWithFileSystemPath(kCFAllocatorDefault, path.get(),
                                                       kCFURLWindowsPathStyle, c.isDirectory));
  ASSERT_NE(url, nullptr);
  EXPECT_EQ(UnitsOf(CFURLGetString(url.get())), c.url);
  EXPECT_EQ(CFURLGetBaseURL(url.get()) != nullptr, c.relative);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, WindowsPathStyle,
    ::testing::Values(
        PathCase{"Drive", u"C:\\Users\\me\\doc.txt", false, u"file:///C:/Users/me/doc.txt", false},
        PathCase{"DriveFolder", u"C:\\Users\\me", true, u"file:///C:/Users/me/", false},
        PathCase{"DriveRoot", u"D:\\", true, u"file:///D:/", false},
        PathCase{"ForwardSlashes", u"c:/dir/file", false, u"file:///c:/dir/file", false},
        PathCase{"Server", u"\\\\server\\share\\a b.txt", false, u"file://server/share/a%20b.txt",
                 false},
        // Windows keeps a name as it was written: nothing is decomposed, as a POSIX path is.
        PathCase{"NameKeptComposed", u"C:\\caf\u00E9", false, u"file:///C:/caf%C3%A9", false},
        PathCase{"Relative", u"dir\\file.txt", false, u"dir/file.txt", true},
        // The \\?\ forms, which keep a trailing dot and go past MAX_PATH, name the same files.
        PathCase{"LongPathForm", u"\\\\?\\C:\\dir\\ends in a dot.", false,
                 u"file:///C:/dir/ends%20in%20a%20dot.", false},
        PathCase{"LongPathFormOfAServer", u"\\\\?\\UNC\\server\\share\\x", false,
                 u"file://server/share/x", false}),
    kvttest::CaseName());

}  // namespace
