// What the log stamps on each line: the local time, the program's name, the process and thread.
// The system's own calls for them differ (posix/, windows/).
#ifndef KVT_PLATFORM_PROCESS_FACTS_H
#define KVT_PLATFORM_PROCESS_FACTS_H

#include <ctime>
#include <string>

namespace kvtplatform {

std::tm LocalTime(std::time_t seconds);
// The program's file name without its folder (and on Windows without ".exe").
std::string ProgramName();
long ProcessID();
long ThreadID();

}  // namespace kvtplatform

#endif
