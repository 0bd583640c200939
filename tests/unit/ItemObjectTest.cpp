// LSSharedFileListItemKVT's members, called as the host calls them, on entries made through the
// service and wrapped as the list operations wrap them.
#include <KVTPlatformTesting.h>
#include <gtest/gtest.h>

#include <CoreServices/CoreServices.h>

#include <climits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "plugin/Holders.h"
#include "standin-host/Calls.h"
#include "standin-host/FolderItems.h"
#include "standin-host/Host.h"
#include "standin-host/Icons.h"
#include "standin-host/Strings.h"
#include "tests/support/CaseName.h"
#include "tests/support/HostTest.h"
#include "tests/support/ItemObjects.h"
#include "tests/support/TempFiles.h"

namespace {

using kvthost::FolderItemRef;
using kvthost::FolderItemRoute;
using kvthost::ObjectRef;
using kvthost::StringRef;
using kvttest::HandleOf;
using kvttest::LasterrorOf;
using kvttest::operator<<;

// Passed as the flags of Resolve and ResolveURL. Other tests pass 0u, of the same type.
constexpr uint32_t kNoUserInteraction = 1;

// An open recent-documents list and a folder with a file, for entries made through the service.
// The plug-in starts on a host of the version a test asks for.
class ItemFixture : public kvttest::HostTest {
 protected:
  // No plug-in runs yet when this returns. A derived fixture or the test itself calls StartPlugin
  // before it wraps an entry.
  void SetUp() override {
    HostTest::SetUp();
    list_ = LSSharedFileListCreate(nullptr, kLSSharedFileListRecentDocumentItems, nullptr);
    ASSERT_NE(list_, nullptr);
    file_ = folder_.AddFile("entry.txt");
  }

  // Undoes SetUp in reverse: the list was made after the base was set up, so it goes before the
  // base is torn down.
  void TearDown() override {
    CFRelease(list_);
    HostTest::TearDown();
  }

  // A new item object for an entry of the file at the path, inserted by reference.
  ObjectRef FileEntry(const std::string& path, CFStringRef displayName = nullptr) {
    // An FSRef names a file that exists, so the path has to be on disk before the call. With a
    // null displayName the service names the entry after the file.
    FSRef ref;
    EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr), noErr);
    return Wrapped(LSSharedFileListInsertItemFSRef(list_, kLSSharedFileListItemLast, displayName,
                                                   nullptr, &ref, nullptr, nullptr));
  }
  ObjectRef FileEntry() { return FileEntry(file_); }

  ObjectRef UrlEntry(CFStringRef text, CFStringRef displayName = nullptr) {
    // The holder releases the URL when the function returns; the entry does not depend on this
    // reference.
    CFHolder<CFURLRef> url(CFURLCreateWithString(nullptr, text, nullptr));
    return Wrapped(LSSharedFileListInsertItemURL(list_, kLSSharedFileListItemLast, displayName,
                                                 nullptr, url.get(), nullptr, nullptr));
  }

  // Starts anew what a test watches: the service's calls and the host's log.
  static void Watch() {
    // Call it after the arrangement, because making an entry is itself a service call and would
    // spoil a later check that nothing was called.
    kvtplatform::ClearServiceCalls();
    kvthost::ClearLog();
  }

  // Members are destroyed after TearDown has run, so the folder object outlives the list whose
  // entries point into it.
  kvttest::TempFolder folder_;
  std::string file_;
  LSSharedFileListRef list_ = nullptr;

 private:
  // Takes over the reference that an insert call returns. The object gets its own from WrapItem,
  // so the one passed in is released here. EXPECT_NE does not end the function, hence the second
  // null test: CFRelease stops the process on null.
  static ObjectRef Wrapped(LSSharedFileListItemRef item) {
    EXPECT_NE(item, nullptr);
    ObjectRef object = kvttest::WrapItem(item);
    if (item != nullptr) CFRelease(item);
    return object;
  }
};

// Runs the plug-in on a 2020.02 host, for the tests to which the version does not matter. PathMode
// derives from ItemFixture instead, because it picks the version itself.
class ItemObject : public ItemFixture {
 protected:
  void SetUp() override {
    ItemFixture::SetUp();
    StartPlugin(2020.02);
  }
};

