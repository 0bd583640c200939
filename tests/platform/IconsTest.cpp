// Icons count their owners and are counted live; a release of an icon already given back stops.
#include <gtest/gtest.h>

#include <CoreServices/CoreServices.h>
#include <KVTPlatformTesting.h>

#include "tests/support/LeakFree.h"

namespace {

using Icons = kvttest::LeakFreeTest;

TEST_F(Icons, LiveUntilTheLastOwnerGivesThemBack) {
  // Later counts are compared with this starting value, so the test does not need the process to
  // begin with no live icons.
  long before = kvtplatform::LiveIcons();
  IconRef icon = kvtplatform::NewIcon();
  EXPECT_EQ(kvtplatform::LiveIcons(), before + 1);
  EXPECT_EQ(AcquireIconRef(icon), noErr);
  UInt16 owners = 0;
  EXPECT_EQ(GetIconRefOwners(icon, &owners), noErr);
  // One owner from NewIcon and one from AcquireIconRef.
  EXPECT_EQ(owners, 2);
  EXPECT_EQ(ReleaseIconRef(icon), noErr);
  // The first release takes the owners from 2 to 1, so the icon still counts as live.
  EXPECT_EQ(kvtplatform::LiveIcons(), before + 1);
  EXPECT_EQ(ReleaseIconRef(icon), noErr);
  EXPECT_EQ(kvtplatform::LiveIcons(), before);
}

TEST_F(Icons, NullIsRefusedWithAStatus) {
  EXPECT_EQ(ReleaseIconRef(nullptr), paramErr);
  EXPECT_EQ(AcquireIconRef(nullptr), paramErr);
}

using IconsDeath = Icons;

TEST_F(IconsDeath, ReleasingAnIconAlreadyGivenBackStops) {
  IconRef icon = kvtplatform::NewIcon();
  ReleaseIconRef(icon);
  // EXPECT_DEATH runs its statement in a child process, so this one survives to try the acquire on
  // the same released icon.
  EXPECT_DEATH(ReleaseIconRef(icon), "ReleaseIconRef: icon already given back");
  EXPECT_DEATH(AcquireIconRef(icon), "AcquireIconRef: icon already given back");
}

}  // namespace
