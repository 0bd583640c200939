// The operations of LSSharedFileListKVT as a Xojo program calls them: the plug-in file loaded by
// the host, entries handed out as LSSharedFileListItemKVT objects in host arrays, and every
// outcome in Lasterror.
#include <KVTPlatformTesting.h>
#include <gtest/gtest.h>

#include <CoreServices/CoreServices.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "standin-host/Arrays.h"
#include "standin-host/Calls.h"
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

constexpr const char* kListClass = "LSSharedFileListKVT";
constexpr const char* kItemClass = "LSSharedFileListItemKVT";
// The same value as Core Foundation's kCFStringEncodingUTF8. Text() tags its strings with it, and
// the cases that need malformed text use it too, so that the bytes and not the encoding make them
// fail.
constexpr uint32_t kUTF8 = 0x08000100;

using Objects = std::vector<REALobjectStruct*>;

kvthost::StringRef Text(const std::string& text) {
  return {text, kUTF8};
}

// A host folder item for the path, held as the object it is.
kvthost::ObjectRef FolderItemAt(const std::string& path) {
  // The cast lets ObjectRef own the folder item like any other host object. AsFolderItem casts
  // back at the call, without touching the reference.
  return kvthost::ObjectRef(reinterpret_cast<REALobjectStruct*>(kvthost::NewFolderItem(path)));
}

// Shared ground for the tests of the list's operations. A test opens a list, runs one operation
// through the host, and then compares three things: the returned value, Lasterror, and the calls
// that reached the service. The helpers that return entries or handles give borrowed pointers, so
// the list or item object behind them has to outlive their use.
class ListOperations : public kvttest::LeakFreeTest {
 protected:
  void SetUp() override {
    LeakFreeTest::SetUp();
    // HostVersion is virtual and is asked here, not in the constructor, so the override of a
    // derived fixture is the one that counts. A parameterized fixture can also read GetParam() in
    // it by now.
    Load(HostVersion());
  }

  // The host the plug-in is loaded into; a fixture of another host says which.
  virtual std::optional<double> HostVersion() const { return 2020.02; }

  void TearDown() override {
    // file_ is empty unless the test called File(), so other tests leave the disk alone. The path
    // is kept as UTF-8 bytes, hence u8path.
    if (!file_.empty()) std::filesystem::remove(std::filesystem::u8path(file_));
    LeakFreeTest::TearDown();
  }

  static void Load(std::optional<double> hostVersion) {
    // The version has to be in place before Load, since the plug-in may ask for it as soon as it
    // is loaded.
    kvthost::SetVersion(hostVersion);
    std::string error;
    ASSERT_TRUE(kvthost::Load(KVT_PLUGIN_FILE, &error)) << error;
  }

  // New LSSharedFileListKVT(type); what the constructor asked of the service is forgotten.
  static kvthost::ObjectRef Open(int64_t type) {
    kvthost::ObjectRef list(kvthost::NewObject(kListClass));
    kvthost::Call<void>(list.get(), "Constructor", type);
    // Opening a list calls the service itself. With the log cleared here, a later check for an
    // empty ServiceCalls() speaks of the tested operation alone.
    kvtplatform::ClearServiceCalls();
    return list;
  }

  static int64_t Lasterror(REALobjectStruct* object) {
    return kvthost::Get<int64_t>(object, "Lasterror");
  }

  template <typename Ref>
  static Ref HandleOf(REALobjectStruct* object) {
    // The program sees Handle as a 64-bit integer, which is cast back to the pointer type that the
    // caller names. Reading it takes no reference.
    return reinterpret_cast<Ref>(kvthost::Get<int64_t>(object, "Handle"));
  }

  static LSSharedFileListRef ListOf(REALobjectStruct* list) {
    return HandleOf<LSSharedFileListRef>(list);
  }

  // The entries of the list as the service has them, without a reference.
  static std::vector<LSSharedFileListItemRef> Entries(REALobjectStruct* list) {
    return kvttest::EntriesOf(ListOf(list));
  }

  // Adds an entry through the service, as another program would.
  static LSSharedFileListItemRef AddEntry(REALobjectStruct* list, const std::string& url) {
    LSSharedFileListItemRef item = kvttest::InsertURLEntry(ListOf(list), url);
    EXPECT_NE(item, nullptr);
    // The list holds the entry on its own, so the pointer returned below stays good after this
    // release for as long as the entry is in the list. Callers must not release it again.
    CFRelease(item);
    return item;
  }

  // InsertFile of a file the plug-in gets no FSRef for: nil, Lasterror -1, no service call.
  static void ExpectInsertFileRefused(REALobjectStruct* list, const kvthost::ObjectRef& file) {
    // The three leading arguments are the after-item, the name and the icon. They are nil, which
    // InsertFile accepts with a usable file, so the file alone accounts for the refusal.
    EXPECT_EQ(kvthost::Call<REALobjectStruct*>(list, "InsertFile", nullptr, nullptr, nullptr,
                                               AsFolderItem(file)),
              nullptr);
    EXPECT_EQ(Lasterror(list), -1);
    // This holds only if nothing asked the service since Open() cleared the log. A test must not
    // read entries or properties before it calls this helper.
    EXPECT_TRUE(kvtplatform::ServiceCalls().empty());
  }

  // A file that exists for the test's length.
  const std::string& File() {
    // The file is made on the first call and its path kept, so each later call in the same test
    // names the same file. Tests also build a path to a missing file from it, as in File() +
    // ".gone".
    if (file_.empty()) file_ = kvttest::MakeTempFile("kvt-operations");
    return file_;
  }

  static REALfolderItemStruct* AsFolderItem(const kvthost::ObjectRef& object) {
    return reinterpret_cast<REALfolderItemStruct*>(object.get());
  }

 private:
  std::string file_;
};

// --- Without a list ----------------------------------------------------------------------------

struct NoListCase {
  const char* name;
  // Calls the operation on a list object without a list and checks its empty result.
  std::function<void(REALobjectStruct* list)> call;
};
using kvttest::operator<<;

// One case per operation. Each runs on a list object whose constructor opened nothing and checks
// the operation's own empty result; the test body checks what they have in common.
class WithoutList : public ListOperations, public ::testing::WithParamInterface<NoListCase> {};

TEST_P(WithoutList, LeavesLasterrorAtMinusOneAndCallsNothing) {
  // Type 0 names no list, so the object exists but its Handle is null.
  kvthost::ObjectRef list = Open(0);
  ASSERT_EQ(ListOf(list.get()), nullptr);
  // The constructor already left -1. Writing 5 first makes sure that the -1 found afterwards was
  // stored by the operation itself.
  kvthost::Set(list.get(), "Lasterror", int64_t{5});
  GetParam().call(list.get());
  EXPECT_EQ(Lasterror(list.get()), -1);
  EXPECT_TRUE(kvtplatform::ServiceCalls().empty());
}

