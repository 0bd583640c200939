// One run loop per thread, made when the thread first asks for it. The main run loop belongs to
// the main thread (LoopThreads.h), whichever thread asks for it first, as on macOS. Run loops live
// for the process.
#include <CoreFoundation/CFRunLoop.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "CFRunLoopInternal.h"
#include "CFStringInternal.h"
#include "LoopThreads.h"
#include "Object.h"

namespace {

struct Entry {
  std::shared_ptr<kvtplatform::RunLoopSource> source;
  std::u16string mode;
  bool pending = false;
};

}  // namespace

struct __CFRunLoop : kvtplatform::Object {
  __CFRunLoop();

  std::condition_variable wake;
  std::vector<Entry> entries;  // guarded by the loops' mutex
};

extern "C" {
const CFRunLoopMode kCFRunLoopDefaultMode = CFSTR("kCFRunLoopDefaultMode");
const CFRunLoopMode kCFRunLoopCommonModes = CFSTR("kCFRunLoopCommonModes");
}

namespace kvtplatform {
namespace {

std::mutex& LoopsMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

CFTypeID RunLoopTypeID() {
  static const CFTypeID id = NewTypeID();
  return id;
}

__CFRunLoop* MainLoop() {
  static auto* loop = new __CFRunLoop;
  return loop;
}

__CFRunLoop* CurrentLoop() {
  if (OnMainThread()) return MainLoop();
  thread_local __CFRunLoop* loop = new __CFRunLoop;
  return loop;
}

// Whether an entry added for `added` is served while the loop runs in `running`.
bool Serves(const std::u16string& added, const std::u16string& running) {
  static const std::u16string common = u"kCFRunLoopCommonModes";
  static const std::u16string fallback = u"kCFRunLoopDefaultMode";
  if (running == common) return false;  // a set of modes, never a mode a loop runs in
  return added == running || (added == common && running == fallback);
}

std::vector<__CFRunLoop*>& AllLoops() {
  static auto* loops = new std::vector<__CFRunLoop*>;
  return *loops;
}

// The loop an entry of this source is on, and where, with the loops' mutex held.
bool FindEntry(const RunLoopSource* source, __CFRunLoop** loop, size_t* index) {
  for (__CFRunLoop* l : AllLoops()) {
    for (size_t i = 0; i < l->entries.size(); ++i) {
      if (l->entries[i].source.get() == source) {
        *loop = l;
        *index = i;
        return true;
      }
    }
  }
  return false;
}

// Runs the loop in a mode until the time is up, or the first source is handled when asked.
CFRunLoopRunResult Run(__CFRunLoop* loop, const std::u16string& running, double seconds,
                       bool returnAfterSourceHandled) {
  using Clock = std::chrono::steady_clock;
  // A day stands for "as long as it takes"; longer waits gain nothing and overflow the clock.
  double wait = std::min(std::max(seconds, 0.0), 86400.0);
  const Clock::time_point deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                        std::chrono::duration<double>(wait));

  std::unique_lock<std::mutex> lock(LoopsMutex());
  for (;;) {
    auto pending = std::find_if(loop->entries.begin(), loop->entries.end(), [&](const Entry& e) {
      return e.pending && Serves(e.mode, running);
    });
    if (pending != loop->entries.end()) {
      pending->pending = false;
      std::shared_ptr<RunLoopSource> source = pending->source;
      lock.unlock();
      source->Perform();
      source.reset();
      lock.lock();
      if (returnAfterSourceHandled) return kCFRunLoopRunHandledSource;
      continue;
    }
    bool anySource = std::any_of(loop->entries.begin(), loop->entries.end(),
                                 [&](const Entry& e) { return Serves(e.mode, running); });
    if (!anySource) return kCFRunLoopRunFinished;
    if (Clock::now() >= deadline) return kCFRunLoopRunTimedOut;
    loop->wake.wait_until(lock, deadline);
  }
}

}  // namespace

void AddRunLoopSource(CFRunLoopRef loop, CFStringRef mode, std::shared_ptr<RunLoopSource> source) {
  auto* l = LiveAs<__CFRunLoop>(loop, RunLoopTypeID(), "CFRunLoopAddSource");
  std::u16string units(StringUnits(mode, "CFRunLoopAddSource"));
  {
    std::lock_guard<std::mutex> lock(LoopsMutex());
    l->entries.push_back(Entry{std::move(source), std::move(units), false});
    l->wake.notify_all();
  }
  LoopSourceAdded(l, l == MainLoop());
}

void RemoveRunLoopSource(const RunLoopSource* source) {
  std::shared_ptr<RunLoopSource> keep;  // given up after the lock, in case it holds the last use
  std::lock_guard<std::mutex> lock(LoopsMutex());
  __CFRunLoop* loop = nullptr;
  size_t index = 0;
  if (!FindEntry(source, &loop, &index)) return;
  keep = std::move(loop->entries[index].source);
  loop->entries.erase(loop->entries.begin() + static_cast<std::ptrdiff_t>(index));
  if (loop->entries.empty()) LoopEmptied(loop, loop == MainLoop());
}

void SignalRunLoopSource(const RunLoopSource* source) {
  std::lock_guard<std::mutex> lock(LoopsMutex());
  __CFRunLoop* loop = nullptr;
  size_t index = 0;
  if (!FindEntry(source, &loop, &index)) return;
  loop->entries[index].pending = true;
  loop->wake.notify_all();
  LoopSignalled(loop, loop == MainLoop());
}

void PerformPending(CFRunLoopRef loop) {
  Run(loop, u"kCFRunLoopDefaultMode", 0, false);
}

}  // namespace kvtplatform

__CFRunLoop::__CFRunLoop() : Object(kvtplatform::RunLoopTypeID(), /*immortal=*/true) {
  kvtplatform::Track(this);
  std::lock_guard<std::mutex> lock(kvtplatform::LoopsMutex());
  kvtplatform::AllLoops().push_back(this);
}

extern "C" {

CFTypeID CFRunLoopGetTypeID(void) {
  return kvtplatform::RunLoopTypeID();
}

CFRunLoopRef CFRunLoopGetCurrent(void) {
  return kvtplatform::CurrentLoop();
}

CFRunLoopRef CFRunLoopGetMain(void) {
  return kvtplatform::MainLoop();
}

CFRunLoopRunResult CFRunLoopRunInMode(CFRunLoopMode mode, CFTimeInterval seconds,
                                      Boolean returnAfterSourceHandled) {
  using namespace kvtplatform;
  const std::u16string running(StringUnits(mode, "CFRunLoopRunInMode"));
  return Run(CurrentLoop(), running, seconds, returnAfterSourceHandled);
}

}  // extern "C"
