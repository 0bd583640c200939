// LSSharedFileListItemKVT as a Xojo program sees it: the class the plug-in file registers, and an
// entry resolved, named and drawn through it.
#include <KVTPlatformTesting.h>
#include <gtest/gtest.h>

#include <CoreServices/CoreServices.h>

#include <string>
#include <utility>
#include <vector>

#include "standin-host/Calls.h"
#include "standin-host/Classes.h"
#include "standin-host/FolderItems.h"
#include "standin-host/Host.h"
#include "standin-host/Icons.h"
#include "standin-host/Records.h"
#include "standin-host/Strings.h"
#include "tests/support/ItemObjects.h"
#include "tests/support/LeakFree.h"

namespace {

// A fixture that loads the plug-in into a fresh host before each test. The version goes in before
// Load, so the plug-in meets a 2020.02 host from its first call. A failed load is fatal inside
// SetUp: gtest then skips the test body, which can therefore count on both classes being
// registered.
class ItemObject : public kvttest::LeakFreeTest {
 protected:
  void SetUp() override {
    LeakFreeTest::SetUp();
    kvthost::SetVersion(2020.02);
    std::string error;
    ASSERT_TRUE(kvthost::Load(KVT_PLUGIN_FILE, &error)) << error;
  }
};

TEST_F(ItemObject, ClassIsRegisteredBeforeTheListClassAndPassesEveryCheck) {
  EXPECT_TRUE(kvtplatform::LoggedLines().empty());
  const std::vector<const void*> records = kvthost::RegisteredClassRecords();
  // Fatal on a wrong count, because the next two lines index records 0 and 1 directly.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_STREQ(static_cast<const kvthost::ClassRecord*>(records[0])->name, kvttest::kItemClass);
  EXPECT_STREQ(static_cast<const kvthost::ClassRecord*>(records[1])->name, "LSSharedFileListKVT");

  const kvthost::RegisteredClass* item = kvthost::FindRegisteredClass(kvttest::kItemClass);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->version, 13);
  EXPECT_EQ(item->dataSize, 32);
  // The members in the order the host lists them, and which of them a program can also set.
  const std::vector<std::pair<std::string, bool>> expected{
      {"ResolveURL(flags as UInt32) as string", false},
      {"Resolve(flags as UInt32) as folderitem", false},
      {"Icon as variant", false},
      {"ItemHidden as boolean", true},
      {"LoginItemHidden as boolean", true},
      {"DisplayName as string", false},
      {"ID as UInt32", false}};
  std::vector<std::pair<std::string, bool>> methods;
  for (const kvthost::MethodEntry& method : item->methods) {
    EXPECT_NE(method.function, nullptr) << method.declaration;
    // A member counts as settable when its entry has a setter; its main function must exist either
    // way. By that rule ItemHidden and LoginItemHidden are the two pairs that carry true.
    methods.emplace_back(method.declaration, method.setter != nullptr);
  }
  EXPECT_EQ(methods, expected);
  ASSERT_EQ(item->properties.size(), 2u);
  for (const kvthost::PropertyEntry& property : item->properties) {
    EXPECT_EQ(property.type, "Integer");
    // Getter and setter hold the marker kHostMovesField instead of a function address, so they are
    // compared as integers and must not be called. The param then differs by property: 8 for
    // Handle, 0 for the other one.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(property.getter), kvthost::kHostMovesField);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(property.setter), kvthost::kHostMovesField);
    EXPECT_EQ(property.param, property.name == "Handle" ? 8 : 0) << property.name;
  }
  EXPECT_TRUE(item->events.empty());
  EXPECT_EQ(kvthost::ConstantValue(kvttest::kItemClass, "kNoUserInteraction"), "1");
  EXPECT_EQ(kvthost::ConstantValue(kvttest::kItemClass, "kDoNotMountVolumes"), "2");
}

TEST_F(ItemObject, EntryOfAFileResolvesToItsFolderItemNameAndIcon) {
  kvttest::TempFolder folder;
  const std::string file = folder.AddFile("notes.txt");
  LSSharedFileListRef list =
      LSSharedFileListCreate(nullptr, kLSSharedFileListFavoriteItems, nullptr);
  FSRef ref;
  ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(file.c_str()), &ref, nullptr), noErr);
  LSSharedFileListItemRef entry = LSSharedFileListInsertItemFSRef(
      list, kLSSharedFileListItemLast, nullptr, nullptr, &ref, nullptr, nullptr);
  kvthost::ObjectRef item = kvttest::WrapItem(entry);
  // The insert call returned a reference that belongs to the test. It is given back here, and from
  // now on the entry is reached through the item object.
  CFRelease(entry);

  // The flag 1 is the value of kNoUserInteraction, as the registration test checks.
  kvthost::FolderItemRef resolved(kvthost::Call<REALfolderItemStruct*>(item.get(), "Resolve", 1u));
  ASSERT_TRUE(resolved);
  EXPECT_EQ(kvthost::PathOf(resolved.get()), file);
  kvthost::StringRef name(kvthost::Get<REALstringStruct*>(item.get(), "DisplayName"));
  EXPECT_EQ(name.bytes(), "notes.txt");
  kvthost::ObjectRef icon(kvthost::Get<REALobjectStruct*>(item.get(), "Icon"));
  ASSERT_TRUE(icon);
  EXPECT_NE(kvthost::IconFieldsOf(icon.get()).icon, nullptr);
  EXPECT_EQ(kvttest::LasterrorOf(item.get()), 0);

  // Without this reset the item object would live to the end of the body, past the release of its
  // list.
  item.reset();
  CFRelease(list);
}

}  // namespace