void ExpectEmptyArray(REALobjectStruct* array) {
  // Takes over the reference that the call returned before anything is checked. If the ASSERT
  // below returns early, the array is still released.
  kvthost::ObjectRef held(array);
  ASSERT_TRUE(kvthost::IsObjectArray(array));
  EXPECT_TRUE(kvthost::ArrayElements(array).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Operations, WithoutList,
    ::testing::Values(
        NoListCase{"InsertURL",
                   [](REALobjectStruct* list) {
                     // A well-formed URL, so that the missing list is the only reason left for
                     // returning nil. An unusable URL would give the same nil and -1.
                     kvthost::StringRef url("file:///tmp/a", kUTF8);
                     EXPECT_EQ(kvthost::Call<REALobjectStruct*>(list, "InsertURL", nullptr, nullptr,
                                                                nullptr, url.get()),
                               nullptr);
                   }},
        NoListCase{"InsertFile",
                   [](REALobjectStruct* list) {
                     // A folder that exists, for the same reason as the valid URL above: the file
                     // must not be what makes the call fail.
                     kvthost::ObjectRef file = FolderItemAt("/tmp");
                     EXPECT_EQ(kvthost::Call<REALobjectStruct*>(
                                   list, "InsertFile", nullptr, nullptr, nullptr,
                                   reinterpret_cast<REALfolderItemStruct*>(file.get())),
                               nullptr);
                   }},
        NoListCase{"Snapshot",
                   [](REALobjectStruct* list) {
                     ExpectEmptyArray(kvthost::Call<REALobjectStruct*>(list, "Snapshot"));
                   }},
        NoListCase{"SnapshotWithSeed",
                   [](REALobjectStruct* list) {
                     // Starts at 7 so that the 0 expected below proves the call wrote the seed. A
                     // seed that began at 0 would pass even if it were left untouched.
                     uint32_t seed = 7;
                     ExpectEmptyArray(kvthost::Call<REALobjectStruct*>(list, "Snapshot", &seed));
                     EXPECT_EQ(seed, 0u);
                   }},
        NoListCase{"GetVolumesNetworkVisible",
                   [](REALobjectStruct* list) {
                     EXPECT_FALSE(kvthost::Get<bool>(list, "VolumesNetworkVisible"));
                   }},
        NoListCase{"SetVolumesIDiskVisible",
                   [](REALobjectStruct* list) { kvthost::Set(list, "VolumesIDiskVisible", true); }},
        NoListCase{"GetVolumesComputerVisible",
                   [](REALobjectStruct* list) {
                     EXPECT_FALSE(kvthost::Get<bool>(list, "VolumesComputerVisible"));
                   }},
        NoListCase{"GetRecentItemsMaxAmount",
                   [](REALobjectStruct* list) {
                     EXPECT_EQ(kvthost::Get<int64_t>(list, "RecentItemsMaxAmount"), 0);
                   }},
        NoListCase{"SetRecentItemsMaxAmount",
                   [](REALobjectStruct* list) {
                     kvthost::Set(list, "RecentItemsMaxAmount", int64_t{10});
                   }},
        NoListCase{"GetSeedValue",
                   [](REALobjectStruct* list) {
                     EXPECT_EQ(kvthost::Call<uint32_t>(list, "GetSeedValue"), 0u);
                   }},
        NoListCase{"RemoveAllItems",
                   [](REALobjectStruct* list) { kvthost::Call<void>(list, "RemoveAllItems"); }},
        NoListCase{"Remove",
                   [](REALobjectStruct* list) { kvthost::Call<void>(list, "Remove", nullptr); }},
        NoListCase{
            "Move",
            [](REALobjectStruct* list) { kvthost::Call<void>(list, "Move", nullptr, nullptr); }},
        NoListCase{"SetAuthorization",
                   [](REALobjectStruct* list) {
                     // Not 0, because an authorization of 0 is turned away even with a list and
                     // would hide what this case is about.
                     kvthost::Call<void>(list, "SetAuthorization", int64_t{0x1234});
                   }}),
    kvttest::CaseName());

// --- The list properties -----------------------------------------------------------------------

struct BooleanCase {
  const char* name;  // the property, as the program names it
  CFStringRef (*key)();
};

// Each case pairs a property name with the service key it must be stored under. The value is
// written through the object and read back both from the service and through the object, so a
// wrong key shows even if getter and setter agree on it.
class BooleanProperty : public ListOperations, public ::testing::WithParamInterface<BooleanCase> {};

constexpr const char* kBooleanProperties[] = {"VolumesNetworkVisible", "VolumesIDiskVisible",
                                              "VolumesComputerVisible"};

TEST_P(BooleanProperty, AnyNonZeroByteWritesTrueUnderItsOwnKey) {
  kvthost::ObjectRef list = Open(1);
  // False alone is ambiguous here. Lasterror tells the two meanings apart: -1 when no value is
  // stored, 0 when the stored value is false, as the end of this test shows.
  EXPECT_FALSE(kvthost::Get<bool>(list.get(), GetParam().name));
  EXPECT_EQ(Lasterror(list.get()), -1) << "a property never written has no value";

  // Values that break a narrower idea of true: 2 and 0x40 have the lowest bit clear, and -1 is
  // negative as a signed byte. Each of them must be stored as plain true.
  for (int8_t value : {int8_t{1}, int8_t{2}, int8_t{-1}, int8_t{0x40}}) {
    kvthost::Set(list.get(), GetParam().name, value);
    EXPECT_EQ(Lasterror(list.get()), 0);
    CFTypeRef stored = LSSharedFileListCopyProperty(ListOf(list.get()), GetParam().key());
    // kCFBooleanTrue is a single shared object, so comparing pointers is enough. A missing value
    // comes back null and fails here, which is why the release below is guarded.
    EXPECT_EQ(stored, kCFBooleanTrue) << "written from " << int{value};
    if (stored != nullptr) CFRelease(stored);
    // The setter just left 0. With 5 in its place, the 0 expected after the read must come from
    // the getter.
    kvthost::Set(list.get(), "Lasterror", int64_t{5});
    EXPECT_TRUE(kvthost::Get<bool>(list.get(), GetParam().name));
    EXPECT_EQ(Lasterror(list.get()), 0);
  }
  // Zero is written as a value and does not remove the property: the read that follows gives false
  // with Lasterror 0, not the -1 of a property without a value.
  kvthost::Set(list.get(), GetParam().name, int8_t{0});
  EXPECT_FALSE(kvthost::Get<bool>(list.get(), GetParam().name));
  EXPECT_EQ(Lasterror(list.get()), 0);

  // The other two keep no value: each property has a key of its own.
  for (const char* other : kBooleanProperties) {
    if (std::strcmp(other, GetParam().name) == 0) continue;
    // Still the same list object, with one property written. If two properties shared a key, the
    // other one would find a value here and report 0 instead of -1.
    EXPECT_FALSE(kvthost::Get<bool>(list.get(), other));
    EXPECT_EQ(Lasterror(list.get()), -1) << other;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, BooleanProperty,
    ::testing::Values(
        BooleanCase{"VolumesNetworkVisible", [] { return kLSSharedFileListVolumesNetworkVisible; }},
        BooleanCase{"VolumesIDiskVisible", [] { return kLSSharedFileListVolumesIDiskVisible; }},
        BooleanCase{"VolumesComputerVisible",
                    [] { return kLSSharedFileListVolumesComputerVisible; }}),
    kvttest::CaseName());

TEST_F(ListOperations, RecentItemsMaxAmountKeepsSixtyFourBits) {
  kvthost::ObjectRef list = Open(4);
  EXPECT_EQ(kvthost::Get<int64_t>(list.get(), "RecentItemsMaxAmount"), 0);
  EXPECT_EQ(Lasterror(list.get()), -1);
  // 12 is an ordinary amount. 1 << 40 would turn into 0 if it were cut to 32 bits, and -3 would
  // come back as 4294967293 if it passed through an unsigned 32-bit value. Each must return
  // unchanged.
  for (int64_t amount : {int64_t{12}, int64_t{1} << 40, int64_t{-3}}) {
    kvthost::Set(list.get(), "RecentItemsMaxAmount", amount);
    EXPECT_EQ(Lasterror(list.get()), 0);
    kvthost::Set(list.get(), "Lasterror", int64_t{5});
    EXPECT_EQ(kvthost::Get<int64_t>(list.get(), "RecentItemsMaxAmount"), amount);
    EXPECT_EQ(Lasterror(list.get()), 0);
  }
}

// A null value would remove the property: without a number the service is not asked.
TEST_F(ListOperations, RecentItemsMaxAmountWithoutANumberAsksNothing) {
  kvthost::ObjectRef list = Open(4);
  kvthost::Set(list.get(), "RecentItemsMaxAmount", int64_t{12});
  kvtplatform::ClearServiceCalls();
  // Set up after the amount 12 has been stored, so the failure meets the second write and not the
  // first.
  kvtplatform::FailCall("CFNumberCreate");
  kvthost::Set(list.get(), "RecentItemsMaxAmount", int64_t{30});
  EXPECT_EQ(Lasterror(list.get()), -1);
  // Checked before the read on the next line, which has to go to the service itself.
  EXPECT_TRUE(kvtplatform::ServiceCalls().empty());
  // The earlier amount is still there: the failed write neither replaced it with 30 nor removed
  // it.
  EXPECT_EQ(kvthost::Get<int64_t>(list.get(), "RecentItemsMaxAmount"), 12);
}

// --- Statuses ------------------------------------------------------------------------------

struct StatusCase {
  const char* name;
  const char* serviceCall;
  std::function<void(REALobjectStruct* list)> call;
};

// One case per operation that reports a service status. The named service call is made to fail
// with a chosen status, and that status must arrive in Lasterror.
class Status : public ListOperations, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(Status, IsStoredSignExtended) {
  kvthost::ObjectRef list = Open(6);
  // Lasterror has 64 bits and the status 32, so the sign has to be carried over. fnfErr is -43;
  // widened without its sign it would read 4294967253. INT32_MIN is the lowest status there can
  // be.
  for (int32_t status : {int32_t{fnfErr}, INT32_MIN}) {
    // Set again for each status, just before the operation, so that each pass of the loop meets
    // its own failure.
    kvtplatform::FailCall(GetParam().serviceCall, status);
    GetParam().call(list.get());
    EXPECT_EQ(Lasterror(list.get()), int64_t{status});
  }
  // One service call for each of the two statuses. A retry after a failure, or a second call made
  // on the way, would lengthen this list.
  EXPECT_EQ(kvtplatform::ServiceCalls(),
            (std::vector<std::string>{GetParam().serviceCall, GetParam().serviceCall}));
}

INSTANTIATE_TEST_SUITE_P(
    Operations, Status,
    ::testing::Values(StatusCase{"RemoveAllItems", "LSSharedFileListRemoveAllItems",
                                 [](REALobjectStruct* list) {
                                   kvthost::Call<void>(list, "RemoveAllItems");
                                 }},
                      StatusCase{"SetAuthorization", "LSSharedFileListSetAuthorization",
                                 [](REALobjectStruct* list) {
                                   kvthost::Call<void>(list, "SetAuthorization", int64_t{1});
                                 }},
                      StatusCase{"Move", "LSSharedFileListItemMove",
                                 [](REALobjectStruct* list) {
                                   // Move asks nothing of the service without an entry to move, so
                                   // it needs an item whose handle is not null. The sentinel will
                                   // do, as the service call is made to fail anyway. The nil
                                   // after-item is allowed and means the end.
                                   kvthost::ObjectRef item(kvthost::CallShared<REALobjectStruct*>(
                                       kListClass, "kLSSharedFileListItemBeforeFirst"));
                                   kvthost::Call<void>(list, "Move", item.get(), nullptr);
                                 }},
                      StatusCase{"SetVolumesNetworkVisible", "LSSharedFileListSetProperty",
                                 [](REALobjectStruct* list) {
                                   kvthost::Set(list, "VolumesNetworkVisible", true);
                                 }},
                      StatusCase{"SetRecentItemsMaxAmount", "LSSharedFileListSetProperty",
                                 [](REALobjectStruct* list) {
                                   kvthost::Set(list, "RecentItemsMaxAmount", int64_t{3});
                                 }}),
    kvttest::CaseName());

TEST_F(ListOperations, SetAuthorizationHandsTheServiceTheHandle) {
  kvthost::ObjectRef list = Open(7);
  kvthost::Call<void>(list.get(), "SetAuthorization", int64_t{0x5A5A0});
  EXPECT_EQ(Lasterror(list.get()), 0);
  // The number is compared as it went in, which shows that the handle is passed on as a pointer
  // without change.
  EXPECT_EQ(reinterpret_cast<intptr_t>(kvtplatform::AuthorizationOf(ListOf(list.get()))), 0x5A5A0);
}

// Launch Services takes no null authorization: 0 goes no further, and the last one stays.
TEST_F(ListOperations, SetAuthorizationOfZeroAsksNothing) {
  kvthost::ObjectRef list = Open(7);
  kvthost::Call<void>(list.get(), "SetAuthorization", int64_t{0x5A5A0});
  // Forgets the first, successful call, so the empty log below is about the call with 0.
  kvtplatform::ClearServiceCalls();
  kvthost::Call<void>(list.get(), "SetAuthorization", int64_t{0});
  EXPECT_EQ(Lasterror(list.get()), -1);
  EXPECT_TRUE(kvtplatform::ServiceCalls().empty());
  EXPECT_EQ(reinterpret_cast<intptr_t>(kvtplatform::AuthorizationOf(ListOf(list.get()))), 0x5A5A0);
}

TEST_F(ListOperations, RemoveAllItemsEmptiesTheList) {
  kvthost::ObjectRef list = Open(2);
  AddEntry(list.get(), kvttest::TempURL("a"));
  AddEntry(list.get(), kvttest::TempURL("b"));
  kvthost::Call<void>(list.get(), "RemoveAllItems");
  EXPECT_EQ(Lasterror(list.get()), 0);
  EXPECT_TRUE(Entries(list.get()).empty());
}

TEST_F(ListOperations, GetSeedValueIsTheServicesAndSetsZero) {
  kvthost::ObjectRef list = Open(2);
  AddEntry(list.get(), kvttest::TempURL("a"));
  const uint32_t seed = kvthost::Call<uint32_t>(list.get(), "GetSeedValue");
  // The expected seed is read from the service after the entry was added and with no change in
  // between, so both reads must agree.
  EXPECT_EQ(seed, LSSharedFileListGetSeedValue(ListOf(list.get())));
  EXPECT_EQ(Lasterror(list.get()), 0);
  // A seed of 0 from the service is still an answer.
  kvtplatform::FailCall("LSSharedFileListGetSeedValue");
  // The returned number is the same 0 that a list object without a list gives. A program can tell
  // them apart by Lasterror alone: 0 here, -1 there.
  EXPECT_EQ(kvthost::Call<uint32_t>(list.get(), "GetSeedValue"), 0u);
  EXPECT_EQ(Lasterror(list.get()), 0);
}

// --- Inserting ---------------------------------------------------------------------------------

struct UnusableURLCase {
  const char* name;
  std::optional<std::string> url;  // none: nil
  uint32_t encoding;
};

class UnusableURL : public ListOperations, public ::testing::WithParamInterface<UnusableURLCase> {};

// Launch Services takes no insertion without a URL: the service is not asked.
TEST_P(UnusableURL, IsNotPassedOn) {
  kvthost::ObjectRef list = Open(2);
  kvthost::StringRef url;
  // For the nil case the string object stays empty and the call gets nil. The other cases pass a
  // real host string whose content is the problem.
  if (GetParam().url) url = kvthost::StringRef(*GetParam().url, GetParam().encoding);
  // The name is valid in each case, so the URL alone decides the outcome.
  kvthost::StringRef name = Text("A name");
  EXPECT_EQ(kvthost::Call<REALobjectStruct*>(list.get(), "InsertURL", nullptr, name.get(), nullptr,
                                             url.get()),
            nullptr);
  EXPECT_EQ(Lasterror(list.get()), -1);
  EXPECT_TRUE(kvtplatform::ServiceCalls().empty());
  // Looked at last, because reading the entries goes through the service and the line above wants
  // an empty log.
  EXPECT_TRUE(Entries(list.get()).empty());
}

// Besides nil there are three ways to fail. A bare space is not allowed in a URL, and a percent
// sign must be followed by two hex digits. The last one is not text at all: in UTF-8 the byte C3
// opens a two-byte sequence, and "(" cannot be its second byte.
INSTANTIATE_TEST_SUITE_P(
    URLs, UnusableURL,
    ::testing::Values(UnusableURLCase{"nil", std::nullopt, kUTF8},
                      UnusableURLCase{"space", std::string("file:///tmp/a b"), kUTF8},
                      UnusableURLCase{"bare_percent", std::string("http://x/%"), kUTF8},
                      UnusableURLCase{"no_text", std::string("\xC3("), kUTF8}),
    kvttest::CaseName());

TEST_F(ListOperations, InsertFileWithoutAFileCallsNothing) {
  kvthost::ObjectRef list = Open(2);
  EXPECT_EQ(kvthost::Call<REALobjectStruct*>(list.get(), "InsertFile", nullptr, nullptr, nullptr,
                                             nullptr),
            nullptr);
  EXPECT_EQ(Lasterror(list.get()), -1);
  EXPECT_TRUE(kvtplatform::ServiceCalls().empty());
  // The nil file is noticed before the host is asked for the path, so no property lookup takes
  // place on it.
  EXPECT_EQ(kvthost::Calls("REALGetPropValueString"), 0);
}

struct NoFSRefCase {
  const char* name;
  // Makes the object to pass as the file. It is given the path of a file that exists, which a case
  // may use, extend or ignore.
  std::function<kvthost::ObjectRef(const std::string& existing)> file;
  // Runs between making the file object and the insertion; null when the file object alone causes
  // the failure.
  std::function<void()> prepare;
};

class FileWithoutFSRef : public ListOperations,
                         public ::testing::WithParamInterface<NoFSRefCase> {};

TEST_P(FileWithoutFSRef, ReturnsNilAndCallsNothing) {
  kvthost::ObjectRef list = Open(2);
  kvthost::ObjectRef file = GetParam().file(File());
  // Comes after the list and the file object exist. What it takes away or makes fail is thus met
  // by InsertFile and not by the setup.
  if (GetParam().prepare) GetParam().prepare();
  ExpectInsertFileRefused(list.get(), file);
}

// The cases follow the way from object to FSRef and break it at one step each: no such property,
// no lookup in the host, an empty path, a path that is not UTF-8 (the byte FF does not occur in
// it), no URL from the path, and a path at which no file exists.
INSTANTIATE_TEST_SUITE_P(
    Files, FileWithoutFSRef,
    ::testing::Values(
        // An object of a class without the property, such as an item object.
        NoFSRefCase{
            "no_NativePath",
            [](const std::string&) { return kvthost::ObjectRef(kvthost::NewObject(kItemClass)); },
            nullptr},
        NoFSRefCase{"property_lookup_missing",
                    [](const std::string& path) { return FolderItemAt(path); },
                    [] { kvthost::Omit("REALGetPropValueString"); }},
        NoFSRefCase{"empty_path", [](const std::string&) { return FolderItemAt(""); }, nullptr},
        NoFSRefCase{"path_not_text",
                    [](const std::string&) { return FolderItemAt(kvttest::TempPath("\xFF")); },
                    nullptr},
        NoFSRefCase{"file_gone",
                    [](const std::string& path) { return FolderItemAt(path + ".gone"); }, nullptr},
        NoFSRefCase{"no_URL_made", [](const std::string& path) { return FolderItemAt(path); },
                    [] { kvtplatform::FailCall("CFURLCreateWithFileSystemPath"); }}),
    kvttest::CaseName());

// --- Entries as item objects -------------------------------------------------------------------

// What the two shared methods and a snapshot hand out, read back from the service.
REALobjectStruct* NewSentinel(const char* which) {
  // The result is a new object whose reference the caller must take over, which the callers do
  // with ObjectRef.
  return kvthost::CallShared<REALobjectStruct*>(kListClass, which);
}

LSSharedFileListItemRef ItemOf(REALobjectStruct* item) {
  // A borrowed pointer: it is good while the item object, or the list with the entry in it, lives.
  // Two objects of one entry give equal pointers, so the tests compare entries by identity.
  return reinterpret_cast<LSSharedFileListItemRef>(kvthost::Get<int64_t>(item, "Handle"));
}

std::vector<LSSharedFileListItemRef> HandlesOf(const Objects& items) {
  std::vector<LSSharedFileListItemRef> handles;
  // A nil element becomes a null handle instead of being dropped. A gap in an array therefore
  // shows up when the result is compared with the expected entries.
  for (REALobjectStruct* item : items) handles.push_back(item == nullptr ? nullptr : ItemOf(item));
  return handles;
}

struct SentinelCase {
  const char* name;  // the shared method
  // The address of the service's constant, not its value. That lets a test put another value in
  // its place and have the plug-in read it on the next call.
  LSSharedFileListItemRef* sentinel;
};

class Sentinel : public ListOperations, public ::testing::WithParamInterface<SentinelCase> {};

TEST_P(Sentinel, EveryCallMakesANewObjectHoldingTheSentinelItself) {
  const LSSharedFileListItemRef sentinel = *GetParam().sentinel;
  kvthost::ObjectRef first(NewSentinel(GetParam().name));
  kvthost::ObjectRef second(NewSentinel(GetParam().name));
  ASSERT_TRUE(first && second);
  // Two calls, two objects: a program can change or drop one without touching the other, though
  // both carry the same handle.
  EXPECT_NE(first.get(), second.get());
  EXPECT_EQ(kvthost::ClassOf(first.get(), "test").name, kItemClass);
  EXPECT_EQ(ItemOf(first.get()), sentinel);
  EXPECT_EQ(ItemOf(second.get()), sentinel);
  first.reset();
  second.reset();
  // Freeing both objects must leave the constant itself as it was.
  EXPECT_EQ(*GetParam().sentinel, sentinel);
}

// The service's own sentinels live for the process, so a retain or release of one would pass
// unseen: a counted object stands in for the sentinel here.
TEST_P(Sentinel, IsNeverRetainedOrReleased) {
  CFURLRef counted = CFURLCreateWithString(nullptr, CFSTR("file:///position"), nullptr);
  const LSSharedFileListItemRef standIn =
      static_cast<LSSharedFileListItemRef>(const_cast<void*>(static_cast<const void*>(counted)));
  *GetParam().sentinel = standIn;
  // Counted while the constant already points at the URL. This number must hold both while the
  // objects live and after they are gone.
  const CFIndex before = CFGetRetainCount(counted);
  {
    kvthost::ObjectRef first(NewSentinel(GetParam().name));
    kvthost::ObjectRef second(NewSentinel(GetParam().name));
    EXPECT_EQ(ItemOf(first.get()), standIn);
    // Needed in addition to the check after the block. An object that retained the handle and
    // released it when freed would come out even at the end, but would show one more here.
    EXPECT_EQ(CFGetRetainCount(counted), before);
  }
  EXPECT_EQ(CFGetRetainCount(counted), before);
  // Before the release below, so that the constant does not point at a freed object.
  kvtplatform::RestoreServiceConstants();
  CFRelease(counted);
}

TEST_P(Sentinel, ANullSentinelGivesNil) {
  *GetParam().sentinel = nullptr;
  // A null position gives the program nil rather than an item object with an empty handle, and the
  // count below shows that no object was even begun.
  EXPECT_EQ(NewSentinel(GetParam().name), nullptr);
  EXPECT_EQ(kvthost::Calls("PluginNewInstance"), 0);
}

INSTANTIATE_TEST_SUITE_P(Positions, Sentinel,
                         ::testing::Values(SentinelCase{"kLSSharedFileListItemBeforeFirst",
                                                        &kLSSharedFileListItemBeforeFirst},
                                           SentinelCase{"kLSSharedFileListItemLast",
                                                        &kLSSharedFileListItemLast}),
                         kvttest::CaseName());

// A list of three entries, a to c.
class ListOfThree : public ListOperations {
 protected:
  // The entries are kept in list order, so entries()[0] is a, [1] is b and [2] is c; the cases
  // further down count by these places. The pointers are borrowed from the list. The log is
  // cleared at the end because adding entries went through the service.
  void SetUp() override {
    ListOperations::SetUp();
    list_ = Open(2);
    for (const char* name : {"a", "b", "c"}) {
      entries_.push_back(AddEntry(list_.get(), kvttest::TempURL(name)));
    }
    kvtplatform::ClearServiceCalls();
  }

  void TearDown() override {
    // As a member, the list object would otherwise live until the fixture is destroyed, which is
    // after the base class's TearDown has run.
    list_.reset();
    ListOperations::TearDown();
  }

  REALobjectStruct* list() const { return list_.get(); }
  const std::vector<LSSharedFileListItemRef>& entries() const { return entries_; }

  // The list's snapshot as the program sees it.
  kvthost::ObjectRef Snapshot(uint32_t* seed) {
    return kvthost::ObjectRef(kvthost::Call<REALobjectStruct*>(list(), "Snapshot", seed));
  }

 private:
  kvthost::ObjectRef list_;
  std::vector<LSSharedFileListItemRef> entries_;
};

TEST_F(ListOfThree, SnapshotHandsOutOneObjectPerEntryEachHoldingOneReference) {
  std::vector<CFIndex> before;
  // Counts are taken as a baseline, since the list holds its entries too and the absolute number
  // says nothing about the plug-in.
  for (LSSharedFileListItemRef entry : entries()) before.push_back(CFGetRetainCount(entry));
  uint32_t seed = 0;
  kvthost::ObjectRef array = Snapshot(&seed);
  EXPECT_EQ(Lasterror(list()), -1) << "a snapshot leaves -1 also when it succeeds";
  EXPECT_EQ(seed, LSSharedFileListGetSeedValue(ListOf(list())));
  // The elements are borrowed from the array and are gone once it is reset below.
  const Objects items = kvthost::ArrayElements(array.get());
  EXPECT_EQ(HandlesOf(items), entries());
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(kvthost::ClassOf(items[i], "test").name, kItemClass);
    // Inserting into the array takes a reference of the array's own. The plug-in must give back
    // the one it got when it made the object, or this would read 2 and the object would outlive
    // the array.
    EXPECT_EQ(kvthost::ReferencesOf(items[i]), 1) << "the array's own, and no other";
    // One reference per item object: an entry at count n goes to n + 1 while the array lives, and
    // back to n after the reset. Staying at n here would mean the object holds an entry it does
    // not own; ending above n would be a leak.
    EXPECT_EQ(CFGetRetainCount(entries()[i]), before[i] + 1);
    EXPECT_EQ(Lasterror(items[i]), 0);
  }
  array.reset();
  for (size_t i = 0; i < entries().size(); ++i) {
    EXPECT_EQ(CFGetRetainCount(entries()[i]), before[i]);
  }
}

TEST_F(ListOfThree, SnapshotWithoutSeedGivesTheSameEntries) {
  kvthost::ObjectRef array(kvthost::Call<REALobjectStruct*>(list(), "Snapshot"));
  EXPECT_EQ(HandlesOf(kvthost::ArrayElements(array.get())), entries());
  EXPECT_EQ(Lasterror(list()), -1);
}

class NullEntry : public ListOfThree, public ::testing::WithParamInterface<long> {};

TEST_P(NullEntry, IsLeftOutWithoutAGap) {
  // The parameter is the index at which the null goes. Among three entries 0 is the front, 1 lies
  // between a and b, and 3 is the end. The result must be a, b, c in each case, so the place in
  // the array cannot simply be the index in the snapshot.
  kvtplatform::AddNullToNextSnapshot(GetParam());
  uint32_t seed = 0;
  kvthost::ObjectRef array = Snapshot(&seed);
  EXPECT_EQ(HandlesOf(kvthost::ArrayElements(array.get())), entries());
}

INSTANTIATE_TEST_SUITE_P(Positions, NullEntry, ::testing::Values(0L, 1L, 3L));

TEST_F(ListOfThree, TwoNullEntriesTogetherAreBothLeftOut) {
  // Both go in at index 1, so the snapshot reads a, null, null, b, c. A loop that steps over one
  // null and takes the next value unchecked would fail here and pass the single cases above.
  kvtplatform::AddNullToNextSnapshot(1);
  kvtplatform::AddNullToNextSnapshot(1);
  uint32_t seed = 0;
  kvthost::ObjectRef array = Snapshot(&seed);
  EXPECT_EQ(HandlesOf(kvthost::ArrayElements(array.get())), entries());
}

struct SnapshotFailureCase {
  const char* name;
  std::function<void()> prepare;
  std::optional<size_t> elements;  // none: no array at all
  // Whether the elements counted above are nil; without elements it has no effect.
  bool nilElements;
};

class SnapshotFailure : public ListOfThree,
                        public ::testing::WithParamInterface<SnapshotFailureCase> {};

TEST_P(SnapshotFailure, GivesWhatCouldBeMadeAndLeavesNothingBehind) {
  GetParam().prepare();
  // Any start value does here, since this test makes no claim about the seed.
  uint32_t seed = 7;
  kvthost::ObjectRef array = Snapshot(&seed);
  EXPECT_EQ(Lasterror(list()), -1);
  if (!GetParam().elements) {
    // No array means nil for the program, and there are no elements to look at.
    EXPECT_FALSE(array);
    return;
  }
  ASSERT_TRUE(array);
  const Objects items = kvthost::ArrayElements(array.get());
  ASSERT_EQ(items.size(), *GetParam().elements);
  // Nil elements are all or nothing in these cases: either each place is nil or none is.
  for (REALobjectStruct* item : items) EXPECT_EQ(item == nullptr, GetParam().nilElements);
}

// Two failures look alike but end differently. Without item objects the places are still filled,
// with three nils. Without the insert procedure nothing can be placed, so the array is empty. When
// the procedure appears at the second request, a is lost, and b and c take the first two places.
INSTANTIATE_TEST_SUITE_P(
    Failures, SnapshotFailure,
    ::testing::Values(
        SnapshotFailureCase{"no_snapshot",
                            [] { kvtplatform::FailCall("LSSharedFileListCopySnapshot"); }, 0u,
                            false},
        SnapshotFailureCase{"no_item_objects", [] { kvthost::Omit("PluginNewInstance"); }, 3u,
                            true},
        SnapshotFailureCase{"no_insert_procedure",
                            [] { kvthost::Omit("PluginObjectArrayInsertProc"); }, 0u, false},
        // The first entry finds no insert procedure: the others follow it without a gap.
        SnapshotFailureCase{"insert_procedure_from_its_second_request",
                            [] { kvthost::OfferFrom("PluginObjectArrayInsertProc", 2); }, 2u,
                            false},
        SnapshotFailureCase{"no_array",
                            [] { kvthost::Omit("RuntimeArrayCreateSingleDimBoundedArray"); },
                            std::nullopt, false}),
    kvttest::CaseName());

TEST_F(ListOfThree, SnapshotWithoutArrayStillTakesTheSeedAndHandsTheHostNoNilArray) {
  kvthost::Omit("RuntimeArrayCreateSingleDimBoundedArray");
  uint32_t seed = 0;
  EXPECT_FALSE(Snapshot(&seed));
  EXPECT_EQ(seed, LSSharedFileListGetSeedValue(ListOf(list())));
  // With no array to fill, the insert procedure is not even looked up, so nothing can be inserted
  // into nil.
  EXPECT_EQ(kvthost::Calls("PluginObjectArrayInsertProc"), 0);
}

// A host that throws while it makes the array finds no earlier outcome left in Lasterror.
TEST_F(ListOfThree, SnapshotWhoseArrayThrowsLeavesLasterrorAtMinusOne) {
  kvthost::ThrowFrom(
      "RuntimeArrayCreateSingleDimBoundedArray", [] { throw std::bad_alloc(); }, 1);
  // A success from before, which must not survive. If Lasterror were set only at the end, the
  // exception would skip that step and the program would read this 0.
  kvthost::Set(list(), "Lasterror", int64_t{0});
  uint32_t seed = 7;
  // The exception passes through the plug-in to the caller. Both results checked below were
  // therefore written before the array was asked for: Lasterror went from 0 to -1, and the seed
  // from 7 to 0.
  EXPECT_THROW(Snapshot(&seed), std::bad_alloc);
  EXPECT_EQ(Lasterror(list()), -1);
  EXPECT_EQ(seed, 0u);
}

// Where an insertion puts the entry, by the after-item it is given.
struct PositionCase {
  const char* name;
  const char* afterItem;  // a shared method, "b" for the entry b, "nil", or "no_entry"
  size_t position;
};

// The after-item object a case names, with a reference of the test's own.
kvthost::ObjectRef AfterItemObject(const std::string& which, REALobjectStruct* entryB) {
  if (which == "nil") return kvthost::ObjectRef();
  // An item object that was made without an entry, so its handle is null. It differs from nil in
  // that there is an object to read.
  if (which == "no_entry") return kvthost::ObjectRef(kvthost::NewObject(kItemClass));
  if (which == "b") {
    // The object belongs to the snapshot's array. ObjectRef releases what it holds, so it needs a
    // reference of its own, or the array would be left with a freed element.
    kvthost::RetainObject(entryB);
    return kvthost::ObjectRef(entryB);
  }
  // Anything else is taken as the name of a shared method, which already returns a reference for
  // the caller.
  return kvthost::ObjectRef(NewSentinel(which.c_str()));
}

class InsertPosition : public ListOfThree, public ::testing::WithParamInterface<PositionCase> {};

// Inserts one entry into a, b, c and looks for it at the expected place among the four. The
// after-item comes from a snapshot, a shared method or an empty object, so each source of a
// position is covered.
TEST_P(InsertPosition, FollowsTheAfterItemAndHoldsTheNewEntry) {
  uint32_t seed = 0;
  kvthost::ObjectRef array = Snapshot(&seed);
  kvthost::ObjectRef after =
      AfterItemObject(GetParam().afterItem, kvthost::ArrayElements(array.get())[1]);
  kvthost::StringRef url = Text(kvttest::TempURL("new"));
  kvthost::ObjectRef inserted(kvthost::Call<REALobjectStruct*>(list(), "InsertURL", after.get(),
                                                               nullptr, nullptr, url.get()));
  EXPECT_EQ(Lasterror(list()), 0);
  ASSERT_TRUE(inserted);
  const std::vector<LSSharedFileListItemRef> now = Entries(list());
  // Fatal, because the position used next goes up to 3.
  ASSERT_EQ(now.size(), 4u);
  EXPECT_EQ(now[GetParam().position], ItemOf(inserted.get()));
  // The service's entry and the object's reference, nothing more.
  const CFIndex held = CFGetRetainCount(ItemOf(inserted.get()));
  inserted.reset();
  // The pointer is now read from the list's entries, as the object is gone. The count falls by
  // exactly one, the reference the object held; the entry itself stays in the list.
  EXPECT_EQ(CFGetRetainCount(now[GetParam().position]), held - 1);
}

// After b, which is at index 1, means index 2. Last is index 3 of the four. Nil and an item
// without an entry end there as well, so a program that names no position appends.
INSTANTIATE_TEST_SUITE_P(
    AfterItems, InsertPosition,
    ::testing::Values(PositionCase{"before_first", "kLSSharedFileListItemBeforeFirst", 0},
                      PositionCase{"after_b", "b", 2},
                      PositionCase{"last", "kLSSharedFileListItemLast", 3},
                      // Launch Services knows no null position: the end.
                      PositionCase{"nil", "nil", 3}, PositionCase{"no_entry", "no_entry", 3}),
    kvttest::CaseName());

TEST_F(ListOfThree, InsertURLHandsTheServiceTheNameAndTheIconOfTheIconObject) {
  IconRef icon = kvtplatform::NewIcon();
  kvthost::ObjectRef iconObject(kvthost::NewIconObject(icon));  // the object owns the icon now
  kvthost::ObjectRef last(NewSentinel("kLSSharedFileListItemLast"));
  kvthost::StringRef name = Text("Shown");
  kvthost::StringRef url = Text(kvttest::TempURL("new"));
  kvthost::ObjectRef inserted(kvthost::Call<REALobjectStruct*>(
      list(), "InsertURL", last.get(), name.get(), iconObject.get(), url.get()));
  ASSERT_TRUE(inserted);
  IconRef entryIcon = LSSharedFileListItemCopyIconRef(ItemOf(inserted.get()));
  EXPECT_EQ(entryIcon, icon);
  // The service returned a reference of its own with the icon, which the test has to give back.
  // Comparing the pointers first is enough to show that it is the same icon.
  if (entryIcon != nullptr) ReleaseIconRef(entryIcon);
  CFStringRef shown = LSSharedFileListItemCopyDisplayName(ItemOf(inserted.get()));
  char text[16] = {};
  CFStringGetCString(shown, text, sizeof text, kCFStringEncodingUTF8);
  EXPECT_STREQ(text, "Shown");
  CFRelease(shown);
}

// The variant an entry's Icon gives goes straight back into an insertion, with the same icon.
TEST_F(ListOfThree, TheIconOfAnEntryCanBeGivenToAnInsertion) {
  uint32_t seed = 0;
  kvthost::ObjectRef array = Snapshot(&seed);
  // Borrowed from the array, and used twice: its icon is read, and it serves as the after-item of
  // the insertion.
  REALobjectStruct* a = kvthost::ArrayElements(array.get())[0];
  kvthost::ObjectRef iconObject(kvthost::Get<REALobjectStruct*>(a, "Icon"));
  ASSERT_TRUE(iconObject);
  kvthost::StringRef url = Text(kvttest::TempURL("new"));
  kvthost::ObjectRef inserted(kvthost::Call<REALobjectStruct*>(list(), "InsertURL", a, nullptr,
                                                               iconObject.get(), url.get()));
  ASSERT_TRUE(inserted);
  IconRef given = LSSharedFileListItemCopyIconRef(ItemOf(inserted.get()));
  IconRef original = LSSharedFileListItemCopyIconRef(entries()[0]);
  // Read again from the service as the expected value, so the icon made its way out through a host
  // object and back in without being replaced.
  EXPECT_EQ(given, original);
  ReleaseIconRef(given);
  ReleaseIconRef(original);
  // The new entry follows a, which is at index 0.
  EXPECT_EQ(Entries(list())[1], ItemOf(inserted.get()));
}

// Icon is declared as any object. An object of another class than IconKVT, smaller than the icon's
// word or holding anything there, counts as no icon: the entry gets the service's own.
struct NotAnIconCase {
  const char* name;
  std::function<kvthost::ObjectRef(REALobjectStruct* list)> make;
};

class NotAnIcon : public ListOfThree, public ::testing::WithParamInterface<NotAnIconCase> {};

TEST_P(NotAnIcon, CountsAsNoIcon) {
  kvthost::ObjectRef object = GetParam().make(list());
  // A case that makes no object means the list object itself, which the fixture owns already.
  REALobjectStruct* icon = object ? object.get() : list();
  kvthost::ObjectRef last(NewSentinel("kLSSharedFileListItemLast"));
  kvthost::StringRef url = Text(kvttest::TempURL("new"));
  kvthost::ObjectRef viaURL(
      kvthost::Call<REALobjectStruct*>(list(), "InsertURL", last.get(), nullptr, icon, url.get()));
  ASSERT_TRUE(viaURL);
  // The same object goes through both ways of inserting, as each of them takes an icon argument.
  kvthost::ObjectRef file = FolderItemAt(File());
  kvthost::ObjectRef viaFile(kvthost::Call<REALobjectStruct*>(list(), "InsertFile", last.get(),
                                                              nullptr, icon, AsFolderItem(file)));
  ASSERT_TRUE(viaFile);
  for (REALobjectStruct* inserted : {viaURL.get(), viaFile.get()}) {
    IconRef own = LSSharedFileListItemCopyIconRef(ItemOf(inserted));
    EXPECT_NE(own, nullptr);
    if (own != nullptr) ReleaseIconRef(own);
  }
  // Told by the entries Xojo's host offers, not read out of the object.
  EXPECT_EQ(kvthost::Calls("pluginObjectType"), 2);
  // One question for each insertion: InsertURL and InsertFile together make two.
  EXPECT_EQ(kvthost::Calls("RuntimeObjectIsa"), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Objects, NotAnIcon,
    ::testing::Values(
        NotAnIconCase{"folderItem", [](REALobjectStruct*) { return FolderItemAt("/tmp"); }},
        NotAnIconCase{"exception",
                      [](REALobjectStruct*) {
                        return kvthost::ObjectRef(kvthost::NewObject("RuntimeException"));
                      }},
        NotAnIconCase{
            "itemObject",
            [](REALobjectStruct*) { return kvthost::ObjectRef(kvthost::NewObject(kItemClass)); }},
        NotAnIconCase{"theListItself", [](REALobjectStruct*) { return kvthost::ObjectRef(); }}),
    kvttest::CaseName());

// A host that cannot tell an object's class has its IconKVT objects read as they always were.
class HostWithoutClassLookup : public ListOfThree,
                               public ::testing::WithParamInterface<const char*> {};

TEST_P(HostWithoutClassLookup, StillHandsOnTheIconOfAnIconObject) {
  // Each of the two host entries is left out in turn. Either one missing is enough to make the
  // class test impossible, and the icon must be handed on all the same.
  kvthost::Omit(GetParam());
  IconRef icon = kvtplatform::NewIcon();
  kvthost::ObjectRef iconObject(kvthost::NewIconObject(icon));
  kvthost::ObjectRef last(NewSentinel("kLSSharedFileListItemLast"));
  kvthost::StringRef url = Text(kvttest::TempURL("new"));
  kvthost::ObjectRef inserted(kvthost::Call<REALobjectStruct*>(
      list(), "InsertURL", last.get(), nullptr, iconObject.get(), url.get()));
  ASSERT_TRUE(inserted);
  IconRef entryIcon = LSSharedFileListItemCopyIconRef(ItemOf(inserted.get()));
  EXPECT_EQ(entryIcon, icon);
  if (entryIcon != nullptr) ReleaseIconRef(entryIcon);
}

INSTANTIATE_TEST_SUITE_P(Entries, HostWithoutClassLookup,
                         ::testing::Values("pluginObjectType", "RuntimeObjectIsa"));

// Xojo's host answers its 8-bit booleans with any value but 0 for true: the class test passes an
// IconKVT object's icon on, and an old host's FSRef of a folder item is taken.
class HostTrueAnswer : public ListOperations, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    // Set before the base class loads the plug-in, so that answers given during loading have this
    // value too.
    kvthost::AnswerTrueAs(static_cast<uint8_t>(GetParam()));
    ListOperations::SetUp();
  }
  // A 2019.01 host gives the FSRef through REALFSRefFromFolderItem, whose answer is one of the two
  // booleans tested here.
  std::optional<double> HostVersion() const override { return 2019.01; }
};