// --- Without an entry ---------------------------------------------------------------------------

struct MemberCase {
  const char* name;
  // Calls one member and checks by itself that the result is the empty one of its type: nil, false
  // or 0. For the written properties there is no result, and the checks in the test body are what
  // counts.
  void (*callGivingEmpty)(REALobjectStruct* item);
};

// The lambdas capture nothing, which is what lets them convert to the plain function pointers of
// MemberCase.
const MemberCase kMembers[] = {
    {"ResolveURL",
     [](REALobjectStruct* item) {
       EXPECT_EQ(kvthost::Call<REALstringStruct*>(item, "ResolveURL", kNoUserInteraction), nullptr);
     }},
    {"Resolve",
     [](REALobjectStruct* item) {
       EXPECT_EQ(kvthost::Call<REALfolderItemStruct*>(item, "Resolve", kNoUserInteraction),
                 nullptr);
     }},
    {"Icon",
     [](REALobjectStruct* item) {
       EXPECT_EQ(kvthost::Get<REALobjectStruct*>(item, "Icon"), nullptr);
     }},
    {"ItemHiddenRead",
     [](REALobjectStruct* item) { EXPECT_FALSE(kvthost::Get<bool>(item, "ItemHidden")); }},
    {"ItemHiddenWritten",
     [](REALobjectStruct* item) { kvthost::Set(item, "ItemHidden", int8_t{1}); }},
    {"LoginItemHiddenRead",
     [](REALobjectStruct* item) { EXPECT_FALSE(kvthost::Get<bool>(item, "LoginItemHidden")); }},
    {"LoginItemHiddenWritten",
     [](REALobjectStruct* item) { kvthost::Set(item, "LoginItemHidden", int8_t{1}); }},
    {"DisplayName",
     [](REALobjectStruct* item) {
       EXPECT_EQ(kvthost::Get<REALstringStruct*>(item, "DisplayName"), nullptr);
     }},
    {"ID", [](REALobjectStruct* item) { EXPECT_EQ(kvthost::Get<uint32_t>(item, "ID"), 0u); }},
};

// The values index kHolding in WithoutEntryName, so a change of order or a new value must be made
// there too.
enum class Holding { kNothing, kBeforeFirst, kLast };

class WithoutEntry : public ItemObject,
                     public ::testing::WithParamInterface<std::tuple<MemberCase, Holding>> {};

// The sentinel cases stand a live entry in for the sentinel, so that a member that does not
// compare with the sentinel as it stands now reaches the service, and a destructor that gives it
// back shows in its retain count.
TEST_P(WithoutEntry, CallsNothingAndLeavesLasterrorAtMinusOne) {
  const MemberCase& member = std::get<0>(GetParam());
  const Holding holding = std::get<1>(GetParam());
  LSSharedFileListItemRef entry = nullptr;
  if (holding != Holding::kNothing) {
    ObjectRef real = FileEntry();
    entry = HandleOf(real.get());
    // This reference belongs to the test and keeps the entry alive after `real` is gone. HandleOf
    // lends the handle without one. The CFRelease at the end of the test returns it.
    CFRetain(entry);
    real.reset();  // while the entry is no sentinel yet
    (holding == Holding::kBeforeFirst ? kLSSharedFileListItemBeforeFirst
                                      : kLSSharedFileListItemLast) = entry;
  }
  // Read before the item object exists, so that wrapping and destroying it must together leave the
  // count unchanged. A destructor that released the sentinel would leave it one lower.
  const CFIndex retained = entry != nullptr ? CFGetRetainCount(entry) : 0;
  ObjectRef item = kvttest::WrapItem(entry);
  // Making the entry and wrapping it went through the service and the host, so the record is
  // cleared here and holds just what the member does.
  Watch();
  member.callGivingEmpty(item.get());
  EXPECT_EQ(LasterrorOf(item.get()), -1);
  EXPECT_TRUE(kvtplatform::ServiceCalls().empty());
  // The member has to return before it asks the host for anything, not merely before it reaches
  // the service.
  EXPECT_EQ(kvthost::TotalCalls(), 0);
  // The object goes while the constant still equals the entry, because the destructor compares
  // with the constant's value at that moment. After RestoreServiceConstants the entry would be an
  // ordinary one and would be released.
  item.reset();
  if (entry != nullptr) {
    EXPECT_EQ(CFGetRetainCount(entry), retained) << "the sentinel was given back";
    // The constants are put back before the test's reference goes, so that none of them is left
    // pointing at an entry the test has given up.
    kvtplatform::RestoreServiceConstants();
    CFRelease(entry);
  }
}

