// Calls that tests can make fail, the log of the service calls made, and the count of store reads:
// what every layer calls, defined by the test hooks (testing/Failures.cpp) in the stand-in library
// alone and nothing in the shipped one.
#ifndef KVT_PLATFORM_FAILURES_H
#define KVT_PLATFORM_FAILURES_H

#include <CoreFoundation/CFBase.h>

#include "cf/Object.h"

namespace kvtplatform {

#if KVT_TEST_HOOKS
// Whether this call of the named function is to fail; if so, *status (when given) is the status to
// answer. `call` is one of the names in Failures.cpp.
bool Fails(const char* call, OSStatus* status = nullptr);

// Records a call of the service by name, then answers as Fails does.
bool ServiceCallFails(const char* call, OSStatus* status = nullptr);

// Counts a read of a list's store, for StoreReads.
void CountStoreRead();
#else
// Inlined even in an unoptimised build, so the shipped file carries nothing of the hooks.
__attribute__((always_inline)) inline bool Fails(const char*, OSStatus* = nullptr) {
  return false;
}
__attribute__((always_inline)) inline bool ServiceCallFails(const char*, OSStatus* = nullptr) {
  return false;
}
__attribute__((always_inline)) inline void CountStoreRead() {}
#endif

}  // namespace kvtplatform

#endif