TEST_P(HostTrueAnswer, CountsAsTrue) {
  kvthost::ObjectRef list = Open(2);
  IconRef icon = kvtplatform::NewIcon();
  kvthost::ObjectRef iconObject(kvthost::NewIconObject(icon));
  kvthost::ObjectRef last(NewSentinel("kLSSharedFileListItemLast"));
  kvthost::ObjectRef file = FolderItemAt(File());
  kvthost::ObjectRef inserted(kvthost::Call<REALobjectStruct*>(
      list.get(), "InsertFile", last.get(), nullptr, iconObject.get(), AsFolderItem(file)));
  EXPECT_EQ(Lasterror(list.get()), 0);
  ASSERT_TRUE(inserted);
  // These two counts show that both booleans were really asked for. Otherwise the test could pass
  // by another route that does not depend on them.
  EXPECT_EQ(kvthost::Calls("REALFSRefFromFolderItem"), 1);
  EXPECT_EQ(kvthost::Calls("RuntimeObjectIsa"), 1);
  IconRef entryIcon = LSSharedFileListItemCopyIconRef(ItemOf(inserted.get()));
  EXPECT_EQ(entryIcon, icon);
  if (entryIcon != nullptr) ReleaseIconRef(entryIcon);
}

// 2 has its lowest bit clear and 0xFF is -1 when signed, so comparing with 1 or looking at one bit
// would take them for false.
INSTANTIATE_TEST_SUITE_P(TrueAs, HostTrueAnswer, ::testing::Values(1, 2, 0xFF));

