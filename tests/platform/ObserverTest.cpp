// Observers of a list type are called on their run loop's thread, only when that loop runs in a
// mode they were added for; changes before that come as one call, and removal drops a pending one.
#include <gtest/gtest.h>

#include <CoreServices/CoreServices.h>
#include <KVTPlatformTesting.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/Support.h"
#include "tests/support/CaseName.h"
#include "tests/support/LeakFree.h"

namespace {

using kvttest::CF;
using kvttest::LeakFreeTest;
using kvttest::Str;

// What an observer saw: one record per call.
struct Calls {
  // The list is held as a bare pointer, without a reference, and serves only to be compared. The
  // thread is the kernel's thread id, so it can be matched with getpid() or with an id taken in a
  // worker.
  struct Call {
    LSSharedFileListRef list;
    long thread;
  };
  std::vector<Call> calls;
  // Set to make the callback act on the list while it is being called.
  std::function<void(LSSharedFileListRef)> during;
};

// The context is the address of the test's Calls, which must therefore outlive the registration.
// The call is recorded before the hook runs, so it counts even when the hook removes the observer.
void Record(LSSharedFileListRef list, void* context) {
  auto* calls = static_cast<Calls*>(context);
  calls->calls.push_back({list, static_cast<long>(syscall(SYS_gettid))});
  if (calls->during) calls->during(list);
}

class Observers : public LeakFreeTest {
 protected:
  void SetUp() override {
    LeakFreeTest::SetUp();
    list.reset(LSSharedFileListCreate(nullptr, kLSSharedFileListSessionLoginItems, nullptr));
    ASSERT_TRUE(list);
  }
  // The fixture's reference is dropped before the base class's TearDown runs, while the test's own
  // are gone by then.
  void TearDown() override {
    list.reset();
    LeakFreeTest::TearDown();
  }
  // Registers on the main thread's loop, with the fixture's list when no other is given. Unobserve
  // must get the same calls, mode and list, since these, the loop and Record together identify the
  // registration.
  void Observe(Calls* calls, CFStringRef mode = kCFRunLoopCommonModes,
               LSSharedFileListRef on = nullptr) {
    LSSharedFileListAddObserver(on ? on : list.get(), CFRunLoopGetMain(), mode, Record, calls);
  }
  void Unobserve(Calls* calls, CFStringRef mode = kCFRunLoopCommonModes,
                 LSSharedFileListRef on = nullptr) {
    LSSharedFileListRemoveObserver(on ? on : list.get(), CFRunLoopGetMain(), mode, Record, calls);
  }
  // A change of the list: an entry inserted at the end.
  void Change(LSSharedFileListRef on = nullptr) {
    // The counter makes each URL new to the test (the first ends in /1, the next in /2), so each
    // change adds an entry instead of moving one that already holds the URL.
    CF<CFURLRef> url(CFURLCreateWithString(
        nullptr, Str("http://example.com/" + std::to_string(++changes_)), nullptr));
    CF<LSSharedFileListItemRef> item(
        LSSharedFileListInsertItemURL(on ? on : list.get(), kLSSharedFileListItemLast, nullptr,
                                      nullptr, url.get(), nullptr, nullptr));
    ASSERT_TRUE(item);
  }
  // Zero seconds makes this a poll: what is pending is handled and nothing is waited for. The
  // result tells a loop that still has a source in the mode (timed out) from one that has none
  // (finished).
  CFRunLoopRunResult RunOnce(CFStringRef mode = kCFRunLoopDefaultMode) {
    return CFRunLoopRunInMode(mode, 0, false);
  }

  CF<LSSharedFileListRef> list;

