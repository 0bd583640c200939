// A Windows app runs message loops, not run loops: a source signalled from any thread is
// performed on the thread that added it, when that thread's message loop dispatches the message
// its run loop's window was posted.
#include <CoreFoundation/CoreFoundation.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <memory>
#include <thread>

#include "cf/CFRunLoopInternal.h"

namespace {

class Counted : public kvtplatform::RunLoopSource {
 public:
  void Perform() override {
    thread = GetCurrentThreadId();
    ++performed;
  }
  std::atomic<DWORD> thread{0};
  std::atomic<int> performed{0};
};

// Dispatches what the thread's queue holds now, without waiting for more.
void DispatchQueued() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

TEST(RunLoopWindow, ASignalFromAnotherThreadIsPerformedByTheAddingThreadsMessageLoop) {
  DWORD adder = 0;
  auto source = std::make_shared<Counted>();
  std::thread observerThread([&] {
    adder = GetCurrentThreadId();
    kvtplatform::AddRunLoopSource(CFRunLoopGetCurrent(), kCFRunLoopDefaultMode, source);
    std::thread([&] { kvtplatform::SignalRunLoopSource(source.get()); }).join();
    // The message is in the queue once the signal returns: GetMessage does not wait for long.
    MSG message;
    while (source->performed == 0 && GetMessageW(&message, nullptr, 0, 0) > 0)
      DispatchMessageW(&message);
    kvtplatform::RemoveRunLoopSource(source.get());
  });
  observerThread.join();
  EXPECT_EQ(source->performed, 1);
  EXPECT_EQ(source->thread, adder);
}

TEST(RunLoopWindow, SignalsBeforeTheMessageLoopRunsArePerformedOnce) {
  auto source = std::make_shared<Counted>();
  std::thread observerThread([&] {
    kvtplatform::AddRunLoopSource(CFRunLoopGetCurrent(), kCFRunLoopDefaultMode, source);
    kvtplatform::SignalRunLoopSource(source.get());
    kvtplatform::SignalRunLoopSource(source.get());
    DispatchQueued();
    kvtplatform::RemoveRunLoopSource(source.get());
  });
  observerThread.join();
  EXPECT_EQ(source->performed, 1);
}

TEST(RunLoopWindow, ARemovedSourceIsNotPerformedByAMessageAlreadyPosted) {
  auto source = std::make_shared<Counted>();
  std::thread observerThread([&] {
    kvtplatform::AddRunLoopSource(CFRunLoopGetCurrent(), kCFRunLoopDefaultMode, source);
    kvtplatform::SignalRunLoopSource(source.get());
    kvtplatform::RemoveRunLoopSource(source.get());
    DispatchQueued();
  });
  observerThread.join();
  EXPECT_EQ(source->performed, 0);
}

TEST(RunLoopWindow, TheMainLoopIsTheLoadingThreadsLoop) {
  EXPECT_EQ(CFRunLoopGetCurrent(), CFRunLoopGetMain());
  CFRunLoopRef other = nullptr;
  std::thread([&] { other = CFRunLoopGetCurrent(); }).join();
  EXPECT_NE(other, CFRunLoopGetMain());
}

}  // namespace
