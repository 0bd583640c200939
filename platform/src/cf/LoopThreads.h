// What the run loops need of the system's threads and of the event loop an app runs on them: on
// Linux (posix/) the main thread is the one whose id is the process id, and a shipped plug-in's
// main run loop is served from GLib's main loop; on Windows (windows/) the main thread is the
// process's first, and each loop is served from a message-only window (the main loop's of the main
// thread, another's of the thread that added a source to it), which the app's message loop runs.
#ifndef KVT_PLATFORM_LOOP_THREADS_H
#define KVT_PLATFORM_LOOP_THREADS_H

#include <CoreFoundation/CFRunLoop.h>

namespace kvtplatform {

// Whether the calling thread is the process's main thread, whose loop CFRunLoopGetMain answers.
bool OnMainThread();

// On the thread that added a source to the loop, after it was added, with no lock held.
void LoopSourceAdded(CFRunLoopRef loop, bool mainLoop);

// A source on the loop was signalled; called with the loops' mutex held, so it only schedules.
void LoopSignalled(CFRunLoopRef loop, bool mainLoop);

// The last source on the loop was removed; called with the loops' mutex held. What served the
// loop may go until a source is added again.
void LoopEmptied(CFRunLoopRef loop, bool mainLoop);

// Performs every source pending on the loop in the default mode, without waiting (CFRunLoop.cpp),
// for the app's event loop to call on the loop's thread.
void PerformPending(CFRunLoopRef loop);

}  // namespace kvtplatform

#endif
