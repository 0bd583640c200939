#include "standin-host/MainLoop.h"

#include <CoreFoundation/CoreFoundation.h>

namespace kvthost {

bool RunMainLoop(const std::function<bool()>& done) {
  // A short slice keeps `done` asked while nothing happens; a waiting loop wakes at once for an
  // event, so the slice costs nothing when there is work.
  constexpr CFTimeInterval kSlice = 0.2;
  while (!done()) {
    if (CFRunLoopRunInMode(kCFRunLoopDefaultMode, kSlice, true) == kCFRunLoopRunFinished) {
      return false;
    }
  }
  return true;
}

}  // namespace kvthost
