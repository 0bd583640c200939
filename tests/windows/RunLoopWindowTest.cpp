// A Windows app runs message loops, not run loops: a source signalled from any thread is
// performed on the thread that added it, when that thread's message loop dispatches the message
// its run loop's window was posted.
#include <CoreFoundation/CoreFoundation.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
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

// A thread that runs its loop rather than a message loop: a signal from another thread is
// performed by the run, whether it came before the run began or while it waited.
struct WaitCase {
  const char* name;
  bool onMain;
  bool whileWaiting;
  bool returnAfterSourceHandled;
  CFTimeInterval seconds;  // the bound a fault would run into
  CFRunLoopRunResult result;
};

class RunLoopWaits : public ::testing::TestWithParam<WaitCase> {};

TEST_P(RunLoopWaits, ASignalFromAnotherThreadIsPerformedByTheRun) {
  const WaitCase& c = GetParam();
  auto source = std::make_shared<Counted>();
  CFRunLoopRunResult result = 0;
  DWORD runner = 0;
  auto run = [&] {
    runner = GetCurrentThreadId();
    kvtplatform::AddRunLoopSource(CFRunLoopGetCurrent(), kCFRunLoopDefaultMode, source);
    std::thread signaller([&] {
      // Late enough that the run is most likely waiting: either way the run must perform it.
      if (c.whileWaiting) Sleep(200);
      kvtplatform::SignalRunLoopSource(source.get());
    });
    if (!c.whileWaiting) signaller.join();
    result = CFRunLoopRunInMode(kCFRunLoopDefaultMode, c.seconds, c.returnAfterSourceHandled);
    if (signaller.joinable()) signaller.join();
    kvtplatform::RemoveRunLoopSource(source.get());
  };
  if (c.onMain) {
    run();
  } else {
    std::thread(run).join();
  }
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(source->performed, 1);
  EXPECT_EQ(source->thread, runner);
}

INSTANTIATE_TEST_SUITE_P(
    BeforeAndWhile, RunLoopWaits,
    ::testing::Values(
        WaitCase{"before_returning_after_it", false, false, true, 10, kCFRunLoopRunHandledSource},
        WaitCase{"while_waiting_returning_after_it", false, true, true, 10,
                 kCFRunLoopRunHandledSource},
        WaitCase{"before_running_on", false, false, false, 1, kCFRunLoopRunTimedOut},
        WaitCase{"while_waiting_running_on", false, true, false, 1, kCFRunLoopRunTimedOut},
        WaitCase{"main_before_returning_after_it", true, false, true, 10,
                 kCFRunLoopRunHandledSource},
        WaitCase{"main_while_waiting_returning_after_it", true, true, true, 10,
                 kCFRunLoopRunHandledSource},
        WaitCase{"main_while_waiting_running_on", true, true, false, 1, kCFRunLoopRunTimedOut}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
