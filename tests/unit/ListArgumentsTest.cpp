// What LSSharedFileListKVT hands Launch Services and how it reads what comes back: no null where
// Apple's header declares a parameter non-null (the stand-in stops the process for one), a value
// of another type than its key's read as none, and the observer's context a token of the
// library's own that no late change can take for a freed object.
#include <KVTPlatformTesting.h>
#include <gtest/gtest.h>

#include <CoreServices/CoreServices.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "sharedfilelist/LSSharedFileList.h"
#include "standin-host/Calls.h"
#include "standin-host/Events.h"
#include "standin-host/Objects.h"
#include "standin-host/Strings.h"
#include "tests/support/CaseName.h"
#include "tests/support/HostTest.h"
#include "tests/support/ItemObjects.h"
#include "tests/support/TempFiles.h"

namespace {

using kvthost::ObjectRef;
using kvttest::operator<<;

constexpr const char* kListClass = "LSSharedFileListKVT";
constexpr uint32_t kUTF8 = 0x08000100;

int64_t Lasterror(REALobjectStruct* object) {
  return kvthost::Get<int64_t>(object, "Lasterror");
}

LSSharedFileListRef ListOf(REALobjectStruct* list) {
  return reinterpret_cast<LSSharedFileListRef>(kvthost::Get<int64_t>(list, "Handle"));
}

std::vector<REALobjectStruct*> gChanged;

void OnChanged(REALobjectStruct* object) {
  gChanged.push_back(object);
}

class ListArguments : public kvttest::StartedHostTest {
 protected:
  void SetUp() override {
    StartedHostTest::SetUp();
    gChanged.clear();
  }

  // New LSSharedFileListKVT(type), observed when a handler is given; the calls it made forgotten.
  static ObjectRef Open(int64_t type, kvthost::EventHandler handler = nullptr) {
    ObjectRef list(kvthost::NewObject(kListClass));
    if (handler != nullptr) kvthost::AttachHandler(list.get(), "Changed", handler);
    kvthost::Call<void>(list.get(), "Constructor", type);
    kvtplatform::ClearServiceCalls();
    return list;
  }

  // The entries of the list as the service has them, without a reference.
  static std::vector<LSSharedFileListItemRef> Entries(REALobjectStruct* list) {
    return kvttest::EntriesOf(ListOf(list));
  }

