// The base of the tests that need nothing but a host: each loads the built plug-in file into the
// stand-in host, on the stand-in platform here and on Apple's frameworks on a Mac. A test gets a
// temporary folder of its own (the platform's home here), and ends with the host's and the
// platform's live counts where they began.
#ifndef KVT_TESTS_HOST_HOSTONLYTEST_H
#define KVT_TESTS_HOST_HOSTONLYTEST_H

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kvthosttest {

class HostOnlyTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Loads the plug-in file on a current host (2020.02).
  static void LoadPlugin();

  // The test's own folder, removed with everything in it when the test ends.
  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
  long hostReferences_ = 0;
  std::vector<std::pair<std::string, long>> platformCounts_;
};

}  // namespace kvthosttest

#endif
