// KVTLSSharedFileList.so, the file a Linux Xojo app loads, in a host that offers what a Linux host
// offers: no CFString entry and no FSRef entries, folder items by NativePath and
// GetTrueFolderItem, and GLib's main loop on the main thread. Every list is driven through the
// classes, and each lands in the desktop's own store, where the stand-in platform of this test
// reads it as another program would.
#include <glib.h>
#include <gtest/gtest.h>

#include <CoreServices/CoreServices.h>
#include <KVTPlatformTesting.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "standin-host/Arrays.h"
#include "standin-host/Calls.h"
#include "standin-host/Events.h"
#include "standin-host/FolderItems.h"
#include "standin-host/Host.h"
#include "standin-host/Objects.h"
#include "standin-host/Strings.h"
#include "tests/platform/Support.h"
#include "tests/support/CaseName.h"
#include "tests/support/LeakFree.h"

namespace {

constexpr const char* kListClass = "LSSharedFileListKVT";
constexpr uint32_t kUTF8 = 0x08000100;

// The handler is a plain function without a context argument, so it records the objects it is
// called with in a global, which each set-up empties. The pointers are held without a reference
// and serve for comparison.
std::vector<REALobjectStruct*> gChanged;
void OnChanged(REALobjectStruct* object) {
  gChanged.push_back(object);
}

class LinuxPlugin : public kvttest::LeakFreeTest {
 protected:
  // The version and the left-out entries are settled before the load, so the plug-in meets this
  // host from its first call on.
  void SetUp() override {
    LeakFreeTest::SetUp();
    kvthost::SetVersion(2021.03);
    for (const char* entry :
         {"REALGetStringCFString", "REALFSRefFromFolderItem", "REALFolderItemFromParentFSRef"})
      kvthost::Omit(entry);
    std::string error;
    ASSERT_TRUE(kvthost::Load(KVT_LINUX_PLUGIN_FILE, &error)) << error;
    gChanged.clear();
  }

