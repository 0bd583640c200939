#include "cf/LoopThreads.h"

#include <sys/syscall.h>
#include <unistd.h>

#if KVT_GLIB_MAIN_LOOP
#include <glib.h>

#include <atomic>
#endif

namespace kvtplatform {

bool OnMainThread() {
  return syscall(SYS_gettid) == getpid();
}

void LoopSourceAdded(CFRunLoopRef, bool) {}

void LoopEmptied(CFRunLoopRef, bool) {}

#if KVT_GLIB_MAIN_LOOP
namespace {

// In an app on a Linux desktop the main thread runs GLib's main loop, not this one: a source
// signalled on the main run loop is performed from there, the next time that loop is idle.
std::atomic<bool> gMainScheduled{false};

gboolean PerformMain(gpointer) {
  gMainScheduled = false;
  PerformPending(CFRunLoopGetMain());
  return G_SOURCE_REMOVE;
}

}  // namespace

void LoopSignalled(CFRunLoopRef, bool mainLoop) {
  if (mainLoop && !gMainScheduled.exchange(true)) g_idle_add(PerformMain, nullptr);
}
#else
void LoopSignalled(CFRunLoopRef, bool) {}
#endif

}  // namespace kvtplatform
