// The favourite items of a KDE session: KDE's places as Dolphin keeps them, a place added here
// shown in Dolphin and in GTK's file dialogs, Dolphin's changes heard, KDE's own hidden flag, and
// the same identifier for a place whichever of the two files the session lists.
#include <gtest/gtest.h>

#include <CoreServices/CoreServices.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/platform/Support.h"
#include "tests/support/LeakFree.h"

namespace {

using kvttest::CF;
using kvttest::Env;
using kvttest::LeakFreeTest;
using kvttest::Names;
using kvttest::ReadFile;
using kvttest::WriteAsAnotherProgram;

using Item = CF<LSSharedFileListItemRef>;

// Runs the favourites list against a places file that the fixture writes before creating the list.
// Each test then changes one side, through the list calls or by rewriting the file, and checks the
// other side by reading the file's text or taking a new snapshot. Tests that wait for a change
// call Observe before the write and RunUntilCalled after it. Snapshot positions count from the
// fixture's six places, with Projects at index 2.
std::string Places() {
  return Env("XDG_DATA_HOME") + "/user-places.xbel";
}

std::string Bookmarks() {
  return Env("XDG_CONFIG_HOME") + "/gtk-3.0/bookmarks";
}

// Dolphin 22.12.3's places file.
std::string Dolphin() {
  return ReadFile(KVT_STORE_FIXTURES "/dolphin-22.12.3-user-places.xbel");
}

// The item is borrowed from the array, so it must not be released and the snapshot has to outlive
// its use. The index must be below the array's count.
LSSharedFileListItemRef At(CFArrayRef snapshot, CFIndex index) {
  return static_cast<LSSharedFileListItemRef>(
      const_cast<void*>(CFArrayGetValueAtIndex(snapshot, index)));
}

class KdeSession : public LeakFreeTest {
 protected:
  void SetUp() override {
    // Before the lists are first made: the session decides which store they are.
    setenv("XDG_CURRENT_DESKTOP", "KDE", 1);  // NOLINT(concurrency-mt-unsafe)
    LeakFreeTest::SetUp();
    WriteAsAnotherProgram(Places(), Dolphin());
    list.reset(LSSharedFileListCreate(nullptr, kLSSharedFileListFavoriteItems, nullptr));
    ASSERT_TRUE(list);
  }
  void TearDown() override {
    // Removal names the same run loop, mode, callback and context as Observe did. It comes before
    // the list is released, and is skipped for tests that never observed.
    if (observing_)
      LSSharedFileListRemoveObserver(list.get(), CFRunLoopGetMain(), kCFRunLoopDefaultMode, Count,
                                     &calls);
    list.reset();
    LeakFreeTest::TearDown();
  }
  void Observe() {
    LSSharedFileListAddObserver(list.get(), CFRunLoopGetMain(), kCFRunLoopDefaultMode, Count,
                                &calls);
    observing_ = true;
  }
  // Runs the calling thread's loop, so it must be called on the main thread, where Observe
  // registers. It returns after one handled source, or false when 60 seconds pass without one. Any
  // source would end the wait, so the test checks calls as well.
  bool RunUntilCalled() {
    return CFRunLoopRunInMode(kCFRunLoopDefaultMode, 60, true) == kCFRunLoopRunHandledSource;
  }
  static void Count(LSSharedFileListRef, void* context) { ++*static_cast<int*>(context); }

  CF<LSSharedFileListRef> list;
  int calls = 0;

 private:
  bool observing_ = false;
};

TEST_F(KdeSession, FavouritesAreDolphinsPlacesAndAPlaceAddedHereShowsInDolphinAndGtk) {
  EXPECT_EQ(Names(list.get()), (std::vector<std::string>{"Home", "Trash", "Projects", "Network",
                                                         "Modified Today", "Modified Yesterday"}));
  Item item(kvttest::InsertURL(list.get(), "file:///tmp/kvt-work", CFSTR("Work")));
  ASSERT_TRUE(item);
  EXPECT_NE(ReadFile(Places()).find("<bookmark href=\"file:///tmp/kvt-work\">\n  <title>Work"),
            std::string::npos);
  EXPECT_EQ(ReadFile(Bookmarks()), "file:///tmp/kvt-work Work\n");
  EXPECT_EQ(Names(list.get()),
            (std::vector<std::string>{"Home", "Trash", "Projects", "Work", "Network",
                                      "Modified Today", "Modified Yesterday"}));
}

TEST_F(KdeSession, ADolphinChangeRaisesChangedAndAPlaceKeepsItsIdentifier) {
  CF<CFArrayRef> before(LSSharedFileListCopySnapshot(list.get(), nullptr));
  ASSERT_EQ(CFArrayGetCount(before.get()), 6);
  const UInt32 projects = LSSharedFileListItemGetID(At(before.get(), 2));
  Observe();
  // Dolphin renames the place and adds one before it.
  std::string renamed = Dolphin();
  // The 23 characters replaced are the whole title element: 7 for the opening tag, 8 for the name,
  // 8 for the closing tag. If the text were absent, replace would throw rather than leave the file
  // unchanged.
  renamed.replace(renamed.find("<title>Projects</title>"), 23, "<title>Work</title>");
  const std::string added =
      " <bookmark href=\"file:///srv\">\n  <title>Server</title>\n </bookmark>\n";
  renamed.insert(renamed.find(" <bookmark href=\"file:///home/user/Projects\">"), added);
  WriteAsAnotherProgram(Places(), renamed);
  ASSERT_TRUE(RunUntilCalled());
  // The rename and the addition reach the file in one write, so one call is expected for both.
  EXPECT_EQ(calls, 1);
  CF<CFArrayRef> after(LSSharedFileListCopySnapshot(list.get(), nullptr));
  ASSERT_EQ(CFArrayGetCount(after.get()), 7);
  EXPECT_EQ(Names(list.get())[3], "Work");
  // Server now takes index 2 and pushes the renamed place to 3. Its address is unchanged, and the
  // identifier must follow it through both the new title and the new position.
  EXPECT_EQ(LSSharedFileListItemGetID(At(after.get(), 3)), projects);
}

TEST_F(KdeSession, TheHiddenFlagIsKdesOwn) {
  CF<CFArrayRef> snapshot(LSSharedFileListCopySnapshot(list.get(), nullptr));
  LSSharedFileListItemRef projects = At(snapshot.get(), 2);
  ASSERT_EQ(LSSharedFileListItemSetProperty(projects, kLSSharedFileListItemHidden, kCFBooleanTrue),
            noErr);
  EXPECT_NE(ReadFile(Places()).find("<ID>1799073390/5</ID>\n    <IsHidden>true</IsHidden>"),
            std::string::npos);
  CF<CFArrayRef> again(LSSharedFileListCopySnapshot(list.get(), nullptr));
  CFTypeRef hidden =
      LSSharedFileListItemCopyProperty(At(again.get(), 2), kLSSharedFileListItemHidden);
  EXPECT_EQ(hidden, kCFBooleanTrue);
  // The copied property is owned here and needs releasing, but CFRelease does not accept null,
  // which a failed expectation above would let through.
  if (hidden != nullptr) CFRelease(hidden);
  // Not in the ledger: a place Dolphin shows again is shown.
  EXPECT_EQ(ReadFile(Env("XDG_STATE_HOME") + "/kvt-lssharedfilelist/FavoriteItems.ids")
                .find("ItemIsHidden"),
            std::string::npos);
}

}  // namespace