TEST_F(ListOfThree, InsertWithoutAnObjectToHoldTheEntryGivesItBack) {
  // The host makes no object for the plug-in from the start; the after-item is the program's.
  kvthost::Omit("PluginNewInstance");
  // Built through the host directly with its handle set by hand. The shared method would need the
  // very entry that was just left out.
  kvthost::ObjectRef last(kvthost::NewObject(kItemClass));
  kvthost::Set(last.get(), "Handle", reinterpret_cast<int64_t>(kLSSharedFileListItemLast));
  kvthost::StringRef url = Text(kvttest::TempURL("new"));
  EXPECT_EQ(kvthost::Call<REALobjectStruct*>(list(), "InsertURL", last.get(), nullptr, nullptr,
                                             url.get()),
            nullptr);
  // Nil together with Lasterror 0 means that the service took the entry and only the object for it
  // is missing. The entry is in the list, which now has four. A program that judges by nil alone
  // and tries again would add it twice.
  EXPECT_EQ(Lasterror(list()), 0);
  EXPECT_EQ(Entries(list()).size(), 4u);
}

struct RemoveCase {
  const char* name;
  // The item object to remove, from the snapshot's objects; a null result passes nil.
  std::function<kvthost::ObjectRef(const Objects& snapshot)> item;
  std::optional<int64_t> status;  // none: the service is not called
  size_t left;
};

