// Changes to a list where entries share what an insertion names: login items that run one
// program each hold that program's URL, and the item an insertion answers is the entry it moved.
#include <gtest/gtest.h>

#include <CoreServices/CoreServices.h>

#include <string>
#include <vector>

#include "tests/platform/Support.h"
#include "tests/support/LeakFree.h"

namespace {

using kvttest::CF;
using kvttest::Env;
using kvttest::LeakFreeTest;
using kvttest::Text;
using kvttest::WriteAsAnotherProgram;

using Item = CF<LSSharedFileListItemRef>;

struct Shown {
  std::vector<std::string> names;
  std::vector<UInt32> ids;
};

Shown Show(LSSharedFileListRef list) {
  CF<CFArrayRef> snapshot(LSSharedFileListCopySnapshot(list, nullptr));
  Shown shown;
  for (CFIndex i = 0; i < CFArrayGetCount(snapshot.get()); ++i) {
    auto item = static_cast<LSSharedFileListItemRef>(
        const_cast<void*>(CFArrayGetValueAtIndex(snapshot.get(), i)));
    CF<CFStringRef> name(LSSharedFileListItemCopyDisplayName(item));
    shown.names.push_back(Text(name.get()));
    shown.ids.push_back(LSSharedFileListItemGetID(item));
  }
  return shown;
}

class SameProgram : public LeakFreeTest {
 protected:
  void SetUp() override {
    LeakFreeTest::SetUp();
    for (const char* name : {"Aaa", "Bbb", "Ccc"})
      WriteAsAnotherProgram(Env("XDG_CONFIG_HOME") + "/autostart/" + name + ".desktop",
                            std::string("[Desktop Entry]\nType=Application\nName=") + name +
                                "\nExec=/usr/bin/true\n");
    list_.reset(LSSharedFileListCreate(nullptr, kLSSharedFileListSessionLoginItems, nullptr));
  }
  void TearDown() override {
    list_.reset();
    LeakFreeTest::TearDown();
  }
  LSSharedFileListRef list() const { return list_.get(); }

 private:
  CF<LSSharedFileListRef> list_;
};

// Inserting the program the entries run moves the first that runs it, under the new name; the
// item answered is that one, wherever it went, not another entry that runs the same program.
TEST_F(SameProgram, InsertingWhatSeveralEntriesHoldAnswersTheEntryMoved) {
  const Shown before = Show(list());
  ASSERT_EQ(before.names, (std::vector<std::string>{"Aaa", "Bbb", "Ccc"}));
  CF<CFURLRef> url(CFURLCreateWithString(nullptr, CFSTR("file:///usr/bin/true"), nullptr));
  struct Case {
    LSSharedFileListItemRef after;
    const char* name;
    std::vector<std::string> names;  // afterwards
  };
  for (const Case& c :
       {Case{kLSSharedFileListItemLast, "Last", {"Bbb", "Ccc", "Last"}},
        Case{kLSSharedFileListItemBeforeFirst, "First", {"First", "Ccc", "Last"}}}) {
    const Shown now = Show(list());
    Item item(LSSharedFileListInsertItemURL(list(), c.after, kvttest::Str(c.name), nullptr,
                                            url.get(), nullptr, nullptr));
    ASSERT_TRUE(item) << c.name;
    const Shown after = Show(list());
    EXPECT_EQ(after.names, c.names);
    CF<CFStringRef> name(LSSharedFileListItemCopyDisplayName(item.get()));
    EXPECT_EQ(Text(name.get()), c.name);
    // The entry moved is the first that ran the program, with the identifier it had.
    EXPECT_EQ(LSSharedFileListItemGetID(item.get()), now.ids.front()) << c.name;
  }
}

}  // namespace
