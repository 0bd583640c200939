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
#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "standin-host/Host.h"
#include "standin-host/Icons.h"
#include "standin-host/MainLoop.h"
#include "tools/LogCapture.h"
#include "tools/Platform.h"

namespace kvttool {
namespace {

bool gOwnPlatform = false;  // whether the plug-in file carries a platform of its own

// Standard error of a plug-in with its own platform passes through a pipe (LogCapture.h).
int gOut = -1;   // where standard error went before
int gPipe = -1;  // the end the lines are read from
LogCapture* gCapture = nullptr;

void PassOn(const char* data, size_t size) {
  WriteBytes(gOut, data, size);
}

void IntoPipe(const char* data, size_t size) {
  WriteBytes(STDERR_FILENO, data, size);
}

void Read() {
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(gPipe, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    gCapture->Take(buffer, static_cast<size_t>(n));
  }
}

void ReadSoFar() {
  gCapture->ReadSoFar();
}

// A process that aborts passes on what is still in the pipe, its last words among it.
void PassOnAndAbort(int signal) {
  char buffer[4096];
  ssize_t n;
  fcntl(gPipe, F_SETFL, O_NONBLOCK);  // what is there, without waiting for more
  while ((n = read(gPipe, buffer, sizeof buffer)) > 0)
    WriteBytes(gOut, buffer, static_cast<size_t>(n));
  ::signal(signal, SIG_DFL);
  raise(signal);
}

bool CaptureStandardError(std::string* why) {
  int ends[2];
  if (pipe(ends) != 0) {
    *why = "cannot make a pipe for its log: " + std::generic_category().message(errno);
    return false;
  }
  gOut = dup(STDERR_FILENO);
  gPipe = ends[0];
  dup2(ends[1], STDERR_FILENO);
  close(ends[1]);
  // Lives as long as the process, read by its thread.
  gCapture = new LogCapture(program_invocation_short_name, getpid(), PassOn, IntoPipe);
  // The reader takes no signal: an interrupt is the tool's, taken where the tool looks for it.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  std::thread(Read).detach();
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
  return gCapture->Lines();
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
