// The host's object arrays as the plug-in reaches them: made empty, filled through the insert
// procedure, each element held by the array until the array goes.
#include <gtest/gtest.h>

#include <vector>

#include "plugin/HostFunctions.h"
#include "plugin/PluginMain.h"
#include "standin-host/Arrays.h"
#include "standin-host/Host.h"
#include "standin-host/Objects.h"
#include "tests/support/LeakFree.h"

namespace {

constexpr const char* kElementClass = "ArrayElementKVT";

// Sets up what the arrays need without running the plug-in's entry point, and gives the tests
// short ways to make an array and insert into it.
class HostArrays : public kvttest::LeakFreeTest {
 protected:
  void SetUp() override {
    // The base class goes first, so that its counts are taken before the test makes anything.
    LeakFreeTest::SetUp();
    // The resolver is set by hand because no test here starts the plug-in.
    gResolver = &kvthost::Resolve;
    kvthost::AddClass(kvthost::HostClass{kElementClass, 16, 8, nullptr, nullptr});
  }

  static kvthost::ObjectRef NewEmptyArray() {
    return kvthost::ObjectRef(
        REALCreateArray(kvthost::kObjectElementType, kvthost::kEmptyUpperBound));
  }

  // The procedure is asked for anew on each call. A failed ASSERT leaves only this helper, not the
  // test that called it.
  static void Insert(REALobjectStruct* array, int64_t index, REALobjectStruct* value) {
    REALArrayInsertProc insert = REALInsertArrayValueObject(array);
    ASSERT_NE(insert, nullptr);
    insert(array, index, value);
  }
};

TEST_F(HostArrays, InsertsAtTheIndexAndKeepsItsOwnReferences) {
  kvthost::ObjectRef array = NewEmptyArray();
  ASSERT_TRUE(kvthost::IsObjectArray(array.get()));
  EXPECT_TRUE(kvthost::ArrayElements(array.get()).empty());

  kvthost::ObjectRef first(kvthost::NewObject(kElementClass));
  kvthost::ObjectRef second(kvthost::NewObject(kElementClass));
  Insert(array.get(), 0, second.get());
  // Inserting at 0 again moves second to index 1, so index 2 is then the end, where nil is
  // appended.
  Insert(array.get(), 0, first.get());
  Insert(array.get(), 2, nullptr);  // nil takes a position like any element
  EXPECT_EQ(kvthost::ArrayElements(array.get()),
            (std::vector<REALobjectStruct*>{first.get(), second.get(), nullptr}));
  // One reference is held by the variable first and one by the array.
  EXPECT_EQ(kvthost::ReferencesOf(first.get()), 2);

  // The elements outlive the caller's references while the array holds them, and go with it.
  REALobjectStruct* element = first.get();
  // From here the array holds the only reference; element is a plain pointer and keeps nothing
  // live.
  first.reset();
  EXPECT_TRUE(kvthost::IsLiveObject(element));
  array.reset();
  EXPECT_FALSE(kvthost::IsLiveObject(element));
  // The array gave back its reference to second, leaving the one the variable holds.
  EXPECT_EQ(kvthost::ReferencesOf(second.get()), 1);
}

TEST_F(HostArrays, EachArrayIsAnObjectOfItsOwn) {
  kvthost::ObjectRef one = NewEmptyArray();
  kvthost::ObjectRef other = NewEmptyArray();
  EXPECT_NE(one.get(), other.get());
  // A nil element is enough to tell the arrays apart: one grows to size 1 while other stays empty.
  Insert(one.get(), 0, nullptr);
  EXPECT_EQ(kvthost::ArrayElements(one.get()).size(), 1u);
  EXPECT_TRUE(kvthost::ArrayElements(other.get()).empty());
  kvthost::ObjectRef element(kvthost::NewObject(kElementClass));
  EXPECT_FALSE(kvthost::IsObjectArray(element.get()));
}

using HostArraysDeathTest = HostArrays;

// EXPECT_DEATH runs its statement in a child process and matches the text against what that
// process writes to stderr, so the test itself goes on to the next check.
TEST_F(HostArraysDeathTest, AnythingButAnEmptyObjectArrayStopsTheProcess) {
  EXPECT_DEATH(REALCreateArray(3, kvthost::kEmptyUpperBound), "element type 3");
  EXPECT_DEATH(REALCreateArray(kvthost::kObjectElementType, 0), "upper bound 0");
}

TEST_F(HostArraysDeathTest, AnIndexPastTheEndStopsTheProcess) {
  kvthost::ObjectRef array = NewEmptyArray();
  // In an empty array only index 0 can be inserted at; 1 would leave a gap and -1 lies before the
  // start.
  EXPECT_DEATH(Insert(array.get(), 1, nullptr), "out of order");
  EXPECT_DEATH(Insert(array.get(), -1, nullptr), "out of order");
}

// The process stops when the insert procedure is asked for, before any index or value is given.
TEST_F(HostArraysDeathTest, AnythingButAnArrayStopsTheInsert) {
  kvthost::ObjectRef element(kvthost::NewObject(kElementClass));
  EXPECT_DEATH(REALInsertArrayValueObject(element.get()), "not an object array");
}

}  // namespace
