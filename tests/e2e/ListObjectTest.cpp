// LSSharedFileListKVT as a Xojo program sees it: the plug-in file loaded by the host, objects made
// and freed by the host, and "Changed" fired from the main run loop.
#include <KVTPlatformTesting.h>
#include <gtest/gtest.h>

#include <CoreServices/CoreServices.h>

#include <algorithm>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "standin-host/Calls.h"
#include "standin-host/Classes.h"
#include "standin-host/Events.h"
#include "standin-host/Host.h"
#include "standin-host/Objects.h"
#include "tests/support/CaseName.h"
#include "tests/support/LeakFree.h"
#include "tests/support/TempFiles.h"

namespace {

constexpr const char* kListClass = "LSSharedFileListKVT";

std::vector<REALobjectStruct*> gChanged;
void OnChanged(REALobjectStruct* object) {
  gChanged.push_back(object);
}

class ListObject : public kvttest::LeakFreeTest {
 protected:
  void SetUp() override {
    LeakFreeTest::SetUp();
    Load(HostVersion());
  }

  // The host the plug-in is loaded into; a fixture of an older host says which.
  virtual std::optional<double> HostVersion() const { return 2020.02; }

  static void Load(std::optional<double> hostVersion) {
    kvthost::SetVersion(hostVersion);
    std::string error;
    ASSERT_TRUE(kvthost::Load(KVT_PLUGIN_FILE, &error)) << error;
    gChanged.clear();
  }

  // New LSSharedFileListKVT(type), with the program's "Changed" handler in place from the start,
  // as a subclass that implements the event has it.
  static kvthost::ObjectRef Open(int64_t type, kvthost::EventHandler handler = nullptr) {
    kvthost::ObjectRef list(kvthost::NewObject(kListClass));
    if (handler != nullptr) kvthost::AttachHandler(list.get(), "Changed", handler);
    kvthost::Call<void>(list.get(), "Constructor", type);
    return list;
  }

  static LSSharedFileListRef HandleOf(REALobjectStruct* list) {
    return reinterpret_cast<LSSharedFileListRef>(kvthost::Get<int64_t>(list, "Handle"));
  }

  // Adds an entry through the service, as another program (or the Finder) would.
  static void ChangeList(LSSharedFileListRef list) {
    CFStringRef text =
        CFStringCreateWithCString(nullptr, kvttest::TempURL("a").c_str(), kCFStringEncodingUTF8);
    CFURLRef entry = CFURLCreateWithString(nullptr, text, nullptr);
    CFRelease(text);
    LSSharedFileListItemRef item = LSSharedFileListInsertItemURL(
        list, kLSSharedFileListItemLast, nullptr, nullptr, entry, nullptr, nullptr);
    ASSERT_NE(item, nullptr);
    CFRelease(item);
    CFRelease(entry);
  }

  static void RunMainLoop() { CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false); }
};

TEST_F(ListObject, ClassPassesEveryCheckAndIsStamped) {
  EXPECT_TRUE(kvtplatform::LoggedLines().empty());
  const kvthost::RegisteredClass* list = kvthost::FindRegisteredClass(kListClass);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->version, 13);
  EXPECT_EQ(list->dataSize, 32);
  EXPECT_EQ(list->events.size(), 1u);
  EXPECT_EQ(kvthost::ConstantValue(kListClass, "kRecentDocumentItems"), "4");
  EXPECT_EQ(kvthost::ConstantValue(kListClass, "kGlobalLoginItems"), "7");
}

struct KeyCase {
  int64_t type;
  CFStringRef (*key)();  // the list the object must open; null for none
};

std::ostream& operator<<(std::ostream& out, const KeyCase& c) {
  return out << "type " << c.type;
}