class Remove : public ListOfThree, public ::testing::WithParamInterface<RemoveCase> {};

TEST_P(Remove, TakesOnlyAnEntryToTheService) {
  uint32_t seed = 0;
  kvthost::ObjectRef array = Snapshot(&seed);
  kvthost::ObjectRef item = GetParam().item(kvthost::ArrayElements(array.get()));
  // The snapshot asked the service as well; from here on the log holds nothing but what Remove
  // asks.
  kvtplatform::ClearServiceCalls();
  kvthost::Call<void>(list(), "Remove", item.get());
  // A case without a status expects -1, the sign that the call went no further. With a status,
  // Lasterror is what the service answered.
  EXPECT_EQ(Lasterror(list()), GetParam().status.value_or(-1));
  EXPECT_EQ(kvtplatform::ServiceCalls().empty(), !GetParam().status);
  EXPECT_EQ(Entries(list()).size(), GetParam().left);
}

kvthost::ObjectRef Held(REALobjectStruct* object) {
  // ObjectRef gives back one reference when it goes. The extra one taken here keeps the snapshot's
  // array in possession of its element.
  kvthost::RetainObject(object);
  return kvthost::ObjectRef(object);
}

// The sentinel is not null, so it does reach the service, which turns it down with paramErr, and
// the three entries stay. Nil and an item without an entry are stopped earlier. Only the real
// entry b leaves two.
INSTANTIATE_TEST_SUITE_P(
    Items, Remove,
    ::testing::Values(
        RemoveCase{"nil", [](const Objects&) { return kvthost::ObjectRef(); }, std::nullopt, 3},
        RemoveCase{
            "no_entry",
            [](const Objects&) { return kvthost::ObjectRef(kvthost::NewObject(kItemClass)); },
            std::nullopt, 3},
        RemoveCase{"entry", [](const Objects& items) { return Held(items[1]); }, int64_t{0}, 2},
        RemoveCase{"sentinel",
                   [](const Objects&) {
                     return kvthost::ObjectRef(NewSentinel("kLSSharedFileListItemLast"));
                   },
                   int64_t{paramErr}, 3}),
    kvttest::CaseName());

