// KDE's places file as Dolphin wrote it: read in the order KDE's places model shows it, changed
// element by element with every other byte kept, new places as KDE's model writes them, places
// added here given to GTK's bookmarks too, and the rule that picks the session's favourites.
#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "stores/FileURIs.h"
#include "stores/StoreFiles.h"
#include "stores/Stores.h"
#include "stores/posix/PlacesStore.h"
#include "tests/stores/StoreTestSupport.h"
#include "tests/support/CaseName.h"

namespace {

using kvtplatform::StoredEntry;
using kvtstoretest::Append;
using kvtstoretest::Entries;
using kvtstoretest::Folder;
using kvtstoretest::ReadAll;
using kvtstoretest::Urls;
using kvtstoretest::WriteAll;

const char kItemHidden[] = "com.apple.LSSharedFileList.ItemIsHidden";

// Written by Dolphin 22.12.3 (KDE Frameworks 5.103) on its first start, with one place added in
// Dolphin ("Projects").
std::string Dolphin() {
  return ReadAll(KVT_STORE_FIXTURES "/dolphin-22.12.3-user-places.xbel");
}

// The element of the place of a URL, with the white space before it: what a change that adds,
// removes or moves it adds or takes away.
std::string PieceOf(const std::string& file, const std::string& url) {
  const size_t start = file.find("<bookmark href=\"" + url + "\"");
  if (start == std::string::npos) return "";
  const size_t lead = file.find_last_not_of(" \n", start - 1) + 1;
  const size_t end = file.find("</bookmark>", start) + std::strlen("</bookmark>");
  return file.substr(lead, end - lead);
}

std::string Without(std::string file, const std::string& piece) {
  const size_t at = file.find(piece);
  if (piece.empty() || at == std::string::npos) return "(not found) " + file;
  return file.erase(at, piece.size());
}

// Whether a generic XML parser (GLib's GMarkup, which knows nothing of XBEL) reads the file whole.
bool WellFormed(const std::string& text) {
  GMarkupParser parser{};
  GMarkupParseContext* context =
      g_markup_parse_context_new(&parser, G_MARKUP_DEFAULT_FLAGS, nullptr, nullptr);
  // GMarkup takes no document type declaration: it is passed over as it stands.
  std::string body = text;
  const size_t doctype = body.find("<!DOCTYPE xbel>");
  if (doctype != std::string::npos) body.erase(doctype, std::strlen("<!DOCTYPE xbel>"));
  GError* error = nullptr;
  bool ok = g_markup_parse_context_parse(context, body.data(), static_cast<gssize>(body.size()),
                                         &error) &&
            g_markup_parse_context_end_parse(context, &error);
  if (error != nullptr) ADD_FAILURE() << error->message;
  g_clear_error(&error);
  g_markup_parse_context_free(context);
  return ok;
}

class Places : public ::testing::Test {
 protected:
  void SetUp() override { WriteAll(Path(), Dolphin()); }
  std::string Path() const { return dir_.At("user-places.xbel"); }
  std::string Gtk() const { return dir_.At("bookmarks"); }

 private:
  Folder dir_;

 protected:
  std::unique_ptr<kvtplatform::Store> store_ = kvtplatform::MakePlacesStore(Path(), Gtk());
};

TEST_F(Places, AreReadInTheOrderKdesPlacesModelShowsThemWithTheSystemsOwnPlaces) {
  std::vector<StoredEntry> entries = Entries(*store_);
  // Places, then remote, then recent: each group in the file's order.
  EXPECT_EQ(Urls(entries),
            (std::vector<std::string>{"file:///home/user", "trash:/", "file:///home/user/Projects",
                                      "remote:/", "timeline:/today", "timeline:/yesterday"}));
  std::vector<std::string> names;
  for (const StoredEntry& entry : entries) {
    names.push_back(entry.name);
    EXPECT_TRUE(entry.hasName);
    EXPECT_FALSE(entry.flags.at(kItemHidden)) << entry.url;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Home", "Trash", "Projects", "Network",
                                             "Modified Today", "Modified Yesterday"}));
  EXPECT_EQ(entries[2].key, "file:///home/user/Projects");
}

// A change of one place, and what the file is afterwards, from the file as Dolphin wrote it.
struct PlaceChange {
  const char* name;
  std::function<void(std::vector<StoredEntry>*)> change;
  std::function<std::string(const std::string& dolphin)> expected;
};

StoredEntry* Find(std::vector<StoredEntry>* entries, const std::string& url) {
  for (StoredEntry& entry : *entries)
    if (entry.url == url) return &entry;
  return nullptr;
}

