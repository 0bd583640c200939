// What the tool needs to know of the platform under the plug-in: the stand-in on Linux, Apple's
// frameworks on a Mac. One source file per platform defines it.
#ifndef KVT_TOOLS_PLATFORM_H
#define KVT_TOOLS_PLATFORM_H

#include <optional>
#include <string>
#include <vector>

namespace kvttool {

// The lines written to the log so far in this process, where they can be read back: the
// stand-in keeps them; the system log of a Mac is not read here (none).
std::optional<std::vector<std::string>> LoggedLines();

}  // namespace kvttool

#endif