// Launch Services takes neither a null entry to move nor a null position: without an entry the
// service is not asked, and without a position the entry goes to the end.
struct MoveCase {
  const char* name;
  const char* item;               // "a" for the first entry, "nil", or "no_entry"
  const char* afterItem;          // as for InsertPosition
  std::optional<int64_t> status;  // none: the service is not called
  std::vector<size_t> order;      // the entries afterwards, by their first places
};

class Move : public ListOfThree, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(Move, TakesOnlyAnEntryAndAPosition) {
  uint32_t seed = 0;
  kvthost::ObjectRef array = Snapshot(&seed);
  const Objects items = kvthost::ArrayElements(array.get());
  // AfterItemObject knows no "a", so that name is handled here. For "nil" and "no_entry" it
  // ignores its second argument.
  kvthost::ObjectRef item = std::string(GetParam().item) == "a"
                                ? Held(items[0])
                                : AfterItemObject(GetParam().item, items[0]);
  kvthost::ObjectRef after = AfterItemObject(GetParam().afterItem, items[1]);
  kvtplatform::ClearServiceCalls();
  kvthost::Call<void>(list(), "Move", item.get(), after.get());
  EXPECT_EQ(Lasterror(list()), GetParam().status.value_or(-1));
  EXPECT_EQ(kvtplatform::ServiceCalls().empty(), !GetParam().status);
  std::vector<LSSharedFileListItemRef> expected;
  // Turns places into entries: with the order {1, 0, 2} the list must read b, a, c.
  for (size_t at : GetParam().order) expected.push_back(entries()[at]);
  EXPECT_EQ(Entries(list()), expected);
}