  // Creates the object and calls its constructor in separate steps, so that the Changed handler is
  // attached before the list opens and no early event can be missed.
  static kvthost::ObjectRef Open(int64_t type) {
    kvthost::ObjectRef list(kvthost::NewObject(kListClass));
    kvthost::AttachHandler(list.get(), "Changed", OnChanged);
    kvthost::Call<void>(list.get(), "Constructor", type);
    return list;
  }
  static int64_t Lasterror(REALobjectStruct* object) {
    return kvthost::Get<int64_t>(object, "Lasterror");
  }
  static kvthost::ObjectRef Last() {
    return kvthost::ObjectRef(
        kvthost::CallShared<REALobjectStruct*>(kListClass, "kLSSharedFileListItemLast"));
  }
  // The elements belong to the array, which is released on return. Each is therefore retained
  // first, and its ObjectRef gives that reference up again, so the items outlive the array.
  static std::vector<kvthost::ObjectRef> Snapshot(REALobjectStruct* list) {
    kvthost::ObjectRef array(kvthost::Call<REALobjectStruct*>(list, "Snapshot"));
    std::vector<kvthost::ObjectRef> items;
    for (REALobjectStruct* item : kvthost::ArrayElements(array.get())) {
      kvthost::RetainObject(item);
      items.emplace_back(item);
    }
    return items;
  }
  // Nil becomes "(nil)" and not empty text, so a failed comparison tells a missing string from an
  // empty one.
  static std::string Text(REALstringStruct* string) {
    kvthost::StringRef held(string);
    return held ? held.bytes() : "(nil)";
  }
  static std::string NameOf(REALobjectStruct* item) {
    return Text(kvthost::Get<REALstringStruct*>(item, "DisplayName"));
  }
  static std::string URLOf(REALobjectStruct* item) {
    return Text(kvthost::Call<REALstringStruct*>(item, "ResolveURL", 0u));
  }
  // Runs what GLib's main loop has ready, as a Linux app's main thread does between events.
  static void RunMainLoop() {
    // FALSE keeps the call from blocking: it returns false once nothing is ready, which ends the
    // loop. A change that has yet to arrive is not waited for; RunUntilChanged does that.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }
  // Runs GLib's main loop until the Changed event comes; the bound only keeps a broken watch from
  // hanging the test.
  static void RunUntilChanged() {
    // Lives on this stack frame while the timer holds its address, so the timer must be gone
    // before the function returns.
    bool timedOut = false;
    guint bound = g_timeout_add_seconds(
        60,
        [](gpointer flag) {
          *static_cast<bool*>(flag) = true;
          // Destroys the timer as it fires, so its ID is no longer valid afterwards.
          return G_SOURCE_REMOVE;
        },
        &timedOut);
    while (gChanged.empty() && !timedOut) g_main_context_iteration(nullptr, TRUE);
    // Taken away here when the event came first. After a timeout GLib has already dropped the
    // source, and removing it again would be an error.
    if (!timedOut) g_source_remove(bound);
    EXPECT_FALSE(gChanged.empty());
  }
};

// The type serves twice, as the constructor's argument and as the index into the table of platform
// list types. The URL has to come back from ResolveURL exactly as it is written in the case.
struct ListCase {
  const char* name;
  int64_t type;
  const char* url;
};

using kvttest::operator<<;

class EveryList : public LinuxPlugin, public ::testing::WithParamInterface<ListCase> {};

TEST_P(EveryList, TakesAnEntryShowsItKeepsItInTheDesktopStoreAndLetsItGo) {
  kvthost::ObjectRef list = Open(GetParam().type);
  ASSERT_NE(kvthost::Get<int64_t>(list.get(), "Handle"), 0);
  // The two bytes are one UTF-8 letter, so the name also shows that text outside ASCII survives
  // the way into the list and back.
  kvthost::StringRef name("Entry \xC3\xA9", kUTF8);
  kvthost::StringRef url(GetParam().url, kUTF8);
  kvthost::ObjectRef last = Last();
  kvthost::ObjectRef item(kvthost::Call<REALobjectStruct*>(list.get(), "InsertURL", last.get(),
                                                           name.get(), nullptr, url.get()));
  ASSERT_TRUE(item);
  EXPECT_EQ(Lasterror(list.get()), 0);
  // Nothing has run the main loop since the insertion, so an event recorded by now would have been
  // raised from inside the call.
  EXPECT_TRUE(gChanged.empty()) << "Changed comes from the main loop";
  RunMainLoop();
  // Comparing whole vectors demands exactly one event, raised on this very list object.
  EXPECT_EQ(gChanged, std::vector<REALobjectStruct*>{list.get()});

  std::vector<kvthost::ObjectRef> items = Snapshot(list.get());
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(NameOf(items[0].get()), "Entry \xC3\xA9");
  EXPECT_EQ(URLOf(items[0].get()), GetParam().url);
  EXPECT_NE(kvthost::Get<uint32_t>(items[0].get(), "ID"), 0u);
  // The snapshot makes its own object for the entry; the shared ID ties it to the one InsertURL
  // gave.
  EXPECT_EQ(kvthost::Get<uint32_t>(items[0].get(), "ID"), kvthost::Get<uint32_t>(item.get(), "ID"));
  // Both flags are set on the inserted item and read back through it. The second is read once more
  // below, through the platform's own call.
  for (const char* flag : {"ItemHidden", "LoginItemHidden"}) {
    kvthost::Set(item.get(), flag, true);
    EXPECT_EQ(Lasterror(item.get()), 0) << flag;
    EXPECT_TRUE(kvthost::Get<bool>(item.get(), flag)) << flag;
  }

  // The desktop's store holds it: the stand-in platform of this process reads it there.
  const CFStringRef types[] = {nullptr,
                               kLSSharedFileListFavoriteVolumes,
                               kLSSharedFileListFavoriteItems,
                               kLSSharedFileListRecentApplicationItems,
                               kLSSharedFileListRecentDocumentItems,
                               kLSSharedFileListRecentServerItems,
                               kLSSharedFileListSessionLoginItems,
                               kLSSharedFileListGlobalLoginItems};
  // Types count from 1, so slot 0 is an unused null: type 4 picks the recent documents. This list
  // is opened beside the plug-in's, with nothing shared but the store.
  LSSharedFileListRef peer = LSSharedFileListCreate(nullptr, types[GetParam().type], nullptr);
  CFArrayRef seen = LSSharedFileListCopySnapshot(peer, nullptr);
  ASSERT_EQ(CFArrayGetCount(seen), 1);
  auto entry =
      static_cast<LSSharedFileListItemRef>(const_cast<void*>(CFArrayGetValueAtIndex(seen, 0)));
  EXPECT_EQ(LSSharedFileListItemGetID(entry), kvthost::Get<uint32_t>(item.get(), "ID"));
  CFTypeRef hidden = LSSharedFileListItemCopyProperty(entry, kLSSharedFileListLoginItemHidden);
  // Core Foundation has a single object for true, so comparing pointers is enough.
  EXPECT_EQ(hidden, kCFBooleanTrue);
  if (hidden != nullptr) CFRelease(hidden);
  // The array owns its elements, so the entry must not be used after this line.
  CFRelease(seen);
  CFRelease(peer);

  // A second entry moved before the first, then the first removed, then all.
  kvthost::StringRef second(std::string(GetParam().url) + "2", kUTF8);
  // Without a name this time, and placed last, so that the move below really changes the order.
  kvthost::ObjectRef other(kvthost::Call<REALobjectStruct*>(list.get(), "InsertURL", last.get(),
                                                            nullptr, nullptr, second.get()));
  ASSERT_TRUE(other);
  kvthost::ObjectRef first(
      kvthost::CallShared<REALobjectStruct*>(kListClass, "kLSSharedFileListItemBeforeFirst"));
  // The second argument names the entry to follow, and this marker stands for the place before
  // them all. The snapshot below must then give the URL ending in "2" first and the original
  // second.
  kvthost::Call<void>(list.get(), "Move", other.get(), first.get());
  EXPECT_EQ(Lasterror(list.get()), 0);
  items = Snapshot(list.get());
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(URLOf(items[0].get()), std::string(GetParam().url) + "2");
  EXPECT_EQ(URLOf(items[1].get()), GetParam().url);
  kvthost::Call<void>(list.get(), "Remove", item.get());
  EXPECT_EQ(Lasterror(list.get()), 0);
  // One entry is left for RemoveAllItems, so that call has something to remove.
  EXPECT_EQ(Snapshot(list.get()).size(), 1u);
  kvthost::Call<void>(list.get(), "RemoveAllItems");
  EXPECT_EQ(Lasterror(list.get()), 0);
  EXPECT_TRUE(Snapshot(list.get()).empty());
  // Lets the events of these last changes run while the list and its handler still exist.
  RunMainLoop();
}

// Type 1, the mounted volumes, is absent because that list takes no insertions; it has a test of
// its own further down.
INSTANTIATE_TEST_SUITE_P(
    Lists, EveryList,
    ::testing::Values(ListCase{"favorite_items", 2, "file:///tmp/kvt-linux/Reports/"},
                      ListCase{"recent_applications", 3, "file:///usr/bin/env"},
                      ListCase{"recent_documents", 4, "file:///tmp/kvt-linux/report.txt"},
                      ListCase{"recent_servers", 5, "smb://files.example/share"},
                      ListCase{"session_login_items", 6, "file:///usr/bin/env"},
                      ListCase{"global_login_items", 7, "https://example.com/start"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinuxPlugin, AFileGoesInByItsNativePathAndComesBackThroughGetTrueFolderItem) {
  // The variable goes straight into a string, so HOME must be set when the test runs.
  const std::string dir = std::string(std::getenv("HOME")) + "/Documents";
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/notes.txt";
  std::ofstream(path) << "notes";
  kvthost::ObjectRef list = Open(4);
  kvthost::FolderItemRef file(kvthost::NewFolderItem(path));
  kvthost::ObjectRef last = Last();
  kvthost::ObjectRef item(kvthost::Call<REALobjectStruct*>(list.get(), "InsertFile", last.get(),
                                                           nullptr, nullptr, file.get()));
  ASSERT_TRUE(item);
  // No name was passed to InsertFile, so the display name has to come from the file.
  EXPECT_EQ(NameOf(item.get()), "notes.txt");
  kvthost::FolderItemRef resolved(kvthost::Call<REALfolderItemStruct*>(item.get(), "Resolve", 1u));
  ASSERT_TRUE(resolved);
  EXPECT_EQ(kvthost::PathOf(resolved.get()), path);
  // The count shows that the folder item came through this host entry, and that it was asked once.
  EXPECT_EQ(kvthost::Calls("GetTrueFolderItem"), 1);
  // Looks in the store file itself, so an entry that lived in the plug-in's memory alone would not
  // pass.
  EXPECT_NE(kvttest::ReadFile(std::string(std::getenv("XDG_DATA_HOME")) + "/recently-used.xbel")
                .find("file://" + path),
            std::string::npos);
  RunMainLoop();
}

TEST_F(LinuxPlugin, TheVolumesShowTheMountsAndKeepTheirProperties) {
  kvthost::ObjectRef list = Open(1);
  std::vector<kvthost::ObjectRef> items = Snapshot(list.get());
  ASSERT_FALSE(items.empty());
  // The root file system is expected first, whatever else is mounted.
  EXPECT_EQ(URLOf(items[0].get()), "file:///");
  kvthost::StringRef url("file:///tmp/", kUTF8);
  kvthost::ObjectRef last = Last();
  // The volumes reflect the mounts, so inserting gives nil even though the URL names an existing
  // folder.
  EXPECT_EQ(kvthost::Call<REALobjectStruct*>(list.get(), "InsertURL", last.get(), nullptr, nullptr,
                                             url.get()),
            nullptr);
  kvthost::Set(list.get(), "VolumesNetworkVisible", true);
  EXPECT_EQ(Lasterror(list.get()), 0);
  EXPECT_TRUE(kvthost::Get<bool>(list.get(), "VolumesNetworkVisible"));
  // This property is one of the recent lists' own, so it is tried on a second list and not on the
  // volumes.
  kvthost::ObjectRef recent = Open(4);
  kvthost::Set(recent.get(), "RecentItemsMaxAmount", int64_t{25});
  EXPECT_EQ(kvthost::Get<int64_t>(recent.get(), "RecentItemsMaxAmount"), 25);
  RunMainLoop();
}

TEST_F(LinuxPlugin, ChangedFiresWhenAnotherProgramChangesTheList) {
  kvthost::ObjectRef list = Open(2);
  // Shows that the entry found at the end came from the file written below.
  ASSERT_TRUE(Snapshot(list.get()).empty());
  const std::string path = std::string(std::getenv("XDG_CONFIG_HOME")) + "/gtk-3.0/bookmarks";
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // Written under another name and closed at the end of the statement, then renamed into place, so
  // that the watch sees the bookmarks appear whole and never half written.
  std::ofstream(path + ".new") << "file:///tmp/kvt-linux/Music Music\n";
  ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
  RunUntilChanged();
  std::vector<kvthost::ObjectRef> items = Snapshot(list.get());
  ASSERT_EQ(items.size(), 1u);
  // In a bookmarks line the text after the first space is the label, which becomes the entry's
  // name.
  EXPECT_EQ(NameOf(items[0].get()), "Music");
}

}  // namespace