class ListTypes : public ListObject, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(ListTypes, ConstructorOpensTheListOfItsType) {
  kvtplatform::ClearServiceCalls();
  kvthost::ObjectRef list = Open(GetParam().type);
  EXPECT_EQ(kvthost::Get<int64_t>(list.get(), "Lasterror"), -1);
  if (GetParam().key == nullptr) {
    // Launch Services takes no list without its type: the service is not asked.
    EXPECT_EQ(HandleOf(list.get()), nullptr);
    EXPECT_TRUE(kvtplatform::ServiceCalls().empty());
    return;
  }
  ASSERT_NE(HandleOf(list.get()), nullptr);
  LSSharedFileListRef expected = LSSharedFileListCreate(nullptr, GetParam().key(), nullptr);
  UInt32 seed = 0;
  if (GetParam().type == 1) {
    // The volumes are the system's mounts, which take no entry from a program: the object's
    // list shows the very items of the list of the expected type.
    CFArrayRef mine = LSSharedFileListCopySnapshot(HandleOf(list.get()), &seed);
    CFArrayRef theirs = LSSharedFileListCopySnapshot(expected, &seed);
    EXPECT_GT(CFArrayGetCount(mine), 0);
    EXPECT_TRUE(CFEqual(mine, theirs));
    CFRelease(theirs);
    CFRelease(mine);
    CFRelease(expected);
    return;
  }
  // An entry added through the object's list shows in the list of the expected type.
  ChangeList(HandleOf(list.get()));
  CFArrayRef entries = LSSharedFileListCopySnapshot(expected, &seed);
  EXPECT_EQ(CFArrayGetCount(entries), 1);
  CFRelease(entries);
  CFRelease(expected);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ListTypes,
    ::testing::Values(KeyCase{-1, nullptr}, KeyCase{0, nullptr},
                      KeyCase{1, [] { return kLSSharedFileListFavoriteVolumes; }},
                      KeyCase{2, [] { return kLSSharedFileListFavoriteItems; }},
                      KeyCase{3, [] { return kLSSharedFileListRecentApplicationItems; }},
                      KeyCase{4, [] { return kLSSharedFileListRecentDocumentItems; }},
                      KeyCase{5, [] { return kLSSharedFileListRecentServerItems; }},
                      KeyCase{6, [] { return kLSSharedFileListSessionLoginItems; }},
                      KeyCase{7, [] { return kLSSharedFileListGlobalLoginItems; }},
                      KeyCase{8, nullptr}, KeyCase{0x100000001, nullptr}));

TEST_F(ListObject, FailedCreateLeavesNoList) {
  kvtplatform::FailCall("LSSharedFileListCreate");
  kvthost::ObjectRef list = Open(2, &OnChanged);
  EXPECT_EQ(HandleOf(list.get()), nullptr);
  EXPECT_EQ(kvthost::Get<int64_t>(list.get(), "Lasterror"), -1);
  EXPECT_EQ(kvtplatform::Observers(), 0);
}

TEST_F(ListObject, WithoutHandlerNothingIsObserved) {
  kvthost::ObjectRef list = Open(2);
  EXPECT_EQ(kvtplatform::Observers(), 0);
  list.reset();
  std::vector<std::string> calls = kvtplatform::ServiceCalls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "LSSharedFileListAddObserver"), 0);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "LSSharedFileListRemoveObserver"), 0);
}

TEST_F(ListObject, HostWithoutEventLookupOpensTheListUnobserved) {
  kvthost::Omit("GetEventInstance");
  kvthost::ObjectRef list = Open(4, &OnChanged);
  EXPECT_NE(HandleOf(list.get()), nullptr);
  EXPECT_EQ(kvtplatform::Observers(), 0);
}

TEST_F(ListObject, AChangeFiresChangedOnEveryObjectOfThatListFromTheMainRunLoop) {
  kvthost::ObjectRef watcher = Open(4, &OnChanged);
  kvthost::ObjectRef changer = Open(4, &OnChanged);
  kvthost::ObjectRef elsewhere = Open(3, &OnChanged);
  ChangeList(HandleOf(changer.get()));
  EXPECT_TRUE(gChanged.empty()) << "nothing fires before the main run loop runs";
  RunMainLoop();
  std::sort(gChanged.begin(), gChanged.end());
  std::vector<REALobjectStruct*> expected{watcher.get(), changer.get()};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(gChanged, expected);
}

TEST_F(ListObject, HandlerDetachedLaterHearsNothing) {
  kvthost::ObjectRef list = Open(2, &OnChanged);
  kvthost::DetachHandler(list.get(), "Changed");
  ChangeList(HandleOf(list.get()));
  RunMainLoop();
  EXPECT_TRUE(gChanged.empty());
}

struct FreeCase {
  const char* name;
  bool detachFirst;  // the program detached its handler before it let the object go
};

using kvttest::operator<<;

class FreedObject : public ListObject, public ::testing::WithParamInterface<FreeCase> {};

TEST_P(FreedObject, HearsNoChangeAfterItsDestructorRan) {
  LSSharedFileListRef other =
      LSSharedFileListCreate(nullptr, kLSSharedFileListFavoriteItems, nullptr);
  kvthost::ObjectRef list = Open(2, &OnChanged);
  EXPECT_EQ(kvtplatform::Observers(), 1);
  if (GetParam().detachFirst) kvthost::DetachHandler(list.get(), "Changed");
  list.reset();
  EXPECT_EQ(kvtplatform::Observers(), 0);
  ChangeList(other);
  RunMainLoop();
  EXPECT_TRUE(gChanged.empty());
  CFRelease(other);
}

TEST_P(FreedObject, ChangePendingWhenFreedIsDropped) {
  kvthost::ObjectRef list = Open(2, &OnChanged);
  ChangeList(HandleOf(list.get()));
  if (GetParam().detachFirst) kvthost::DetachHandler(list.get(), "Changed");
  list.reset();
  RunMainLoop();
  EXPECT_TRUE(gChanged.empty());
}