// The first two cases leave the order alone although b is a valid position, as there is nothing to
// move. In the others a moves: behind b it gives b, a, c, and with no usable position it goes to
// the end, giving b, c, a.
INSTANTIATE_TEST_SUITE_P(
    Items, Move,
    ::testing::Values(MoveCase{"nil_item", "nil", "b", std::nullopt, {0, 1, 2}},
                      MoveCase{"item_without_entry", "no_entry", "b", std::nullopt, {0, 1, 2}},
                      MoveCase{"after_b", "a", "b", int64_t{0}, {1, 0, 2}},
                      MoveCase{"after_nil", "a", "nil", int64_t{0}, {1, 2, 0}},
                      MoveCase{"after_no_entry", "a", "no_entry", int64_t{0}, {1, 2, 0}}),
    kvttest::CaseName());

TEST_F(ListOfThree, InsertFileWithoutAnAfterItemPutsTheFileLast) {
  kvthost::ObjectRef file = FolderItemAt(File());
  kvthost::ObjectRef inserted(kvthost::Call<REALobjectStruct*>(
      list(), "InsertFile", nullptr, nullptr, nullptr, AsFolderItem(file)));
  EXPECT_EQ(Lasterror(list()), 0);
  ASSERT_TRUE(inserted);
  const std::vector<LSSharedFileListItemRef> now = Entries(list());
  ASSERT_EQ(now.size(), 4u);
  // Index 3 of four. A missing position means the end for files just as it does for URLs.
  EXPECT_EQ(now[3], ItemOf(inserted.get()));
}

