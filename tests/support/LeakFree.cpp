/*
 * Counts live objects, icons and host references around each test, so a difference in either
 * direction fails it.
 */
#include "tests/support/LeakFree.h"

#include <KVTPlatformTesting.h>

#include "standin-host/Host.h"

namespace kvttest {

// An override must call this first, or TearDown compares with counts of 0.
void LeakFreeTest::SetUp() {
  kvtplatform::ClearServiceCalls();
  platformObjects_ = kvtplatform::LiveObjects();
  icons_ = kvtplatform::LiveIcons();
  hostReferences_ = kvthost::LiveReferences();
}

void LeakFreeTest::TearDown() {
  kvtplatform::ResetService();
  EXPECT_EQ(kvtplatform::LiveObjects(), platformObjects_) << "CF objects left live";
  EXPECT_EQ(kvtplatform::LiveIcons(), icons_) << "icons left live";
  EXPECT_EQ(kvthost::LiveReferences(), hostReferences_)
      << "host references left live: " << kvthost::LiveReport();
}

}  // namespace kvttest
