// KDE's own places model beside the favourite items of a KDE session: what this library writes
// into user-places.xbel KDE reads as the same places, in the same order, with the same hidden
// flags; a place KDE adds is listed here with an identifier that stays.
#include <gtest/gtest.h>

#include <CoreServices/CoreServices.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/platform/Support.h"
#include "tests/support/LeakFree.h"

namespace {

using kvttest::CF;
using kvttest::Command;
using kvttest::Env;
using kvttest::LeakFreeTest;
using kvttest::ShellQuoted;
using kvttest::Text;

using Item = CF<LSSharedFileListItemRef>;

std::string Places() {
  return Env("XDG_DATA_HOME") + "/user-places.xbel";
}

// What KDE's model shows: "title <url> hidden|shown", and the IDs KDE gives. KDE's and Qt's
// allocations that live until exit are theirs: a sanitizing build does not count them.
std::vector<std::string> KdeShows(const std::string& arguments = "",
                                  std::vector<std::string>* ids = nullptr) {
  bool ran = false;
  const std::string out = Command("QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 " +
                                      std::string(KVT_KDE_PLACES) + arguments + " 2>/dev/null",
                                  &ran);
  EXPECT_TRUE(ran) << out;
  std::vector<std::string> shown;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::istringstream split(line);
    std::string field;
    while (std::getline(split, field, '\t')) fields.push_back(field);
    if (fields.size() < 4) continue;
    shown.push_back(fields[0] + " <" + fields[1] + "> " + fields[2]);
    if (ids != nullptr) ids->push_back(fields[3]);
  }
  return shown;
}

LSSharedFileListItemRef At(CFArrayRef snapshot, CFIndex index) {
  return static_cast<LSSharedFileListItemRef>(
      const_cast<void*>(CFArrayGetValueAtIndex(snapshot, index)));
}

// What this library lists, in KDE's terms (a folder's URL without its last slash, as KDE shows it).
std::vector<std::string> WeShow(LSSharedFileListRef list, std::vector<UInt32>* ids = nullptr) {
  CF<CFArrayRef> snapshot(LSSharedFileListCopySnapshot(list, nullptr));
  std::vector<std::string> shown;
  for (CFIndex i = 0; i < CFArrayGetCount(snapshot.get()); ++i) {
    LSSharedFileListItemRef item = At(snapshot.get(), i);
    CF<CFStringRef> name(LSSharedFileListItemCopyDisplayName(item));
    CF<CFURLRef> url;
    LSSharedFileListItemResolve(item, 0, url.out(), nullptr);
    std::string text = url ? Text(url.get()) : "";
    if (text.size() > 8 && text.compare(0, 7, "file://") == 0 && text.back() == '/')
      text.pop_back();
    CFTypeRef hidden = LSSharedFileListItemCopyProperty(item, kLSSharedFileListItemHidden);
    shown.push_back(Text(name.get()) + " <" + text + "> " +
                    (hidden == kCFBooleanTrue ? "hidden" : "shown"));
    if (hidden != nullptr) CFRelease(hidden);
    if (ids != nullptr) ids->push_back(LSSharedFileListItemGetID(item));
  }
  return shown;
}

class KdePeer : public LeakFreeTest {
 protected:
  void SetUp() override {
    setenv("XDG_CURRENT_DESKTOP", "KDE", 1);  // NOLINT(concurrency-mt-unsafe)
    LeakFreeTest::SetUp();
    std::filesystem::create_directories(Env("HOME") + "/Projects");
    std::string dolphin = kvttest::ReadFile(KVT_DOLPHIN_PLACES);
    for (size_t at; (at = dolphin.find("/home/user")) != std::string::npos;)
      dolphin.replace(at, 10, Env("HOME"));
    kvttest::WriteAsAnotherProgram(Places(), dolphin);
    list.reset(LSSharedFileListCreate(nullptr, kLSSharedFileListFavoriteItems, nullptr));
    ASSERT_TRUE(list);
  }
  void TearDown() override {
    list.reset();
    LeakFreeTest::TearDown();
  }
  CF<LSSharedFileListRef> list;
};

TEST_F(KdePeer, KdeShowsWhatIsWrittenHereAsItIsListedHere) {
  EXPECT_EQ(WeShow(list.get()), KdeShows());
  const std::string work = Env("HOME") + "/Work";
  std::filesystem::create_directories(work);
  Item added(kvttest::InsertURL(list.get(), "file://" + work, CFSTR("Work & play")));
  ASSERT_TRUE(added);
  Item server(LSSharedFileListInsertItemURL(
      list.get(), kLSSharedFileListItemBeforeFirst, CFSTR("Server"), nullptr,
      CF<CFURLRef>(CFURLCreateWithString(nullptr, CFSTR("sftp://host.example/srv"), nullptr)).get(),
      nullptr, nullptr));
  ASSERT_TRUE(server);
  CF<CFArrayRef> snapshot(LSSharedFileListCopySnapshot(list.get(), nullptr));
  ASSERT_EQ(LSSharedFileListItemSetProperty(At(snapshot.get(), 1), kLSSharedFileListItemHidden,
                                            kCFBooleanTrue),
            noErr);
  ASSERT_EQ(
      LSSharedFileListItemMove(list.get(), At(snapshot.get(), 2), kLSSharedFileListItemBeforeFirst),
      noErr);
  const std::vector<std::string> ours = WeShow(list.get());
  EXPECT_EQ(ours.size(), 8u);
  EXPECT_EQ(KdeShows(), ours);
}

TEST_F(KdePeer, APlaceKdeAddsIsListedWithAnIdentifierThatStays) {
  std::filesystem::create_directories(Env("HOME") + "/Music");
  const std::string music = "file://" + Env("HOME") + "/Music";
  std::vector<std::string> kdeIds;
  const std::vector<std::string> kde = KdeShows(" add Music " + ShellQuoted(music), &kdeIds);
  ASSERT_EQ(kde.size(), 7u);
  std::vector<UInt32> ids;
  EXPECT_EQ(WeShow(list.get(), &ids), kde);
  // KDE adds another place; the first keeps its identifier here.
  KdeShows(" add Videos " + ShellQuoted(music + "/../Videos"));
  std::vector<UInt32> again;
  std::vector<std::string> now = WeShow(list.get(), &again);
  ASSERT_EQ(now.size(), 8u);
  EXPECT_EQ(now[3], kde[3]);
  EXPECT_EQ(again[3], ids[3]);
}

TEST_F(KdePeer, APlaceHeldInBothFilesHasOneIdentifierInEitherSession) {
  const std::string work = Env("HOME") + "/Work";
  std::filesystem::create_directories(work);
  Item added(kvttest::InsertURL(list.get(), "file://" + work, CFSTR("Work")));
  ASSERT_TRUE(added);
  const UInt32 id = LSSharedFileListItemGetID(added.get());
  // A GNOME session of the same user lists GTK's bookmarks, where the place went too.
  bool ran = false;
  const std::string gnome =
      Command("XDG_CURRENT_DESKTOP=GNOME " + std::string(KVT_LIST_PEER) + " 1", &ran);
  ASSERT_TRUE(ran);
  EXPECT_NE(("\n" + gnome).find("\n" + std::to_string(id) + " file://" + work + "/\n"),
            std::string::npos)
      << gnome;
}

}  // namespace