TEST_F(ListOfThree, MoveTakesBothItemsFromTheirObjects) {
  uint32_t seed = 0;
  kvthost::ObjectRef array = Snapshot(&seed);
  kvthost::ObjectRef first(NewSentinel("kLSSharedFileListItemBeforeFirst"));
  // Moves c, at index 2, in front of the first entry. The expected order c, a, b comes out only if
  // each handle is taken from the right argument.
  kvthost::Call<void>(list(), "Move", kvthost::ArrayElements(array.get())[2], first.get());
  EXPECT_EQ(Lasterror(list()), 0);
  EXPECT_EQ(Entries(list()),
            (std::vector<LSSharedFileListItemRef>{entries()[2], entries()[0], entries()[1]}));
}

// --- Inserting a file, by the host's version ---------------------------------------------------

struct FileCase {
  const char* name;
  double hostVersion;
  const char* route;  // the host entry that gives the FSRef
};

class InsertFile : public ListOperations, public ::testing::WithParamInterface<FileCase> {
 protected:
  // Lets each case choose its host. The value is read while SetUp runs, before the plug-in is
  // loaded.
  std::optional<double> HostVersion() const override { return GetParam().hostVersion; }
};

TEST_P(InsertFile, GetsTheFileByTheRouteOfItsHost) {
  kvthost::ObjectRef list = Open(2);
  kvthost::ObjectRef last(NewSentinel("kLSSharedFileListItemLast"));
  kvthost::ObjectRef file = FolderItemAt(File());
  // Forgets the host calls made so far, so that the two counts at the end are those of this one
  // insertion.
  kvthost::ClearLog();
  kvthost::ObjectRef inserted(kvthost::Call<REALobjectStruct*>(
      list.get(), "InsertFile", last.get(), nullptr, nullptr, AsFolderItem(file)));
  EXPECT_EQ(Lasterror(list.get()), 0);
  ASSERT_TRUE(inserted);
  // The whole list is compared, so the file went in once and the returned object holds that very
  // entry.
  EXPECT_EQ(Entries(list.get()), std::vector<LSSharedFileListItemRef>{ItemOf(inserted.get())});
  FSRef ref;
  // Goes back from the entry to a path by way of the service. It shows that the FSRef named the
  // right file, whichever route produced it.
  ASSERT_EQ(LSSharedFileListItemResolve(ItemOf(inserted.get()), 0, nullptr, &ref), noErr);
  char path[4096] = {};
  ASSERT_EQ(FSRefMakePath(&ref, reinterpret_cast<UInt8*>(path), sizeof path), noErr);
  // File() is a std::string, so this compares the text and not the address of the buffer.
  EXPECT_EQ(path, File());
  const bool old = std::string(GetParam().route) == "REALFSRefFromFolderItem";
  // Exactly one route is used, once. Falling back from one to the other, or trying both, would
  // show in these two counts.
  EXPECT_EQ(kvthost::Calls("REALFSRefFromFolderItem"), old ? 1 : 0);
  EXPECT_EQ(kvthost::Calls("REALGetPropValueString"), old ? 0 : 1);
}

// Each case asks its own route only: the entry is left out before the plug-in first asks for it.
TEST_P(InsertFile, WithoutItsRouteReturnsNil) {
  kvthost::ObjectRef list = Open(2);
  kvthost::ObjectRef file = FolderItemAt(File());
  kvthost::Omit(GetParam().route);
  ExpectInsertFileRefused(list.get(), file);
}

TEST_P(InsertFile, WhenItsRouteGivesNoFSRefReturnsNil) {
  kvthost::ObjectRef list = Open(2);
  // The folder item can be made, but no file exists at its path. Both routes are run through this,
  // and each must end in the same refusal.
  kvthost::ObjectRef file = FolderItemAt(File() + ".gone");
  ExpectInsertFileRefused(list.get(), file);
}

// The switch lies between 2019.01 and 2019.02. A version of 0.0 falls on the old side, so a host
// that reports none is asked for the FSRef directly.
INSTANTIATE_TEST_SUITE_P(
    Hosts, InsertFile,
    ::testing::Values(FileCase{"host_2019_01", 2019.01, "REALFSRefFromFolderItem"},
                      FileCase{"host_2019_02", 2019.02, "REALGetPropValueString"},
                      FileCase{"no_version", 0.0, "REALFSRefFromFolderItem"}),
    kvttest::CaseName());

}  // namespace
