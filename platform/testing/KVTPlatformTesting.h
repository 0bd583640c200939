// What only the stand-in platform offers: live counts and captured log lines, for tests and for
// the stand-in host. Nothing of the plug-in includes this header.
#ifndef KVT_PLATFORM_TESTING_H
#define KVT_PLATFORM_TESTING_H

#include <CoreServices/CoreServices.h>

#include <cstdint>
#include <string>
#include <vector>

#define KVT_PLATFORM_API __attribute__((visibility("default")))

namespace kvtplatform {

// CF objects made and not yet freed; constant strings and other process-long objects not counted.
KVT_PLATFORM_API long LiveObjects();

// Every line NSLog wrote since the last clear, as formatted (no time stamp or process prefix).
KVT_PLATFORM_API std::vector<std::string> LoggedLines();
KVT_PLATFORM_API void ClearLoggedLines();

// ---- The shared file list service, and the icons, files and run loops it serves ----
//
// The lists live in the desktop's stores under the XDG folders (README, "On Linux desktops"); every
// list reference opened on one list type sees the same items, seed and properties. Properties
// start unset (null) until written. A null in a parameter that Launch Services' header declares
// non-null stops the process with a message naming the call and the parameter, as it may crash an
// app on macOS. Statuses the service answers: paramErr for a sentinel item where an entry is
// needed, a null list property value, a value of the wrong type for its key or one the ledger
// cannot keep (other than a boolean, number or string); fnfErr for an item that is not
// (or no longer) an entry of the list, or a file that is gone; -36 for a change to a store that
// cannot be read or written, -61 for one to the volumes, -60005 for one to the global login
// items by a process that may not write there.

// Makes the named call (its own name, such as "LSSharedFileListCreate", "CFNumberCreate" or
// "FSGetCatalogInfo"; "inotify_init1" or "inotify_add_watch" for the watch of the stores, asked
// once per process) fail: after `skip` calls that succeed, the next `times` calls (kUntilReset:
// every one until ResetFailures) answer null, false or nothing, `status` where the call answers a
// status, and 0 for LSSharedFileListGetSeedValue and LSSharedFileListItemGetID. Stops the process
// for a name that cannot be made to fail.
constexpr int kUntilReset = -1;
KVT_PLATFORM_API void FailCall(const std::string& call, int32_t status = paramErr, int times = 1,
                               int skip = 0);
KVT_PLATFORM_API void ResetFailures();

// The names of the LSSharedFileList calls made since the last clear, in order.
KVT_PLATFORM_API std::vector<std::string> ServiceCalls();
KVT_PLATFORM_API void ClearServiceCalls();

// How many times the list service has read a list's store in this process (the entries, not the
// look at the files' signatures that spares most reads): what the stores' watch costs.
KVT_PLATFORM_API long StoreReads();

// The next snapshot of any list carries a null entry at this position (clamped to its end), as an
// array on macOS may; call once per null entry.
KVT_PLATFORM_API void AddNullToNextSnapshot(long position);

// Empties every list that can be changed of its entries, in its store, and every list of its
// properties (each item given back as by a removal); seeds and identifiers go on growing,
// observers stay.
KVT_PLATFORM_API void ResetLists();
// Puts back the sentinels and keys, which tests may set null.
KVT_PLATFORM_API void RestoreServiceConstants();
// ResetLists, ResetFailures and RestoreServiceConstants at once.
KVT_PLATFORM_API void ResetService();

// The authorization last set on this list reference, or null.
KVT_PLATFORM_API AuthorizationRef AuthorizationOf(LSSharedFileListRef list);
// Observers registered and not removed, over all lists.
KVT_PLATFORM_API long Observers();

// A new icon with one owner, the caller, as the service makes one for each entry.
KVT_PLATFORM_API IconRef NewIcon();
// Icons made and not yet given back by their last owner.
KVT_PLATFORM_API long LiveIcons();

// Drops the events the stores' watch has not read yet, as the kernel does when its queue
// overflows: every list is then looked at again as where the watch cannot vouch for its files.
KVT_PLATFORM_API void LoseStoreWatchEvents();

// Stops the threads that wait on the stores' folders, for a test program about to remove its
// home: a thread that holds a folder open, and reads the lists again after each notice, would
// keep what is being removed there. Nothing is watched in the process afterwards.
KVT_PLATFORM_API void StopStoreWatchThreads();

}  // namespace kvtplatform

#endif
