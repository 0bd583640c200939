#include "StoreWatch.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>

#include "StoreFiles.h"

namespace kvtplatform {
namespace {

constexpr uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM |
                                   IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

bool IsFolder(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// How often the stores' signatures are looked at when inotify cannot tell of every change: often
// enough that a change seems at once to a person, rarely enough to cost nothing (a stat of each
// store's files).
constexpr int kLookEveryMilliseconds = 1000;

// Once the user's inotify instances or watches are used up (by an editor, a file indexer, a
// build watching a tree), changes are found by looking instead, which the log says once.
void LookFromNowOn(bool* looking, const char* why) {
  if (*looking) return;
  *looking = true;
  LogOnce(std::string("the stores are not watched (") + why + "); they are looked at every " +
          std::to_string(kLookEveryMilliseconds / 1000) + " s instead");
}

// Watches each folder, or the nearest parent that exists while it does not. True when a folder
// is watched that was not before. A folder that cannot be watched for want of watches turns on
// looking.
bool AddWatches(int inotify, const std::vector<std::string>& folders, std::set<int>* watched,
                bool* looking, bool noWatches) {
  bool added = false;
  for (std::string folder : folders) {
    if (folder.empty()) continue;
    while (!IsFolder(folder) && folder != "/") folder = FolderOf(folder);
    int wd = -1;
    if (noWatches)
      errno = ENOSPC;
    else
      wd = inotify_add_watch(inotify, folder.c_str(), kFolderEvents);  // twice is one watch
    if (wd >= 0 && watched->insert(wd).second) added = true;
    if (wd < 0 && (errno == ENOSPC || errno == ENOMEM))
      LookFromNowOn(looking, "the user's inotify watches are used up");
  }
  return added;
}

// Held while the watch reports a change. At exit the watch stops reporting, so that nothing reads
// or writes a store while the process tears down (its home folder among what goes).
std::mutex& ReportMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}
bool gStopped = false;  // guarded by ReportMutex

void StopReporting() {
  std::lock_guard<std::mutex> lock(ReportMutex());
  gStopped = true;
}

// Reports a change unless the process is exiting; false once it is.
bool Report(const std::function<void()>& changed) {
  std::lock_guard<std::mutex> lock(ReportMutex());
  if (gStopped) return false;
  changed();
  return true;
}

struct Watch {
  int inotify = -1;
  int mounts = -1;
  std::set<int> watched;
  bool looking = false;  // whether changes are found by looking on a timer too
  bool noWatches = false;
};

void Run(Watch watch, const std::function<std::vector<std::string>()>& folders,
         const std::function<void()>& changed) {
  char events[16384] __attribute__((aligned(__alignof__(struct inotify_event))));
  char skipped[4096];
  for (;;) {
    pollfd waits[2] = {{watch.inotify, POLLIN, 0}, {watch.mounts, POLLPRI, 0}};
    const int ready = poll(waits, 2, watch.looking ? kLookEveryMilliseconds : -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (waits[0].revents & POLLIN) {
      if (read(watch.inotify, events, sizeof events) < 0 && errno != EAGAIN && errno != EINTR)
        return;
    }
    if (waits[1].revents & (POLLPRI | POLLERR)) {
      lseek(watch.mounts, 0, SEEK_SET);
      while (read(watch.mounts, skipped, sizeof skipped) > 0) {
      }
    }
    // A folder made meanwhile is watched from now on; what was written in it before the watch
    // began is read by a second look.
    do {
      if (!Report(changed)) return;
    } while (watch.inotify >= 0 &&
             AddWatches(watch.inotify, folders(), &watch.watched, &watch.looking, watch.noWatches));
  }
}

}  // namespace

void WatchStores(std::function<std::vector<std::string>()> folders, std::function<void()> changed,
                 WatchLimits limits) {
  static std::once_flag started;
  std::call_once(started, [&] {
    // The watches are in place before the first observer is: nothing written after it is missed.
    Watch watch;
    watch.noWatches = limits.noWatches;
    if (limits.noInstance)
      errno = EMFILE;
    else
      watch.inotify = inotify_init1(IN_CLOEXEC);
    // The mount table signals a change by a priority event on the open file, once it was read.
    if (watch.inotify < 0)
      LookFromNowOn(&watch.looking, errno == EMFILE || errno == ENFILE
                                        ? "the user's inotify instances or open files are used up"
                                        : "inotify is not available");
    watch.mounts = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (watch.inotify >= 0)
      AddWatches(watch.inotify, folders(), &watch.watched, &watch.looking, watch.noWatches);
    char skipped[4096];
    while (watch.mounts >= 0 && read(watch.mounts, skipped, sizeof skipped) > 0) {
    }
    // The thread lives as long as the process; it holds nothing the process must give back.
    std::atexit(StopReporting);
    // The thread takes no signal: a program's SIGINT or SIGTERM goes to the program's own threads,
    // where its handler expects to run. The new thread inherits the mask in force at its start.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    try {
      std::thread thread(Run, std::move(watch), std::move(folders), std::move(changed));
      pthread_setname_np(thread.native_handle(), "kvt-stores");  // as a debugger or /proc lists it
      thread.detach();
    } catch (...) {
      pthread_sigmask(SIG_SETMASK, &before, nullptr);
      throw;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  });
}

}  // namespace kvtplatform
