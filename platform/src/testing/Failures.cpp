// Calls that tests make fail, and the log of the service calls made.
#include "cf/Failures.h"

#include <KVTPlatformTesting.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "cf/Object.h"

namespace kvtplatform {
namespace {

// Every call that can be made to fail. A name outside this table is a typo in a test, and stops
// the process rather than making nothing fail.
const char* const kFailableCalls[] = {
    "LSSharedFileListCreate",
    "LSSharedFileListSetAuthorization",
    "LSSharedFileListAddObserver",
    "LSSharedFileListRemoveObserver",
    "LSSharedFileListGetSeedValue",
    "LSSharedFileListCopyProperty",
    "LSSharedFileListSetProperty",
    "LSSharedFileListCopySnapshot",
    "LSSharedFileListInsertItemURL",
    "LSSharedFileListInsertItemFSRef",
    "LSSharedFileListItemMove",
    "LSSharedFileListItemRemove",
    "LSSharedFileListRemoveAllItems",
    "LSSharedFileListItemGetID",
    "LSSharedFileListItemCopyIconRef",
    "LSSharedFileListItemCopyDisplayName",
    "LSSharedFileListItemResolve",
    "LSSharedFileListItemCopyProperty",
    "LSSharedFileListItemSetProperty",
    "CFNumberCreate",
    "CFURLCreateWithString",
    "CFURLCreateWithFileSystemPath",
    "CFURLCopyAbsoluteURL",
    "CFURLGetFSRef",
    "CFURLCreateFromFSRef",
    "FSGetCatalogInfo",
    "FSPathMakeRef",
    "FSRefMakePath",
    "inotify_init1",      // as when the user's inotify instances are used up
    "inotify_add_watch",  // as when its watches are: every watch of the process fails
};

struct Plan {
  OSStatus status = 0;
  int skip = 0;
  int times = 0;  // kUntilReset: every call
};

struct State {
  std::mutex mutex;
  std::map<std::string, Plan> plans;
  std::vector<std::string> serviceCalls;
};

std::atomic<long> gStoreReads{0};

State& TheState() {
  static auto* state = new State;
  return *state;
}

bool Failable(const std::string& call) {
  return std::find(std::begin(kFailableCalls), std::end(kFailableCalls), call) !=
         std::end(kFailableCalls);
}

bool FailsLocked(State& s, const char* call, OSStatus* status) {
  auto plan = s.plans.find(call);
  if (plan == s.plans.end()) return false;
  Plan& p = plan->second;
  if (p.skip > 0) {
    --p.skip;
    return false;
  }
  if (status != nullptr) *status = p.status;
  if (p.times != kUntilReset && --p.times == 0) s.plans.erase(plan);
  return true;
}

}  // namespace

bool Fails(const char* call, OSStatus* status) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  return FailsLocked(s, call, status);
}

bool ServiceCallFails(const char* call, OSStatus* status) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.serviceCalls.emplace_back(call);
  return FailsLocked(s, call, status);
}

void FailCall(const std::string& call, int32_t status, int times, int skip) {
  if (!Failable(call)) Fatal("kvtplatform::FailCall", ("no such call: " + call).c_str());
  if (times == 0 || times < kUntilReset) Fatal("kvtplatform::FailCall", "times must be positive");
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.plans[call] = Plan{status, skip, times};
}

void ResetFailures() {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.plans.clear();
}

std::vector<std::string> ServiceCalls() {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.serviceCalls;
}

void ClearServiceCalls() {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.serviceCalls.clear();
}

void CountStoreRead() {
  ++gStoreReads;
}

long StoreReads() {
  return gStoreReads;
}

}  // namespace kvtplatform
