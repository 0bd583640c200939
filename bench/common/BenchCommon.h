// What both benchmark programs share: a home of their own in a temporary folder, and durations
// written as the tables show them.
#ifndef KVT_BENCH_COMMON_H
#define KVT_BENCH_COMMON_H

#include <string>

namespace kvtbench {

// Points HOME and the XDG folders at a new temporary folder, whose name starts with `prefix`,
// removed when the program ends, so that no list a benchmark fills is the user's.
void UseTemporaryHome(const char* prefix, bool dataDirs = false);
const std::string& TemporaryHome();

// Ends the program on a failure: the line on standard error, the temporary home removed, exit
// status 2. It ends the process at once, since the stores' watch thread may still run.
[[noreturn]] void StopRun(const char* program, const std::string& what);

// A duration given in nanoseconds, in ns, µs or ms.
std::string Duration(double ns);

}  // namespace kvtbench

#endif
