// The favourite items as the shell's pins: the list's logic against a stand-in of the pins, and
// the shell's own Quick Access where there is one.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "WinStoresTest.h"

namespace {

using kvtplatform::ShellPins;
using kvtplatform::StoredEntry;
using kvtplatform::win::FileURLOfPath;
using kvtplatform::win::RunningUnderWine;
using kvtplatform::win::Utf8;
using kvtplatform::win::Wide;
using kvttest::TempFolder;

// Pins kept in memory as the shell keeps them: in their order, a new one at the end.
struct Pins {
  std::vector<ShellPins::Pinned> pinned;
  // Pin and Unpin record themselves here in the order they come, a refused pin included, so a test
  // can tell a change that was never tried from one that was tried and refused.
  std::vector<std::string> calls;
  bool failing = false;
  bool refusing = false;  // as Windows 10 refuses to pin a file
};

class StandInPins : public ShellPins {
 public:
  explicit StandInPins(Pins* pins) : pins_(pins) {}
  bool List(std::vector<Pinned>* pins, std::string* why) const override {
    if (pins_->failing) *why = "the stand-in fails";
    *pins = pins_->pinned;
    // The list is filled even on failure, so a caller must go by the return value and not by an
    // empty list.
    return !pins_->failing;
  }
  OSStatus Pin(const std::wstring& path, std::string* why) override {
    pins_->calls.push_back("pin " + Utf8(path));
    if (pins_->refusing) {
      *why = "the stand-in offers no pin";
      return kvtplatform::kStoreCannotHold;
    }
    // The path must exist: a missing one yields INVALID_FILE_ATTRIBUTES, whose set bits would mark
    // it as a folder.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // The name is what follows the last backslash, so a path ending in \Music gives Music; a
    // closing backslash would leave the name empty.
    const size_t slash = path.find_last_of(L'\\');
    pins_->pinned.push_back(
        {path, path.substr(slash + 1), (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    return noErr;
  }
  bool Unpin(const std::wstring& path, std::string* /*why*/) override {
    pins_->calls.push_back("unpin " + Utf8(path));
    for (auto at = pins_->pinned.begin(); at != pins_->pinned.end(); ++at)
      if (at->path == path) {
        // Erasing invalidates the iterator, so the loop has to end here. A path that is not pinned
        // changes nothing and still counts as success.
        pins_->pinned.erase(at);
        break;
      }
    return true;
  }
  std::vector<std::string> WatchFolders() const override { return {}; }
  std::string Name() const override { return "stand-in pins"; }

 private:
  Pins* pins_;
};

// Starts with two pins, a folder and a file, in that order. Music exists on disk but is not
// pinned, ready to be inserted.
class PinsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetEnvironmentVariableW(L"KVT_KNOWN_FOLDER_LOCALAPPDATA", state_.WidePath().c_str());
    CreateDirectoryW(Wide(files_ / "Projects \u00e9").c_str(), nullptr);
    CreateDirectoryW(Wide(files_ / "Music").c_str(), nullptr);
    kvttest::PutFile(files_ / "plan.txt", "x");
    // Filled directly rather than through Pin, so that calls is empty when a test begins.
    pins_.pinned = {{Wide(files_ / "Projects \u00e9"), L"Projects \u00e9", true},
                    {Wide(files_ / "plan.txt"), L"plan.txt", false}};
    store_ = kvtplatform::MakePinsStore(std::make_unique<StandInPins>(&pins_), "test-pins");
  }
  void TearDown() override { SetEnvironmentVariableW(L"KVT_KNOWN_FOLDER_LOCALAPPDATA", nullptr); }

  std::vector<StoredEntry> Entries() {
    std::vector<StoredEntry> entries;
    // A fatal assertion needs a function that returns void, so a failed read is only recorded
    // here.
    EXPECT_FALSE(store_->Read(&entries).failed());
    return entries;
  }

  TempFolder state_;
  TempFolder files_;
  Pins pins_;
  std::unique_ptr<kvtplatform::WindowsStore> store_;
};

TEST_F(PinsStoreTest, ThePinsAreListedInTheShellsOrderByTheShellsNames) {
  const auto entries = Entries();
  ASSERT_EQ(entries.size(), 2u);
  // The pin's path has no closing backslash, but a folder's URL is expected to be that of the path
  // with one.
  EXPECT_EQ(entries[0].url, FileURLOfPath(Wide(files_ / "Projects \u00e9\\")));
  EXPECT_EQ(entries[0].name, "Projects \u00e9");
  EXPECT_EQ(entries[1].url, FileURLOfPath(Wide(files_ / "plan.txt")));
  EXPECT_TRUE(store_->KeepsOrder());
  EXPECT_EQ(store_->MayChange(), noErr);
  pins_.failing = true;
  std::vector<StoredEntry> none;
  EXPECT_EQ(store_->Read(&none).status, kvtplatform::kStoreFailed);
}

TEST_F(PinsStoreTest, AnInsertionPinsAndARemovalUnpins) {
  StoredEntry music;
  music.url = FileURLOfPath(Wide(files_ / "Music\\"));
  ASSERT_EQ(store_->Apply([&](std::vector<StoredEntry>* entries) {
    entries->erase(entries->begin() + 1);
    entries->insert(entries->begin(), music);  // the shell puts it at the end all the same
    return OSStatus{noErr};
  }),
            noErr);
  EXPECT_EQ(pins_.calls,
            (std::vector<std::string>{"pin " + files_ / "Music", "unpin " + files_ / "plan.txt"}));
  const auto entries = Entries();
  ASSERT_EQ(entries.size(), 2u);
  // Music was appended after plan.txt and became second once plan.txt was unpinned; its place at
  // the front of the callback's list had no effect.
  EXPECT_EQ(entries[1].url, music.url);
}

TEST_F(PinsStoreTest, APinTheShellRefusesLeavesEveryPinThereWas) {
  pins_.refusing = true;
  StoredEntry file;
  file.url = FileURLOfPath(Wide(files_ / "plan.txt"));
  EXPECT_EQ(store_->Apply([&](std::vector<StoredEntry>* entries) {
    entries->erase(entries->begin());
    entries->push_back(file);
    return OSStatus{noErr};
  }),
            kvtplatform::kStoreCannotHold);
  // The refused pin ends the change before the first removal, so the Projects pin that the
  // callback erased is still there.
  EXPECT_EQ(pins_.calls, std::vector<std::string>{"pin " + files_ / "plan.txt"});
  EXPECT_EQ(pins_.pinned.size(), 2u);
}

TEST_F(PinsStoreTest, WhatTheShellCannotDoIsRefusedBeforeAnythingChanges) {
  struct Case {
    const char* what;
    std::function<void(std::vector<StoredEntry>*)> change;
    OSStatus status;
  };
  // Each case starts from the same two pins, which holds only because the cases before it changed
  // nothing.
  const Case cases[] = {
      {"moved", [](auto* e) { std::swap((*e)[0], (*e)[1]); }, kvtplatform::kStoreKeepsItsOwnOrder},
      {"renamed", [](auto* e) { (*e)[0].name = "Work"; }, kvtplatform::kStoreCannotHold},
      {"a web page with a removal",
       [](auto* e) {
         // The removal could be done by itself. Paired with a page that cannot be pinned, it shows
         // that the whole change is checked before the first unpin.
         e->pop_back();
         StoredEntry page;
         page.url = "https://example.com/";
         e->push_back(page);
       },
       kvtplatform::kStoreCannotHold},
      {"a missing file",
       [this](auto* e) {
         StoredEntry gone;
         gone.url = FileURLOfPath(Wide(files_ / "gone.txt"));
         e->push_back(gone);
       },
       kvtplatform::kStoreCannotHold},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(store_->Apply([&](std::vector<StoredEntry>* entries) {
      c.change(entries);
      return OSStatus{noErr};
    }),
              c.status)
        << c.what;
    EXPECT_TRUE(pins_.calls.empty()) << c.what;
    EXPECT_EQ(pins_.pinned.size(), 2u) << c.what;
  }
}

// Where the shell keeps no pins, the favourite items are the Links folder's links.
TEST(ShellPins, WineHasNoQuickAccessAndTheLinksFolderIsTheList) {
  if (!RunningUnderWine())
    GTEST_SKIP() << "Windows 10 and 11 have Quick Access: ShellPins.TheShellPinsAndUnpinsAFolder";
  EXPECT_EQ(kvtplatform::MakeShellPins(), nullptr);
  TempFolder state;
  SetEnvironmentVariableW(L"KVT_KNOWN_FOLDER_LOCALAPPDATA", state.WidePath().c_str());
  auto store = kvtplatform::MakeWindowsListStore(kvtplatform::WindowsList::kFavoriteItems);
  ASSERT_NE(store, nullptr);
  std::wstring links;
  // Only LOCALAPPDATA is redirected here, so the expected folder is asked of KnownFolder instead
  // of being built from a temporary one.
  ASSERT_TRUE(kvtplatform::win::KnownFolder(FOLDERID_Links, "LINKS", &links));
  EXPECT_EQ(store->Path(), Utf8(links));
  EXPECT_FALSE(store->KeepsOrder());
  SetEnvironmentVariableW(L"KVT_KNOWN_FOLDER_LOCALAPPDATA", nullptr);
}

// The shell's own pins: a folder of the test's pinned and unpinned again. It changes this user's
// Quick Access for a moment, so it runs only where KVT_TEST_SHELL_PINS is set (the Windows
// workflow's runner, a machine made for the run).
TEST(ShellPins, TheShellPinsAndUnpinsAFolder) {
  if (RunningUnderWine()) GTEST_SKIP() << "measured: Wine's shell has no Quick Access namespace";
  // Asked with no buffer, the call returns the size needed, at least 1 for a variable that is set,
  // and 0 for one that is not.
  if (GetEnvironmentVariableW(L"KVT_TEST_SHELL_PINS", nullptr, 0) == 0)
    GTEST_SKIP() << "changes this user's Quick Access: set KVT_TEST_SHELL_PINS=1 to run it";
  auto pins = kvtplatform::MakeShellPins();
  ASSERT_NE(pins, nullptr) << "Windows 10 and 11 have Quick Access";
  TempFolder folder;
  std::string why;
  // Reads the list anew at each call, so it shows the state after the latest pin or unpin.
  auto pinned = [&] {
    std::vector<ShellPins::Pinned> all;
    EXPECT_TRUE(pins->List(&all, &why)) << why;
    for (const ShellPins::Pinned& pin : all)
      if (kvtplatform::win::SameName(pin.path, folder.WidePath())) return true;
    return false;
  };
  EXPECT_FALSE(pinned());
  ASSERT_TRUE(pins->Pin(folder.WidePath(), &why)) << why;
  EXPECT_TRUE(pinned());
  ASSERT_TRUE(pins->Unpin(folder.WidePath(), &why)) << why;
  EXPECT_FALSE(pinned());
  EXPECT_FALSE(pins->WatchFolders().empty());
}

}  // namespace
