// What the registries of live objects and icons share: every address handed out is live until its
// last owner gives it back, then dead for the rest of the process (its memory is never reused), so
// that a later use is told from a pointer that was never handed out.
#ifndef KVT_PLATFORM_LIVE_SET_H
#define KVT_PLATFORM_LIVE_SET_H

#include <mutex>
#include <unordered_set>

#include "cf/Object.h"

namespace kvtplatform {

template <typename T>
class LiveSet {
 public:
  void Track(const T* p) {
    std::lock_guard<std::mutex> lock(mutex_);
    live_.insert(p);
    dead_.erase(p);
  }

  // Stops the process, naming the call, for an address given back or never handed out.
  void Check(const T* p, const char* call, const char* givenBack, const char* never) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (live_.count(p) != 0) return;
    if (dead_.count(p) != 0) Fatal(call, givenBack);
    Fatal(call, never);
  }

  void Bury(const T* p) {
    std::lock_guard<std::mutex> lock(mutex_);
    live_.erase(p);
    dead_.insert(p);
  }

  long Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<long>(live_.size());
  }

 private:
  std::mutex mutex_;
  std::unordered_set<const T*> live_;
  std::unordered_set<const T*> dead_;
};

}  // namespace kvtplatform

#endif