using kvttest::operator<<;

class PlaceChanges : public Places, public ::testing::WithParamInterface<PlaceChange> {};

TEST_P(PlaceChanges, ChangeOnlyTheElementsTheyAreAbout) {
  ASSERT_EQ(store_->Apply([](std::vector<StoredEntry>* entries) {
    GetParam().change(entries);
    return OSStatus{noErr};
  }),
            noErr);
  const std::string written = ReadAll(Path());
  EXPECT_EQ(written, GetParam().expected(Dolphin()));
  EXPECT_TRUE(WellFormed(written));
  // What the next reader finds is what was written.
  auto again = kvtplatform::MakePlacesStore(Path(), "");
  EXPECT_EQ(Entries(*again), Entries(*store_));
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  if (at == std::string::npos) return "(not found: " + from + ")";
  return text.replace(at, from.size(), to);
}

const char kHomeKde[] = "    <ID>1799073361/0</ID>\n    <isSystemItem>true</isSystemItem>\n";

INSTANTIATE_TEST_SUITE_P(
    Dolphin, PlaceChanges,
    ::testing::Values(
        PlaceChange{"remove",
                    [](auto* entries) {
                      entries->erase(entries->begin() + 2);  // Projects
                    },
                    [](const std::string& d) {
                      return Without(d, PieceOf(d, "file:///home/user/Projects"));
                    }},
        PlaceChange{"remove_a_system_place",
                    [](auto* entries) { entries->erase(entries->begin() + 1); },  // Trash
                    [](const std::string& d) { return Without(d, PieceOf(d, "trash:/")); }},
        PlaceChange{
            "rename",
            [](auto* entries) { Find(entries, "file:///home/user/Projects")->name = "R&D"; },
            [](const std::string& d) {
              return Replaced(d, "<title>Projects</title>", "<title>R&amp;D</title>");
            }},
        PlaceChange{
            "hide",
            [](auto* entries) { Find(entries, "file:///home/user")->flags[kItemHidden] = true; },
            [](const std::string& d) {
              return Replaced(d, kHomeKde,
                              std::string(kHomeKde, std::strlen(kHomeKde) - 1) +
                                  "\n    <IsHidden>true</IsHidden>\n");
            }},
        PlaceChange{"move_within_its_group",
                    [](auto* entries) {
                      // Projects before Home: the places group is Home's, Trash's and Projects'.
                      std::rotate(entries->begin(), entries->begin() + 2, entries->begin() + 3);
                    },
                    [](const std::string& d) {
                      // The places' slots in the file, in the model's order after the move.
                      const std::string home = PieceOf(d, "file:///home/user");
                      const std::string network = PieceOf(d, "remote:/");
                      const std::string trash = PieceOf(d, "trash:/");
                      const std::string today = PieceOf(d, "timeline:/today");
                      const std::string yesterday = PieceOf(d, "timeline:/yesterday");
                      const std::string projects = PieceOf(d, "file:///home/user/Projects");
                      const size_t start = d.find(home);
                      const size_t end = d.find(projects) + projects.size();
                      return d.substr(0, start) + projects + home + trash + network + today +
                             yesterday + d.substr(end);
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Places, AHiddenPlaceIsKdesIsHiddenAndShownAgainAsKdeShowsIt) {
  auto set = [&](bool hidden) {
    return store_->Apply([hidden](std::vector<StoredEntry>* entries) {
      (*entries)[2].flags[kItemHidden] = hidden;
      return OSStatus{noErr};
    });
  };
  ASSERT_EQ(set(true), noErr);
  EXPECT_TRUE(Entries(*store_)[2].flags.at(kItemHidden));
  EXPECT_NE(ReadAll(Path()).find("<ID>1799073390/5</ID>\n    <IsHidden>true</IsHidden>\n"),
            std::string::npos);
  // KDE writes "false" when it shows a place again, and keeps the element.
  ASSERT_EQ(set(false), noErr);
  EXPECT_FALSE(Entries(*store_)[2].flags.at(kItemHidden));
  EXPECT_EQ(ReadAll(Path()), Replaced(Dolphin(), "<ID>1799073390/5</ID>\n",
                                      "<ID>1799073390/5</ID>\n    <IsHidden>false</IsHidden>\n"));
  // A place hidden in Dolphin reads hidden.
  WriteAll(Path(), Replaced(Dolphin(), kHomeKde,
                            std::string(kHomeKde) + "    <IsHidden>true</IsHidden>\n"));
  EXPECT_TRUE(Entries(*store_)[0].flags.at(kItemHidden));
}

TEST_F(Places, ANewPlaceGetsWhatKdesPlacesModelGivesOneAndGoesIntoGtksBookmarks) {
  Folder folder;
  const std::string url = "file://" + folder.path();
  ASSERT_EQ(store_->Apply(Append(url, "Work")), noErr);
  const std::string written = ReadAll(Path());
  const std::string piece = PieceOf(written, url);
  // After the last place of its group, every other byte as it was.
  EXPECT_EQ(Without(written, piece), Dolphin());
  EXPECT_EQ(written.find(piece), Dolphin().find(PieceOf(Dolphin(), "file:///home/user/Projects")) +
                                     PieceOf(Dolphin(), "file:///home/user/Projects").size());
  const std::regex kde(
      "\n <bookmark href=\"" + url +
      "\">\n  <title>Work</title>\n  <info>\n   <metadata owner=\"http://freedesktop.org\">\n"
      "    <bookmark:icon name=\"inode-directory\"/>\n   </metadata>\n"
      "   <metadata owner=\"http://www.kde.org\">\n    <ID>[0-9]+/[0-9]+</ID>\n"
      "   </metadata>\n  </info>\n </bookmark>");
  EXPECT_TRUE(std::regex_match(piece, kde)) << piece;
  EXPECT_TRUE(WellFormed(written));
  EXPECT_EQ(Urls(*store_)[3], url);
  EXPECT_EQ(ReadAll(Gtk()), url + " Work\n");

  // GTK's bookmarks get only what GTK's file chooser opens, and only what they do not hold.
  ASSERT_EQ(store_->Apply([&](std::vector<StoredEntry>* entries) {
    entries->erase(entries->begin() + 3);
    return OSStatus{noErr};
  }),
            noErr);
  ASSERT_EQ(store_->Apply(Append(url + "/", "Again")), noErr);
  ASSERT_EQ(store_->Apply(Append("sftp://host.example/srv", "Server")), noErr);
  ASSERT_EQ(store_->Apply(Append("baloosearch:/documents", "Documents")), noErr);
  EXPECT_EQ(ReadAll(Gtk()), url + " Work\nsftp://host.example/srv Server\n");
}

TEST_F(Places, NewPlacesGetIdsNoOtherPlaceHas) {
  for (const char* url : {"file:///tmp/a", "file:///tmp/b", "file:///tmp/c"})
    ASSERT_EQ(store_->Apply(Append(url, "x")), noErr);
  const std::string written = ReadAll(Path());
  std::regex id("<ID>([^<]*)</ID>");
  std::set<std::string> ids;
  int count = 0;
  for (auto it = std::sregex_iterator(written.begin(), written.end(), id);
       it != std::sregex_iterator(); ++it, ++count)
    ids.insert((*it)[1]);
  EXPECT_EQ(count, 9);
  EXPECT_EQ(ids.size(), 9u);
}

// Separators, devices (KDE keeps them as separators with a UDI) and places meant for one program
// alone are KDE's business: never listed, never touched, never moved.
const char kWithDevices[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE xbel>\n<xbel "
    "xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\">\n"
    " <bookmark href=\"file:///home/user\">\n  <title>Home</title>\n </bookmark>\n"
    " <separator>\n  <info>\n   <metadata owner=\"http://www.kde.org\">\n"
    "    <UDI>/org/freedesktop/UDisks2/block_devices/sda1</UDI>\n"
    "    <isSystemItem>true</isSystemItem>\n   </metadata>\n  </info>\n </separator>\n"
    " <bookmark href=\"file:///srv/kate-only\">\n  <title>Kate's</title>\n  <info>\n"
    "   <metadata owner=\"http://www.kde.org\">\n    <OnlyInApp>kate</OnlyInApp>\n"
    "   </metadata>\n  </info>\n </bookmark>\n"
    " <!-- a person's note -->\n"
    " <separator/>\n"
    " <bookmark href=\"file:///srv/b\">\n  <title>B</title>\n </bookmark>\n"
    "</xbel>\n";

TEST_F(Places, SeparatorsDevicesAndOtherProgramsPlacesAreLeftUntouchedAndUnlisted) {
  WriteAll(Path(), kWithDevices);
  EXPECT_EQ(Urls(*store_), (std::vector<std::string>{"file:///home/user", "file:///srv/b"}));
  // B before Home: they change slots; everything between stays where it was.
  ASSERT_EQ(store_->Apply([](std::vector<StoredEntry>* entries) {
    std::swap((*entries)[0], (*entries)[1]);
    return OSStatus{noErr};
  }),
            noErr);
  const std::string home =
      " <bookmark href=\"file:///home/user\">\n  <title>Home</title>\n </bookmark>";
  const std::string b = " <bookmark href=\"file:///srv/b\">\n  <title>B</title>\n </bookmark>";
  std::string expected = Replaced(kWithDevices, home, "@@");
  expected = Replaced(expected, b, home);
  expected = Replaced(expected, "@@", b);
  EXPECT_EQ(ReadAll(Path()), expected);
  // A place without a title of its own gets one, in the place KDE writes it.
  ASSERT_EQ(store_->Apply([](std::vector<StoredEntry>* entries) {
    entries->clear();
    return OSStatus{noErr};
  }),
            noErr);
  EXPECT_EQ(Urls(*store_), std::vector<std::string>{});
  const std::string left = ReadAll(Path());
  EXPECT_EQ(left, Replaced(Replaced(expected, "\n" + b, ""), "\n" + home, ""));
  EXPECT_TRUE(WellFormed(left));
}

TEST_F(Places, AFileThatIsNotXmlIsLeftAsItIsAndRefusesEveryChange) {
  const std::string broken = Replaced(Dolphin(), "</title>\n  <info>", "</titel>\n  <info>");
  WriteAll(Path(), broken);
  std::vector<StoredEntry> entries;
  EXPECT_EQ(store_->Read(&entries).status, kvtplatform::kStoreFailed);
  EXPECT_EQ(store_->Apply(Append("file:///tmp/x", "x")), kvtplatform::kStoreFailed);
  EXPECT_EQ(ReadAll(Path()), broken);
  kvtstoretest::TakeLogged();
}

TEST_F(Places, AMissingFileIsMadeWithTheSystemPlacesKdeStartsWith) {
  Folder dir;
  auto store = kvtplatform::MakePlacesStore(dir.At("new/user-places.xbel"), "");
  EXPECT_TRUE(Entries(*store).empty());
  ASSERT_EQ(store->Apply(Append("file:///tmp/x", "X")), noErr);
  const std::string home = kvtplatform::GLibFileURI(g_get_home_dir());
  EXPECT_EQ(Urls(*store), (std::vector<std::string>{home, "trash:/", "file:///tmp/x", "remote:/"}));
  const std::string written = ReadAll(dir.At("new/user-places.xbel"));
  EXPECT_NE(written.find("<kde_places_version>4</kde_places_version>"), std::string::npos);
  EXPECT_TRUE(WellFormed(written));
}

TEST_F(Places, ATextXmlCannotHoldIsRefusedAndNothingIsWritten) {
  EXPECT_EQ(store_->Apply(Append("file:///tmp/x", "bell\a")), kvtplatform::kStoreCannotHold);
  EXPECT_EQ(ReadAll(Path()), Dolphin());
  kvtstoretest::TakeLogged();
}

// ---- Which store a session's favourites are

struct Session {
  const char* name;
  const char* desktop;  // $XDG_CURRENT_DESKTOP, or null
  bool places;          // a places file is there
  bool bookmarks;       // a GTK bookmarks file is there
  bool kde;
};

class Sessions : public ::testing::TestWithParam<Session> {};

TEST_P(Sessions, TakeKdesPlacesWhenTheSessionIsKdesOrNoGtkDesktopsAndOnlyKdeHasAFile) {
  Folder dir;
  if (GetParam().places) WriteAll(dir.At("user-places.xbel"), Dolphin());
  if (GetParam().bookmarks) WriteAll(dir.At("bookmarks"), "file:///tmp\n");
  EXPECT_EQ(kvtplatform::FavouritesAreKdePlaces(GetParam().desktop, dir.At("user-places.xbel"),
                                                dir.At("bookmarks")),
            GetParam().kde);
}

INSTANTIATE_TEST_SUITE_P(
    Rule, Sessions,
    ::testing::Values(Session{"plasma", "KDE", false, true, true},
                      Session{"plasma_in_a_list", "foo:KDE", false, false, true},
                      Session{"gnome_with_only_places", "ubuntu:GNOME", true, false, false},
                      Session{"xfce_with_only_places", "XFCE", true, false, false},
                      Session{"none_with_only_places", nullptr, true, false, true},
                      Session{"none_with_both", nullptr, true, true, false},
                      Session{"i3_with_only_places", "i3", true, false, true},
                      Session{"none_with_neither", "", false, false, false},
                      Session{"kde_spelled_otherwise", "kde", false, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
