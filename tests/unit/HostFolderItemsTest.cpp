// The stand-in host's folder items and its IconKVT class, through the entries a plug-in calls.
#include <KVTPlatformTesting.h>
#include <gtest/gtest.h>

#include <CoreServices/CoreServices.h>

#include <string>

#include "standin-host/FolderItems.h"
#include "standin-host/Host.h"
#include "standin-host/Icons.h"
#include "standin-host/Objects.h"
#include "standin-host/Strings.h"
#include "tests/support/CaseName.h"
#include "tests/support/ItemObjects.h"
#include "tests/support/LeakFree.h"
#include "tests/support/TempFiles.h"

namespace {

using kvthost::FolderItemRef;
using kvthost::FolderItemRoute;

using FromParentFSRef = REALfolderItemStruct* (*)(const FSRef*, const HFSUniStr255*);
using FSRefFromFolderItem = hostentry::REALFSRefFromFolderItem::Function;
using GetPropValueString = intptr_t (*)(REALobjectStruct*, const char*, REALstringStruct**);
using LoadGlobalMethod = void* (*)(const char*, const char*);
using GetTrueFolderItem = REALfolderItemStruct* (*)(REALstringStruct*, int64_t);

// Nothing checks the cast, so Entry must be the signature the named entry really has. The function
// returns a value, which rules out ASSERT; a missing entry is therefore noted as a failure and
// comes back as null.
template <typename Entry>
Entry EntryNamed(const char* name) {
  void* entry = kvthost::Resolve(name);
  EXPECT_NE(entry, nullptr) << name;
  return reinterpret_cast<Entry>(entry);
}

class HostFolderItems : public kvttest::LeakFreeTest {
 protected:
  // A member, so every test works in a folder made for it alone.
  kvttest::TempFolder folder_;
};

TEST_F(HostFolderItems, FromParentFSRefNamesTheEntryInThatFolderWithItsNativePath) {
  FSRef parent;
  ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(folder_.path().c_str()), &parent, nullptr),
            noErr);
  HFSUniStr255 name{};
  const std::u16string units = u"caf\u00e9.txt";  // need not exist
  // The length counts UTF-16 units, not bytes: the name has 8 units here, while its UTF-8 form in
  // the expected path has 9 bytes, because the accented letter takes two.
  name.length = static_cast<UInt16>(units.size());
  // copy writes no terminating zero, and none is needed, as the length says where the name ends.
  units.copy(reinterpret_cast<char16_t*>(name.unicode), units.size());
  FolderItemRef item(EntryNamed<FromParentFSRef>("REALFolderItemFromParentFSRef")(&parent, &name));
  ASSERT_TRUE(item);
  const std::string expected = folder_.path() + kvttest::kPathSeparator + "caf\xC3\xA9.txt";
  EXPECT_EQ(kvthost::PathOf(item.get()), expected);
  // The host notes how each item was made, which tells an item made from a parent folder and a
  // name from one made from a path.
  EXPECT_EQ(kvthost::OriginOf(item.get()).route, FolderItemRoute::kParent);

  REALstringStruct* nativePath = nullptr;
  ASSERT_NE(EntryNamed<GetPropValueString>("REALGetPropValueString")(
                reinterpret_cast<REALobjectStruct*>(item.get()), "NativePath", &nativePath),
            0);
  // The entry hands the string out through its last argument; held keeps it for the two checks and
  // gives it back at the end of the test, which the leak check of the fixture relies on.
  kvthost::StringRef held(nativePath);
  EXPECT_EQ(held.bytes(), expected);
  EXPECT_EQ(held.encoding(), kCFStringEncodingUTF8);
}

// A Windows host names a folder's entry with a backslash, a Mac or Linux host with a slash; each
// reads the style off the folder's own path, whichever system the host runs on.
struct ChildCase {
  // Tells the cases apart in the test names, through the CaseName generator passed with the list.
  const char* name;
  const char* folder;
  const char* child;  // the path of the entry "a b" in it
};
using kvttest::operator<<;

class HostChildPath : public kvttest::LeakFreeTest,
                      public ::testing::WithParamInterface<ChildCase> {};

TEST_P(HostChildPath, FollowsTheFoldersPathStyle) {
  EXPECT_EQ(kvthost::ChildPath(GetParam().folder, "a b"), GetParam().child);
}

// A separator is added only where the folder does not end in one: "/" gives "/a b", not "//a b",
// and "C:/dir/" keeps its forward slash. What the path starts with decides the style, so "/tmp/x\"
// is a POSIX path and still gets a slash, while a drive letter of either case or a leading double
// backslash calls for a backslash.
INSTANTIATE_TEST_SUITE_P(
    Folders, HostChildPath,
    ::testing::Values(ChildCase{"Posix", "/tmp/dir", "/tmp/dir/a b"},
                      ChildCase{"PosixRoot", "/", "/a b"},
                      ChildCase{"PosixEndingInASlash", "/tmp/dir/", "/tmp/dir/a b"},
                      // A backslash is a character of a POSIX name.
                      ChildCase{"PosixNameWithABackslash", "/tmp/x\\", "/tmp/x\\/a b"},
                      ChildCase{"Drive", "C:\\Users\\me", "C:\\Users\\me\\a b"},
                      ChildCase{"DriveRoot", "C:\\", "C:\\a b"},
                      ChildCase{"DriveLowerCase", "d:\\dir", "d:\\dir\\a b"},
                      ChildCase{"DriveWithForwardSlashes", "C:/dir/", "C:/dir/a b"},
                      ChildCase{"Server", "\\\\server\\share", "\\\\server\\share\\a b"}),
    kvttest::CaseName());

