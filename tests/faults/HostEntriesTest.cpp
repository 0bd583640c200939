// The host entries under faults: every name of the host's list, left out (never offered,
// or offered only from its second request) and throwing std::bad_alloc (on its first call, or on
// every call), each while a whole program runs on an old and a current host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "plugin/HostEntries.h"
#include "standin-host/Host.h"
#include "tests/faults/Matrix.h"

namespace {

using kvtfaults::FaultMatrix;
using kvtfaults::kHostVersions;
using kvtfaults::Trace;

// What the plug-in cannot give back without them stays with the host: their rows check everything
// but the live counts.
bool GivesBack(const std::string& name) {
  return name == "REALUnlockObject" || name == "REALUnlockString";
}

// Every entry of the host's list, then its global methods, named by their declarations.
std::vector<std::string> LeftOutNames() {
  std::vector<std::string> names(std::begin(hostentry::kEntryNames),
                                 std::end(hostentry::kEntryNames));
  names.insert(names.end(), std::begin(hostentry::kGlobalMethodDeclarations),
               std::end(hostentry::kGlobalMethodDeclarations));
  return names;
}

// The host functions the plug-in calls, by the names the host logs their calls under: the entries,
// the global methods, and the insert procedure an array hands out.
std::vector<std::string> CalledNames() {
  std::vector<std::string> names(std::begin(hostentry::kEntryNames),
                                 std::end(hostentry::kEntryNames));
  names.insert(names.end(), std::begin(hostentry::kGlobalMethodNames),
               std::end(hostentry::kGlobalMethodNames));
  names.push_back("array insert");
  return names;
}

// Calls inside the string builder's guard, which reports an exception as a host exception.
bool Guarded(const std::string& name) {
  return name == "REALBuildString" || name == "REALBuildStringWithEncoding" ||
         name == "REALSetStringEncoding" || name == "REALConvertString";
}

std::string HostName(double version) {
  char text[32];
  std::snprintf(text, sizeof text, "host %.2f", version);
  return text;
}

// One test per host, so that each runs on its own and within the time a test is given even under
// the sanitizers on a small machine.
class OnEachHost : public FaultMatrix, public testing::WithParamInterface<double> {};

TEST_P(OnEachHost, HostEntriesLeftOut) {
  const std::vector<std::string> names = LeftOutNames();
  std::vector<std::string> failed;
  const double version = GetParam();
  const Trace baseline = Baseline(version);
  ASSERT_FALSE(baseline.empty());
  // The table holds every name the program makes the plug-in ask for.
  const std::string asked = HostName(version) + ", names asked";
  const kvtfaults::RowResult askedResult = RunRow(asked, [&] {
    kvtfaults::RunScenario(version, files());
    for (const std::string& line : kvthost::Log()) {
      if (line.rfind("resolve ", 0) != 0) continue;
      const std::string name = line.substr(8);
      EXPECT_NE(std::find(names.begin(), names.end(), name), names.end())
          << name << " is asked for but is no row of the matrix";
    }
  });
  if (!askedResult.passed) failed.push_back(asked);
  for (const std::string& name : names) {
    for (int offeredFrom : {0, 2}) {
      const std::string row = HostName(version) + ", " + name +
                              (offeredFrom == 0 ? " never offered" : " offered from request 2");
      const kvtfaults::RowResult result = RunRow(
          row,
          [&] {
            kvthost::OfferFrom(name, offeredFrom);
            kvtfaults::ExpectOnlyEmptied(baseline, kvtfaults::RunScenario(version, files()), {});
          },
          !GivesBack(name));
      if (!result.passed) failed.push_back(row);
    }
  }
  Report("host entries left out: " + std::to_string(names.size()) + " names x 2 modes on " +
             HostName(version),
         failed);
}

TEST_P(OnEachHost, HostEntriesThrow) {
  const std::vector<std::string> names = CalledNames();
  std::vector<std::string> failed;
  const double version = GetParam();
  const Trace baseline = Baseline(version);
  ASSERT_FALSE(baseline.empty());
  for (const std::string& name : names) {
    for (int times : {1, kvthost::kEveryCall}) {
      const std::string row = HostName(version) + ", " + name +
                              (times == 1 ? " throws on its first call" : " throws on every call");
      const kvtfaults::RowResult result = RunRow(row, [&] {
        kvthost::ThrowFrom(
            name, [] { throw std::bad_alloc(); }, times);
        kvtfaults::Allowance allowance;
        allowance.mayThrow = true;
        allowance.mayRaise = Guarded(name);
        const std::vector<std::string> raised = kvtfaults::ExpectOnlyEmptied(
            baseline, kvtfaults::RunScenario(version, files()), allowance);
        kvthost::ThrowFrom(name, {});
        if (!Guarded(name) || kvthost::Calls(name) == 0) return;
        // The builder's guard reports what the host threw as the host exception it maps it to.
        ASSERT_FALSE(raised.empty()) << "the guard raised nothing";
        for (const std::string& line : raised) {
          EXPECT_NE(line.find("OutOfMemoryException"), std::string::npos) << line;
        }
      });
      if (!result.passed) failed.push_back(row);
    }
  }
  Report("host entries throwing std::bad_alloc: " + std::to_string(names.size()) +
             " names x 2 modes on " + HostName(version),
         failed);
}

INSTANTIATE_TEST_SUITE_P(FaultMatrix, OnEachHost, testing::ValuesIn(kHostVersions),
                         [](const testing::TestParamInfo<double>& info) {
                           std::string name = HostName(info.param);
                           for (char& c : name)
                             if (c == ' ' || c == '.') c = '_';
                           return name;
                         });

}  // namespace
