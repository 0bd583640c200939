// No change writes a text into a store's file that its readers refuse: each text a change puts
// into an XBEL file or the bookmarks file is checked first, and a change holding one is refused
// with the file left as it was, whichever way the text came (a new entry, a rename, a moved URL).
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "stores/Stores.h"
#include "tests/stores/StoreTestSupport.h"

namespace {

using kvtplatform::StoredEntry;
using kvtstoretest::Folder;
using kvtstoretest::ReadAll;
using kvtstoretest::WriteAll;

struct UnfitText {
  const char* name;
  bool xbel;  // else the bookmarks file
  std::function<void(std::vector<StoredEntry>*)> change;
};

std::ostream& operator<<(std::ostream& out, const UnfitText& c) {
  return out << c.name;
}

StoredEntry Named(const std::string& url, const std::string& name) {
  StoredEntry entry;
  entry.url = url;
  entry.name = name;
  entry.hasName = true;
  return entry;
}

void AddEntry(std::vector<StoredEntry>* entries, const std::string& url, const std::string& name) {
  entries->push_back(Named(url, name));
}

void Rename(std::vector<StoredEntry>* entries, const std::string& name) {
  (*entries)[0].name = name;
  (*entries)[0].hasName = true;
}

class UnfitTexts : public ::testing::TestWithParam<UnfitText> {};

TEST_P(UnfitTexts, AreNeverWrittenAndTheChangeIsRefused) {
  Folder dir;
  const std::string path = dir.At(GetParam().xbel ? "recently-used.xbel" : "bookmarks");
  std::unique_ptr<kvtplatform::Store> store =
      GetParam().xbel ? kvtplatform::MakeXbelStore(path, "test-xbel", "application/octet-stream")
                      : kvtplatform::MakeBookmarksStore(path);
  ASSERT_EQ(store->Apply([](std::vector<StoredEntry>* entries) {
    AddEntry(entries, "file:///tmp/first", "First");
    return OSStatus{noErr};
  }),
            noErr);
  const std::string before = ReadAll(path);
  kvtstoretest::TakeLogged();
  EXPECT_EQ(store->Apply([](std::vector<StoredEntry>* entries) {
    GetParam().change(entries);
    return OSStatus{noErr};
  }),
            kvtplatform::kStoreCannotHold);
  EXPECT_EQ(ReadAll(path), before);
  const std::vector<std::string> logged = kvtstoretest::TakeLogged();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find(path), std::string::npos) << logged[0];
}

std::vector<UnfitText> Cases() {
  std::vector<UnfitText> cases;
  for (bool xbel : {true, false}) {
    const std::string kind = xbel ? "xbel_" : "bookmarks_";
    const auto add = [&](const char* what, std::function<void(std::vector<StoredEntry>*)> change) {
      static std::deque<std::string> names;  // the cases point into it
      names.push_back(kind + what);
      cases.push_back({names.back().c_str(), xbel, std::move(change)});
    };
    add("new_name_latin_1", [](auto* e) { AddEntry(e, "file:///tmp/b", "caf\xE9"); });
    add("new_name_broken_sequence", [](auto* e) { AddEntry(e, "file:///tmp/b", "\xC3("); });
    add("new_name_control_character", [](auto* e) { AddEntry(e, "file:///tmp/b", "a\x01z"); });
    add("new_name_U_FFFF", [](auto* e) { AddEntry(e, "file:///tmp/b", "a\xEF\xBF\xBFz"); });
    add("new_url_latin_1", [](auto* e) { AddEntry(e, "file:///tmp/caf\xE9", "Caf"); });
    add("renamed_latin_1", [](auto* e) { Rename(e, "caf\xE9"); });
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Stores, UnfitTexts, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
