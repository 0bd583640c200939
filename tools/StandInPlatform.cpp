// The platform under the plug-in on Linux: the stand-in library the tool links, or a copy of it
// inside the plug-in file itself, whose functions, live counts and log the tool cannot reach.
#include <KVTPlatformTesting.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <glib.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "host/Host.h"
#include "host/Icons.h"
#include "host/MainLoop.h"
#include "tools/Platform.h"

namespace kvttool {
namespace {

bool gOwnPlatform = false;  // whether the plug-in file carries a platform of its own

// Standard error of a plug-in with its own platform passes through a pipe: every byte goes on to
// where standard error went before, and the log lines among them are kept. A marker the tool
// writes into the pipe itself tells when everything written before it has been read.
struct Capture {
  int out = -1;   // where standard error went before
  int pipe = -1;  // the end the lines are read from
  std::mutex mutex;
  std::condition_variable seen;
  std::vector<std::string> lines;
  std::string partial;
  unsigned long markersSent = 0;
  unsigned long markersSeen = 0;
};
Capture* gCapture = nullptr;

const char kMarker[] = "\x01kvt-host: read so far\n";

void WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

// The text of a line NSLog wrote from this process, behind its time stamp and
// "name[pid:tid] "; none for any other line.
std::optional<std::string> LoggedText(const std::string& line) {
  const std::string process =
      std::string(" ") + program_invocation_short_name + "[" + std::to_string(getpid()) + ":";
  if (line.size() < 23 || line[4] != '-' || line[10] != ' ' || line[19] != '.') return std::nullopt;
  if (line.compare(23, process.size(), process) != 0) return std::nullopt;
  const size_t end = line.find("] ", 23 + process.size());
  if (end == std::string::npos) return std::nullopt;
  return line.substr(end + 2);
}

void Read(Capture* capture) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(capture->pipe, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    std::lock_guard<std::mutex> lock(capture->mutex);
    capture->partial.append(buffer, static_cast<size_t>(n));
    size_t start = 0;
    for (size_t end; (end = capture->partial.find('\n', start)) != std::string::npos;
         start = end + 1) {
      const std::string line = capture->partial.substr(start, end + 1 - start);
      if (line == kMarker) {
        ++capture->markersSeen;
        capture->seen.notify_all();
        continue;
      }
      WriteAll(capture->out, line.data(), line.size());
      if (std::optional<std::string> text = LoggedText(line)) capture->lines.push_back(*text);
    }
    capture->partial.erase(0, start);
  }
}

// Waits until every byte written to standard error so far has been read and passed on.
void ReadSoFar() {
  if (gCapture == nullptr) return;
  std::unique_lock<std::mutex> lock(gCapture->mutex);
  const unsigned long marker = ++gCapture->markersSent;
  lock.unlock();
  WriteAll(STDERR_FILENO, kMarker, sizeof kMarker - 1);
  lock.lock();
  gCapture->seen.wait(lock, [&] { return gCapture->markersSeen >= marker; });
}

// A process that aborts passes on what is still in the pipe, its last words among it.
void PassOnAndAbort(int signal) {
  char buffer[4096];
  ssize_t n;
  fcntl(gCapture->pipe, F_SETFL, O_NONBLOCK);  // what is there, without waiting for more
  while ((n = read(gCapture->pipe, buffer, sizeof buffer)) > 0)
    WriteAll(gCapture->out, buffer, static_cast<size_t>(n));
  ::signal(signal, SIG_DFL);
  raise(signal);
}

bool CaptureStandardError(std::string* why) {
  int ends[2];
  if (pipe(ends) != 0) {
    *why = "cannot make a pipe for its log: " + std::generic_category().message(errno);
    return false;
  }
  auto* capture = new Capture;  // lives as long as the process, read by its thread
  capture->out = dup(STDERR_FILENO);
  capture->pipe = ends[0];
  dup2(ends[1], STDERR_FILENO);
  close(ends[1]);
  gCapture = capture;
  // The reader takes no signal: an interrupt is the tool's, taken where the tool looks for it.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  std::thread(Read, capture).detach();
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  std::atexit(ReadSoFar);
  signal(SIGABRT, PassOnAndAbort);
  return true;
}

gboolean Tick(gpointer) {
  return G_SOURCE_CONTINUE;
}

}  // namespace

bool PreparePlugin(const std::string& file, std::string* why) {
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return true;  // the host's own load says why
  // The stand-in plug-in file finds the icon functions in the tool's platform; the file a Linux
  // app loads has its own, hidden, and exports none.
  gOwnPlatform = dlsym(handle, "ReleaseIconRef") != reinterpret_cast<void*>(&ReleaseIconRef);
  if (!gOwnPlatform) {
    dlclose(handle);
    return true;
  }
  // Its icons can be given back only through its own functions: without IconKVT, it does so.
  kvthost::LeaveOutIconClass();
  // CF strings and FSRefs are the tool's platform's, which the file's own cannot read: the host
  // offers what a Linux host offers, texts and folder items by their paths.
  for (const char* entry :
       {"REALGetStringCFString", "REALFSRefFromFolderItem", "REALFolderItemFromParentFSRef"})
    kvthost::Omit(entry);
  return CaptureStandardError(why);  // the handle stays open with the plug-in
}

std::optional<std::vector<std::string>> LoggedLines() {
  if (!gOwnPlatform) return kvtplatform::LoggedLines();
  ReadSoFar();
  std::lock_guard<std::mutex> lock(gCapture->mutex);
  return gCapture->lines;
}

bool RunMainLoop(const std::function<bool()>& done) {
  if (!gOwnPlatform) return kvthost::RunMainLoop(done);
  // As a Linux app's main thread runs it; the tick has `done` asked a few times a second.
  const guint tick = g_timeout_add(200, Tick, nullptr);
  while (!done()) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(tick);
  return true;
}

}  // namespace kvttool
