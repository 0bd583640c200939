// What both benchmark programs share: a home of their own in a temporary folder, and durations
// written as the tables show them.
#ifndef KVT_BENCH_COMMON_H
#define KVT_BENCH_COMMON_H

#include <string>
#include <vector>

namespace kvtbench {

// Points HOME and the XDG folders at a new temporary folder, whose name starts with `prefix`,
// removed when the program ends, so that no list a benchmark fills is the user's.
void UseTemporaryHome(const char* prefix, bool dataDirs = false);
const std::string& TemporaryHome();

// Ends the program on a failure: the line on standard error, the temporary home removed, exit
// status 2. It ends the process at once, since the stores' watch thread may still run.
[[noreturn]] void StopRun(const char* program, const std::string& what);

// The path of this program's file, to run it again in a process of its own.
std::string ThisProgram();
// Runs the program (found on the PATH unless its name holds a slash) with these arguments, the
// first its name, and waits for it; its standard output in `out`, its errors on this program's.
// Answers its exit status, or -1 when it could not run or did not exit.
int RunProgram(const std::vector<std::string>& command, std::string* out);

// A duration given in nanoseconds, in ns, µs or ms.
std::string Duration(double ns);

}  // namespace kvtbench

#endif
