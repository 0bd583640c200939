// File system references over POSIX paths: made from paths and URLs, turned back into paths and
// URLs, and their catalog information.
#include <gtest/gtest.h>

#include <CoreServices/CoreServices.h>
#include <KVTPlatformTesting.h>

#include <unistd.h>

#include <cstring>
#include <string>

#include "tests/platform/Support.h"
#include "tests/support/LeakFree.h"

namespace {

using kvttest::CF;
using kvttest::LeakFreeTest;
using kvttest::Str;
using kvttest::Text;

// The helpers check with EXPECT, which records a failure and goes on, because ASSERT can't be used
// in a function that returns a value. After a failed check their result means nothing.
class Files : public LeakFreeTest {
 protected:
  FSRef RefOf(const std::string& path) {
    FSRef ref;
    EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr), noErr)
        << path;
    return ref;
  }
  std::string PathOf(const FSRef& ref) {
    // Zeroed so that the conversion to a string below finds an end even when the call fails and
    // writes nothing.
    UInt8 path[4096] = {};
    EXPECT_EQ(FSRefMakePath(&ref, path, sizeof path), noErr);
    return reinterpret_cast<char*>(path);
  }
  UInt32 NodeOf(const FSRef& ref) {
    FSCatalogInfo info{};
    EXPECT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoNodeID, &info, nullptr, nullptr, nullptr), noErr);
    return info.nodeID;
  }

  kvttest::TempDir dir;
};

struct Entry {
  const char* name;
  bool isDirectory;
};

std::ostream& operator<<(std::ostream& out, const Entry& e) {
  return out << '"' << e.name << '"';
}

class RoundTrip : public Files, public ::testing::WithParamInterface<Entry> {};

// Takes one entry from path to reference to URL and back to a reference, then checks the name the
// catalog gives for it.
TEST_P(RoundTrip, PathToReferenceToPathAndURL) {
  std::string path =
      GetParam().isDirectory ? dir.Folder(GetParam().name) : dir.File(GetParam().name);
  FSRef ref;
  // Starts as the opposite of the expected answer, so a call that never writes it fails the check
  // below.
  Boolean isDirectory = !GetParam().isDirectory;
  ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, &isDirectory), noErr);
  EXPECT_EQ(static_cast<bool>(isDirectory), GetParam().isDirectory);
  EXPECT_EQ(PathOf(ref), path);

  CF<CFURLRef> url(CFURLCreateFromFSRef(nullptr, &ref));
  ASSERT_TRUE(url);
  // Built straight from the path, as an independent answer to compare with. The directory flag
  // matters: a folder's URL ends in a slash, so "sub" gives ".../sub/".
  CF<CFURLRef> expected(CFURLCreateWithFileSystemPath(nullptr, Str(path), kCFURLPOSIXPathStyle,
                                                      GetParam().isDirectory));
  EXPECT_EQ(Text(url.get()), Text(expected.get()));
  FSRef again;
  ASSERT_TRUE(CFURLGetFSRef(url.get(), &again));
  // Compares every byte, so the reference reached through the URL must be identical to the one
  // made from the path, not merely name the same object.
  EXPECT_EQ(std::memcmp(&again, &ref, sizeof ref), 0);

  HFSUniStr255 name{};
  ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, &name, nullptr, nullptr), noErr);
  // The length counts UTF-16 units, not bytes: "caf\xC3\xA9" is five bytes of UTF-8 but four units
  // here.
  EXPECT_EQ(std::u16string(name.unicode, name.unicode + name.length),
            kvttest::Units(GetParam().name));
}

INSTANTIATE_TEST_SUITE_P(Entries, RoundTrip,
                         ::testing::Values(Entry{"plain.txt", false}, Entry{"with space", false},
                                           Entry{"caf\xC3\xA9", false}, Entry{"sub", true}));

TEST_F(Files, TheRootFolderIsNodeTwoAndHasNoValidParent) {
  FSRef root = RefOf("/");
  FSCatalogInfo info{};
  // Filled even for the root: the call itself succeeds, and only using the parent it hands back
  // fails.
  FSRef parent;
  ASSERT_EQ(FSGetCatalogInfo(&root, kFSCatInfoNodeID | kFSCatInfoParentDirID, &info, nullptr,
                             nullptr, &parent),
            noErr);
  EXPECT_EQ(info.nodeID, UInt32{kHFSRootFolderID});
  EXPECT_EQ(info.parentDirID, UInt32{kHFSRootParentID});
  EXPECT_NE(FSGetCatalogInfo(&parent, kFSCatInfoNone, nullptr, nullptr, nullptr, nullptr), noErr);
  EXPECT_EQ(PathOf(root), "/");
}

TEST_F(Files, AFileHasItsFolderAsValidParent) {
  std::string path = dir.File("child");
  FSRef ref = RefOf(path);
  FSCatalogInfo info{};
  FSRef parent;
  ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoNodeID | kFSCatInfoParentDirID, &info, nullptr,
                             nullptr, &parent),
            noErr);
  EXPECT_GE(info.nodeID, 16u);
  EXPECT_EQ(FSGetCatalogInfo(&parent, kFSCatInfoNone, nullptr, nullptr, nullptr, nullptr), noErr);
  EXPECT_EQ(PathOf(parent), dir.path());
  // Ties two answers together: the parent's own node number must equal the parentDirID reported
  // for the child.
  EXPECT_EQ(NodeOf(parent), info.parentDirID);
}

