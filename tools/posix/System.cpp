// The process and the system on Linux and macOS: arguments are bytes (UTF-8 by the system's
// convention), and an interrupt is a signal held pending from before any thread starts, so it ends
// the watch at the tool's next look whichever thread the system would have given it.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <filesystem>
#include <system_error>

#include "tools/Platform.h"

namespace kvttool {

std::vector<std::string> Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

std::optional<std::string> ProgramFile() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return self.string();
}

void Write(std::FILE* stream, const std::string& text) {
  std::fflush(stream);
  WriteBytes(fileno(stream), text.data(), text.size());
}

void WriteBytes(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

namespace {

sigset_t Stops() {
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  return stops;
}

}  // namespace

void HoldInterrupts() {
  const sigset_t stops = Stops();
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
}

bool Interrupted() {
  sigset_t pending;
  return sigpending(&pending) == 0 &&
         (sigismember(&pending, SIGINT) == 1 || sigismember(&pending, SIGTERM) == 1);
}

}  // namespace kvttool
