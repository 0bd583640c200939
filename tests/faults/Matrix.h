// Runs the rows of a fault matrix, each in a process of its own, since the plug-in keeps state
// that is set once per process; the test's own process never loads the plug-in. A row's process
// checks itself with the usual assertions and reports whether any failed.
#ifndef KVT_TESTS_FAULTS_MATRIX_H
#define KVT_TESTS_FAULTS_MATRIX_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/faults/Scenario.h"
#include "tests/support/ItemObjects.h"
#include "tests/support/LeakFree.h"

namespace kvtfaults {

// The two hosts every matrix runs on: a current one, and one old enough to build strings and find
// files the old way (and to read Changed through the host record of class-record version 9).
constexpr double kHostVersions[] = {2020.02, 2011.0};

// What a row's process tells the matrix: whether its checks passed, and whatever else it found.
struct RowResult {
  bool passed = false;
  bool flag = false;  // set by the row through SetRowFlag, for the matrix's own use
  bool died = false;  // the row's process ended by a signal (the host or the platform stopped it)
};

// Marks the row's result for the matrix (for example, that an injected fault was used up).
void SetRowFlag();

// What a fault changes in the run, beyond emptying results.
struct Allowance {
  bool mayThrow = false;          // a step may end with the host's exception going through
  std::vector<int64_t> statuses;  // Lasterror may be these: the fault's, the service's answer
  bool mayRaise = false;          // a step may raise a host exception into the program
};

class FaultMatrix : public kvttest::LeakFreeTest {
 protected:
  void SetUp() override;

  // The fault-free run on a host of that version, made in a process of its own.
  Trace Baseline(double hostVersion);

  // Runs the row in a process of its own: its own XDG folders, then the row, then the check
  // that every live count (host references, CF objects, icons) is back where it started, unless
  // the row leaves the plug-in no way to give the host's references back.
  RowResult RunRow(const std::string& name, const std::function<void()>& row,
                   bool countsReturn = true);

  const Files& files() const { return files_; }

  // Prints the matrix's figure and fails when a row did.
  void Report(const std::string& figure, const std::vector<std::string>& failedRows);

 private:
  kvttest::TempFolder folder_;
  Files files_;
};

// A member that did not call the service leaves Lasterror at -1, whatever became of the rest.
void ExpectMinusOneWithoutTheService(const Trace& run);

// Every step of the run gave what it gave without the fault, or its member's empty result with
// Lasterror -1, the fault-free Lasterror or a status the fault allows; no step appears that the
// fault-free run lacks; a step the fault took the inputs of may be missing. Answers the host
// exceptions raised, one line per step.
std::vector<std::string> ExpectOnlyEmptied(const Trace& baseline, const Trace& run,
                                           const Allowance& allowance);

}  // namespace kvtfaults

#endif
