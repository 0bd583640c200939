#include "tests/support/LeakFree.h"

#include <KVTPlatformTesting.h>

#include "host/Host.h"

namespace kvttest {

void LeakFreeTest::SetUp() {
  platformObjects_ = kvtplatform::LiveObjects();
  hostReferences_ = kvthost::LiveReferences();
}

void LeakFreeTest::TearDown() {
  EXPECT_EQ(kvtplatform::LiveObjects(), platformObjects_) << "CF objects left live";
  EXPECT_EQ(kvthost::LiveReferences(), hostReferences_)
      << "host references left live: " << kvthost::LiveReport();
}

}  // namespace kvttest
