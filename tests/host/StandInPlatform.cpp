#include <KVTPlatformTesting.h>

#include <cstdlib>
#include <filesystem>

#include "tests/host/Platform.h"
#include "tools/Home.h"

namespace kvthosttest {

bool RealFrameworks() {
  return false;
}

// The service keeps the entries of every list it has read (the mounted volumes among them): they
// are its own, not a leak, so the lists of the test's temporary home are emptied before counting.
std::vector<std::pair<std::string, long>> PlatformLiveCounts() {
  kvtplatform::ResetLists();
  return {{"CF objects", kvtplatform::LiveObjects()}, {"icons", kvtplatform::LiveIcons()}};
}

void UseHome(const std::string& folder) {
  kvthome::Layout layout;
  layout.home = "home";
  layout.dataDirs = true;
  layout.make = true;
  kvthome::PointHomeAt(folder, layout);
}

}  // namespace kvthosttest
