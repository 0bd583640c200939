/*
 * Runs test code in a forked child and turns the child's exit code back into a result for the
 * parent, so that a crash or state set once per process stays in the child. InChild forks, gives
 * the child a temporary home and encodes the outcome in two exit bits; Wait reads them back.
 * Baseline uses this pair to fetch a fault-free Trace through a pipe, and RunRow to run one row
 * between two counts of live objects. ExpectOnlyEmptied, called inside a row, then compares the
 * row's Trace with that baseline, label by label.
 */
#include "tests/faults/Matrix.h"

#include <KVTPlatformTesting.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "standin-host/Host.h"
#include "tools/Home.h"

namespace kvtfaults {
namespace {

// The bits are joined into one exit code: 0 is a pass, 1 a failed check, 2 a pass with the flag
// set, 3 a failure with the flag set.
constexpr int kFailedBit = 1;
constexpr int kFlagBit = 2;
bool gRowFlag = false;

struct Counts {
  long cfObjects;
  long icons;
  long hostReferences;
};

Counts CountsNow() {
  return Counts{kvtplatform::LiveObjects(), kvtplatform::LiveIcons(), kvthost::LiveReferences()};
}

// Every list store of the row lives under a folder of the row's own.
std::string PointXDGFoldersAtATemporaryOne() {
  std::string root = kvthome::MakeTemporaryFolder("kvtfaults");
  // An empty root tells InChild that there is nothing to remove; the failure recorded here still
  // reaches the child's exit code.
  if (root.empty()) {
    ADD_FAILURE() << "no temporary folder";
    return root;
  }
  kvthome::Layout layout;
  layout.home = "home";
  layout.dataDirs = true;
  layout.make = true;
  if (!kvthome::PointHomeAt(root, layout)) ADD_FAILURE() << "cannot make the folders of " << root;
  return root;
}

// Runs body in a child process and waits for it; the child's exit code carries its findings.
int InChild(const std::function<void()>& body, int* pipeOut = nullptr) {
  // Output still buffered at the fork would be copied into the child and printed again by the
  // child's own flush.
  std::fflush(stdout);
  std::fflush(stderr);
  int channel[2] = {-1, -1};
  if (pipeOut != nullptr && pipe(channel) != 0) return -1;
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (pipeOut != nullptr) {
      close(channel[0]);
      *pipeOut = channel[1];
    }
    const std::string root = PointXDGFoldersAtATemporaryOne();
    gRowFlag = false;
    try {
      // An exception leaving this block would unwind into the child's copy of the test runner, so
      // it becomes a recorded failure instead.
      body();
    } catch (const std::exception& e) {
      ADD_FAILURE() << "the row threw " << e.what();
    } catch (...) {
      ADD_FAILURE() << "the row threw";
    }
    // The service may still write its own files while the folder goes (a change it hears of on
    // its watch thread), so the folder is removed until nothing is left, and never throws here.
    for (int tries = 0; !root.empty() && tries < 10; ++tries) {
      std::error_code failed;
      std::filesystem::remove_all(root, failed);
      if (!failed) break;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    // _exit skips the exit handlers and static destructors inherited from the parent, and flushes
    // nothing itself. HasFailure also sees failures the parent recorded before the fork, so failed
    // rows are gathered as text until Report: failing at once would mark the rows that follow.
    _exit((::testing::Test::HasFailure() ? kFailedBit : 0) | (gRowFlag ? kFlagBit : 0));
  }
  if (pipeOut != nullptr) {
    // As long as the parent held the writing end too, its read would never come to the end of the
    // data.
    close(channel[1]);
    *pipeOut = channel[0];
  }
  return pid;
}

int Wait(int pid) {
  int status = 0;
  // A pid of -1 means no child was started, and must not reach waitpid, where -1 stands for any
  // child.
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Describe(const Step& step) {
  std::string text = step.value;
  if (step.lasterror) text += ", Lasterror " + std::to_string(*step.lasterror);
  if (!step.raised.empty()) text += ", raised " + step.raised;
  return text;
}

// An array is emptied when it is missing, or holds fewer objects than without the fault (an
// insertion the fault kept out, an object the host could not make), never more.
bool IsEmptyArray(const std::string& value, const std::string& baseline) {
  if (value == "nil") return true;
  // Against array:iii, both array:ii and array:iin pass, with two objects instead of three, while
  // array:iiin is longer and fails. The prefix holds no letter i, so the count is that of the
  // objects alone.
  if (value.rfind("array:", 0) != 0 || value.size() > baseline.size()) return false;
  const auto objects = [](const std::string& array) {
    return std::count(array.begin(), array.end(), 'i');
  };
  return objects(value) < objects(baseline);
}

bool IsEmptyResult(const Step& step, const Step& baseline) {
  if (step.empty == kEmptyArray) return IsEmptyArray(step.value, baseline.value);
  return step.value == step.empty;
}

}  // namespace

void SetRowFlag() {
  gRowFlag = true;
}

void FaultMatrix::SetUp() {
  LeakFreeTest::SetUp();
  files_.forURL = folder_.AddFile("report.txt");
  files_.forFile = folder_.AddFile("notes.txt");
}

Trace FaultMatrix::Baseline(double hostVersion) {
  int channel = -1;
  const int pid = InChild(
      [&] {
        Trace trace = RunScenario(hostVersion, files_);
        ExpectMinusOneWithoutTheService(trace);
        const std::string text = Serialize(trace);
        if (write(channel, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
          ADD_FAILURE() << "the fault-free run could not be handed over";
        }
        close(channel);
      },
      &channel);
  std::string text;
  char buffer[4096];
  // Read to the end before waiting: a trace larger than the pipe holds blocks the child in write,
  // and a parent already in waitpid would never empty it.
  for (ssize_t got; (got = read(channel, buffer, sizeof buffer)) > 0;) text.append(buffer, got);
  close(channel);
  const int code = Wait(pid);
  EXPECT_EQ(code, 0) << "the fault-free run on host " << hostVersion << " failed";
  return Deserialize(text);
}

RowResult FaultMatrix::RunRow(const std::string& name, const std::function<void()>& row,
                              bool countsReturn) {
  const int code = Wait(InChild([&] {
    kvtplatform::ClearServiceCalls();
    const Counts start = CountsNow();
    row();
    // Both calls come before the second count, so that what they release is not reported as left
    // live.
    kvthost::GiveBackRefused();
    kvtplatform::ResetService();
    if (!countsReturn) return;
    const Counts end = CountsNow();
    EXPECT_EQ(end.cfObjects, start.cfObjects) << name << ": CF objects left live";
    EXPECT_EQ(end.icons, start.icons) << name << ": icons left live";
    EXPECT_EQ(end.hostReferences, start.hostReferences)
        << name << ": host references left live: " << kvthost::LiveReport();
  }));
  if (code < 0) std::printf("%s: the row's process died\n", name.c_str());
  return RowResult{code == 0 || code == kFlagBit, code >= 0 && (code & kFlagBit) != 0, code < 0};
}

void FaultMatrix::Report(const std::string& figure, const std::vector<std::string>& failedRows) {
  std::printf("%s, %zu failures\n", figure.c_str(), failedRows.size());
  std::fflush(stdout);
  for (const std::string& row : failedRows) ADD_FAILURE() << "failed: " << row;
}

void ExpectMinusOneWithoutTheService(const Trace& run) {
  for (const Step& step : run) {
    if (!step.lasterror || step.serviceCalls > 0) continue;
    EXPECT_EQ(*step.lasterror, -1)
        << step.label << ": " << Describe(step) << ", though the service was not called";
  }
}

std::vector<std::string> ExpectOnlyEmptied(const Trace& baseline, const Trace& run,
                                           const Allowance& allowance) {
  // Steps are found by label, so a label may appear only once in a trace.
  std::map<std::string, const Step*> expected;
  for (const Step& step : baseline) expected[step.label] = &step;
  std::vector<std::string> raised;
  for (const Step& step : run) {
    auto found = expected.find(step.label);
    if (found == expected.end()) {
      ADD_FAILURE() << step.label << ": a step the fault-free run does not make";
      continue;
    }
    const Step& before = *found->second;
    // Noted before the comparison, so that a step with an unchanged value is still reported for
    // raising.
    if (!step.raised.empty()) raised.push_back(step.label + ": " + step.raised);
    if (step.value == before.value && step.lasterror == before.lasterror) continue;
    const bool threw = allowance.mayThrow && step.value == "threw";
    const bool empty = threw || IsEmptyResult(step, before);
    // If the baseline gives object with 0, then nil with -4242 passes when statuses holds -4242,
    // but object with -4242 fails: a changed Lasterror must come with an empty result.
    const bool lasterrorAllowed =
        step.lasterror == before.lasterror || step.lasterror == std::optional<int64_t>(-1) ||
        (step.lasterror &&
         std::count(allowance.statuses.begin(), allowance.statuses.end(), *step.lasterror) > 0);
    EXPECT_TRUE(empty && lasterrorAllowed)
        << step.label << ": " << Describe(step) << ", where the fault-free run gives "
        << Describe(before) << " and the member's empty result is " << step.empty;
  }
  ExpectMinusOneWithoutTheService(run);
  if (!allowance.mayRaise) {
    for (const std::string& line : raised) ADD_FAILURE() << "raised into the program: " << line;
  }
  return raised;
}

}  // namespace kvtfaults
