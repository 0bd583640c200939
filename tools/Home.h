// A home folder of one's own for a process: HOME and the XDG base folders pointed into a folder,
// laid out as a desktop lays out a user's home, so that whatever reads them (the stand-in
// platform's stores, GLib, GTK) finds that folder and never the user's own. The tests, the fault
// matrices, the benchmarks, the fuzz targets and kvt-host --home all place their lists this way.
#ifndef KVT_TOOLS_HOME_H
#define KVT_TOOLS_HOME_H

#include <string>

namespace kvthome {

// What differs between the programs that use a home of their own.
struct Layout {
  // HOME under the root: "" is the root itself; the system-wide folders sit beside it.
  std::string home;
  // XDG_DATA_DIRS too (ROOT/usr/share), for a program that must not read the machine's desktop
  // files; left alone it keeps GLib's MIME database and the like.
  bool dataDirs = false;
  // Make every folder now, for a program that looks into them before writing.
  bool make = false;
};

// Points HOME at ROOT/home, XDG_CONFIG_HOME at HOME/.config, XDG_DATA_HOME at HOME/.local/share,
// XDG_STATE_HOME at HOME/.local/state, XDG_CACHE_HOME at HOME/.cache, XDG_CONFIG_DIRS at
// ROOT/etc/xdg (and XDG_DATA_DIRS as the layout says). It changes the environment, so it runs
// before the process starts a thread. False when a folder could not be made.
bool PointHomeAt(const std::string& root, const Layout& layout);

// A new folder in the system's temporary folder (TMPDIR, else /tmp) whose name starts with
// prefix; "" when none can be made.
std::string MakeTemporaryFolder(const std::string& prefix);

// Removes the folder and everything in it, quietly: a home that is already gone is fine.
void RemoveFolder(const std::string& root);

// Sets an environment variable for this process and the processes it starts, before any thread
// runs.
void SetVariable(const char* name, const std::string& value);

// This process's id, to tell the process that made a folder from those that inherit it.
long ProcessId();

}  // namespace kvthome

#endif  // KVT_TOOLS_HOME_H