// Joins the two parameters into a name such as "ResolveURL_BeforeFirst". GoogleTest requires the
// names to be unique within the suite and made of letters, digits and underscores.
std::string WithoutEntryName(const ::testing::TestParamInfo<WithoutEntry::ParamType>& info) {
  static const char* const kHolding[] = {"Nothing", "BeforeFirst", "Last"};
  return std::string(std::get<0>(info.param).name) + "_" +
         kHolding[static_cast<int>(std::get<1>(info.param))];
}

// Nine members times three holdings give 27 tests, so a member added to kMembers is tried with no
// entry and with both sentinels.
INSTANTIATE_TEST_SUITE_P(
    Members, WithoutEntry,
    ::testing::Combine(::testing::ValuesIn(kMembers),
                       ::testing::Values(Holding::kNothing, Holding::kBeforeFirst, Holding::kLast)),
    WithoutEntryName);

TEST_F(ItemObject, DestructorGivesBackTheReferenceTheObjectHeld) {
  ObjectRef item = FileEntry();
  // A borrowed handle. It can still be read after the reset because the list keeps the entry, so
  // the count falls by one and not to zero.
  LSSharedFileListItemRef entry = HandleOf(item.get());
  const CFIndex held = CFGetRetainCount(entry);
  item.reset();
  EXPECT_EQ(CFGetRetainCount(entry), held - 1);
}

// --- Resolving ----------------------------------------------------------------------------------

struct FailedResolveCase {
  const char* name;
  int32_t status;
  // Chooses the member: true calls Resolve, which gives a folder item, and false calls ResolveURL,
  // which gives text. Both have to report the service's status in the same way.
  bool asFolderItem;
};

class FailedResolve : public ItemObject, public ::testing::WithParamInterface<FailedResolveCase> {};