INSTANTIATE_TEST_SUITE_P(Handlers, FreedObject,
                         ::testing::Values(FreeCase{"handler attached", false},
                                           FreeCase{"handler detached", true}));

class OldHostList : public ListObject {
 protected:
  std::optional<double> HostVersion() const override { return 2011.0; }
};

TEST_F(OldHostList, ChangedIsFoundThroughTheHostRecordOnVersion9) {
  ASSERT_EQ(kvthost::AnnouncedVersion(), 9);
  kvthost::ObjectRef list = Open(5, &OnChanged);
  ChangeList(HandleOf(list.get()));
  RunMainLoop();
  EXPECT_EQ(gChanged, std::vector<REALobjectStruct*>{list.get()});
}

}  // namespace

using kvttest::operator<<;

// A program may call the constructor again on a live object, as a subclass chaining to it twice
// does: the object ends up with the second list only, and the first one neither leaks nor fires.
struct AgainCase {
  const char* name;
  bool handler;          // the program handles "Changed"
  bool secondOpenFails;  // the service gives no list to the second call
};

class ConstructedAgain : public ListObject, public ::testing::WithParamInterface<AgainCase> {};

TEST_P(ConstructedAgain, GivesBackWhatTheFirstCallOpened) {
  const AgainCase& c = GetParam();
  LSSharedFileListRef favourites =
      LSSharedFileListCreate(nullptr, kLSSharedFileListFavoriteItems, nullptr);
  kvthost::ObjectRef list = Open(2, c.handler ? &OnChanged : nullptr);
  EXPECT_EQ(kvtplatform::Observers(), c.handler ? 1 : 0);
  if (c.secondOpenFails) kvtplatform::FailCall("LSSharedFileListCreate");
  kvthost::Call<void>(list.get(), "Constructor", int64_t{4});

  EXPECT_EQ(kvthost::Get<int64_t>(list.get(), "Lasterror"), -1);
  EXPECT_EQ(HandleOf(list.get()) == nullptr, c.secondOpenFails);
  EXPECT_EQ(kvtplatform::Observers(), c.handler && !c.secondOpenFails ? 1 : 0);
  ChangeList(favourites);
  RunMainLoop();
  EXPECT_TRUE(gChanged.empty()) << "the first list still reaches the object";
  if (!c.secondOpenFails) {
    ChangeList(HandleOf(list.get()));
    RunMainLoop();
    EXPECT_EQ(gChanged.size(), c.handler ? 1u : 0u);
  }

  list.reset();
  EXPECT_EQ(kvtplatform::Observers(), 0);
  gChanged.clear();
  ChangeList(favourites);
  RunMainLoop();
  EXPECT_TRUE(gChanged.empty());
  CFRelease(favourites);
}

INSTANTIATE_TEST_SUITE_P(Calls, ConstructedAgain,
                         ::testing::Values(AgainCase{"observed", true, false},
                                           AgainCase{"unobserved", false, false},
                                           AgainCase{"observedSecondOpenFails", true, true},
                                           AgainCase{"unobservedSecondOpenFails", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The change callback runs inside the main run loop, which is C code on macOS: an exception the
// host throws there drops that change, leaves one line in the debug log, and the next change is
// heard as usual.
void ThrowingHandler(REALobjectStruct* /*object*/) {
  throw std::bad_alloc();
}

struct ThrowCase {
  const char* name;
  bool lookupThrows;  // GetEventInstance throws, else the program's handler does
};

class ThrowDuringChanged : public ListObject, public ::testing::WithParamInterface<ThrowCase> {};

TEST_P(ThrowDuringChanged, DropsTheChangeWithOneLogLine) {
  kvthost::ObjectRef list = Open(2, &OnChanged);
  if (GetParam().lookupThrows) {
    kvthost::ThrowFrom("GetEventInstance", [] { throw std::bad_alloc(); });
  } else {
    kvthost::AttachHandler(list.get(), "Changed", &ThrowingHandler);
  }
  kvtplatform::ClearLoggedLines();
  ChangeList(HandleOf(list.get()));
  EXPECT_NO_THROW(RunMainLoop());
  EXPECT_TRUE(gChanged.empty());
  const std::vector<std::string> lines = kvtplatform::LoggedLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("Changed"), std::string::npos) << lines[0];

  kvthost::ThrowFrom("GetEventInstance", {});
  kvthost::AttachHandler(list.get(), "Changed", &OnChanged);
  ChangeList(HandleOf(list.get()));
  RunMainLoop();
  EXPECT_EQ(gChanged, std::vector<REALobjectStruct*>{list.get()});
}

INSTANTIATE_TEST_SUITE_P(Throwers, ThrowDuringChanged,
                         ::testing::Values(ThrowCase{"eventLookup", true},
                                           ThrowCase{"handler", false}),
                         [](const auto& info) { return std::string(info.param.name); });
