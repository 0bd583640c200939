// What the stores have no place for is kept in the ledger under names of any bytes: two names that
// differ only after a NUL are two properties.
#include <gtest/gtest.h>

#include <CoreServices/CoreServices.h>

#include <string>

#include "tests/platform/Support.h"
#include "tests/support/LeakFree.h"

namespace {

using kvttest::CF;
using kvttest::Str;
using kvttest::Text;

// Writes two properties to an item and the same two to its list, then reads all four back, so a
// name cut at its NUL would show as the second write replacing the first.
class LedgerNames : public kvttest::LeakFreeTest {};

TEST_F(LedgerNames, PropertiesWhoseNamesHoldNulAreKeptApart) {
  CF<LSSharedFileListRef> list(
      LSSharedFileListCreate(nullptr, kLSSharedFileListFavoriteItems, nullptr));
  CF<CFURLRef> url(CFURLCreateWithString(nullptr, Str("file:///tmp/p"), nullptr));
  CF<LSSharedFileListItemRef> item(LSSharedFileListInsertItemURL(
      list.get(), kLSSharedFileListItemLast, nullptr, nullptr, url.get(), nullptr, nullptr));
  ASSERT_TRUE(item);
  // The names are built from counted arrays of three characters, because a C string would end at
  // the NUL and both would be just "k".
  const UniChar one[] = {'k', 0, '1'};
  const UniChar two[] = {'k', 0, '2'};
  CF<CFStringRef> first(CFStringCreateWithCharacters(nullptr, one, 3));
  CF<CFStringRef> second(CFStringCreateWithCharacters(nullptr, two, 3));
  // Each value is the last character of its own name: "1" goes with k, NUL, 1 and "2" with k, NUL,
  // 2.
  CF<CFStringRef> a(CFStringCreateWithCharacters(nullptr, one + 2, 1));
  CF<CFStringRef> b(CFStringCreateWithCharacters(nullptr, two + 2, 1));
  ASSERT_EQ(LSSharedFileListItemSetProperty(item.get(), first.get(), a.get()), noErr);
  ASSERT_EQ(LSSharedFileListItemSetProperty(item.get(), second.get(), b.get()), noErr);
  ASSERT_EQ(LSSharedFileListSetProperty(list.get(), first.get(), a.get()), noErr);
  ASSERT_EQ(LSSharedFileListSetProperty(list.get(), second.get(), b.get()), noErr);
  // Reading starts only after both writes. Were the names taken as one, the first pass would find
  // "2" where "1" is expected.
  for (CFStringRef name : {first.get(), second.get()}) {
    CF<CFTypeRef> own(LSSharedFileListItemCopyProperty(item.get(), name));
    CF<CFTypeRef> lists(LSSharedFileListCopyProperty(list.get(), name));
    ASSERT_TRUE(own && lists);
    const std::string expected = name == first.get() ? "1" : "2";
    EXPECT_EQ(Text(static_cast<CFStringRef>(own.get())), expected);
    EXPECT_EQ(Text(static_cast<CFStringRef>(lists.get())), expected);
  }
}

}  // namespace
