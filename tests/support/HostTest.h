// The base of tests that start the plug-in on the stand-in host and watch what it asks of it.
// Whatever exception a test leaves pending in the host program is one it did not expect.
#ifndef KVT_TESTS_HOSTTEST_H
#define KVT_TESTS_HOSTTEST_H

#include <optional>
#include <string>
#include <vector>

#include "standin-host/Exceptions.h"
#include "tests/support/LeakFree.h"

namespace kvttest {

class HostTest : public LeakFreeTest {
 protected:
  void TearDown() override;

  // Starts the plug-in on a host of that version (none: the host reports no version), then
  // forgets what the entry point asked.
  static void StartPlugin(std::optional<double> hostVersion);

  // The exception the host program would see now, taken off the host.
  static std::optional<kvthost::RaisedException> TakeException();

  // The entries called since the start, in order ("REALBuildString", ...).
  static std::vector<std::string> CalledEntries();
};

// A host test whose plug-in starts on a current host (2020.02) before the test begins; a test may
// start it again on another.
class StartedHostTest : public HostTest {
 protected:
  void SetUp() override;
};

}  // namespace kvttest

#endif
