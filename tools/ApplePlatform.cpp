/*
 * Log lines cannot be read back here, so LoggedLines answers nullopt.
 */
#include "tools/Platform.h"

namespace kvttool {

std::optional<std::vector<std::string>> LoggedLines() {
  return std::nullopt;
}

}  // namespace kvttool
