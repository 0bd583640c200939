// The stand-in host's fault modes and class look-ups, which the fault matrices stand on, as the
// plug-in's wrappers meet them.
#include <gtest/gtest.h>

#include <new>

#include "plugin/HostFunctions.h"
#include "plugin/PluginMain.h"
#include "standin-host/FolderItems.h"
#include "standin-host/Host.h"
#include "standin-host/Icons.h"
#include "standin-host/Objects.h"
#include "standin-host/Strings.h"
#include "tests/support/LeakFree.h"

namespace {

class HostFaults : public kvttest::LeakFreeTest {
 protected:
  void SetUp() override {
    LeakFreeTest::SetUp();
    // The wrappers find their entries through gResolver. No test here runs the entry point, so it
    // is set by hand before the first wrapper call.
    gResolver = &kvthost::Resolve;
  }
};

void Throw() {
  throw std::bad_alloc();
}

TEST_F(HostFaults, AnEntryThrowsAsOftenAsAskedThenWorks) {
  // A count of 2 makes the first two calls throw; the third reaches the entry and answers the
  // encoding the string was made with.
  kvthost::ThrowFrom("REALGetStringEncoding", &Throw, 2);
  kvthost::StringRef text("a", 0x08000100);
  EXPECT_THROW(REALGetStringEncoding(text.get()), std::bad_alloc);
  EXPECT_THROW(REALGetStringEncoding(text.get()), std::bad_alloc);
  EXPECT_EQ(REALGetStringEncoding(text.get()), 0x08000100u);
}

TEST_F(HostFaults, AnEmptyThrowerStopsTheThrowing) {
  kvthost::ThrowFrom("REALGetStringEncoding", &Throw);
  kvthost::StringRef text("a", 0x08000100);
  EXPECT_THROW(REALGetStringEncoding(text.get()), std::bad_alloc);
  kvthost::ThrowFrom("REALGetStringEncoding", {});
  EXPECT_EQ(REALGetStringEncoding(text.get()), 0x08000100u);
}

// Plain pointers are used because a StringRef or ObjectRef would give its reference back once more
// at the end of the test. The two throwing calls leave the count at before + 2; GiveBackRefused
// then releases both and answers 2, and a second time 0, as nothing is left to give back.
TEST_F(HostFaults, AGiveBackThatThrowsKeepsTheReferenceUntilGiveBackRefused) {
  kvthost::ThrowFrom("REALUnlockString", &Throw, 1);
  kvthost::ThrowFrom("REALUnlockObject", &Throw, 1);
  const long before = kvthost::LiveReferences();
  REALstringStruct* text = kvthost::NewString("a");
  REALobjectStruct* object = kvthost::NewIconObject(nullptr);
  EXPECT_THROW(REALUnlockString(text), std::bad_alloc);
  EXPECT_THROW(REALUnlockObject(object), std::bad_alloc);
  EXPECT_EQ(kvthost::LiveReferences(), before + 2);
  EXPECT_EQ(kvthost::GiveBackRefused(), 2);
  EXPECT_EQ(kvthost::LiveReferences(), before);
  EXPECT_EQ(kvthost::GiveBackRefused(), 0);
}

// The whole declaration is the key: the same text withholds the method, loads it and counts its
// requests.
constexpr const char* kLenB = "LenB( s as string ) as integer";

TEST_F(HostFaults, AGlobalMethodIsWithheldByItsDeclaration) {
  // The first request is refused and the second answered, and both count, hence 2 requests.
  kvthost::OfferFrom(kLenB, 2);
  EXPECT_EQ(REALLoadFrameworkMethod(nullptr, kLenB), nullptr);
  EXPECT_NE(REALLoadFrameworkMethod(nullptr, kLenB), nullptr);
  EXPECT_EQ(kvthost::Requests(kLenB), 2);
  kvthost::Omit(kvthost::kGetTrueFolderItem);
  EXPECT_EQ(REALLoadFrameworkMethod(nullptr, kvthost::kGetTrueFolderItem), nullptr);
}

TEST_F(HostFaults, AClassReferenceTellsItsObjectsFromOthers) {
  REALclassRef icons = REALGetClassRef(kvthost::kIconClass);
  ASSERT_NE(icons, nullptr);
  EXPECT_EQ(REALGetClassRef("NoSuchClassKVT"), nullptr);
  kvthost::ObjectRef icon(kvthost::NewIconObject(nullptr));
  // A folder item has a struct type of its own, so it is cast to the general object type that
  // ObjectRef and REALObjectIsA take.
  kvthost::ObjectRef folderItem(
      reinterpret_cast<REALobjectStruct*>(kvthost::NewFolderItem("/tmp")));
  EXPECT_TRUE(REALObjectIsA(icon.get(), icons));
  EXPECT_FALSE(REALObjectIsA(folderItem.get(), icons));
  EXPECT_NE(REALGetClassRef(kvthost::kFolderItemClass), icons);
}

// Xojo's host answers an 8-bit boolean, any value but 0 for true; the wrappers hand on a bool
// that holds true or false only, whatever the host's true is.
class HostTrueAnswer : public HostFaults, public ::testing::WithParamInterface<int> {};

TEST_P(HostTrueAnswer, TheWrappersGiveAPlainBool) {
  kvthost::AnswerTrueAs(static_cast<uint8_t>(GetParam()));
  REALclassRef icons = REALGetClassRef(kvthost::kIconClass);
  ASSERT_NE(icons, nullptr);
  kvthost::ObjectRef icon(kvthost::NewIconObject(nullptr));
  kvthost::ObjectRef folder(reinterpret_cast<REALobjectStruct*>(kvthost::NewFolderItem("/tmp")));
  // An item can be made for a path where nothing exists; only asking for its FSRef then fails,
  // which supplies the false answer below.
  kvthost::ObjectRef gone(
      reinterpret_cast<REALobjectStruct*>(kvthost::NewFolderItem("/tmp/kvt-no-such-file")));
  // As ints, so that a bool holding the host's raw byte shows as that byte.
  EXPECT_EQ(static_cast<int>(REALObjectIsA(icon.get(), icons)), 1);
  EXPECT_EQ(static_cast<int>(REALObjectIsA(folder.get(), icons)), 0);
  FSRef ref{};
  EXPECT_EQ(static_cast<int>(REALFSRefFromFolderItem(
                reinterpret_cast<REALfolderItemStruct*>(folder.get()), &ref, nullptr)),
            1);
  EXPECT_EQ(static_cast<int>(REALFSRefFromFolderItem(
                reinterpret_cast<REALfolderItemStruct*>(gone.get()), &ref, nullptr)),
            0);
}

// 1 is what a bool holds anyway. With 2 or 0xFF a wrapper that passed the raw byte on would show 2
// or 255 where 1 is expected.
INSTANTIATE_TEST_SUITE_P(TrueAs, HostTrueAnswer, ::testing::Values(1, 2, 0xFF));

}  // namespace
