/*
 * Plug-ins need no preparation here, no logged lines are available, and the main loop is the
 * host's.
 */
#include "standin-host/MainLoop.h"
#include "tools/Platform.h"

namespace kvttool {

bool PreparePlugin(const std::string&, std::string*) {
  return true;
}

std::optional<std::vector<std::string>> LoggedLines() {
  return std::nullopt;
}

bool RunMainLoop(const std::function<bool()>& done) {
  return kvthost::RunMainLoop(done);
}

}  // namespace kvttool
