// Changes that other programs make to the stores: inotify watches on the stores' folders (since a
// store written atomically is a new file, the folder is what is watched) and the mount table's
// change notices, on a thread of their own. Where inotify cannot watch them all (the user's
// instances or watches used up), the stores are looked at on a short timer as well.
#ifndef KVT_PLATFORM_STORE_WATCH_H
#define KVT_PLATFORM_STORE_WATCH_H

#include <functional>
#include <string>
#include <vector>

namespace kvtplatform {

// Starts the watching thread, once per process; later calls change nothing. After anything
// changes in a folder `folders` names (asked again after every change, so that a folder made later
// is watched from then on; until it exists, its nearest existing parent is) or in the mounts,
// `changed` is called on that thread.
// A test's way to the limits a user meets: start as when the user's inotify instances, or its
// watches, are used up.
struct WatchLimits {
  bool noInstance = false;
  bool noWatches = false;
};
void WatchStores(std::function<std::vector<std::string>()> folders, std::function<void()> changed,
                 WatchLimits limits = {});

}  // namespace kvtplatform

#endif
