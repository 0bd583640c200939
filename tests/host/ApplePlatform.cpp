/*
 * Answers for Apple's frameworks: real lists, no counts to compare, home left alone.
 */
#include "tests/host/Platform.h"

namespace kvthosttest {

bool RealFrameworks() {
  return true;
}

std::vector<std::pair<std::string, long>> PlatformLiveCounts() {
  return {};
}

void UseHome(const std::string&) {}

}  // namespace kvthosttest
