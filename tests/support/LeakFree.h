// The base of every test: whatever the host and the platform had live when the test began is live
// again when it ends, so nothing the test made leaked or was given back twice.
#ifndef KVT_TESTS_LEAKFREE_H
#define KVT_TESTS_LEAKFREE_H

#include <gtest/gtest.h>

namespace kvttest {

class LeakFreeTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // Empties the shared file lists first (their entries are the service's to keep, not a leak),
  // and puts back what a test may have made fail or set null; then compares the counts.
  void TearDown() override;

 private:
  long platformObjects_ = 0;
  long icons_ = 0;
  long hostReferences_ = 0;
};

}  // namespace kvttest

#endif
