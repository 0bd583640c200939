// Observers of the lists: each a run loop source of its own, signalled when its list changes,
// whether this process changed it or another program did.
#include "ServiceInternal.h"

namespace kvtplatform {

Observer::Observer(int type_, LSSharedFileListRef list_, CFRunLoopRef loop_, std::u16string mode_,
                   LSSharedFileListChangedProcPtr callback_, void* context_)
    : type(type_),
      list(static_cast<LSSharedFileListRef>(const_cast<void*>(CFRetain(list_)))),
      loop(loop_),
      mode(std::move(mode_)),
      callback(callback_),
      context(context_) {}

Observer::~Observer() {
  CFRelease(list);
}

void Signal(Service& service, int type) {
  ++service.lists[type].seed;
  for (const auto& observer : service.observers)
    if (observer->type == type) SignalRunLoopSource(observer.get());
}

}  // namespace kvtplatform
