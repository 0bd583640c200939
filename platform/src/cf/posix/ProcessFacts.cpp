/*
 * Answers from the C library and the Linux kernel; the thread id is the kernel's, so on the main
 * thread it equals the process id.
 */
#include "cf/ProcessFacts.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace kvtplatform {

std::tm LocalTime(std::time_t seconds) {
  std::tm local{};
  localtime_r(&seconds, &local);
  return local;
}

std::string ProgramName() {
  return program_invocation_short_name;
}

long ProcessID() {
  return static_cast<long>(getpid());
}

long ThreadID() {
  return static_cast<long>(syscall(SYS_gettid));
}

}  // namespace kvtplatform
