// What the service schedules on run loops: a source that, once signalled, is performed on its run
// loop's thread the next time that loop runs in a mode the source was added for.
#ifndef KVT_PLATFORM_CFRUNLOOP_INTERNAL_H
#define KVT_PLATFORM_CFRUNLOOP_INTERNAL_H

#include <CoreFoundation/CFRunLoop.h>

#include <memory>

namespace kvtplatform {

class RunLoopSource {
 public:
  virtual ~RunLoopSource() = default;
  // Runs on the loop's thread, with no lock of the platform held.
  virtual void Perform() = 0;
};

// Adds the source to the loop for a mode (kCFRunLoopCommonModes: every common mode, which here is
// the default mode). While added, the loop has a source in that mode.
void AddRunLoopSource(CFRunLoopRef loop, CFStringRef mode, std::shared_ptr<RunLoopSource> source);

// Takes the source off its loop; a perform still pending for it is dropped.
void RemoveRunLoopSource(const RunLoopSource* source);

// Marks the source pending and wakes its loop. Signalling a pending source again adds nothing: the
// loop performs it once.
void SignalRunLoopSource(const RunLoopSource* source);

}  // namespace kvtplatform

#endif