// Lasterror is wider than the 32-bit status. Widened without its sign, fnfErr (-43) would read as
// 4294967253 and INT32_MIN as 2147483648. The positive case shows that a status above zero counts
// as a failure too.
TEST_P(FailedResolve, GivesNilWithTheStatusKeepingItsSign) {
  ObjectRef item = FileEntry();
  kvtplatform::FailCall("LSSharedFileListItemResolve", GetParam().status);
  if (GetParam().asFolderItem) {
    EXPECT_EQ(kvthost::Call<REALfolderItemStruct*>(item.get(), "Resolve", 0u), nullptr);
  } else {
    EXPECT_EQ(kvthost::Call<REALstringStruct*>(item.get(), "ResolveURL", 0u), nullptr);
  }
  EXPECT_EQ(LasterrorOf(item.get()), GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(Statuses, FailedResolve,
                         ::testing::Values(FailedResolveCase{"URL_fnfErr", fnfErr, false},
                                           FailedResolveCase{"URL_lowest", INT32_MIN, false},
                                           FailedResolveCase{"URL_positive", 7, false},
                                           FailedResolveCase{"Folder_fnfErr", fnfErr, true},
                                           FailedResolveCase{"Folder_lowest", INT32_MIN, true}),
                         kvttest::CaseName());

TEST_F(ItemObject, ResolveURLGivesTheAbsoluteURLText) {
  CFHolder<CFURLRef> base(CFURLCreateWithString(nullptr, CFSTR("http://example.com/a/"), nullptr));
  CFHolder<CFURLRef> relative(CFURLCreateWithString(nullptr, CFSTR("b/c%20d"), base.get()));
  // Inserted directly, because UrlEntry makes its URL without a base and this test needs a
  // relative one. "b/c%20d" against ".../a/" must come out whole, with %20 still escaped.
  LSSharedFileListItemRef entry = LSSharedFileListInsertItemURL(
      list_, kLSSharedFileListItemLast, nullptr, nullptr, relative.get(), nullptr, nullptr);
  ObjectRef item = kvttest::WrapItem(entry);
  CFRelease(entry);
  StringRef text(kvthost::Call<REALstringStruct*>(item.get(), "ResolveURL", kNoUserInteraction));
  ASSERT_TRUE(text);
  EXPECT_EQ(text.bytes(), "http://example.com/a/b/c%20d");
  EXPECT_EQ(LasterrorOf(item.get()), 0);
}

TEST_F(ItemObject, ResolveURLWithoutAnAbsoluteURLGivesNilAndReleasesTheURL) {
  ObjectRef item = UrlEntry(CFSTR("http://example.com/x"));
  kvtplatform::FailCall("CFURLCopyAbsoluteURL");
  EXPECT_EQ(kvthost::Call<REALstringStruct*>(item.get(), "ResolveURL", 0u), nullptr);
  // Lasterror carries the status of the resolve itself, which succeeded. The failure to make the
  // URL absolute shows in the nil alone.
  EXPECT_EQ(LasterrorOf(item.get()), 0);
}

TEST_F(ItemObject, ResolveTakesTheParentRouteWithoutLookingUpGetTrueFolderItem) {
  ObjectRef item = FileEntry();
  FolderItemRef folderItem(
      kvthost::Call<REALfolderItemStruct*>(item.get(), "Resolve", kNoUserInteraction));
  ASSERT_TRUE(folderItem);
  EXPECT_EQ(kvthost::PathOf(folderItem.get()), file_);
  EXPECT_EQ(kvthost::OriginOf(folderItem.get()).route, FolderItemRoute::kParent);
  EXPECT_EQ(LasterrorOf(item.get()), 0);
  // Requests counts how often the plug-in asks for a host function, and Calls how often one runs.
  // With both at zero, the parent route neither used GetTrueFolderItem nor prepared for it.
  EXPECT_EQ(kvthost::Requests("REALLoadGlobalMethod"), 0);
  EXPECT_EQ(kvthost::Calls("GetTrueFolderItem"), 0);
}

// Replaces the host's REALFolderItemFromParentFSRef in one PathRoute case. It is installed through
// a void pointer, so the compiler cannot check that these parameters match what the plug-in calls.
REALfolderItemStruct* NoFolderItem(const FSRef*, const HFSUniStr255*) {
  return nullptr;
}

struct PathRouteCase {
  const char* name;
  void (*arrange)();
  bool volumeRoot;  // the entry is a volume's root folder (/, C:\), whose node identifier is 2
};

class PathRoute : public ItemObject, public ::testing::WithParamInterface<PathRouteCase> {};

TEST_P(PathRoute, MakesTheFolderItemFromTheFullPath) {
  const std::string path = GetParam().volumeRoot ? kvttest::VolumeRoot() : file_;
  ObjectRef item = FileEntry(path);
  // Runs after the entry is made, so that a planned failure meets the calls Resolve makes and not
  // those of the insertion.
  GetParam().arrange();
  FolderItemRef folderItem(kvthost::Call<REALfolderItemStruct*>(item.get(), "Resolve", 0u));
  ASSERT_TRUE(folderItem);
  EXPECT_EQ(kvthost::PathOf(folderItem.get()), path);
  EXPECT_EQ(kvthost::OriginOf(folderItem.get()).route, FolderItemRoute::kPath);
  // Mode 3 goes with the 2020.02 host that ItemObject starts; the PathMode cases show where it
  // changes.
  EXPECT_EQ(kvthost::OriginOf(folderItem.get()).pathMode, 3);
  EXPECT_EQ(LasterrorOf(item.get()), 0);
  EXPECT_EQ(kvthost::Calls("REALUnlockString"), 1) << "the path string is given back";
}

// The first three cases fail the first, second and third FSGetCatalogInfo call in turn, so each
// step of the parent route is seen to fall back to the path. The next two take the host's function
// away or have it return null. The last needs no arrangement, because a volume's root takes the
// path route by itself.
INSTANTIATE_TEST_SUITE_P(
    Routes, PathRoute,
    ::testing::Values(
        PathRouteCase{"NodeIdentifierFails", [] { kvtplatform::FailCall("FSGetCatalogInfo"); },
                      false},
        PathRouteCase{"NameFails",
                      [] { kvtplatform::FailCall("FSGetCatalogInfo", paramErr, 1, 1); }, false},
        PathRouteCase{"ParentCheckFails",
                      [] { kvtplatform::FailCall("FSGetCatalogInfo", paramErr, 1, 2); }, false},
        PathRouteCase{"HostLacksParentRoute",
                      [] { kvthost::Omit("REALFolderItemFromParentFSRef"); }, false},
        PathRouteCase{"HostMakesNoFolderItemFromParent",
                      [] {
                        kvthost::AddEntry("REALFolderItemFromParentFSRef",
                                          reinterpret_cast<void*>(&NoFolderItem));
                      },
                      false},
        PathRouteCase{"VolumeRoot", [] {}, true}),
    kvttest::CaseName());

// The first failure closes the parent route and the second leaves no path to hand over.
// GetTrueFolderItem is not even looked up then, and Lasterror stays 0 because the entry itself did
// resolve.
TEST_F(ItemObject, ResolveWithoutAPathGivesNilWithLasterrorZero) {
  ObjectRef item = FileEntry();
  kvtplatform::FailCall("FSGetCatalogInfo");
  kvtplatform::FailCall("FSRefMakePath");
  EXPECT_EQ(kvthost::Call<REALfolderItemStruct*>(item.get(), "Resolve", 0u), nullptr);
  EXPECT_EQ(LasterrorOf(item.get()), 0);
  EXPECT_EQ(kvthost::Requests("REALLoadGlobalMethod"), 0);
}

struct MissingMethodCase {
  const char* name;
  void (*arrange)();
};

class MissingGetTrueFolderItem : public ItemObject,
                                 public ::testing::WithParamInterface<MissingMethodCase> {};

TEST_P(MissingGetTrueFolderItem, IsLookedUpOnceAcrossObjects) {
  GetParam().arrange();
  ObjectRef first = FileEntry();
  ObjectRef second = FileEntry(folder_.AddFile("other.txt"));
  // The failure must last for all three resolves below. A single one would let the second resolve
  // take the parent route and return a folder item.
  kvtplatform::FailCall("FSGetCatalogInfo", paramErr, kvtplatform::kUntilReset);
  // The same object twice, then another one: a failed lookup has to be remembered for the whole
  // plug-in, neither repeated nor kept per object.
  for (REALobjectStruct* item : {first.get(), first.get(), second.get()}) {
    EXPECT_EQ(kvthost::Call<REALfolderItemStruct*>(item, "Resolve", 0u), nullptr);
    EXPECT_EQ(LasterrorOf(item), 0);
  }
  EXPECT_EQ(kvthost::Requests("REALLoadGlobalMethod"), 1);
  // The two hosts differ here. Without the method the loader runs once and finds nothing; without
  // the loader there is a request but no call.
  EXPECT_LE(kvthost::Calls("REALLoadGlobalMethod"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, MissingGetTrueFolderItem,
    ::testing::Values(
        MissingMethodCase{"NoSuchMethod",
                          [] { kvthost::RemoveGlobalMethod(kvthost::kGetTrueFolderItem); }},
        MissingMethodCase{"NoMethodLoader", [] { kvthost::Omit("REALLoadGlobalMethod"); }}),
    kvttest::CaseName());

struct ThrowingCase {
  const char* name;
  // The host function that throws. The lookup throws before the method is known and the method
  // throws while it runs, and at both points the plug-in holds the path string.
  const char* entry;
};

class ThrowingHost : public ItemObject, public ::testing::WithParamInterface<ThrowingCase> {};

TEST_P(ThrowingHost, PathStringIsGivenBackAsTheExceptionPasses) {
  ObjectRef item = FileEntry();
  kvtplatform::FailCall("FSGetCatalogInfo");
  // Planned after the entry is made. The exception must travel through the plug-in to the caller,
  // and the single unlock below shows that the string was returned on the way out.
  kvthost::ThrowFrom(GetParam().entry, [] { throw std::runtime_error("host failed"); });
  EXPECT_THROW(kvthost::Call<REALfolderItemStruct*>(item.get(), "Resolve", 0u), std::runtime_error);
  EXPECT_EQ(kvthost::Calls("REALUnlockString"), 1);
}

INSTANTIATE_TEST_SUITE_P(Entries, ThrowingHost,
                         ::testing::Values(ThrowingCase{"Lookup", "REALLoadGlobalMethod"},
                                           ThrowingCase{"Method", "GetTrueFolderItem"}),
                         kvttest::CaseName());

struct PathModeCase {
  const char* name;
  // With nullopt the plug-in starts on a host that reports no version, which is treated like an
  // old one.
  std::optional<double> hostVersion;
  int64_t pathMode;
};

class PathMode : public ItemFixture, public ::testing::WithParamInterface<PathModeCase> {};

TEST_P(PathMode, FollowsTheHostVersion) {
  StartPlugin(GetParam().hostVersion);
  // The root folder takes the path route without any planned failure, and the mode is what that
  // route hands to the host. The plug-in has to be started first, since FileEntry wraps its entry.
  ObjectRef item = FileEntry("/");
  FolderItemRef folderItem(kvthost::Call<REALfolderItemStruct*>(item.get(), "Resolve", 0u));
  ASSERT_TRUE(folderItem);
  EXPECT_EQ(kvthost::OriginOf(folderItem.get()).pathMode, GetParam().pathMode);
}

// The values 2012.99 and 2013.0 stand on the two sides of the change from mode 1 to mode 3, so a
// comparison that leaves out 2013.0 itself fails.
INSTANTIATE_TEST_SUITE_P(Versions, PathMode,
                         ::testing::Values(PathModeCase{"NoVersion", std::nullopt, 1},
                                           PathModeCase{"V2012_99", 2012.99, 1},
                                           PathModeCase{"V2013_0", 2013.0, 3},
                                           PathModeCase{"V2020_02", 2020.02, 3}),
                         kvttest::CaseName());

// --- Icon ---------------------------------------------------------------------------------------

TEST_F(ItemObject, IconIsAnIconKVTObjectHoldingTheEntrysIcon) {
  ObjectRef item = FileEntry();
  // Counted once the entry exists. The equal count at the end shows that the object shares the
  // entry's icon through one more owner and does not make a second icon.
  const long icons = kvtplatform::LiveIcons();
  ObjectRef icon(kvthost::Get<REALobjectStruct*>(item.get(), "Icon"));
  ASSERT_TRUE(icon);
  EXPECT_EQ(kvthost::ClassOf(icon.get(), "test").name, kvthost::kIconClass);
  EXPECT_EQ(LasterrorOf(item.get()), 0);
  const kvthost::IconFields fields = kvthost::IconFieldsOf(icon.get());
  // Ends the test on a null icon, which the owner count below could not be asked about.
  ASSERT_NE(fields.icon, nullptr);
  UInt16 owners = 0;
  EXPECT_EQ(GetIconRefOwners(fields.icon, &owners), noErr);
  EXPECT_EQ(owners, 2) << "the entry's icon, with one owner more: the object";
  EXPECT_EQ(fields.at56, 1);
  EXPECT_EQ(fields.at72, 1);
  EXPECT_EQ(kvtplatform::LiveIcons(), icons);
}

struct NoIconObjectCase {
  const char* name;
  void (*arrange)();
};

class NoIconObject : public ItemObject, public ::testing::WithParamInterface<NoIconObjectCase> {};

TEST_P(NoIconObject, GivesNilWithLasterrorZeroAndGivesTheIconBack) {
  ObjectRef item = FileEntry();
  GetParam().arrange();
  EXPECT_EQ(kvthost::Get<REALobjectStruct*>(item.get(), "Icon"), nullptr);
  // The service did give an icon, so Lasterror reports success and the missing object shows in the
  // nil alone. Compare the test below in which the service gives none and Lasterror stays -1.
  EXPECT_EQ(LasterrorOf(item.get()), 0);
  // The leak check at the end finds an icon that was not given back.
}

// An icon object can be missing for two reasons: the host does not know the class, or it has no
// PluginNewInstance to make one with. In both, the plug-in already holds an icon reference that it
// must return.
INSTANTIATE_TEST_SUITE_P(
    Hosts, NoIconObject,
    ::testing::Values(NoIconObjectCase{"SiblingPartNotLoaded", &kvthost::LeaveOutIconClass},
                      NoIconObjectCase{"NoNewInstance",
                                       [] { kvthost::Omit("PluginNewInstance"); }}),
    kvttest::CaseName());

TEST_F(ItemObject, IconIsGivenBackAsAnExceptionFromTheHostPasses) {
  ObjectRef item = FileEntry();
  // The throw comes after the service has handed over the icon, so the reference has to be
  // released while the exception unwinds.
  kvthost::ThrowFrom("PluginNewInstance", [] { throw std::runtime_error("host failed"); });
  EXPECT_THROW(kvthost::Get<REALobjectStruct*>(item.get(), "Icon"), std::runtime_error);
  // The leak check at the end finds an icon that was not given back.
}

TEST_F(ItemObject, IconTheServiceDoesNotGiveLeavesLasterrorAtMinusOne) {
  ObjectRef item = FileEntry();
  kvtplatform::FailCall("LSSharedFileListItemCopyIconRef");
  EXPECT_EQ(kvthost::Get<REALobjectStruct*>(item.get(), "Icon"), nullptr);
  EXPECT_EQ(LasterrorOf(item.get()), -1);
  // The icon is asked for first. Without one no object is made, so there is no empty one to
  // dispose of.
  EXPECT_EQ(kvthost::Calls("PluginNewInstance"), 0);
}

// --- Hidden flags -------------------------------------------------------------------------------

struct HiddenCase {
  const char* name;
  const char* property;
  // A pointer to the service's variable, not its value, so that the key is read when the test runs
  // and not when the table is built.
  CFStringRef* key;
  int8_t written;
};

class HiddenFlag : public ItemObject, public ::testing::WithParamInterface<HiddenCase> {};

TEST_P(HiddenFlag, RoundTripsWithAnyNonZeroValueAsTrue) {
  ObjectRef item = FileEntry();
  kvthost::Set(item.get(), GetParam().property, GetParam().written);
  EXPECT_EQ(LasterrorOf(item.get()), 0);
  CFHolder<CFTypeRef> stored(
      LSSharedFileListItemCopyProperty(HandleOf(item.get()), *GetParam().key));
  // Comparing pointers is enough, because CoreFoundation has one object for true and one for
  // false.
  EXPECT_EQ(stored.get(), GetParam().written != 0 ? kCFBooleanTrue : kCFBooleanFalse);
  // A value that no correct outcome produces. The 0 read afterwards must come from the getter and
  // cannot be left over from the write.
  kvthost::Set(item.get(), "Lasterror", int64_t{7});
  EXPECT_EQ(kvthost::Get<bool>(item.get(), GetParam().property), GetParam().written != 0);
  EXPECT_EQ(LasterrorOf(item.get()), 0);
}

// The value 2 catches a comparison with 1, and -1 a test for values above zero. INT8_MIN has none
// of its low seven bits set, so a test of the lowest bit would take it for false.
INSTANTIATE_TEST_SUITE_P(
    Values, HiddenFlag,
    ::testing::Values(HiddenCase{"Item_1", "ItemHidden", &kLSSharedFileListItemHidden, 1},
                      HiddenCase{"Item_2", "ItemHidden", &kLSSharedFileListItemHidden, 2},
                      HiddenCase{"Item_minus1", "ItemHidden", &kLSSharedFileListItemHidden, -1},
                      HiddenCase{"Item_0", "ItemHidden", &kLSSharedFileListItemHidden, 0},
                      HiddenCase{"Login_minus128", "LoginItemHidden",
                                 &kLSSharedFileListLoginItemHidden, INT8_MIN},
                      HiddenCase{"Login_0", "LoginItemHidden", &kLSSharedFileListLoginItemHidden,
                                 0}),
    kvttest::CaseName());

TEST_F(ItemObject, HiddenFlagNeverSetReadsFalseWithLasterrorMinusOne) {
  ObjectRef item = FileEntry();
  EXPECT_FALSE(kvthost::Get<bool>(item.get(), "ItemHidden"));
  // Lasterror is what separates a flag that was never written from one stored as false: both read
  // false, but the stored one leaves 0.
  EXPECT_EQ(LasterrorOf(item.get()), -1);
}

TEST_F(ItemObject, HiddenFlagWrittenKeepsTheServicesStatus) {
  ObjectRef item = FileEntry();
  kvtplatform::FailCall("LSSharedFileListItemSetProperty", fnfErr);
  kvthost::Set(item.get(), "ItemHidden", int8_t{1});
  EXPECT_EQ(LasterrorOf(item.get()), fnfErr);
}

TEST_F(ItemObject, LoginItemHiddenWithoutTheSystemsKeyDoesNothing) {
  ObjectRef item = FileEntry();
  // Cleared after the entry is made, as on a system that lacks this key. Both the getter and the
  // setter must notice the null before they call the service, so the record stays empty across the
  // two.
  kLSSharedFileListLoginItemHidden = nullptr;
  Watch();
  EXPECT_FALSE(kvthost::Get<bool>(item.get(), "LoginItemHidden"));
  EXPECT_EQ(LasterrorOf(item.get()), -1);
  kvthost::Set(item.get(), "LoginItemHidden", int8_t{1});
  EXPECT_EQ(LasterrorOf(item.get()), -1);
  EXPECT_TRUE(kvtplatform::ServiceCalls().empty());
}

// --- Display name and identifier ----------------------------------------------------------------

struct NameCase {
  const char* name;
  CFStringRef displayName;
  // Nil is a valid outcome here and not a failure, which is why Lasterror is expected to be 0 in
  // all the cases.
  std::optional<std::string> expected;  // nullopt: nil
};

class DisplayName : public ItemObject, public ::testing::WithParamInterface<NameCase> {};

TEST_P(DisplayName, IsTheEntrysNameWithLasterrorZero) {
  ObjectRef item = FileEntry(file_, GetParam().displayName);
  StringRef name(kvthost::Get<REALstringStruct*>(item.get(), "DisplayName"));
  if (GetParam().expected) {
    ASSERT_TRUE(name);
    EXPECT_EQ(name.bytes(), *GetParam().expected);
  } else {
    EXPECT_FALSE(name);
  }
  EXPECT_EQ(LasterrorOf(item.get()), 0);
}

// A link on Windows cannot be named "": it is named after the file, as when no name is given.
#ifdef _WIN32
const std::optional<std::string> kNameGivenEmpty = "entry.txt";
#else
// An empty name arrives as a nil string, the form in which the host hands out empty text.
const std::optional<std::string> kNameGivenEmpty = std::nullopt;
#endif

INSTANTIATE_TEST_SUITE_P(Names, DisplayName,
                         ::testing::Values(NameCase{"Given", CFSTR("Quarterly report"),
                                                    "Quarterly report"},
                                           NameCase{"FromTheFile", nullptr, "entry.txt"},
                                           NameCase{"Empty", CFSTR(""), kNameGivenEmpty}),
                         kvttest::CaseName());

TEST_F(ItemObject, DisplayNameTheServiceDoesNotGiveLeavesLasterrorAtMinusOne) {
  ObjectRef item = FileEntry();
  kvtplatform::FailCall("LSSharedFileListItemCopyDisplayName");
  EXPECT_EQ(kvthost::Get<REALstringStruct*>(item.get(), "DisplayName"), nullptr);
  // The result is nil as for an empty name, so a caller can tell the two apart by Lasterror alone:
  // -1 here, 0 there.
  EXPECT_EQ(LasterrorOf(item.get()), -1);
}

TEST_F(ItemObject, IDIsTheServicesWithLasterrorZeroEvenWhenZero) {
  ObjectRef item = FileEntry();
  const UInt32 id = LSSharedFileListItemGetID(HandleOf(item.get()));
  // The real identifier must not be zero, or the check after the planned failure could not tell
  // the two answers apart.
  ASSERT_NE(id, 0u);
  EXPECT_EQ(kvthost::Get<uint32_t>(item.get(), "ID"), id);
  EXPECT_EQ(LasterrorOf(item.get()), 0);
  // LSSharedFileListItemGetID returns no status, so a 0 from it cannot be recognised as a failure.
  // The property passes it on and sets Lasterror to 0 as for any other identifier.
  kvtplatform::FailCall("LSSharedFileListItemGetID");
  EXPECT_EQ(kvthost::Get<uint32_t>(item.get(), "ID"), 0u);
  EXPECT_EQ(LasterrorOf(item.get()), 0);
}

}  // namespace
