// What the tool needs to know of the platform under the plug-in: the stand-in on Linux, Apple's
// frameworks on a Mac. One source file per platform defines it.
#ifndef KVT_TOOLS_PLATFORM_H
#define KVT_TOOLS_PLATFORM_H

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kvttool {

// Called before the plug-in file is loaded. On Linux the file may carry a platform of its own
// (the file a Linux app loads) rather than use the tool's: its log lines are then read from the
// standard error they are written to, its icons are given back by itself (the host is given no
// IconKVT, as without the sibling part), and its observers are served by GLib's main loop. False
// with the reason when the file cannot be opened.
bool PreparePlugin(const std::string& file, std::string* why);

// The lines written to the log so far in this process, where they can be read back: the
// stand-in keeps them; the system log of a Mac is not read here (none).
std::optional<std::vector<std::string>> LoggedLines();

// Serves the main loop the plug-in's observers are on until `done` answers true (true) or there
// is nothing left to serve (false); `done` is asked a few times a second.
bool RunMainLoop(const std::function<bool()>& done);

}  // namespace kvttool

#endif
