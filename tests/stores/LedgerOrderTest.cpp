// The order a list's ledger keeps for a store that keeps none: each change of it is recorded as
// the one step it made (a key put after another, put first, taken out), in a line of that step,
// or as the whole order when more changed; a fresh reader reads the same order either way, and
// reads files whose every change is a whole order, as earlier versions wrote them, as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "stores/Ledger.h"
#include "tests/platform/Support.h"
#include "tests/stores/StoreTestSupport.h"

namespace {

using Keys = std::vector<std::string>;

std::string LastLine(const std::string& text) {
  const size_t end = text.size() - 1;  // the file ends in a line feed
  const size_t start = text.rfind('\n', end - 1);
  return text.substr(start + 1, end - start - 1);
}

class LedgerOrder : public ::testing::Test {
 protected:
  Keys ReadBack() {
    kvtplatform::Ledger fresh("OrderList");
    std::string why;
    EXPECT_TRUE(fresh.Load(true, &why)) << why;
    return fresh.Order();
  }
  std::string Ids() { return kvtstoretest::ReadAll(kvtplatform::Ledger::IdsPath("OrderList")); }

  kvtstoretest::Folder state_;
  kvttest::ScopedEnv home_{"XDG_STATE_HOME", state_.path().c_str()};
};

TEST_F(LedgerOrder, EachStepIsOneLineOfItAndReadsBackAsTheOrder) {
  struct Case {
    const char* name;
    Keys before, after;
    const char* line;  // the line the change adds
  };
  const std::vector<Case> cases = {
      {"inserted after a key", {"a", "b", "c"}, {"a", "x", "b", "c"}, "Oa x a"},
      {"inserted first", {"a", "b", "c"}, {"x", "a", "b", "c"}, "Of x"},
      {"inserted last", {"a", "b", "c"}, {"a", "b", "c", "x"}, "Oa x c"},
      {"inserted into none", {}, {"x"}, "Of x"},
      {"taken out", {"a", "b", "c"}, {"a", "c"}, "Ox b"},
      {"the last taken out", {"a"}, {}, "Ox a"},
      {"moved to the end", {"a", "b", "c"}, {"b", "c", "a"}, "Oa a c"},
      {"moved to the start", {"a", "b", "c"}, {"c", "a", "b"}, "Of c"},
      {"moved one place", {"a", "b", "c", "d"}, {"a", "c", "b", "d"}, "Oa b c"},
      {"moved after a key", {"a", "b", "c", "d"}, {"a", "d", "b", "c"}, "Oa d a"},
      {"keys that need escapes", {"a b", "c%d"}, {"c%d", "a b"}, "Oa a%20b c%25d"},
      {"two steps", {"a", "b", "c"}, {"c", "b", "a"}, "O c b a"},
      {"one in, one out", {"a", "b", "c"}, {"a", "x", "c"}, "O a x c"},
  };
  for (const Case& c : cases) {
    std::remove(kvtplatform::Ledger::IdsPath("OrderList").c_str());
    kvtplatform::Ledger ledger("OrderList");
    std::string why;
    ASSERT_TRUE(ledger.Load(true, &why)) << why;
    ledger.Assign("kept");  // so that the file holds more than the order
    ledger.SetOrder(c.before);
    ASSERT_TRUE(ledger.Save(&why)) << why;
    ledger.SetOrder(c.after);
    ASSERT_TRUE(ledger.Save(&why)) << why;
    EXPECT_EQ(LastLine(Ids()), c.line) << c.name;
    EXPECT_EQ(ReadBack(), c.after) << c.name;
  }
}

// Files written by earlier versions: every order a whole line; steps after them apply to the last.
TEST_F(LedgerOrder, WholeOrdersOfEarlierFilesReadAsBefore) {
  struct Case {
    const char* name;
    const char* lines;
    Keys order;
  };
  const std::vector<Case> cases = {
      {"whole orders", "O a b c\nO c a\n", {"c", "a"}},
      {"steps after a whole order", "O a b c\nOx b\nOa b c\nOf z\n", {"z", "a", "c", "b"}},
      {"a whole order after steps", "Of a\nOa b a\nO b\n", {"b"}},
      {"a step after a key not in the order puts it last", "O a b\nOa c q\n", {"a", "b", "c"}},
  };
  std::filesystem::create_directories(kvtplatform::Ledger::Folder());
  for (const Case& c : cases) {
    kvtstoretest::WriteAll(kvtplatform::Ledger::IdsPath("OrderList"),
                           std::string("kvt-lssharedfilelist identifiers 1\n") + c.lines);
    EXPECT_EQ(ReadBack(), c.order) << c.name;
  }
}

// Many changes of one order, each of one step or several, each saved: a fresh reader reads the
// same order after every one, the steps' lines keep the file short, and there are never so many
// of them that a reader spends long applying them.
TEST_F(LedgerOrder, ManyChangesReadBackAsMadeAndKeepTheFileShort) {
  std::mt19937 random(20270104);  // the same changes on every run
  kvtplatform::Ledger ledger("OrderList");
  std::string why;
  ASSERT_TRUE(ledger.Load(true, &why)) << why;
  Keys order;
  for (int i = 0; i < 200; ++i) order.push_back("file:///tmp/entry-" + std::to_string(i));
  ledger.SetOrder(order);
  ASSERT_TRUE(ledger.Save(&why)) << why;
  const size_t whole = Ids().size();
  int made = 0;
  for (int change = 0; change < 300; ++change) {
    const size_t at = random() % order.size();
    switch (random() % 4) {
      case 0:
        order.insert(order.begin() + static_cast<long>(at),
                     "file:///tmp/new-" + std::to_string(++made));
        break;
      case 1:
        order.erase(order.begin() + static_cast<long>(at));
        break;
      case 2: {
        const std::string moved = order[at];
        order.erase(order.begin() + static_cast<long>(at));
        order.insert(order.begin() + static_cast<long>(random() % (order.size() + 1)), moved);
        break;
      }
      default:
        if (change % 30 == 0) std::reverse(order.begin(), order.end());
        break;
    }
    ledger.SetOrder(order);
    ASSERT_TRUE(ledger.Save(&why)) << why;
    ASSERT_EQ(ReadBack(), order) << "change " << change;
    // Each step line costs a reader a pass over the order: a few dozen at most.
    const std::string ids = Ids();
    size_t steps = 0;
    for (size_t at = 0; (at = ids.find("\nO", at)) != std::string::npos; ++at)
      if (ids.compare(at + 1, 2, "O ") != 0 && ids.compare(at + 1, 2, "O\n") != 0) ++steps;
    ASSERT_LE(steps, 64u) << "change " << change;
  }
  // A line per step is a few dozen bytes, a whole order thousands: the file is rewritten whole
  // only now and then.
  EXPECT_LT(Ids().size(), 4 * whole);
}

}  // namespace
