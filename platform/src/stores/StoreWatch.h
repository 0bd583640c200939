// Changes that other programs make to the stores: inotify watches on the stores' folders (since a
// store written atomically is a new file, the folder is what is watched) and the mount table's
// change notices. The watch is what tells whether a list read before is still what its files hold:
// each call reads the events queued so far, without waiting, and a file with no event since it was
// read is not looked at again. The kernel queues the event of a write before the write returns, so
// a change another program finished before a call began is among what the call reads.
//
// A file the watch cannot vouch for is one the caller must look at itself (its signature, its
// bytes): until the watch is open, or when it could not be; while its folder is not watched (it
// could not be, or it went and was not watched again yet); on a network or FUSE file system, where
// another machine's change raises no event here; and, once, for every file after the kernel's
// queue overflowed and events were lost.
//
// A thread of its own tells changes to the observers' side; where inotify cannot watch them all
// (the user's instances or watches used up), it looks on a short timer as well.
#ifndef KVT_PLATFORM_STORE_WATCH_H
#define KVT_PLATFORM_STORE_WATCH_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kvtplatform {

// A test's way to the limits a user meets: open as when the user's inotify instances, or its
// watches, are used up.
struct WatchLimits {
  bool noInstance = false;
  bool noWatches = false;
};

// Opens the watch, once per process; later calls change nothing. Nothing is watched until files
// are named.
void OpenStoreWatch(WatchLimits limits);

// A file whose changes matter: a name in a folder, or (an empty name) every name in the folder.
struct WatchedFile {
  std::string folder;
  std::string name;
};

// Names a file to watch from now on (its folder watched, or while the folder is missing its
// nearest existing parent, so that the folder's making is heard of); the same file twice is one.
// Answers its handle for ChangedSince. Events of names in a folder that no file names cost a
// look-up and nothing else.
int WatchFile(const WatchedFile& file);

// Reads every event queued so far without waiting, watches again what needs it (a folder made,
// one replaced), and answers the mark of what was read: a file read after this call is as new as
// the mark.
std::uint64_t ReadStoreEvents();

// False when the watch vouches that the file (a handle of WatchFile) had no event after `mark`,
// a mark from ReadStoreEvents; true when it had one, or when the watch cannot tell.
bool ChangedSince(int file, std::uint64_t mark);

// For a file that stands for every name in its folder: the names that had an event after `mark`;
// false when the watch cannot tell (as ChangedSince cannot), or no longer remembers that far back.
bool NamesChangedSince(int file, std::uint64_t mark, std::vector<std::string>* names);

// Whether a temporary file a writer of ours left may be in the folder: unless the folder has been
// watched since a look that left none (LeftoversLookedFor), and the watch saw none appear there
// since that has not gone again.
bool LeftoversMayBeIn(const std::string& folder);
// The folder was looked into for leftovers, and none was left there; `mark`, of ReadStoreEvents,
// was taken before the look.
void LeftoversLookedFor(const std::string& folder, std::uint64_t mark);

// Starts the thread, once per process: after a change of a file named (or of the mounts, or on
// the timer while the watch cannot tell of every change), `changed` is called on that thread.
void StartStoreWatchThread(std::function<void()> changed);

// Drops the events queued so far, as the kernel does when its queue overflows.
void LoseStoreEvents();

}  // namespace kvtplatform

#endif
