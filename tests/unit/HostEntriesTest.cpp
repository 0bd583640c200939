// The stand-in host offers the entries of the host's list, and no name Xojo's host does not offer,
// nor lets a test offer or leave one out: a plug-in that passes here asks for names a real app
// finds.
#include <gtest/gtest.h>

#include "plugin/HostEntries.h"
#include "standin-host/Host.h"
#include "tests/support/LeakFree.h"

namespace {

using HostEntryList = kvttest::LeakFreeTest;

TEST_F(HostEntryList, EveryEntryOfTheListIsOffered) {
  for (const char* name : hostentry::kEntryNames) {
    EXPECT_NE(kvthost::Resolve(name), nullptr) << name;
  }
  for (const char* declaration : hostentry::kGlobalMethodDeclarations) {
    auto load = reinterpret_cast<hostentry::REALLoadGlobalMethod::Function>(
        kvthost::Resolve(hostentry::REALLoadGlobalMethod::kName));
    ASSERT_NE(load, nullptr);
    EXPECT_NE(load(nullptr, declaration), nullptr) << declaration;
  }
}

// Names that Xojo's host does not offer, some of them once offered here.
TEST_F(HostEntryList, NamesXojoDoesNotOfferAreNotOffered) {
  for (const char* name : {"REALGetClassRef", "REALObjectIsA", "REALLockObject", "PluginObjectType",
                           "RuntimeObjectIsA"}) {
    EXPECT_EQ(kvthost::Resolve(name), nullptr) << name;
  }
}

void Entry() {}

using HostEntryListDeathTest = HostEntryList;

TEST_F(HostEntryListDeathTest, ATestCannotOfferANameXojoDoesNotOffer) {
  EXPECT_DEATH(kvthost::AddEntry("REALObjectIsA", reinterpret_cast<void*>(&Entry)),
               "REALObjectIsA: no entry of the host's list");
  EXPECT_DEATH(kvthost::AddGlobalMethod("Beep", reinterpret_cast<void*>(&Entry)),
               "no global method of the host's list: Beep");
}

// Leaving out a name no host offers would leave out nothing, and the test would pass unseen.
TEST_F(HostEntryListDeathTest, ATestCannotLeaveOutANameXojoDoesNotOffer) {
  EXPECT_DEATH(kvthost::Omit("REALGetClassRef"), "REALGetClassRef: withheld, but no entry");
  EXPECT_DEATH(kvthost::OfferFrom("Beep", 2), "Beep: withheld, but no entry");
}

}  // namespace