 private:
  int changes_ = 0;
};

TEST_F(Observers, AreCalledOnlyWhenTheRunLoopRuns) {
  Calls calls;
  Observe(&calls);
  Change();
  EXPECT_TRUE(calls.calls.empty());
  EXPECT_EQ(RunOnce(), kCFRunLoopRunTimedOut);
  ASSERT_EQ(calls.calls.size(), 1u);
  EXPECT_EQ(calls.calls[0].list, list.get());
  // On Linux the main thread's id equals the process id, which shows that the call came on the
  // main thread.
  EXPECT_EQ(calls.calls[0].thread, static_cast<long>(getpid()));
  // A second run without a change in between adds no call: the first one used up what was pending.
  RunOnce();
  EXPECT_EQ(calls.calls.size(), 1u);
  Unobserve(&calls);
}

// Two insertions and a removal of all items leave one call pending. The change after that run is
// reported by a call of its own, making two.
TEST_F(Observers, SeveralChangesBeforeTheRunLoopRunsComeAsOneCall) {
  Calls calls;
  Observe(&calls);
  Change();
  Change();
  ASSERT_EQ(LSSharedFileListRemoveAllItems(list.get()), noErr);
  RunOnce();
  EXPECT_EQ(calls.calls.size(), 1u);
  Change();
  RunOnce();
  EXPECT_EQ(calls.calls.size(), 2u);
  Unobserve(&calls);
}

TEST_F(Observers, RemovalDropsACallAlreadyPending) {
  Calls calls;
  Observe(&calls);
  Change();
  Unobserve(&calls);
  EXPECT_EQ(RunOnce(), kCFRunLoopRunFinished);  // no source is left on the loop
  EXPECT_TRUE(calls.calls.empty());
  // Removal takes away the registration as well as the pending call.
  EXPECT_EQ(kvtplatform::Observers(), 0);
}

// Delivery goes by list type: the change is made through one reference, yet the observer on the
// other reference to the same type is called too, while the one on the global login items is not.
TEST_F(Observers, EveryObserverOfTheListTypeHearsAChangeMadeThroughAnyReference) {
  CF<LSSharedFileListRef> same(
      LSSharedFileListCreate(nullptr, kLSSharedFileListSessionLoginItems, nullptr));
  CF<LSSharedFileListRef> other(
      LSSharedFileListCreate(nullptr, kLSSharedFileListGlobalLoginItems, nullptr));
  Calls onList, onSame, onOther;
  Observe(&onList);
  Observe(&onSame, kCFRunLoopCommonModes, same.get());
  Observe(&onOther, kCFRunLoopCommonModes, other.get());
  Change(same.get());
  RunOnce();
  ASSERT_EQ(onList.calls.size(), 1u);
  EXPECT_EQ(onList.calls[0].list, list.get());  // each with the reference it observes
  ASSERT_EQ(onSame.calls.size(), 1u);
  EXPECT_EQ(onSame.calls[0].list, same.get());
  EXPECT_TRUE(onOther.calls.empty());
  Unobserve(&onList);
  Unobserve(&onSame, kCFRunLoopCommonModes, same.get());
  Unobserve(&onOther, kCFRunLoopCommonModes, other.get());
}

// The five values are the list, the run loop, the mode, the callback and the context. Adding them
// again adds no count that removal would have to match: one Unobserve brings the number from 1 to
// 0.
TEST_F(Observers, TheSameFiveValuesAreOneObserver) {
  Calls calls;
  Observe(&calls);
  Observe(&calls);
  EXPECT_EQ(kvtplatform::Observers(), 1);
  Change();
  RunOnce();
  EXPECT_EQ(calls.calls.size(), 1u);
  Unobserve(&calls);
  EXPECT_EQ(kvtplatform::Observers(), 0);
}

TEST_F(Observers, AnObserverKeepsItsListLiveUntilRemoved) {
  Calls calls;
  Observe(&calls);
  // The bare pointer stays usable after the reset only because the observer holds a reference of
  // its own. Removing the observer gives up that last one, so the live count falls by one and the
  // pointer must not be used again.
  LSSharedFileListRef raw = list.get();
  long live = kvtplatform::LiveObjects();
  list.reset();
  EXPECT_EQ(kvtplatform::LiveObjects(), live);
  LSSharedFileListRemoveObserver(raw, CFRunLoopGetMain(), kCFRunLoopCommonModes, Record, &calls);
  EXPECT_EQ(kvtplatform::LiveObjects(), live - 1);
}

// The removal inside the callback comes before the list is emptied, so that second change finds no
// observer and the second run adds nothing to the one call recorded.
TEST_F(Observers, ACallbackMayRemoveItselfAndChangeTheList) {
  Calls calls;
  calls.during = [&](LSSharedFileListRef on) {
    LSSharedFileListRemoveObserver(on, CFRunLoopGetMain(), kCFRunLoopCommonModes, Record, &calls);
    ASSERT_EQ(LSSharedFileListRemoveAllItems(on), noErr);
  };
  Observe(&calls);
  Change();
  RunOnce();
  RunOnce();
  EXPECT_EQ(calls.calls.size(), 1u);
  EXPECT_EQ(kvtplatform::Observers(), 0);
}

// With the last argument true, a run returns after one source. Which observer goes first is left
// open, so the sums are checked: 1, then 2. The third run finds both still registered but nothing
// pending, and times out.
TEST_F(Observers, RunningReturnsAfterTheFirstSourceWhenAsked) {
  Calls a, b;
  Observe(&a);
  Observe(&b);
  Change();
  EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, true), kCFRunLoopRunHandledSource);
  EXPECT_EQ(a.calls.size() + b.calls.size(), 1u);
  EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, true), kCFRunLoopRunHandledSource);
  EXPECT_EQ(a.calls.size() + b.calls.size(), 2u);
  EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, true), kCFRunLoopRunTimedOut);
  Unobserve(&a);
  Unobserve(&b);
}

struct ModeCase {
  const char* name;
  const char* added;    // null: kCFRunLoopCommonModes
  const char* running;  // null: kCFRunLoopCommonModes
  bool called;
};

using kvttest::operator<<;