TEST_F(Files, NodeIdentifiersAreStablePerObjectAndDistinct) {
  FSRef a = RefOf(dir.File("a"));
  FSRef b = RefOf(dir.File("b"));
  EXPECT_NE(NodeOf(a), NodeOf(b));
  // The path is looked up afresh here, so the number must belong to the file and not to one
  // particular reference.
  EXPECT_EQ(NodeOf(RefOf(dir.At("a"))), NodeOf(a));
}

TEST_F(Files, AskingForNothingOnlyTestsTheReference) {
  FSRef zero;
  // A reference that never named anything gives nsvErr, while one whose file has since been
  // removed gives fnfErr below.
  std::memset(&zero, 0, sizeof zero);
  EXPECT_EQ(FSGetCatalogInfo(&zero, kFSCatInfoNone, nullptr, nullptr, nullptr, nullptr), nsvErr);
  std::string path = dir.File("gone");
  FSRef ref = RefOf(path);
  EXPECT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, nullptr, nullptr), noErr);
  ASSERT_EQ(unlink(path.c_str()), 0);
  EXPECT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, nullptr, nullptr), fnfErr);
  UInt8 buffer[4096];
  EXPECT_EQ(FSRefMakePath(&ref, buffer, sizeof buffer), fnfErr);
}

TEST_F(Files, NothingAtThePathGivesNoReference) {
  FSRef ref;
  std::string missing = dir.At("missing");
  EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(missing.c_str()), &ref, nullptr), fnfErr);
  // A URL can be made for a path where nothing exists; it is turning it into a reference that
  // fails.
  CF<CFURLRef> url(
      CFURLCreateWithFileSystemPath(nullptr, Str(missing), kCFURLPOSIXPathStyle, false));
  EXPECT_FALSE(CFURLGetFSRef(url.get(), &ref));
  CF<CFURLRef> web(CFURLCreateWithString(nullptr, CFSTR("http://example.com/"), nullptr));
  EXPECT_FALSE(CFURLGetFSRef(web.get(), &ref));
}

TEST_F(Files, ADecomposedURLFindsANameStoredComposed) {
  std::string path = dir.File("caf\xC3\xA9");
  CF<CFURLRef> url(CFURLCreateWithFileSystemPath(nullptr, Str(path), kCFURLPOSIXPathStyle, false));
  // Guards the premise: the URL must spell the letter as e followed by U+0301 (bytes CC 81), while
  // the file was created with the single character C3 A9. Were both spelled alike, the lookup
  // below would prove nothing.
  ASSERT_NE(Text(url.get()).find("e%CC%81"), std::string::npos);
  FSRef ref;
  ASSERT_TRUE(CFURLGetFSRef(url.get(), &ref));
  EXPECT_EQ(PathOf(ref), path);
}

// Names of plain ASCII are looked for as they are spelled, without reading the folder; the few
// characters outside ASCII that decompose to ASCII alone (U+037E to ';', U+1FEF to '`') still find
// their file by the ASCII spelling.
TEST_F(Files, AnAsciiNameFindsAFileWhoseNameDecomposesToIt) {
  // The second literal is split before the b because a hex escape takes in every hex digit that
  // follows, and b is one.
  for (const char* stored : {"a\xCD\xBE" /* a, U+037E */,
                             "\xE1\xBF\xAF"
                             "b" /* U+1FEF, b */}) {
    const std::string path = dir.File(stored);
    // The first byte tells the cases apart: 'a' (0x61) pairs with "a;", and 0xE1, the start of
    // U+1FEF, with "`b".
    const std::string ascii = dir.At(std::string(stored)[0] == 'a' ? "a;" : "`b");
    FSRef ref;
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(ascii.c_str()), &ref, nullptr), noErr)
        << ascii;
    EXPECT_EQ(PathOf(ref), path);
    FSRef none;
    // Begins with the whole of "a;" and ends in b, yet matches neither stored name, so a lookup
    // that accepted part of a name would be caught.
    const std::string other = dir.At("a;b");
    EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(other.c_str()), &none, nullptr), fnfErr);
  }
}

TEST_F(Files, MakePathNeedsRoomForThePathAndItsEnd) {
  std::string path = dir.File("abc");
  FSRef ref = RefOf(path);
  // Exactly the path and its terminating zero, filled with 0x7F so that the final comparison shows
  // the zero was really written.
  std::string buffer(path.size() + 1, '\x7f');
  auto* bytes = reinterpret_cast<UInt8*>(buffer.data());
  // One byte short: the path's characters would fit, but not the zero after them.
  EXPECT_NE(FSRefMakePath(&ref, bytes, static_cast<UInt32>(path.size())), noErr);
  EXPECT_EQ(FSRefMakePath(&ref, bytes, static_cast<UInt32>(path.size() + 1)), noErr);
  EXPECT_EQ(buffer, path + '\0');
}

}  // namespace
