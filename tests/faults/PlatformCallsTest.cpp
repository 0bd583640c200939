// The platform's calls under faults: every call the plug-in makes into the platform fails once, at
// each of the places the program reaches it in turn, with a null result or a status, whichever
// the call gives, while a whole program runs on an old and a current host.
#include <KVTPlatformTesting.h>
#include <gtest/gtest.h>

#include <CoreFoundation/CoreFoundation.h>
#include <CoreServices/CoreServices.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/faults/Matrix.h"

namespace {

using kvtfaults::FaultMatrix;
using kvtfaults::kHostVersions;
using kvtfaults::Trace;

// A status no call answers of itself, so that Lasterror shows where it came from.
constexpr OSStatus kInjected = -4242;

// The call works again: it succeeds as often as asked. Calls of the service are counted by the
// service's own log instead; these are the others.
bool ProbeCFNumberCreate() {
  int64_t value = 1;
  CFNumberRef number = CFNumberCreate(nullptr, kCFNumberLongType, &value);
  if (number != nullptr) CFRelease(number);
  return number != nullptr;
}

CFURLRef TmpURL() {
  return CFURLCreateWithFileSystemPath(nullptr, CFSTR("/tmp"), kCFURLPOSIXPathStyle, true);
}

bool ProbeCFURLCreateWithString() {
  CFURLRef url = CFURLCreateWithString(nullptr, CFSTR("file:///tmp/"), nullptr);
  if (url != nullptr) CFRelease(url);
  return url != nullptr;
}

bool ProbeCFURLCreateWithFileSystemPath() {
  CFURLRef url = TmpURL();
  if (url != nullptr) CFRelease(url);
  return url != nullptr;
}

bool ProbeCFURLCopyAbsoluteURL() {
  CFURLRef url = CFURLCreateWithString(nullptr, CFSTR("file:///tmp/"), nullptr);
  CFURLRef absolute = CFURLCopyAbsoluteURL(url);
  if (absolute != nullptr) CFRelease(absolute);
  CFRelease(url);
  return absolute != nullptr;
}

bool ProbeCFURLGetFSRef() {
  CFURLRef url = CFURLCreateWithString(nullptr, CFSTR("file:///tmp/"), nullptr);
  FSRef ref;
  const bool filled = CFURLGetFSRef(url, &ref);
  CFRelease(url);
  return filled;
}

bool TmpRef(FSRef* ref) {
  return FSPathMakeRef(reinterpret_cast<const UInt8*>("/tmp"), ref, nullptr) == noErr;
}

bool ProbeFSGetCatalogInfo() {
  FSRef ref;
  return TmpRef(&ref) &&
         FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, nullptr, nullptr) == noErr;
}

bool ProbeFSRefMakePath() {
  FSRef ref;
  UInt8 path[4096];
  return TmpRef(&ref) && FSRefMakePath(&ref, path, sizeof path) == noErr;
}

struct PlatformCall {
  const char* name;
  bool (*probe)();  // null for a call of the service, which its log counts
  // Where the plug-in passes on what the failed call did not give, the service's refusal of it.
  std::optional<OSStatus> refusal = std::nullopt;
};

// The call's name where a test names its parameter.
void PrintTo(const PlatformCall& call, std::ostream* out) {
  *out << call.name;
}