// Takes its list and helpers from Observers and adds only the table row, so each row starts with a
// fresh list and its own registration.
class Modes : public Observers, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(Modes, AnObserverIsCalledInTheModesItWasAddedFor) {
  // Rows spell a mode as text, so the default mode is asked for by its name and not through the
  // constant. Null stands for the common modes constant.
  CFStringRef added = GetParam().added ? Str(GetParam().added) : kCFRunLoopCommonModes;
  CFStringRef running = GetParam().running ? Str(GetParam().running) : kCFRunLoopCommonModes;
  Calls calls;
  Observe(&calls, added);
  Change();
  RunOnce(running);
  // The run's result is not checked, because it depends on whether the mode run has a source. Only
  // the number of calls decides a row.
  EXPECT_EQ(calls.calls.size(), GetParam().called ? 1u : 0u);
  Unobserve(&calls, added);
}

// The common modes stand for a set of modes that includes the default one but not "Custom", hence
// true for the first row and false for common_in_custom. The set itself is not a mode a loop can
// run in, so the last row expects no call.
INSTANTIATE_TEST_SUITE_P(
    AddedAndRun, Modes,
    ::testing::Values(ModeCase{"common_in_default", nullptr, "kCFRunLoopDefaultMode", true},
                      ModeCase{"default_in_default", "kCFRunLoopDefaultMode",
                               "kCFRunLoopDefaultMode", true},
                      ModeCase{"custom_in_custom", "Custom", "Custom", true},
                      ModeCase{"custom_in_default", "Custom", "kCFRunLoopDefaultMode", false},
                      ModeCase{"common_in_custom", nullptr, "Custom", false},
                      ModeCase{"common_pseudo_mode_is_never_run", nullptr, nullptr, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Run loops and threads

using RunLoops = LeakFreeTest;

TEST_F(RunLoops, TheMainRunLoopIsTheMainThreadsWhicheverThreadAsksFirst) {
  CFRunLoopRef fromWorker = nullptr;
  CFRunLoopRef workerOwn = nullptr;
  std::thread worker([&] {
    fromWorker = CFRunLoopGetMain();
    workerOwn = CFRunLoopGetCurrent();
  });
  // Joining before the comparisons makes the two pointers the worker stored visible here.
  worker.join();
  EXPECT_EQ(CFRunLoopGetCurrent(), fromWorker);
  EXPECT_EQ(CFRunLoopGetMain(), fromWorker);
  EXPECT_NE(workerOwn, fromWorker);
  EXPECT_EQ(CFGetTypeID(workerOwn), CFRunLoopGetTypeID());
}

TEST_F(RunLoops, ARunLoopWithNoSourceInTheModeFinishesAtOnce) {
  // The 60 seconds are not waited out: with no source to wait for, the result is finished, not
  // timed out.
  EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 60, false), kCFRunLoopRunFinished);
}

// Two promises fix the order: the worker registers, the main thread changes the list and runs its
// own loop, and only then does the worker run its loop. The call is thus already pending when the
// worker's run begins.
TEST_F(RunLoops, AnObserverOnAnotherThreadsLoopIsCalledThereWhenThatThreadRuns) {
  CF<LSSharedFileListRef> list(
      LSSharedFileListCreate(nullptr, kLSSharedFileListRecentDocumentItems, nullptr));
  Calls calls;
  std::promise<void> added;
  std::promise<void> changed;
  long workerThread = 0;
  CFRunLoopRunResult result = 0;
  std::thread worker([&] {
    workerThread = static_cast<long>(syscall(SYS_gettid));
    // The current loop is asked for inside the worker, as the same expression on the main thread
    // would name the main loop.
    LSSharedFileListAddObserver(list.get(), CFRunLoopGetCurrent(), kCFRunLoopDefaultMode, Record,
                                &calls);
    added.set_value();
    changed.get_future().wait();
    // Bounded only so that a fault cannot hang the test; the call is pending before this runs.
    result = CFRunLoopRunInMode(kCFRunLoopDefaultMode, 30, true);
    // Removal is also done in the worker, so that the current loop is the one the observer was
    // added to.
    LSSharedFileListRemoveObserver(list.get(), CFRunLoopGetCurrent(), kCFRunLoopDefaultMode, Record,
                                   &calls);
  });
  // Without this wait the insertion could come before the observer was registered, and no call
  // would be pending for it.
  added.get_future().wait();
  CF<CFURLRef> url(CFURLCreateWithString(nullptr, CFSTR("http://example.com/"), nullptr));
  CF<LSSharedFileListItemRef> item(LSSharedFileListInsertItemURL(
      list.get(), kLSSharedFileListItemLast, nullptr, nullptr, url.get(), nullptr, nullptr));
  // The main loop has no part in it.
  EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false), kCFRunLoopRunFinished);
  // The worker is still blocked on the second promise here, so reading the records does not race
  // with the callback.
  EXPECT_TRUE(calls.calls.empty());
  changed.set_value();
  // The result, the thread id and the records are written by the worker and read here only after
  // the join.
  worker.join();
  EXPECT_EQ(result, kCFRunLoopRunHandledSource);
  ASSERT_EQ(calls.calls.size(), 1u);
  EXPECT_EQ(calls.calls[0].thread, workerThread);
}

}  // namespace