TEST_F(HostFolderItems, FromParentFSRefOfNoFolderIsNil) {
  // A cleared FSRef refers to no folder, so there is nothing to join the name to and the entry
  // answers nil instead of an item.
  FSRef cleared{};
  HFSUniStr255 name{};
  EXPECT_EQ(EntryNamed<FromParentFSRef>("REALFolderItemFromParentFSRef")(&cleared, &name), nullptr);
}

TEST_F(HostFolderItems, FSRefFromFolderItemIsFilledOnlyForWhatExists) {
  const std::string file = folder_.AddFile("here.txt");
  FolderItemRef existing(kvthost::NewFolderItem(file));
  // No file of this name is made, yet the item itself can be; its FSRef is where the two items
  // differ.
  FolderItemRef missing(kvthost::NewFolderItem(folder_.path() + "/gone.txt"));
  auto fsRefFrom = EntryNamed<FSRefFromFolderItem>("REALFSRefFromFolderItem");
  FSRef ref;
  ASSERT_TRUE(fsRefFrom(existing.get(), &ref, nullptr));
  // FSRefMakePath writes a zero-terminated UTF-8 path and takes the size of the buffer. Going back
  // from the FSRef to a path shows that it refers to the right file, not just that the call
  // answered true.
  UInt8 path[4096];
  ASSERT_EQ(FSRefMakePath(&ref, path, sizeof path), noErr);
  EXPECT_EQ(reinterpret_cast<const char*>(path), file);
  EXPECT_FALSE(fsRefFrom(missing.get(), &ref, nullptr));
}

TEST_F(HostFolderItems, GetTrueFolderItemIsOfferedAndKeepsThePathMode) {
  // Two steps: the loader is an entry found by name, and it in turn finds the method by its
  // declaration.
  auto method = reinterpret_cast<GetTrueFolderItem>(
      EntryNamed<LoadGlobalMethod>("REALLoadGlobalMethod")(nullptr, kvthost::kGetTrueFolderItem));
  ASSERT_NE(method, nullptr);
  kvthost::StringRef path(folder_.path(), kCFStringEncodingUTF8);
  FolderItemRef item(method(path.get(), 3));
  ASSERT_TRUE(item);
  EXPECT_EQ(kvthost::PathOf(item.get()), folder_.path());
  EXPECT_EQ(kvthost::OriginOf(item.get()).route, FolderItemRoute::kPath);
  EXPECT_EQ(kvthost::OriginOf(item.get()).pathMode, 3);
  // One reference is left, the one path holds: the method neither keeps the string nor gives back
  // a reference that is not its own.
  EXPECT_EQ(kvthost::ReferencesOf(path.get()), 1) << "the caller keeps its path";
}

TEST_F(HostFolderItems, GetTrueFolderItemCanBeTakenAway) {
  kvthost::RemoveGlobalMethod(kvthost::kGetTrueFolderItem);
  EXPECT_EQ(
      EntryNamed<LoadGlobalMethod>("REALLoadGlobalMethod")(nullptr, kvthost::kGetTrueFolderItem),
      nullptr);
}

TEST_F(HostFolderItems, IconObjectGivesItsIconBackWhenFreed) {
  // Icons are counted against this starting value, so icons alive before the test do not matter.
  const long icons = kvtplatform::LiveIcons();
  // The new icon passes to the object, which is its only owner from here on; the test never
  // releases it and expects the count to fall when the object is freed.
  kvthost::ObjectRef icon(kvthost::NewIconObject(kvtplatform::NewIcon()));
  EXPECT_EQ(kvtplatform::LiveIcons(), icons + 1);
  EXPECT_EQ(kvthost::IconFieldsOf(icon.get()).at56, 1);
  icon.reset();
  EXPECT_EQ(kvtplatform::LiveIcons(), icons);
}

TEST_F(HostFolderItems, IconObjectWithoutIconFreesNothing) {
  using NewInstance = REALobjectStruct* (*)(const char*);
  // Made by class name alone, the object has a null icon. Freeing it at the end of the test must
  // cope with that.
  kvthost::ObjectRef icon(EntryNamed<NewInstance>("PluginNewInstance")(kvthost::kIconClass));
  ASSERT_TRUE(icon);
  EXPECT_EQ(kvthost::IconFieldsOf(icon.get()).icon, nullptr);
}

TEST_F(HostFolderItems, WithoutTheSiblingPartThereIsNoIconKVT) {
  // Called before the first request for the class, which then fails with null, as it would for a
  // name the host has never heard of.
  kvthost::LeaveOutIconClass();
  EXPECT_EQ(kvthost::NewObject(kvthost::kIconClass), nullptr);
}

}  // namespace
