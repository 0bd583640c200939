#include "StoreWatch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

// Watches each folder, or the nearest parent that exists while it does not.
void AddWatches(int inotify, const std::vector<std::string>& folders) {
  for (std::string folder : folders) {
    if (folder.empty()) continue;
    while (!IsFolder(folder) && folder != "/") folder = FolderOf(folder);
    inotify_add_watch(inotify, folder.c_str(), kFolderEvents);  // the same folder twice is one
  }
}

void Watch(std::function<std::vector<std::string>()> folders, std::function<void()> changed) {
  int inotify = inotify_init1(IN_CLOEXEC);
  // The mount table signals a change by a priority event on the open file.
  int mounts = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  if (inotify < 0 && mounts < 0) return;
  if (inotify >= 0) AddWatches(inotify, folders());
  char skipped[4096];
  while (mounts >= 0 && read(mounts, skipped, sizeof skipped) > 0) {
  }
  char events[16384] __attribute__((aligned(__alignof__(struct inotify_event))));
  for (;;) {
    pollfd waits[2] = {{inotify, POLLIN, 0}, {mounts, POLLPRI, 0}};
    if (poll(waits, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (waits[0].revents & POLLIN) {
      if (read(inotify, events, sizeof events) < 0 && errno != EAGAIN && errno != EINTR) return;
    }
    if (waits[1].revents & (POLLPRI | POLLERR)) {
      lseek(mounts, 0, SEEK_SET);
      while (read(mounts, skipped, sizeof skipped) > 0) {
      }
    }
    changed();
    if (inotify >= 0) AddWatches(inotify, folders());
  }
}

}  // namespace

void WatchStores(std::function<std::vector<std::string>()> folders, std::function<void()> changed) {
  static std::once_flag started;
  std::call_once(started, [&] {
    // The thread lives as long as the process; it holds nothing the process must give back.
    std::thread(Watch, std::move(folders), std::move(changed)).detach();
  });
}

}  // namespace kvtplatform
