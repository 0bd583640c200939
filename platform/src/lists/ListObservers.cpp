// Observers of the lists: each a run loop source of its own, signalled when its list changes,
// whether this process changed it or another program did.
#include <algorithm>

#include "ServiceInternal.h"
#include "SystemLists.h"
#include "stores/StoreWatch.h"

namespace kvtplatform {
namespace {

// Held while an observer is added or the last one removed, before the service's mutex: the
// watch's thread is started for the first observer and, where the system stops it when none is
// left, stopped only while no other is being added.
std::mutex& ObserversMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

}  // namespace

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

void AddObserver(int type, LSSharedFileListRef list, CFRunLoopRef loop, CFStringRef modeName,
                 std::u16string mode, LSSharedFileListChangedProcPtr callback, void* context) {
  std::lock_guard<std::mutex> observersLock(ObserversMutex());
  // Changes other programs make reach observers from the first one on.
  OpenWatch();
  StartStoreWatchThread(StoresChanged);
  Service& service = TheService();
  CallLock lock(service.mutex);
  // The list is read now, so that a change from elsewhere is told from what it held before.
  if (!service.lists[type].loaded) Sync(service, type, false);
  // The same five values make the same observer; adding it again changes nothing.
  for (const auto& o : service.observers)
    if (o->list == list && o->loop == loop && o->mode == mode && o->callback == callback &&
        o->context == context)
      return;
  auto observer = std::make_shared<Observer>(type, list, loop, std::move(mode), callback, context);
  service.observers.push_back(observer);
  AddRunLoopSource(loop, modeName, observer);
}

void RemoveObserver(LSSharedFileListRef list, CFRunLoopRef loop, const std::u16string& mode,
                    LSSharedFileListChangedProcPtr callback, void* context) {
  std::lock_guard<std::mutex> observersLock(ObserversMutex());
  std::shared_ptr<Observer> removed;  // its list is given back once the service is unlocked
  bool last = false;
  {
    Service& service = TheService();
    CallLock lock(service.mutex);
    auto found = std::find_if(service.observers.begin(), service.observers.end(), [&](auto& o) {
      return o->list == list && o->loop == loop && o->mode == mode && o->callback == callback &&
             o->context == context;
    });
    if (found == service.observers.end()) return;
    removed = *found;
    service.observers.erase(found);
    // Taken off its run loop at once, so a call already pending for it never comes.
    RemoveRunLoopSource(removed.get());
    last = service.observers.empty();
  }
  // Outside the service's lock, which a notice being told takes.
  if (last) NoObserverLeft();
}

}  // namespace kvtplatform
