#include <KVTPlatformTesting.h>

#include "tools/Platform.h"

namespace kvttool {

std::optional<std::vector<std::string>> LoggedLines() {
  return kvtplatform::LoggedLines();
}

}  // namespace kvttool