// LSSharedFileListRemoveObserver is left out: it gives no result, so a failed removal cannot be
// seen by its caller, and the service keeps the observer it was asked to drop.
const PlatformCall kCalls[] = {
    {"LSSharedFileListCreate", nullptr},
    {"LSSharedFileListSetAuthorization", nullptr},
    {"LSSharedFileListAddObserver", nullptr},
    {"LSSharedFileListGetSeedValue", nullptr},
    {"LSSharedFileListCopyProperty", nullptr},
    {"LSSharedFileListSetProperty", nullptr},
    {"LSSharedFileListCopySnapshot", nullptr},
    {"LSSharedFileListInsertItemURL", nullptr},
    {"LSSharedFileListInsertItemFSRef", nullptr},
    {"LSSharedFileListItemMove", nullptr},
    {"LSSharedFileListItemRemove", nullptr},
    {"LSSharedFileListRemoveAllItems", nullptr},
    {"LSSharedFileListItemGetID", nullptr},
    {"LSSharedFileListItemCopyIconRef", nullptr},
    {"LSSharedFileListItemCopyDisplayName", nullptr},
    {"LSSharedFileListItemResolve", nullptr},
    {"LSSharedFileListItemCopyProperty", nullptr},
    {"LSSharedFileListItemSetProperty", nullptr},
    {"CFNumberCreate", &ProbeCFNumberCreate, paramErr},  // the amount goes on as null
    {"CFURLCreateWithString", &ProbeCFURLCreateWithString},
    {"CFURLCreateWithFileSystemPath", &ProbeCFURLCreateWithFileSystemPath},
    {"CFURLCopyAbsoluteURL", &ProbeCFURLCopyAbsoluteURL},
    {"CFURLGetFSRef", &ProbeCFURLGetFSRef},
    {"FSGetCatalogInfo", &ProbeFSGetCatalogInfo},
    {"FSRefMakePath", &ProbeFSRefMakePath},
};

// Whether the failure planned after `skip` good calls was used up by the program: a service call
// made more than `skip` times was; for any other call, probes succeed only once it was.
bool FailureUsedUp(const PlatformCall& call, int skip) {
  if (call.probe == nullptr) {
    const std::vector<std::string> made = kvtplatform::ServiceCalls();
    return std::count(made.begin(), made.end(), call.name) > skip;
  }
  for (int i = 0; i <= skip; ++i) {
    if (!call.probe()) return false;
  }
  return true;
}

// No program here reaches one call more often than this; reaching it is a fault of the matrix.
constexpr int kMostPlaces = 64;

// One test per call, so that each runs on its own and within the time a test is given even
// under the sanitizers on a small machine.
class PlatformCallFails : public FaultMatrix, public testing::WithParamInterface<PlatformCall> {};

TEST_P(PlatformCallFails, OnceAtEachPlaceTheProgramReachesIt) {
  const PlatformCall& call = GetParam();
  std::vector<std::string> failed;
  int places = 0;
  for (double version : kHostVersions) {
    const Trace baseline = Baseline(version);
    ASSERT_FALSE(baseline.empty());
    bool reached = true;
    for (int skip = 0; reached; ++skip) {
      char row[160];
      std::snprintf(row, sizeof row, "host %.2f, %s failing at its call %d", version, call.name,
                    skip + 1);
      const kvtfaults::RowResult result = RunRow(row, [&] {
        kvtplatform::FailCall(call.name, kInjected, 1, skip);
        kvtfaults::Allowance allowance;
        allowance.statuses = {kInjected};
        if (call.refusal) allowance.statuses.push_back(*call.refusal);
        kvtfaults::ExpectOnlyEmptied(baseline, kvtfaults::RunScenario(version, files()), allowance);
        if (FailureUsedUp(call, skip)) kvtfaults::SetRowFlag();
      });
      // A run that died may have died of the fault: the places after it are tried too.
      reached = result.flag || result.died;
      if (reached) ++places;
      if (!result.passed) failed.push_back(row);
      if (skip >= kMostPlaces) {
        failed.push_back(std::string(call.name) + " reached more often than the matrix allows");
        break;
      }
    }
  }
  Report(std::string("platform call failing once: ") + call.name + " at " + std::to_string(places) +
             " places on " + std::to_string(std::size(kHostVersions)) + " hosts",
         failed);
}

INSTANTIATE_TEST_SUITE_P(FaultMatrix, PlatformCallFails, testing::ValuesIn(kCalls),
                         [](const testing::TestParamInfo<PlatformCall>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
