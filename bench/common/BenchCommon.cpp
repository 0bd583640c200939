/*
 * Gives the benchmark programs a throwaway home folder, a way to run another program and collect
 * its output, and durations as text. The folder's path is kept in gHome: UseTemporaryHome sets it,
 * and a normal exit and StopRun both remove the folder through RemoveHome. So UseTemporaryHome
 * must run before anything that looks up HOME or asks for TemporaryHome.
 */
#include "bench/common/BenchCommon.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "tools/Home.h"

extern char** environ;

namespace kvtbench {
namespace {

std::string gHome;

void RemoveHome() {
  kvthome::RemoveFolder(gHome);
}

}  // namespace

std::string ThisProgram() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "/proc/self/exe";
  // readlink writes no terminating zero, so the length it returned bounds the string.
  return std::string(path, static_cast<size_t>(n));
}

int RunProgram(const std::vector<std::string>& command, std::string* out) {
  int pipeEnds[2];
  if (command.empty() || pipe(pipeEnds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
  std::vector<char*> argv;
  argv.reserve(command.size() + 1);
  for (const std::string& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // While this process held a write end open, the read loop below would never see the end of the
  // output.
  close(pipeEnds[1]);
  if (spawned != 0) {
    close(pipeEnds[0]);
    return -1;
  }
  char buffer[4096];
  ssize_t n = 0;
  // The output is drained before waitpid: a child that had filled the pipe would block and never
  // exit.
  while ((n = read(pipeEnds[0], buffer, sizeof buffer)) > 0)
    out->append(buffer, static_cast<size_t>(n));
  close(pipeEnds[0]);
  int status = 0;
  // A child ended by a signal has no exit status and counts as -1.
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

void UseTemporaryHome(const char* prefix, bool dataDirs) {
  // The test build reads a list's files afresh after every change to check them: not here.
  setenv("KVT_SKIP_FRESH_READ_CHECK", "1", 1);  // NOLINT(concurrency-mt-unsafe): one thread yet
  gHome = kvthome::MakeTemporaryFolder(prefix);
  if (gHome.empty()) {
    std::fprintf(stderr, "%s: no temporary folder\n", prefix);
    std::_Exit(2);
  }
  std::atexit(&RemoveHome);
  kvthome::Layout layout;
  layout.dataDirs = dataDirs;
  kvthome::PointHomeAt(gHome, layout);
}

const std::string& TemporaryHome() {
  return gHome;
}

void StopRun(const char* program, const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", program, what.c_str());
  std::fflush(stderr);
  // _Exit runs no atexit handlers, so the folder is removed here.
  RemoveHome();
  std::_Exit(2);
}

std::string Duration(double ns) {
  char text[32];
  // For example, 1500 gives "1.50 µs" and 2500000 gives "2.50 ms".
  if (ns < 1e3) {
    std::snprintf(text, sizeof text, "%.1f ns", ns);
  } else if (ns < 1e6) {
    std::snprintf(text, sizeof text, "%.2f µs", ns / 1e3);
  } else {
    std::snprintf(text, sizeof text, "%.2f ms", ns / 1e6);
  }
  return text;
}

}  // namespace kvtbench