  // An entry added through the service, wrapped as a snapshot wraps it.
  static ObjectRef AddEntry(REALobjectStruct* list, const std::string& url) {
    LSSharedFileListItemRef item = kvttest::InsertURLEntry(ListOf(list), url);
    EXPECT_NE(item, nullptr);
    ObjectRef object = kvttest::WrapItem(item);
    CFRelease(item);
    return object;
  }
};

// --- No null where the header forbids one ------------------------------------------------------

// Each case would hand Launch Services a null it does not take, which stops the process on the
// stand-in; instead the service is not asked, and Lasterror stays -1.
struct NotPassedCase {
  const char* name;
  void (*call)(REALobjectStruct* list, REALobjectStruct* entry);
};

class NotPassedOn : public ListArguments, public ::testing::WithParamInterface<NotPassedCase> {};

TEST_P(NotPassedOn, AsksNothingAndLeavesLasterrorAtMinusOne) {
  ObjectRef list = Open(4);
  ObjectRef entry = AddEntry(list.get(), kvttest::TempURL("a"));
  kvtplatform::ClearServiceCalls();
  GetParam().call(list.get(), entry.get());
  EXPECT_EQ(Lasterror(list.get()), -1);
  EXPECT_TRUE(kvtplatform::ServiceCalls().empty());
  EXPECT_EQ(Entries(list.get()).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, NotPassedOn,
    ::testing::Values(NotPassedCase{"InsertURL_nil",
                                    [](REALobjectStruct* list, REALobjectStruct*) {
                                      EXPECT_EQ(kvthost::Call<REALobjectStruct*>(list, "InsertURL",
                                                                                 nullptr, nullptr,
                                                                                 nullptr, nullptr),
                                                nullptr);
                                    }},
                      NotPassedCase{"InsertURL_no_URL",
                                    [](REALobjectStruct* list, REALobjectStruct*) {
                                      kvthost::StringRef url("not a url", kUTF8);
                                      EXPECT_EQ(kvthost::Call<REALobjectStruct*>(
                                                    list, "InsertURL", nullptr, nullptr, nullptr,
                                                    url.get()),
                                                nullptr);
                                    }},
                      NotPassedCase{"Move_nil",
                                    [](REALobjectStruct* list, REALobjectStruct* entry) {
                                      kvthost::Call<void>(list, "Move", nullptr, entry);
                                    }},
                      NotPassedCase{"Move_no_entry",
                                    [](REALobjectStruct* list, REALobjectStruct*) {
                                      ObjectRef empty(kvthost::NewObject(kvttest::kItemClass));
                                      kvthost::Call<void>(list, "Move", empty.get(), nullptr);
                                    }},
                      NotPassedCase{"SetAuthorization_zero",
                                    [](REALobjectStruct* list, REALobjectStruct*) {
                                      kvthost::Call<void>(list, "SetAuthorization", int64_t{0});
                                    }}),
    kvttest::CaseName());

TEST_F(ListArguments, ATypeOutsideOneToSevenOpensNothingAndAsksNothing) {
  for (int64_t type : {int64_t{0}, int64_t{-1}, int64_t{8}}) {
    kvtplatform::ClearServiceCalls();
    ObjectRef list(kvthost::NewObject(kListClass));
    kvthost::Call<void>(list.get(), "Constructor", type);
    EXPECT_EQ(ListOf(list.get()), nullptr) << type;
    EXPECT_EQ(Lasterror(list.get()), -1) << type;
    EXPECT_TRUE(kvtplatform::ServiceCalls().empty()) << type;
  }
}

// A list-type or property key the system does not have is no key to pass.
TEST_F(ListArguments, AKeyTheSystemLacksIsNotPassed) {
  kLSSharedFileListRecentDocumentItems = nullptr;
  ObjectRef missing = Open(4);
  EXPECT_EQ(ListOf(missing.get()), nullptr);
  kvtplatform::RestoreServiceConstants();

  ObjectRef list = Open(1);
  ASSERT_NE(ListOf(list.get()), nullptr);
  kLSSharedFileListVolumesNetworkVisible = nullptr;
  kLSSharedFileListRecentItemsMaxAmount = nullptr;
  kvthost::Set(list.get(), "VolumesNetworkVisible", true);
  EXPECT_EQ(Lasterror(list.get()), -1);
  EXPECT_FALSE(kvthost::Get<bool>(list.get(), "VolumesNetworkVisible"));
  kvthost::Set(list.get(), "RecentItemsMaxAmount", int64_t{3});
  EXPECT_EQ(kvthost::Get<int64_t>(list.get(), "RecentItemsMaxAmount"), 0);
  EXPECT_EQ(Lasterror(list.get()), -1);
  EXPECT_TRUE(kvtplatform::ServiceCalls().empty());
}

// Launch Services knows no null position: a nil after-item is the end of the list.
TEST_F(ListArguments, ANilPositionIsTheEnd) {
  ObjectRef list = Open(4);
  ObjectRef first = AddEntry(list.get(), kvttest::TempURL("a"));
  ObjectRef second = AddEntry(list.get(), kvttest::TempURL("b"));
  kvthost::StringRef url(kvttest::TempURL("c"), kUTF8);
  ObjectRef inserted(kvthost::Call<REALobjectStruct*>(list.get(), "InsertURL", nullptr, nullptr,
                                                      nullptr, url.get()));
  ASSERT_TRUE(inserted);
  EXPECT_EQ(Entries(list.get()).back(), kvttest::HandleOf(inserted.get()));
  kvthost::Call<void>(list.get(), "Move", first.get(), nullptr);
  EXPECT_EQ(Lasterror(list.get()), 0);
  EXPECT_EQ(Entries(list.get()),
            (std::vector<LSSharedFileListItemRef>{kvttest::HandleOf(second.get()),
                                                  kvttest::HandleOf(inserted.get()),
                                                  kvttest::HandleOf(first.get())}));
}

// --- Values read by their type -----------------------------------------------------------------

// Rewrites, in the ledger's files of the list, the value text `from` as `to`, as another version
// of a program might have left it: through a new file, so that the service sees the change.
void RewriteLedger(const std::string& list, const std::string& from, const std::string& to) {
  std::string base = std::getenv("XDG_STATE_HOME");
  base += "/kvt-lssharedfilelist/";
  base += list;
  bool found = false;
  for (const char* suffix : {".state", ".ids"}) {
    const std::string path = base + suffix;
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::string content = text.str();
    const size_t at = content.find(from);
    if (at == std::string::npos) continue;
    content.replace(at, from.size(), to);
    std::ofstream(path + ".new") << content;
    std::filesystem::rename(path + ".new", path);
    found = true;
  }
  ASSERT_TRUE(found) << from << " in the ledger of " << list;
}

// Read as its key's type, a value of another one would be garbage, or stop CoreFoundation; it
// counts as no value: the getter's empty result, Lasterror -1.
TEST_F(ListArguments, AListPropertyOfAnotherTypeCountsAsNone) {
  ObjectRef list = Open(1);
  kvthost::Set(list.get(), "VolumesNetworkVisible", true);
  kvthost::Set(list.get(), "RecentItemsMaxAmount", int64_t{12});
  ASSERT_EQ(Lasterror(list.get()), 0);
  RewriteLedger("FavoriteVolumes", "NetworkIsVisible b:true", "NetworkIsVisible s:yes");
  RewriteLedger("FavoriteVolumes", "RecentItemsMaxAmount i:12", "RecentItemsMaxAmount s:12");
  EXPECT_FALSE(kvthost::Get<bool>(list.get(), "VolumesNetworkVisible"));
  EXPECT_EQ(Lasterror(list.get()), -1);
  EXPECT_EQ(kvthost::Get<int64_t>(list.get(), "RecentItemsMaxAmount"), 0);
  EXPECT_EQ(Lasterror(list.get()), -1);
}

TEST_F(ListArguments, AnItemFlagOfAnotherTypeCountsAsNone) {
  ObjectRef list = Open(4);
  ObjectRef entry = AddEntry(list.get(), kvttest::TempURL("a"));
  kvthost::Set(entry.get(), "LoginItemHidden", true);
  ASSERT_EQ(kvttest::LasterrorOf(entry.get()), 0);
  RewriteLedger("RecentDocuments", "HideOnLaunch b:true", "HideOnLaunch s:yes");
  ObjectRef again =
      Entries(list.get()).empty() ? ObjectRef() : kvttest::WrapItem(Entries(list.get()).front());
  ASSERT_TRUE(again);
  EXPECT_FALSE(kvthost::Get<bool>(again.get(), "LoginItemHidden"));
  EXPECT_EQ(kvttest::LasterrorOf(again.get()), -1);
}

// --- The observer's context --------------------------------------------------------------------

LSSharedFileListData* DataOf(REALobjectStruct* list) {
  return reinterpret_cast<LSSharedFileListData*>(kvthost::InstanceData(list));
}

// Apple does not say that a removed observer hears nothing more: a change already queued may
// still come, with the context the observer was added with. It finds no object then.
TEST_F(ListArguments, AChangeThatComesAfterTheObserversRemovalReachesNoObject) {
  ObjectRef list = Open(4, &OnChanged);
  void* context = reinterpret_cast<void*>(DataOf(list.get())->observerToken);
  ASSERT_NE(context, nullptr);
  ASSERT_NE(context, static_cast<void*>(list.get())) << "the context is the library's own";
  MyLSSharedFileListChanged(ListOf(list.get()), context);
  EXPECT_EQ(gChanged, std::vector<REALobjectStruct*>{list.get()});

  gChanged.clear();
  list.reset();
  EXPECT_EQ(kvtplatform::Observers(), 0);
  kvthost::ClearLog();
  MyLSSharedFileListChanged(nullptr, context);
  EXPECT_TRUE(gChanged.empty());
  EXPECT_TRUE(kvthost::Log().empty()) << "the host was asked about a freed object";
}

// A list opened again gets a new token: a change queued for the first observer reaches nobody.
TEST_F(ListArguments, EachObserverHasATokenOfItsOwn) {
  ObjectRef list = Open(4, &OnChanged);
  void* first = reinterpret_cast<void*>(DataOf(list.get())->observerToken);
  kvthost::Call<void>(list.get(), "Constructor", int64_t{2});
  void* second = reinterpret_cast<void*>(DataOf(list.get())->observerToken);
  EXPECT_NE(first, second);
  MyLSSharedFileListChanged(nullptr, first);
  EXPECT_TRUE(gChanged.empty());
  MyLSSharedFileListChanged(nullptr, second);
  EXPECT_EQ(gChanged, std::vector<REALobjectStruct*>{list.get()});
}

}  // namespace
